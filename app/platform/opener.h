// Showing a folder in the desktop's file manager.
//
// An implementation hands the request over and returns without waiting for the window.
// The Linux one runs "xdg-open" (found on PATH) with the folder as its one argument, started
// from an argument vector: no shell ever reads the path. FakeFolderOpener
// (platform/testing/fake_opener.h) records the requests for tests.
#pragma once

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
    // be started.
    virtual void open_folder(const std::filesystem::path& folder) = 0;
};

inline constexpr const char* XDG_OPEN = "xdg-open";

// The xdg-open opener. search_path: the folders to look for xdg-open in, as PATH spells them
// (see find_on_path); nothing: the process's PATH at each call.
std::unique_ptr<FolderOpener> make_xdg_opener(
    std::optional<std::string> search_path = std::nullopt);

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
