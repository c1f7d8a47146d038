// Install root, data and log folders from the environment and from the installed tree.
#include "platform/testing/fake_process_env.h"
#include "shell/folders.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;
using platform::FakeProcessEnvironment;

// Creates an empty file, used as a mark in the tree.
void touch(const fs::path& p) {
    vornel::test::write_file(p, "");
}

// The defaults for data and logs are taken under install_root, so the install root is resolved
// before them.
Folders resolve(const FakeProcessEnvironment& env) {
    Folders f;
    resolve_program_folders(f, env);
    resolve_install_root(f, env);
    resolve_data_and_log_folders(f, env);
    return f;
}

// Purely textual: "." and ".." are folded, doubled and trailing slashes dropped, without touching
// the disk. Example: "/x/y/.." becomes "/x".
TEST(MakeAbsolute, NormalisesAsText) {
    const fs::path cwd = "/work/here";
    EXPECT_EQ(make_absolute("data", cwd), "/work/here/data");
    EXPECT_EQ(make_absolute("./a/../b/", cwd), "/work/here/b");
    EXPECT_EQ(make_absolute("/x//y/./z/", cwd), "/x/y/z");
    EXPECT_EQ(make_absolute("/x/y/..", cwd), "/x");
    EXPECT_EQ(make_absolute("/", cwd), "/");
}

TEST(Folders, StartedByTheLauncherWithTheThreeVariables) {
    vornel::test::TempDir dir("folders");
    const fs::path root = dir.path();
    // The fake's arguments are the executable's path and the current folder.
    FakeProcessEnvironment env(root / "app" / "VornelPrinter", "/");
    env.set_env("VORNEL_INSTALL_ROOT", root.string());
    env.set_env("VORNEL_DATA_DIR", (root / "data").string());
    env.set_env("VORNEL_LOG_DIR", (root / "logs").string());
    const Folders f = resolve(env);
    // The program folder and the bundle folder are both the executable's own folder.
    EXPECT_EQ(f.exe_dir, root / "app");
    EXPECT_EQ(f.bundle_dir, root / "app");
    EXPECT_EQ(f.install_root, root);
    EXPECT_EQ(f.data_dir, root / "data");
    EXPECT_EQ(f.log_dir, root / "logs");
}

// Started directly from <root>/<program folder> with no variables: which marks make <root>
// the install root.
TEST(Folders, InstallRootFromTheTreeAroundTheProgram) {
    struct Case {
        const char* what;
        const char* program_folder;
        std::function<void(const fs::path& root)> make;
        bool root_is_parent;
    };
    // Each listed mark in the parent makes it the root, whatever the case of "app"; a mark of the
    // wrong kind, or any other folder name, leaves the program folder as the root.
    const Case cases[] = {
        {"data folder", "app", [](const fs::path& r) { fs::create_directory(r / "data"); }, true},
        {"launcher.exe", "app", [](const fs::path& r) { touch(r / "VornelLauncher.exe"); }, true},
        {"launcher", "app", [](const fs::path& r) { touch(r / "VornelLauncher"); }, true},
        {"classic.exe", "app", [](const fs::path& r) { touch(r / "VornelClassic.exe"); }, true},
        {"classic", "app", [](const fs::path& r) { touch(r / "VornelClassic"); }, true},
        {"letter case App", "App", [](const fs::path& r) { fs::create_directory(r / "data"); },
         true},
        {"letter case APP", "APP", [](const fs::path& r) { touch(r / "VornelLauncher"); }, true},
        {"no mark", "app", [](const fs::path&) {}, false},
        {"data is a file", "app", [](const fs::path& r) { touch(r / "data"); }, false},
        {"launcher is a folder", "app",
         [](const fs::path& r) { fs::create_directory(r / "VornelLauncher.exe"); }, false},
        {"other folder name", "Tablets",
         [](const fs::path& r) { fs::create_directory(r / "data"); }, false},
    };
    for (const auto& c : cases) {
        vornel::test::TempDir dir("folders");
        const fs::path root = dir.path();
        const fs::path program = root / c.program_folder;
        fs::create_directory(program);
        c.make(root);
        FakeProcessEnvironment env(program / "VornelPrinter", "/");
        const Folders f = resolve(env);
        // Without a valid mark the program folder itself serves as the install root.
        const fs::path expected_root = c.root_is_parent ? root : program;
        EXPECT_EQ(f.exe_dir, program) << c.what;
        EXPECT_EQ(f.install_root, expected_root) << c.what;
        EXPECT_EQ(f.data_dir, expected_root / "data") << c.what;
        EXPECT_EQ(f.log_dir, expected_root / "logs") << c.what;
    }
}

TEST(Folders, EachVariableFallsBackOnItsOwn) {
    vornel::test::TempDir dir("folders");
    const fs::path root = dir.path();
    fs::create_directories(root / "app");
    touch(root / "VornelLauncher");
    FakeProcessEnvironment env(root / "app" / "VornelPrinter", "/srv/cwd");

    env.set_env("VORNEL_INSTALL_ROOT", "");    // empty counts as not set
    env.set_env("VORNEL_DATA_DIR", "mydata");  // relative: against the current folder
    Folders f = resolve(env);
    EXPECT_EQ(f.install_root, root);
    EXPECT_EQ(f.data_dir, "/srv/cwd/mydata");
    EXPECT_EQ(f.log_dir, root / "logs");

    // The given root's trailing slash is dropped, and the root is used even though it does not
    // exist.
    env.set_env("VORNEL_INSTALL_ROOT", "/nowhere/at/all/");  // used although it does not exist
    env.set_env("VORNEL_DATA_DIR", "");
    env.set_env("VORNEL_LOG_DIR", " spaced ");  // untrimmed
    f = resolve(env);
    EXPECT_EQ(f.install_root, "/nowhere/at/all");
    EXPECT_EQ(f.data_dir, "/nowhere/at/all/data");
    // The relative log folder is joined to the current folder with its spaces kept.
    EXPECT_EQ(f.log_dir, "/srv/cwd/ spaced ");
}

TEST(Folders, TheRealExecutableWithLinksResolved) {
    const auto env = platform::make_process_environment();
    const fs::path exe = env->executable_path();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(exe));
    // The real executable's path must already have its links resolved: it equals its canonical
    // form.
    EXPECT_EQ(exe, fs::canonical(exe));
}

TEST(Folders, CreatedWithTheirParents) {
    vornel::test::TempDir dir("folders");
    Folders f;
    f.data_dir = dir / "deep" / "er" / "data";
    f.log_dir = dir / "logs";
    create_data_and_log_folders(f);
    // A second call on folders that already exist must not throw.
    create_data_and_log_folders(f);  // existing folders are accepted
    EXPECT_TRUE(fs::is_directory(f.data_dir));
    EXPECT_TRUE(fs::is_directory(f.log_dir));
}

TEST(Folders, AFileWhereTheDataFolderShouldBeStopsBeforeTheLogFolder) {
    vornel::test::TempDir dir("folders");
    touch(dir / "data");
    Folders f;
    f.data_dir = dir / "data";
    f.log_dir = dir / "logs";
    // The data folder cannot be made over an existing file, and the log folder is not created
    // after that failure.
    EXPECT_THROW(create_data_and_log_folders(f), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(f.log_dir));
}

}  // namespace
}  // namespace vornel::shell
