#include "shell/folders.h"

#include "core/fs.h"
#include "core/text.h"
#include "platform/process_env.h"

#include <array>
#include <optional>

namespace vornel::shell {

namespace {

// Files that mark the folder above "app" as an install root: the launcher, and the program
// file of the earlier edition, each under its Linux and its Windows name.
constexpr std::array<const char*, 2> LAUNCHER_FILE_NAMES = {"VornelLauncher.exe", "VornelLauncher"};
constexpr std::array<const char*, 2> CLASSIC_FILE_NAMES = {"VornelClassic.exe", "VornelClassic"};

// A variable that is missing or empty counts as not set; the value is used untrimmed.
std::optional<std::string> env_value(const platform::ProcessEnvironment& env, const char* name) {
    auto value = env.get_env(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

using core::is_file;
using core::is_folder;

template <std::size_t N>
bool holds_file(const fs::path& folder, const std::array<const char*, N>& names) {
    for (const char* name : names)
        if (is_file(folder / name)) return true;
    return false;
}

}  // namespace

fs::path make_absolute(const fs::path& path, const fs::path& cwd) {
    fs::path p = path.is_absolute() ? path : cwd / path;
    p = p.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty last element ("a/b/").
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    return p;
}

fs::path _resolve_install_root(const fs::path& exe_dir, const platform::ProcessEnvironment& env) {
    if (auto root = env_value(env, "VORNEL_INSTALL_ROOT"))
        return make_absolute(*root, env.current_directory());
    if (core::lower(exe_dir.filename().string()) == "app") {
        const fs::path parent = exe_dir.parent_path();
        if (is_folder(parent / "data")) return parent;
        if (holds_file(parent, LAUNCHER_FILE_NAMES)) return parent;
        if (holds_file(parent, CLASSIC_FILE_NAMES)) return parent;
    }
    return exe_dir;
}

void resolve_program_folders(Folders& folders, const platform::ProcessEnvironment& env) {
    folders.exe_dir = make_absolute(env.executable_path(), env.current_directory()).parent_path();
    folders.bundle_dir = folders.exe_dir;
}

void resolve_install_root(Folders& folders, const platform::ProcessEnvironment& env) {
    folders.install_root =
        make_absolute(_resolve_install_root(folders.exe_dir, env), env.current_directory());
}

void resolve_data_and_log_folders(Folders& folders, const platform::ProcessEnvironment& env) {
    const fs::path cwd = env.current_directory();
    const auto data = env_value(env, "VORNEL_DATA_DIR");
    const auto logs = env_value(env, "VORNEL_LOG_DIR");
    folders.data_dir = make_absolute(data ? fs::path(*data) : folders.install_root / "data", cwd);
    folders.log_dir = make_absolute(logs ? fs::path(*logs) : folders.install_root / "logs", cwd);
}

fs::path resolve_log_dir(const platform::ProcessEnvironment& env) {
    Folders folders;
    resolve_program_folders(folders, env);
    resolve_install_root(folders, env);
    resolve_data_and_log_folders(folders, env);
    return folders.log_dir;
}

void create_data_and_log_folders(const Folders& folders) {
    fs::create_directories(folders.data_dir);
    fs::create_directories(folders.log_dir);
}

}  // namespace vornel::shell
