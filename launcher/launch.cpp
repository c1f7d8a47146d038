#include "launcher/launch.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vornel::launcher {

namespace fs = std::filesystem;

namespace {

// The program names, newest edition first, each tried in app/ and then beside the launcher.
constexpr const char* PROGRAM_NAMES[] = {"VornelPrinter", "VornelClassic"};
constexpr const char* PROGRAM_FOLDERS[] = {"app", ""};
constexpr const char* EXE_SUFFIX = ".exe";

bool entry_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Owns a set of spawn file actions.
class SpawnActions {
  public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

fs::path launcher_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    const std::string text = exe.string();
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? fs::path() : fs::path(text.substr(0, slash));
}

std::vector<fs::path> main_program_candidates(const fs::path& folder) {
    std::vector<fs::path> result;
    for (const char* sub : PROGRAM_FOLDERS) {
        for (const char* name : PROGRAM_NAMES) {
            const fs::path base = *sub ? folder / sub / name : folder / name;
            result.push_back(base);
            result.push_back(base.string() + EXE_SUFFIX);
        }
    }
    return result;
}

std::optional<fs::path> find_main_program(const fs::path& folder) {
    const auto candidates = main_program_candidates(folder);
    std::optional<fs::path> found;
    for (const auto& candidate : candidates) {
        if (entry_exists(candidate)) {
            found = candidate;
            break;
        }
    }
    // app/VornelPrinter (either name) found: the earlier edition's app/VornelClassic goes.
    if (found && (*found == candidates[0] || *found == candidates[1])) {
        ::unlink(candidates[2].c_str());  // a failure (a folder, no right) is ignored
        ::unlink(candidates[3].c_str());
    }
    return found;
}

std::string ready_file_path(const std::string& temporary_folder, pid_t launcher_pid) {
    return temporary_folder + "/VornelReady_" + std::to_string(launcher_pid) + ".flag";
}

void set_launch_environment(const fs::path& folder, const std::string& ready_file) {
    const std::string root = folder.string();
    ::setenv("VORNEL_INSTALL_ROOT", root.c_str(), 1);
    ::setenv("VORNEL_DATA_DIR", (root + "/data").c_str(), 1);
    ::setenv("VORNEL_LOG_DIR", (root + "/logs").c_str(), 1);
    ::unlink(ready_file.c_str());  // a stale one of an earlier launcher; a failure is ignored
    ::setenv("VORNEL_LAUNCHED", "1", 1);
    ::setenv("VORNEL_READY_FILE", ready_file.c_str(), 1);
}

std::optional<pid_t> spawn_main_program(const fs::path& program, const fs::path& working_folder) {
    SpawnActions actions;
    if (!actions.ok()) return std::nullopt;
    // Every descriptor above the standard streams stays behind: above all the event
    // sockets, which the main program must not keep alive after the launcher ends.
    if (::posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str()) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0)
        return std::nullopt;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv, environ) != 0)
        return std::nullopt;
    return pid;
}

bool child_has_ended(pid_t child) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(child, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // Reaped now, or not ours to wait for any more (already reaped): ended either way.
    return done == child || (done < 0 && errno == ECHILD);
}

void launch_main_program(LauncherState& state, const fs::path& folder,
                         const std::string& temporary_folder) {
    const auto program = find_main_program(folder);
    if (!program) {
        state.set_error(MAIN_PROGRAM_NOT_FOUND);
        return;
    }
    state.ready_file = ready_file_path(temporary_folder, ::getpid());
    set_launch_environment(folder, state.ready_file);
    const auto child = spawn_main_program(*program, folder);
    if (!child) {
        state.set_error(MAIN_PROGRAM_START_FAILED);
        return;
    }
    state.child = *child;
}

}  // namespace vornel::launcher
