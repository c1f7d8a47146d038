// The two probes on the real system: the WebKitWebProcess search in temporary trees, the
// loader's list mode over a test program whose library is there and then removed, and the
// table made at build time against what the loader lists for the built main program.
#include "launcher/prerequisites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vornel::launcher {
namespace {

namespace fs = std::filesystem;

// Makes a fresh folder under the system temporary directory for one test and removes the whole
// tree when it goes out of scope.
class TempFolder {
  public:
    TempFolder() {
        // The name joins the process id with a per-process counter, so folders made in one run do
        // not collide; the second folder in process 4321 would be vornel_prereq_4321_2.
        path = fs::temp_directory_path() /
               ("vornel_prereq_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
        fs::create_directories(path);
    }
    ~TempFolder() {
        // Uses the error_code overload so that a failed removal is ignored and the destructor does
        // not throw.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;

  private:
    static inline int count_ = 0;
};

// Creates any missing parent folders first, then writes a one-byte file, so a test can place a
// file at any depth in one call.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(LauncherWebKitSearch, FoldersInTemporaryTrees) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& root);
        bool found;
    };
    // Taken together, the cases say the search accepts an entry named WebKitWebProcess exactly one
    // level below a root, whether it is a file or a folder, and follows a linked sub-folder. An
    // entry in the root itself or two levels down does not count.
    const Case cases[] = {
        {"a version-like sub-folder",
         [](const fs::path& r) { touch(r / "webkit2gtk-4.1" / "WebKitWebProcess"); }, true},
        {"a sub-folder holding a folder of that name",
         [](const fs::path& r) { fs::create_directories(r / "2.44.0" / "WebKitWebProcess"); },
         true},
        {"the process directly in the root",
         [](const fs::path& r) { touch(r / "WebKitWebProcess"); }, false},
        {"two levels down", [](const fs::path& r) { touch(r / "a" / "b" / "WebKitWebProcess"); },
         false},
        {"an empty root", [](const fs::path&) {}, false},
        {"a looping link beside an empty folder",
         [](const fs::path& r) {
             fs::create_directories(r / "empty");
             // A link that points at itself: the search must come back false rather than fail on
             // it.
             fs::create_directory_symlink(r / "loop", r / "loop");
         },
         false},
        {"a linked sub-folder",
         [](const fs::path& r) {
             touch(r / "elsewhere" / "deep" / "WebKitWebProcess");
             fs::create_directory_symlink(r / "elsewhere" / "deep", r / "linked");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so entries made by earlier cases cannot change the result
        // of later ones.
        TempFolder t;
        const fs::path root = t.path / "root";
        fs::create_directories(root);
        c.make(root);
        EXPECT_EQ(find_webkit_process({root}), c.found);
    }
}

TEST(LauncherWebKitSearch, RootsInOrderAndThePerUserRoot) {
    TempFolder home;
    const auto roots = webkit_roots(home.path.c_str());
    // With a home folder given there are four roots, and the per-user root is last; a null or
    // empty home leaves only the three system roots.
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[1], fs::path("/usr/lib"));
    EXPECT_EQ(roots[2], fs::path("/usr/local/lib"));
    EXPECT_EQ(roots[3], home.path / ".local" / "lib");
    EXPECT_EQ(roots[0].parent_path(), fs::path("/usr/lib"));
    EXPECT_EQ(webkit_roots(nullptr).size(), 3u);  // HOME unset
    EXPECT_EQ(webkit_roots("").size(), 3u);

    // Only the per-user root qualifies; missing roots and roots that are files are passed.
    TempFolder t;
    touch(t.path / "file_root");
    touch(home.path / ".local" / "lib" / "webkit" / "WebKitWebProcess");
    // Roots that are missing or are plain files are skipped without ending the search, so the
    // per-user root placed third is still reached.
    EXPECT_TRUE(find_webkit_process({t.path / "missing", t.path / "file_root", roots[3]}));
    EXPECT_FALSE(find_webkit_process({t.path / "missing", t.path / "file_root"}));
}

TEST(LauncherLoaderProbe, LibraryThereAndThenRemoved) {
    TempFolder t;
    const fs::path program = t.path / "probe_program";
    const fs::path library = t.path / fs::path(VORNEL_PROBE_LIBRARY).filename();
    fs::copy_file(VORNEL_PROBE_PROGRAM, program);
    fs::copy_file(VORNEL_PROBE_LIBRARY, library);
    const std::string name = library.filename().string();

    SystemLoaderProbe probe;
    // The first call runs with the library copied beside the program, so the loader's list should
    // show it resolved and report no missing main libraries.
    const auto present = probe.list(program);
    ASSERT_TRUE(present.has_value());
    const LoaderReport before = parse_loader_output(*present);
    EXPECT_NE(std::find(before.resolved.begin(), before.resolved.end(), name),
              before.resolved.end())
        << *present;
    EXPECT_TRUE(missing_main_libraries(before).empty());

    // After the copy is deleted, the same program should list exactly that one library as missing.
    fs::remove(library);
    const auto absent = probe.list(program);
    ASSERT_TRUE(absent.has_value());
    const LoaderReport after = parse_loader_output(*absent);
    EXPECT_EQ(missing_main_libraries(after), std::vector<std::string>{name}) << *absent;

    // A loader that cannot be run reports nothing.
    EXPECT_FALSE(SystemLoaderProbe("/nonexistent/ld.so").list(program).has_value());
}

TEST(LauncherLoaderProbe, TableHoldsEveryLibraryOfTheBuiltMainProgram) {
    SystemLoaderProbe probe;
    const auto output = probe.list(VORNEL_PRINTER_EXE);
    ASSERT_TRUE(output.has_value());
    const LoaderReport report = parse_loader_output(*output);
    ASSERT_FALSE(report.resolved.empty());
    EXPECT_TRUE(report.not_found.empty()) << *output;
    // Every library the loader resolves for the built main program must map to a package with a
    // non-empty name in the table.
    for (const auto& library : report.resolved) {
        const auto package = package_of_library(library);
        ASSERT_TRUE(package.has_value()) << library;
        EXPECT_FALSE(package->empty()) << library;
    }
    EXPECT_TRUE(webkit_library_resolved(report));
    EXPECT_TRUE(fs::exists(main_program_interpreter()));
}

}  // namespace
}  // namespace vornel::launcher
