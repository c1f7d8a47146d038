// Whether a kept file can be written where the program keeps it, and the fallback place.
// A folder that cannot be written is made as a path below a regular file: no process, root
// included, can create anything there (mode bits do not stop root).
#include "platform/kept_files.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

TEST(KeptFiles, WritablePlacesAndTheFallback) {
    test::TempDir dir{"kept-files"};
    test::write_file(dir / "plain", "a regular file");
    test::write_file(dir / "log.txt", "kept");
    struct Case {
        fs::path path;
        bool writable;
    } cases[] = {
        {dir / "log.txt", true},                  // an existing file in a writable folder
        {dir / "new.txt", true},                  // a new file
        {dir / "logs" / "deeper" / "a.txt", true},  // folders still to be made
        {dir / "plain" / "a.txt", false},         // below a regular file
        {dir / "plain" / "app" / "logs" / "a.txt", false},
        {fs::path(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(can_write_file(c.path), c.writable) << c.path;
        const fs::path fallback = dir / "fallback" / "a.txt";
        EXPECT_EQ(kept_file_place(c.path, fallback), c.writable ? c.path : fallback) << c.path;
    }
}

}  // namespace
}  // namespace vornel::platform
