// Showing a folder in the desktop's file manager.
//
// An implementation hands the request over and returns without waiting for the window.
// The Linux one runs "xdg-open" (found on PATH) with the folder as its one argument, started
// from an argument vector: no shell ever reads the path. xdg-open hands the folder to the
// desktop's file manager and ends at once, so its exit status tells whether anything opens:
// it is waited for, at most XDG_OPEN_EXIT_WAIT (an xdg-open still running then has started a
// file manager in its place and counts as handed over). FakeFolderOpener
// (platform/testing/fake_opener.h) records the requests for tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vornel::platform {

// The request could not be handed over; what() is the reason.
struct OpenerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FolderOpener {
  public:
    virtual ~FolderOpener() = default;
    // Opens folder with the desktop's default action. Throws OpenerError when that cannot
    // be started or reports that it failed.
    virtual void open_folder(const std::filesystem::path& folder) = 0;
};

inline constexpr const char* XDG_OPEN = "xdg-open";
// How long an open waits for xdg-open's exit status.
inline constexpr std::chrono::milliseconds XDG_OPEN_EXIT_WAIT{3000};

// What xdg-open's documented exit statuses mean, for the failure text.
struct XdgOpenExitReason {
    int status;
    const char* reason;
};
inline constexpr XdgOpenExitReason XDG_OPEN_EXIT_REASONS[] = {
    {1, "命令行参数错误"},
    {2, "文件夹不存在"},
    {3, "缺少打开文件夹所需的程序"},
    {4, "打开操作失败"},
};

// The failure text of an xdg-open that ended with exit status `status`, or (signal > 0)
// that a signal ended.
std::string xdg_open_failure_text(int status, int signal = 0);

// The xdg-open opener. search_path: the folders to look for xdg-open in, as PATH spells them
// (see find_on_path); nothing: the process's PATH at each call. exit_wait: how long an open
// waits for xdg-open's exit status.
std::unique_ptr<FolderOpener> make_xdg_opener(
    std::optional<std::string> search_path = std::nullopt,
    std::chrono::milliseconds exit_wait = XDG_OPEN_EXIT_WAIT);

// The program's opener (xdg-open on the process's PATH).
FolderOpener& system_folder_opener();

// The executable named name in the ":"-separated folders of search_path, or nothing. An
// empty search_path (PATH unset or set to nothing) searches the system's default path,
// confstr(_CS_PATH), as execvp does. An empty entry is skipped: execvp and the shell take it
// for the current folder, but the program must never start whatever a folder it happens to
// run in holds under that name.
std::optional<std::filesystem::path> find_on_path(const std::string& name,
                                                  const std::string& search_path);

}  // namespace vornel::platform
