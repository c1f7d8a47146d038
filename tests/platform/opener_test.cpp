// The program lookup of the folder opener: an empty or unset PATH searches the system's
// default folders, and an empty entry never means the current folder.
#include "platform/opener.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

void put_executable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, "#!/bin/sh\n", 10), 10);
    ::close(fd);
}

// Runs in a folder that holds an executable "tool", as a program started from a downloads
// or a shared folder would.
class FindOnPathLookup : public ::testing::Test {
  protected:
    vornel::test::TempDir cwd{"path-cwd"};
    vornel::test::TempDir empty{"path-empty"};
    vornel::test::TempDir bin{"path-bin"};
    fs::path before = fs::current_path();

    FindOnPathLookup() {
        put_executable(cwd / "tool");
        put_executable(bin / "tool");
        fs::current_path(cwd.path());
    }
    ~FindOnPathLookup() override { fs::current_path(before); }
};

TEST_F(FindOnPathLookup, EmptyEntriesAreSkippedAndAnEmptyPathIsTheSystemDefault) {
    const std::string e = empty.path().string();
    const std::string b = bin.path().string();
    struct Case {
        std::string name;
        std::string search_path;
        std::optional<fs::path> found;
    };
    const std::vector<Case> cases = {
        {"tool", "", std::nullopt},  // the default folders, not the current one
        {"tool", ":", std::nullopt},
        {"tool", "::", std::nullopt},
        {"tool", e + ":", std::nullopt},
        {"tool", ":" + e, std::nullopt},
        {"tool", e + "::" + e, std::nullopt},
        {"tool", ":" + b, bin / "tool"},
        {"tool", e + "::" + b + ":", bin / "tool"},
        {"sh", "", fs::path("/bin/sh")},  // glibc's default search path is /bin:/usr/bin
        {"sh", ":", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_on_path(c.name, c.search_path), c.found)
            << c.name << " on \"" << c.search_path << "\"";
}

}  // namespace
}  // namespace vornel::platform
