// path_under_roots: roots themselves, folders inside them, siblings with a common name
// prefix, links leading out of and into the roots, ".." segments, case, and roots or
// targets that cannot be resolved.
#include "core/path_check.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vornel::core {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary tree: two roots (data and logs), an outside folder, the
// near-miss folders data2 and Data, and links into and out of the roots.
class PathUnderRoots : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"roots"};
    fs::path data = dir / "data";
    fs::path logs = dir / "logs";
    fs::path outside = dir / "outside";

    PathUnderRoots() {
        for (const fs::path& p : {data / "sub", logs, outside, dir / "data2", dir / "Data"})
            fs::create_directories(p);
        fs::create_symlink(outside, data / "link-out");
        fs::create_symlink(data / "sub", outside / "link-in");
        // A link to itself can never be resolved.
        fs::create_symlink(dir / "loop", dir / "loop");
        // Links whose destination does not exist yet count by where they point: a file
        // created through one lands there.
        fs::create_symlink(outside / "missing", data / "dangling-out");
        fs::create_symlink(data / "missing", logs / "dangling-in");
        // Relative link targets are taken against the link's own folder, so relative-out leads out
        // of data and relative-in back into data/sub.
        fs::create_symlink("../outside", data / "relative-out");
        fs::create_symlink("sub/../sub", data / "relative-in");
    }
};

TEST_F(PathUnderRoots, Table) {
    const std::vector<fs::path> roots = {data, logs};
    // A path counts by where it finally resolves, not by its spelling. data2 and Data stay outside
    // despite sharing a prefix or differing only in case. A path beneath folders that do not exist
    // yet inside a root counts as inside, and a dangling link counts by its destination.
    const std::vector<std::pair<fs::path, bool>> cases = {
        {data, true},
        {data / "", true},
        {data / "sub", true},
        {data / "sub" / "not-yet" / "deeper", true},
        {logs, true},
        {dir / "data2", false},
        {dir / "Data", false},
        {dir.path(), false},
        {data / "link-out", false},
        {data / "link-out" / "missing", false},
        {outside / "link-in", true},
        {data / "sub" / ".." / ".." / "outside", false},
        {data / "sub" / "..", true},
        {dir / "loop", false},
        {dir / "loop" / "x", false},
        {"/", false},
        {data / "dangling-out", false},
        {data / "dangling-out" / "deeper", false},
        {logs / "dangling-in", true},
        {logs / "dangling-in" / "deeper", true},
        {data / "relative-out", false},
        {data / "relative-out" / "missing", false},
        {data / "relative-in", true},
        {data / "missing" / ".." / "link-out", false},
    };
    for (const auto& [target, inside] : cases)
        EXPECT_EQ(path_under_roots(target, roots), inside) << target;
}

TEST_F(PathUnderRoots, RootsThatCannotBeResolvedAreSkipped) {
    // A root that cannot be resolved, such as the self-link or a path beneath it, is skipped
    // instead of failing the check; with no usable root, nothing is inside.
    EXPECT_TRUE(path_under_roots(logs, {dir / "loop", dir / "loop" / "a", logs}));
    EXPECT_FALSE(path_under_roots(logs, {dir / "loop"}));
    EXPECT_FALSE(path_under_roots(logs, {}));
}

TEST_F(PathUnderRoots, ARootReachedThroughALinkCountsByWhereItLeads) {
    fs::create_symlink(data, dir / "data-link");
    // Roots are resolved too, so a link to data serves as the root data itself.
    EXPECT_TRUE(path_under_roots(data / "sub", {dir / "data-link"}));
    EXPECT_FALSE(path_under_roots(dir / "data-link" / ".." / "outside", {data}));
}

TEST_F(PathUnderRoots, RelativePathsAreTakenAgainstTheCurrentFolder) {
    const fs::path relative = fs::relative(data / "sub", fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    EXPECT_TRUE(path_under_roots(relative, {data}));
    EXPECT_TRUE(path_under_roots(data / "sub", {fs::relative(data, fs::current_path())}));
    // An empty path stands for the current folder, which counts as under itself.
    EXPECT_EQ(path_under_roots("", {fs::current_path()}), true);
}

}  // namespace
}  // namespace vornel::core
