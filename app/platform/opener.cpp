#include "platform/opener.h"

#include "core/fs.h"
#include "core/thread.h"
#include "platform/detail/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace vornel::platform {

namespace fs = std::filesystem;

namespace {

using detail::SpawnActions;

// The opener's own output (and its questions) have nowhere to go in a windowed program.
void silence_standard_streams(SpawnActions& actions) {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
}

// Nothing else of ours reaches xdg-open or the file manager it may leave running: an
// inherited socket or lock file would stay held after the program ends.
void close_other_descriptors(SpawnActions& actions) {
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

// An xdg-open still running after the wait is collected on a background thread, so that no
// finished child lingers.
void reap_later(pid_t pid) {
    core::start_thread("xdg-open-wait", [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
}

// The child's wait status once it has ended within `limit`, else nothing (it still runs).
std::optional<int> wait_at_most(pid_t pid, std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds STEP{10};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) return 0;  // collected elsewhere: nothing to report
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            STEP, deadline - now));
    }
}

class XdgOpener final : public FolderOpener {
  public:
    XdgOpener(std::optional<std::string> search_path, std::chrono::milliseconds exit_wait)
        : search_path_(std::move(search_path)), exit_wait_(exit_wait) {}

    void open_folder(const fs::path& folder) override {
        const std::optional<fs::path> program = find_on_path(XDG_OPEN, current_search_path());
        if (!program) throw OpenerError("找不到 xdg-open，无法打开文件夹");
        std::string arg0 = XDG_OPEN;
        std::string arg1 = folder.string();
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        SpawnActions actions;
        silence_standard_streams(actions);
        close_other_descriptors(actions);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, program->c_str(), actions.get(), nullptr, argv, environ);
        if (rc != 0) throw OpenerError("无法启动 xdg-open: " + std::string(std::strerror(rc)));
        const std::optional<int> status = wait_at_most(pid, exit_wait_);
        if (!status) {
            reap_later(pid);
            return;
        }
        if (WIFSIGNALED(*status)) throw OpenerError(xdg_open_failure_text(0, WTERMSIG(*status)));
        if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
            throw OpenerError(xdg_open_failure_text(WEXITSTATUS(*status)));
    }

  private:
    std::string current_search_path() const {
        if (search_path_) return *search_path_;
        const char* path = std::getenv("PATH");
        return path ? path : "";
    }

    std::optional<std::string> search_path_;
    std::chrono::milliseconds exit_wait_;
};

// The system's default search path, which execvp takes when PATH is unset; empty when the
// system names none.
std::string default_search_path() {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return {};
    std::string path(size, '\0');
    ::confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

}  // namespace

std::optional<fs::path> find_on_path(const std::string& name, const std::string& search_path) {
    const std::string folders = search_path.empty() ? default_search_path() : search_path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        if (core::is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string xdg_open_failure_text(int status, int signal) {
    if (signal > 0) return "无法打开文件夹：xdg-open 被信号 " + std::to_string(signal) + " 终止";
    std::string text = "无法打开文件夹：xdg-open 退出状态 " + std::to_string(status);
    for (const auto& known : XDG_OPEN_EXIT_REASONS) {
        if (known.status == status) return text + "（" + known.reason + "）";
    }
    return text;
}

std::unique_ptr<FolderOpener> make_xdg_opener(std::optional<std::string> search_path,
                                              std::chrono::milliseconds exit_wait) {
    return std::make_unique<XdgOpener>(std::move(search_path), exit_wait);
}

FolderOpener& system_folder_opener() {
    static FolderOpener* const opener = make_xdg_opener().release();
    return *opener;
}

}  // namespace vornel::platform
