// The user's own cache folder and private files in it (downloaded packages).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::platform {

// The user's cache folder, given the values of XDG_CACHE_HOME and HOME (nothing: unset):
// $XDG_CACHE_HOME when it is an absolute path (a relative one is ignored, as the base
// directory rules say), else $HOME/.cache, with the account's home folder when HOME is unset
// or empty. Unlike the shared temporary folder, no other user can create names in it first.
// Throws std::runtime_error when no home folder is known.
std::filesystem::path user_cache_dir(const std::optional<std::string>& xdg_cache_home,
                                     const std::optional<std::string>& home);

// Makes folder (and missing parents) with mode 0700, or checks an existing one: it must be a
// real folder (not a link), owned by this user and closed to everyone else. Throws
// std::runtime_error naming the reason otherwise.
void ensure_private_folder(const std::filesystem::path& folder);

// A new file only this user may read, created exclusively (an existing name or a link fails)
// and written in order. Closing is explicit; the destructor closes what is still open.
class PrivateFile {
  public:
    explicit PrivateFile(const std::filesystem::path& path);  // throws std::runtime_error
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    void write(std::string_view bytes);  // throws std::runtime_error
    void close();                        // throws std::runtime_error

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace vornel::platform
