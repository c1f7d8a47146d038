// The migration of older layouts, as tables of folder trees: each case builds a tree in a
// temporary install root (root/app is the program folder, root/data and root/logs the
// current folders, root/app/data the older data folder), runs one step, and compares the
// whole tree and the migration log with what must come out.
#include "core/clock.h"
#include "core/fs.h"
#include "core/testing/fake_clock.h"
#include "shell/context.h"
#include "shell/migration.h"
#include "support/component.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace vornel::shell {
namespace {

namespace fs = std::filesystem;

// 2^20 bytes; the size rules of the restore cases are written in multiples of this.
constexpr std::uintmax_t MiB = 1048576;

// One file of a tree: its text, or a marker text followed by zeros up to `size` bytes (the
// big databases of the size rules). A path ending in "/" is an empty folder.
struct Entry {
    // Text and size default to empty and zero, so a brace list of one or two strings builds a
    // plain file or a folder.
    Entry(std::string p, std::string t = {}, std::uintmax_t s = 0)
        : path(std::move(p)), text(std::move(t)), size(s) {}
    std::string path;
    std::string text;
    std::uintmax_t size;
};

Entry big(std::string path, std::string marker, std::uintmax_t size) {
    return {std::move(path), std::move(marker), size};
}

// The search resumes past the inserted text, so a replacement that contains the pattern is not
// replaced again. For example, "{data}/x" with data "/t/data" becomes "/t/data/x".
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// How a file shows in a snapshot: its text; a big one as marker#size.
std::string describe(const fs::path& file) {
    // Files of up to 64 bytes are shown whole. Larger ones show the bytes of their 16-byte head up
    // to the first zero, then "#" and the size: "OLD" grown to 5 MiB shows as "OLD#5242880".
    // Markers must therefore be shorter than 16 bytes.
    const std::uintmax_t size = fs::file_size(file);
    if (size <= 64) return core::read_file(file);
    std::ifstream in(file, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    return head.substr(0, head.find('\0')) + "#" + std::to_string(size);
}

// One temporary install root per case. The fake clock fixes the stamp, so the backup names the
// step creates and those the expectations fill in are the same.
class MigrationTree {
  public:
    vornel::test::TempDir dir{"migration"};
    fs::path root = dir.path() / "inst";
    core::FakeClock clock;
    AppContext ctx;

    // The exe folder defaults to "app", the older-layout program folder. Data and logs are made up
    // front, so an untouched data folder still shows as "data/" in a snapshot.
    explicit MigrationTree(const std::string& exe_folder = "app") {
        ctx.paths.install_root = root;
        ctx.paths.exe_dir = root / exe_folder;
        ctx.paths.bundle_dir = ctx.paths.exe_dir;
        ctx.paths.data_dir = root / "data";
        ctx.paths.log_dir = root / "logs";
        ctx.clock = &clock;
        fs::create_directories(ctx.paths.exe_dir);
        fs::create_directories(ctx.paths.data_dir);
        fs::create_directories(ctx.paths.log_dir);
    }

    // Comes from the same fake clock the step reads, so "{stamp}" in a case matches the names of
    // the folders and files the step creates.
    std::string stamp() const { return core::file_stamp(clock); }

    void build(const std::vector<Entry>& entries) {
        for (const auto& e : entries) {
            const fs::path p = root / e.path;
            // A trailing "/" asks for an empty folder and no file.
            if (e.path.back() == '/') {
                fs::create_directories(p);
                continue;
            }
            // Parent folders are made first, because nested entries like "app/data/ocr/x.txt" come
            // with no folder entries of their own.
            fs::create_directories(p.parent_path());
            core::atomic_write_file(p, e.text);
            // resize_file pads with zero bytes, which is why describe() can cut the marker at the
            // first zero.
            if (e.size) fs::resize_file(p, e.size);
        }
    }

    // Every file (and every empty folder but the log folder) under the root, in the form of
    // the cases' entries; the migration log is compared on its own.
    std::vector<std::string> snapshot() const {
        std::vector<std::string> result;
        // Non-empty folders are implied by the files under them, so only empty folders are listed.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string rel = fs::relative(entry.path(), root).string();
            // The migration log is checked separately by log() and expected_log().
            if (rel == "logs/data_migration.log") continue;
            if (entry.is_directory()) {
                // The log folder is left out even when empty because every tree starts with it.
                if (fs::is_empty(entry.path()) && rel != "logs") result.push_back(rel + "/");
                continue;
            }
            result.push_back(rel + "=" + describe(entry.path()));
        }
        // Sorting removes any dependence on the order in which directories are iterated.
        std::sort(result.begin(), result.end());
        return result;
    }

    // Mirrors describe(): placeholders are filled in, then an entry larger than 64 bytes becomes
    // "marker#size" and any other entry its text. big("...", "CUR", 100) therefore expects
    // "CUR#100".
    std::vector<std::string> expected(const std::vector<Entry>& entries) const {
        std::vector<std::string> result;
        for (const auto& e : entries) {
            const std::string path = fill(e.path);
            if (path.back() == '/') {
                result.push_back(path);
                continue;
            }
            result.push_back(path + "=" +
                             (e.size > 64 ? e.text + "#" + std::to_string(e.size) : e.text));
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    std::string log() const {
        // Reads as empty when the step wrote no message, so an empty expected log means no line at
        // all.
        return vornel::test::read_file_or_empty(ctx.paths.log_dir / "data_migration.log");
    }

    std::string expected_log(const std::vector<std::string>& messages) const {
        std::string text;
        for (const auto& m : messages)
            text += "[" + core::local_stamp(clock) + "] " + fill(m) + "\r\n";
        return text;
    }

    // {root}, {data}, {older} and {stamp} in a case's text.
    std::string fill(std::string s) const {
        s = replace_all(s, "{root}", root.string());
        s = replace_all(s, "{data}", ctx.paths.data_dir.string());
        // {older} always names root/app/data, whatever the exe folder. A second older folder, as
        // in the "App" case, is written out with {root}.
        s = replace_all(s, "{older}", (root / "app" / "data").string());
        return replace_all(s, "{stamp}", stamp());
    }
};

struct TreeCase {
    const char* what;
    std::vector<Entry> before;
    std::vector<Entry> after;
    std::vector<std::string> log;
};

// A fresh tree per case keeps files, clock state and log lines from leaking between cases. The
// step is one migration function applied to the tree's context.
void run_cases(const std::vector<TreeCase>& cases, void (*step)(AppContext&)) {
    for (const auto& c : cases) {
        MigrationTree tree;
        tree.build(c.before);
        step(tree.ctx);
        EXPECT_EQ(tree.snapshot(), tree.expected(c.after)) << c.what;
        EXPECT_EQ(tree.log(), tree.expected_log(c.log)) << c.what;
    }
}

TEST(MigrateLegacyLayout, MovesTheFlatLayoutIntoTheDataAndLogFolders) {
    // The cases show the rules. A flat file or folder moves into data or logs when its target is
    // missing. A database counts as empty only when it is 0 bytes and has no write-ahead log with
    // pages; an empty target is set aside as ".empty_{stamp}.bak" together with its own side
    // files, and one log line is written. A target that holds anything stays, and so does the flat
    // source. The empty "app/" entry appears because the program folder is never filled.
    const std::vector<TreeCase> cases = {
        {"into an empty data folder",
         {{"vornel_data.db", "DB"},
          {"settings.json", "{}"},
          {"thumb_cache.json", "T"},
          {"local_images/a.png", "A"},
          {"online_cache/x", "X"},
          {"thumbs/t.png", "P"},
          {"vornel_error.log", "E"}},
         {{"app/"},
          {"data/vornel_data.db", "DB"},
          {"data/settings.json", "{}"},
          {"data/thumb_cache.json", "T"},
          {"data/local_images/a.png", "A"},
          {"data/online_cache/x", "X"},
          {"data/thumbs/t.png", "P"},
          {"logs/vornel_error.log", "E"}},
         {}},
        {"an empty database gives way, and each database keeps its own side files",
         {{"vornel_data.db", "FLAT"},
          {"vornel_data.db-wal", "FLATWAL"},
          {"data/vornel_data.db", ""},
          {"data/vornel_data.db-shm", "OLDSHM"},
          {"data/vornel_data.db-wal", ""}},
         {{"app/"},
          {"data/vornel_data.db", "FLAT"},
          {"data/vornel_data.db-wal", "FLATWAL"},
          {"data/vornel_data.db.empty_{stamp}.bak", ""},
          {"data/vornel_data.db-shm.empty_{stamp}.bak", "OLDSHM"},
          {"data/vornel_data.db-wal.empty_{stamp}.bak", ""}},
         {"空数据库已移到 {data}/vornel_data.db.empty_{stamp}.bak，并恢复旧版平铺数据库 "
          "vornel_data.db"}},
        {"a database that holds data keeps it; the flat files stay",
         {{"vornel_data.db", "FLAT"},
          {"vornel_data.db-wal", "FLATWAL"},
          {"vornel_data.db-shm", "FLATSHM"},
          {"settings.json", "FLATSET"},
          {"data/vornel_data.db", "CUR"},
          {"data/settings.json", "CURSET"}},
         {{"app/"},
          {"vornel_data.db", "FLAT"},
          {"vornel_data.db-wal", "FLATWAL"},
          {"vornel_data.db-shm", "FLATSHM"},
          {"settings.json", "FLATSET"},
          {"data/vornel_data.db", "CUR"},
          {"data/settings.json", "CURSET"}},
         {}},
        {"a 0-byte database whose write-ahead log holds pages is not empty",
         {{"vornel_data.db", "FLAT"},
          {"data/vornel_data.db", ""},
          {"data/vornel_data.db-wal", "PAGES"}},
         {{"app/"},
          {"vornel_data.db", "FLAT"},
          {"data/vornel_data.db", ""},
          {"data/vornel_data.db-wal", "PAGES"}},
         {}},
        {"flat side files without their database stay",
         {{"vornel_data.db-wal", "W"}, {"vornel_data.db-shm", "S"}, {"data/vornel_data.db", "CUR"}},
         {{"app/"},
          {"vornel_data.db-wal", "W"},
          {"vornel_data.db-shm", "S"},
          {"data/vornel_data.db", "CUR"}},
         {}},
        {"a stray side file beside no database is set aside as the flat database moves in",
         {{"vornel_data.db", "FLAT"}, {"data/vornel_data.db-wal", "STRAY"}},
         {{"app/"},
          {"data/vornel_data.db", "FLAT"},
          {"data/vornel_data.db-wal.empty_{stamp}.bak", "STRAY"}},
         {}},
        {"folders and the error log whose targets exist stay, nothing merged",
         {{"online_cache/new", "N"},
          {"vornel_error.log", "OLDLOG"},
          {"data/online_cache/cur", "C"},
          {"logs/vornel_error.log", "CURLOG"}},
         {{"app/"},
          {"online_cache/new", "N"},
          {"vornel_error.log", "OLDLOG"},
          {"data/online_cache/cur", "C"},
          {"logs/vornel_error.log", "CURLOG"}},
         {}},
        {"an empty settings file gives way; a non-empty cache file stays",
         {{"settings.json", "FLATSET"},
          {"thumb_cache.json", "T"},
          {"data/settings.json", ""},
          {"data/thumb_cache.json", "CT"}},
         {{"app/"},
          {"data/settings.json", "FLATSET"},
          {"data/settings.json.empty_{stamp}.bak", ""},
          {"thumb_cache.json", "T"},
          {"data/thumb_cache.json", "CT"}},
         {"空数据库已移到 {data}/settings.json.empty_{stamp}.bak，并恢复旧版平铺数据库 "
          "settings.json"}},
    };
    run_cases(cases, _migrate_legacy_layout);
}

// A folder on the memory file system, so that moves from the temporary folder cross volumes.
class OtherVolumeDir {
  public:
    OtherVolumeDir() {
        char name[] = "/dev/shm/vornel-migration-XXXXXX";
        // path_ stays empty when mkdtemp fails, and the test checks for that before using the
        // folder.
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~OtherVolumeDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

bool same_volume(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // Equal st_dev values mean the same file system. A failed stat on either path counts as
    // different volumes.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

TEST(MigrateLegacyLayout, AcrossVolumesAMoveKeepsTheTimesAndAFailedCopyLeavesNoHalfOfIt) {
    MigrationTree tree;
    OtherVolumeDir other;
    // The test needs a created folder on a different device from the root, so that a move cannot
    // be a plain rename.
    VORNEL_REQUIRE_COMPONENT(!other.path().empty() && !same_volume(other.path(), tree.root),
                             "no second volume beside the temporary folder (/dev/shm is not a "
                             "writable memory file system of its own)");
    // Only the data folder moves to the other volume; the flat files stay under the temporary
    // root.
    tree.ctx.paths.data_dir = other.path() / "data";
    fs::create_directories(tree.ctx.paths.data_dir);
    tree.build({{"vornel_data.db", "DB"}, {"local_images/a.png", "A"}, {"thumbs/t.png", "T"}});
    // A file that cannot be copied (a pipe) makes the copy of "thumbs" fail half-way.
    ASSERT_EQ(::mkfifo((tree.root / "thumbs" / "pipe").c_str(), 0600), 0);
    // Going back 400 days means a copy stamped with the current time would fail the time checks
    // below.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(tree.root / "vornel_data.db", old_time);
    fs::last_write_time(tree.root / "local_images" / "a.png", old_time);

    _migrate_legacy_layout(tree.ctx);

    const fs::path data = tree.ctx.paths.data_dir;
    EXPECT_EQ(core::read_file(data / "vornel_data.db"), "DB");
    EXPECT_EQ(fs::last_write_time(data / "vornel_data.db"), old_time);
    EXPECT_EQ(fs::last_write_time(data / "local_images" / "a.png"), old_time);
    // Files and folders that moved are gone from the flat layout, as with a same-volume rename.
    EXPECT_FALSE(fs::exists(tree.root / "vornel_data.db"));
    EXPECT_FALSE(fs::exists(tree.root / "local_images"));
    // The failed folder stays whole where it was, and nothing of it is in the data folder.
    EXPECT_FALSE(fs::exists(data / "thumbs"));
    EXPECT_EQ(core::read_file(tree.root / "thumbs" / "t.png"), "T");
    EXPECT_TRUE(fs::is_fifo(tree.root / "thumbs" / "pipe"));
    // An empty log shows that neither the cross-volume moves nor the failed one add a message.
    EXPECT_EQ(tree.log(), "");
}

TEST(MigrateLegacyAppData, CopiesKeepTheOriginalsTimesAndPermissionBits) {
    MigrationTree tree;
    tree.build({{"app/data/vornel_data.db", "OLD"},
                {"app/data/settings.json", "S"},
                {"app/data/ocr/x.txt", "X"}});
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const char* name : {"vornel_data.db", "settings.json", "ocr/x.txt"}) {
        fs::last_write_time(tree.root / "app" / "data" / name, old_time);
        // Mode 0640 is applied after writing, so the copy must carry these bits and not its own
        // defaults.
        fs::permissions(tree.root / "app" / "data" / name, fs::perms(0640));
    }
    _migrate_legacy_app_data(tree.ctx);
    for (const char* name : {"vornel_data.db", "settings.json", "ocr/x.txt"}) {
        EXPECT_EQ(fs::last_write_time(tree.ctx.paths.data_dir / name), old_time) << name;
        EXPECT_EQ(fs::status(tree.ctx.paths.data_dir / name).permissions(), fs::perms(0640))
            << name;
    }
}

TEST(MigrateLegacyAppData,
     RestoresAnOlderDatabaseOnlyWhenTheCurrentOneIsMissingEmptyOrMuchSmaller) {
    // The shared message template for a successful restore, filled in per case through fill().
    const std::string restored =
        "已从旧数据目录恢复数据库：{older} -> {data}（旧库备份：{data}/legacy_backup_{stamp}）";
    // The cases trace the size rule. An older 5 MiB database restores over a current 2 MiB one but
    // not over 3 MiB, and an older one of exactly 1 MiB does not restore over 100 bytes. A missing
    // or 0-byte current database is always replaced. On a restore, the current database and its
    // side files move into legacy_backup_{stamp}, the older files are copied, and the older folder
    // is left as it was. An older folder with no data is passed over, settings included.
    const std::vector<TreeCase> cases = {
        {"a 5 MiB older database over a 2 MiB one; side files travel with their own database",
         {big("app/data/vornel_data.db", "OLD", 5 * MiB),
          {"app/data/vornel_data.db-wal", "OLDWAL"},
          big("data/vornel_data.db", "CUR", 2 * MiB),
          {"data/vornel_data.db-wal", "CURWAL"},
          {"data/vornel_data.db-shm", "CURSHM"}},
         {big("app/data/vornel_data.db", "OLD", 5 * MiB),
          {"app/data/vornel_data.db-wal", "OLDWAL"},
          big("data/vornel_data.db", "OLD", 5 * MiB),
          {"data/vornel_data.db-wal", "OLDWAL"},
          big("data/legacy_backup_{stamp}/vornel_data.db", "CUR", 2 * MiB),
          {"data/legacy_backup_{stamp}/vornel_data.db-wal", "CURWAL"},
          {"data/legacy_backup_{stamp}/vornel_data.db-shm", "CURSHM"}},
         {restored}},
        {"a 3 MiB current database is not much smaller than 5 MiB",
         {big("app/data/vornel_data.db", "OLD", 5 * MiB),
          big("data/vornel_data.db", "CUR", 3 * MiB)},
         {big("app/data/vornel_data.db", "OLD", 5 * MiB),
          big("data/vornel_data.db", "CUR", 3 * MiB)},
         {}},
        {"an older database of exactly 1 MiB is not much larger",
         {big("app/data/vornel_data.db", "OLD", MiB), big("data/vornel_data.db", "CUR", 100)},
         {big("app/data/vornel_data.db", "OLD", MiB), big("data/vornel_data.db", "CUR", 100)},
         {}},
        {"no current database: restored whatever its size, the backup folder stays empty",
         {{"app/data/vornel_data.db", "SMALL"}},
         {{"app/data/vornel_data.db", "SMALL"},
          {"data/vornel_data.db", "SMALL"},
          {"data/legacy_backup_{stamp}/"}},
         {restored}},
        {"a 0-byte current database is restored over and backed up",
         {big("app/data/vornel_data.db", "OLD", MiB), {"data/vornel_data.db", ""}},
         {big("app/data/vornel_data.db", "OLD", MiB),
          big("data/vornel_data.db", "OLD", MiB),
          {"data/legacy_backup_{stamp}/vornel_data.db", ""}},
         {restored}},
        {"an older folder without data is passed over whole",
         {{"app/data/vornel_data.db", ""},
          {"app/data/settings.json", "S"},
          {"app/data/local_images/a", "A"}},
         {{"app/data/vornel_data.db", ""},
          {"app/data/settings.json", "S"},
          {"app/data/local_images/a", "A"},
          {"data/"}},
         {}},
        {"an older folder without a database is passed over whole",
         {{"app/data/settings.json", "S"}, {"app/data/ocr/x", "X"}},
         {{"app/data/settings.json", "S"}, {"app/data/ocr/x", "X"}, {"data/"}},
         {}},
        {"an older 0-byte database whose write-ahead log holds pages counts as data",
         {{"app/data/vornel_data.db", ""}, {"app/data/vornel_data.db-wal", "PAGES"}},
         {{"app/data/vornel_data.db", ""},
          {"app/data/vornel_data.db-wal", "PAGES"},
          {"data/vornel_data.db", ""},
          {"data/vornel_data.db-wal", "PAGES"},
          {"data/legacy_backup_{stamp}/"}},
         {restored}},
    };
    run_cases(cases, _migrate_legacy_app_data);
}

// Entries the data folder lacks are copied in: whole files, and folders merged entry by entry,
// empty ones included. An existing file, or a folder standing at a file's name, is kept. One log
// line is written per added file and one per folder visited, in the order shown.
TEST(MigrateLegacyAppData, AddsWhatTheDataFolderLacksAndNeverReplacesAnEntry) {
    const std::vector<TreeCase> cases = {
        {"settings files and folder entries",
         {{"app/data/vornel_data.db", "OLD"},
          {"app/data/settings.json", "OS"},
          {"app/data/thumb_cache.json", "OT"},
          {"app/data/local_images/a.png", "OA"},
          {"app/data/local_images/sub/b.png", "OB"},
          {"app/data/ocr/x.txt", "OX"},
          {"app/data/thumbs/"},
          {"data/vornel_data.db", "CUR"},
          {"data/settings.json", "CS"},
          {"data/local_images/a.png", "CA"}},
         {{"app/data/vornel_data.db", "OLD"},
          {"app/data/settings.json", "OS"},
          {"app/data/thumb_cache.json", "OT"},
          {"app/data/local_images/a.png", "OA"},
          {"app/data/local_images/sub/b.png", "OB"},
          {"app/data/ocr/x.txt", "OX"},
          {"app/data/thumbs/"},
          {"data/vornel_data.db", "CUR"},
          {"data/settings.json", "CS"},
          {"data/thumb_cache.json", "OT"},
          {"data/local_images/a.png", "CA"},
          {"data/local_images/sub/b.png", "OB"},
          {"data/ocr/x.txt", "OX"},
          {"data/thumbs/"}},
         {"已补充旧数据文件：thumb_cache.json", "已补充旧数据目录：local_images",
          "已补充旧数据目录：thumbs", "已补充旧数据目录：ocr"}},
        {"a folder in the place of a file is not replaced either",
         {{"app/data/vornel_data.db", "OLD"},
          {"app/data/local_images/a.png", "OA"},
          {"data/vornel_data.db", "CUR"},
          {"data/local_images/a.png/inner", "I"}},
         {{"app/data/vornel_data.db", "OLD"},
          {"app/data/local_images/a.png", "OA"},
          {"data/vornel_data.db", "CUR"},
          {"data/local_images/a.png/inner", "I"}},
         {"已补充旧数据目录：local_images"}},
    };
    run_cases(cases, _migrate_legacy_app_data);
}

TEST(MigrateLegacyAppData, ASecondRunCopiesNothingNewButLogsTheFolderPassesAgain) {
    MigrationTree tree;
    tree.build({{"app/data/vornel_data.db", "OLD"},
                {"app/data/local_images/a", "A"},
                {"app/data/thumbs/t", "T"}});
    // The first run restores the database into an empty data folder and copies both folders.
    _migrate_legacy_app_data(tree.ctx);
    const auto after_first = tree.snapshot();
    const std::string first_log = tree.log();
    _migrate_legacy_app_data(tree.ctx);
    EXPECT_EQ(tree.snapshot(), after_first);
    // On the second run the folder lines appear again even though nothing new is copied, and
    // neither the restore nor any file line repeats.
    EXPECT_EQ(tree.log(), first_log + tree.expected_log({"已补充旧数据目录：local_images",
                                                         "已补充旧数据目录：thumbs"}));
}

TEST(MigrateLegacyAppData, EveryRestoreGetsItsOwnBackupFolder) {
    // Program folder "App": its own "data" is a second older folder beside root/app/data.
    MigrationTree tree("App");
    tree.build(
        {{"app/data/vornel_data.db", "ONE"}, big("App/data/vornel_data.db", "TWO", 5 * MiB)});
    // Per the log order, root/app/data is restored first into the empty data folder, leaving an
    // empty legacy_backup_{stamp}. The 5 MiB "TWO" then replaces "ONE", which goes to
    // legacy_backup_{stamp}_2 because the first name is already taken.
    _migrate_legacy_app_data(tree.ctx);
    EXPECT_EQ(tree.snapshot(),
              tree.expected({{"app/data/vornel_data.db", "ONE"},
                             big("App/data/vornel_data.db", "TWO", 5 * MiB),
                             big("data/vornel_data.db", "TWO", 5 * MiB),
                             {"data/legacy_backup_{stamp}/"},
                             {"data/legacy_backup_{stamp}_2/vornel_data.db", "ONE"}}));
    EXPECT_EQ(tree.log(),
              tree.expected_log({"已从旧数据目录恢复数据库：{older} -> "
                                 "{data}（旧库备份：{data}/legacy_backup_{stamp}）",
                                 "已从旧数据目录恢复数据库：{root}/App/data -> "
                                 "{data}（旧库备份：{data}/legacy_backup_{stamp}_2）"}));
}

TEST(MigrateLegacyAppData, ASideFileThatCannotBeRemovedEndsTheRestoreBeforeTheDatabaseIsTouched) {
    MigrationTree tree;
    // A folder with content where the current database's write-ahead log belongs.
    tree.build({{"app/data/vornel_data.db", "OLD"},
                {"data/vornel_data.db", ""},
                {"data/vornel_data.db-wal/x", "X"}});
    // The 0-byte current database is copied to the backup but stays in place, because the folder
    // at the write-ahead log's name cannot be removed, and the restore stops there.
    _migrate_legacy_app_data(tree.ctx);
    EXPECT_EQ(tree.snapshot(), tree.expected({{"app/data/vornel_data.db", "OLD"},
                                              {"data/vornel_data.db", ""},
                                              {"data/vornel_data.db-wal/x", "X"},
                                              {"data/legacy_backup_{stamp}/vornel_data.db", ""}}));
    const std::string log = tree.log();
    const std::string head = tree.expected_log({"旧数据目录恢复失败：{older}（"});
    // expected_log adds CR LF, so two bytes are cut from both sides: the line must begin with the
    // failure message, the older path and the opening bracket, while the error detail after it
    // varies.
    EXPECT_EQ(log.substr(0, head.size() - 2), head.substr(0, head.size() - 2)) << log;
    // The closing bracket is 3 bytes in UTF-8, plus CR and LF, which gives the 5 bytes compared
    // here.
    EXPECT_EQ(log.substr(log.size() - 5), "）\r\n") << log;
    // A single newline means the failure left exactly one log line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(MigrateLegacyAppData, TheDataFolderItselfIsNoOlderFolder) {
    MigrationTree tree;
    tree.ctx.paths.data_dir =
        tree.root / "app" / "data";  // VORNEL_DATA_DIR naming the older folder
    tree.build({{"app/data/vornel_data.db", ""}, {"app/data/settings.json", "S"}});
    const auto before = tree.snapshot();
    _migrate_legacy_app_data(tree.ctx);
    // A data folder equal to the older folder leaves the tree unchanged and writes no log.
    EXPECT_EQ(tree.snapshot(), before);
    EXPECT_EQ(tree.log(), "");
}

TEST(MigrationLog, AppendsStampedLinesWithCrLfAndSwallowsAFolderItCannotMake) {
    MigrationTree tree;
    // With the log folder removed, the first message has to recreate it.
    fs::remove(tree.ctx.paths.log_dir);
    _data_migration_log(tree.ctx, "第一行");
    _data_migration_log(tree.ctx, "second");
    EXPECT_EQ(tree.log(), tree.expected_log({"第一行", "second"}));

    core::atomic_write_file(tree.dir / "file", "x");
    // A log folder below a regular file can never be created.
    tree.ctx.paths.log_dir = tree.dir / "file" / "logs";
    _data_migration_log(tree.ctx, "lost");  // returns normally
}

}  // namespace
}  // namespace vornel::shell
