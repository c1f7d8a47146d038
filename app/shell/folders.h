// The program, bundle and install folders and the data and log folders.
//
// A shipped installation is one tree: <root>/VornelLauncher, <root>/app/VornelPrinter with
// the page files, <root>/data and <root>/logs. The launcher hands the three outer folders
// over in VORNEL_INSTALL_ROOT, VORNEL_DATA_DIR and VORNEL_LOG_DIR; a program started
// directly works them out from where its own file lies.
#pragma once

#include <filesystem>
#include <string>

namespace vornel::platform {
class ProcessEnvironment;
}

namespace vornel::shell {

namespace fs = std::filesystem;

// A path made absolute against cwd, "." and ".." resolved (as text, links untouched), with
// no trailing separator. Every folder of this file goes through it, so the folders compare
// as text.
fs::path make_absolute(const fs::path& path, const fs::path& cwd);

// The install root for the program folder exe_dir: VORNEL_INSTALL_ROOT when set (made
// absolute, whether or not it exists); else the parent of a program folder named "app" (any
// letter case) when that parent holds a folder "data", a file "VornelLauncher(.exe)" or a
// file "VornelClassic(.exe)"; else exe_dir itself. Creates and opens nothing.
fs::path _resolve_install_root(const fs::path& exe_dir, const platform::ProcessEnvironment& env);

struct Folders {
    fs::path exe_dir;       // EXE_DIR
    fs::path bundle_dir;    // BUNDLE_DIR (the same folder)
    fs::path install_root;  // INSTALL_ROOT
    fs::path data_dir;      // DATA_DIR
    fs::path log_dir;       // LOG_DIR
};

// EXE_DIR and BUNDLE_DIR: the folder of the running executable, links resolved.
void resolve_program_folders(Folders& folders, const platform::ProcessEnvironment& env);
// INSTALL_ROOT (after the program folders).
void resolve_install_root(Folders& folders, const platform::ProcessEnvironment& env);
// DATA_DIR and LOG_DIR: VORNEL_DATA_DIR / VORNEL_LOG_DIR when set (non-empty, untrimmed),
// else "data" / "logs" inside the install root; both made absolute, neither created.
void resolve_data_and_log_folders(Folders& folders, const platform::ProcessEnvironment& env);
// LOG_DIR of a program of this installation run in env (its executable in the program
// folder): the three steps above, as the start-up takes them. Creates nothing.
fs::path resolve_log_dir(const platform::ProcessEnvironment& env);
// Creates DATA_DIR and then LOG_DIR with their missing parents. Throws
// std::filesystem::filesystem_error when either cannot be made (a file in the way, no
// permission); LOG_DIR is not tried when DATA_DIR failed.
void create_data_and_log_folders(const Folders& folders);

}  // namespace vornel::shell
