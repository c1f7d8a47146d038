/*
 * Creates a unique folder with mkdtemp and, on destruction, removes it in two passes, the second
 * after granting the owner full rights on every folder.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vornel::test {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = "/tmp/vornel-" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // A test may have made parts read-only; removal is best effort and never throws.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(path_, error);
    if (!error) return;
    // Folders lacking write or search rights block deletion of what they hold, so those rights are
    // added before the retry.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

}  // namespace vornel::test
