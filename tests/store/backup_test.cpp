// Backups: collecting the image folders within their limits, writing files back only
// inside the image folders, the clean-up after a restore, the settings restore, and the
// automatic backup with its pruning — and a whole backup → restore round trip.
#include "store/backup.h"

#include "core/base64.h"
#include "core/clock.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "store/database.h"
#include "store/settings.h"
#include "store_test_util.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vornel::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vornel::test::write_file;

// The installed layout: <root>/app is the program folder, <root>/data the data folder.
class BackupTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"backup"};
    fs::path exe = dir / "app";
    fs::path data = dir / "data";
    fs::path outside = dir / "outside";
    // Keys of collected and restored files are paths relative to exe_dir. The names file sits
    // inside the online image cache folder, yet it is not counted and has its own size limit.
    BackupPlaces places{exe, data / "local_images", data / "online_cache" / "images",
                        data / "online_cache" / "history" / "images",
                        data / "online_cache" / "images" / "names.json"};
    core::FakeClock clock;

    // Only the program, data and outside folders are created. The image folders start missing,
    // which is what NothingToCollect relies on.
    BackupTest() {
        fs::create_directories(exe);
        fs::create_directories(data);
        fs::create_directories(outside);
    }

    // A file of the given size without writing its bytes (sparse).
    static void put_size(const fs::path& path, std::uintmax_t size) {
        // Resizing an empty file gives the size without writing its bytes, so the limit tests cost
        // no disk space.
        write_file(path, "");
        fs::resize_file(path, size);
    }
    // The data folder is a sibling of the program folder, so every key starts with "../data/".
    static std::string key(const std::string& below_data) { return "../data/" + below_data; }
    static std::set<std::string> keys_of(const Json& files) {
        std::set<std::string> out;
        for (const auto& [k, v] : files.items()) out.insert(k);
        return out;
    }
};

TEST_F(BackupTest, NothingToCollect) {
    const Json result = get_backup_files(places);
    // Missing image folders are not an error: the result is success with an empty map, a count of
    // 0 and an empty skipped list, with members in that order.
    EXPECT_EQ(result.dump(), R"({"status":"success","files":{},"count":0,"skipped":[]})");
}

TEST_F(BackupTest, CollectsImagesOfEveryFolderByExtensionAndTheNamesFileUncounted) {
    write_file(places.local_images / "lotus.PNG", "png-bytes");
    write_file(places.local_images / "sub" / "deep.jpeg", "jpeg");
    write_file(places.local_images / "notes.txt", "not an image");
    write_file(places.local_images / ".png", "hidden file without extension");
    write_file(places.online_image_cache / "a.webp", "webp");
    write_file(places.names_file, R"({"a": "莲花"})");
    write_file(places.online_image_history / "old.Gif", "gif");
    const Json result = get_backup_files(places);
    EXPECT_EQ(result["status"], "success");
    EXPECT_EQ(result["count"], 4);
    EXPECT_EQ(keys_of(result["files"]),
              (std::set<std::string>{
                  key("local_images/lotus.PNG"), key("local_images/sub/deep.jpeg"),
                  key("online_cache/images/a.webp"), key("online_cache/images/names.json"),
                  key("online_cache/history/images/old.Gif")}));
    EXPECT_EQ(
        core::base64_decode(result["files"][key("local_images/lotus.PNG")].get<std::string>()),
        "png-bytes");
    EXPECT_EQ(core::base64_decode(
                  result["files"][key("online_cache/images/names.json")].get<std::string>()),
              R"({"a": "莲花"})");
    EXPECT_TRUE(result["skipped"].empty());
}

TEST_F(BackupTest, FolderFilesComeBeforeSubFolderFiles) {
    write_file(places.local_images / "z" / "inner.png", "1");
    write_file(places.local_images / "top.png", "2");
    const Json files = get_backup_files(places)["files"];
    std::vector<std::string> order;
    for (const auto& [k, v] : files.items()) order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{key("local_images/top.png"),
                                               key("local_images/z/inner.png")}));
}

// Both limits are inclusive: a file exactly at its limit is collected, and one byte more leaves it
// out. An oversize image is listed in skipped, but an oversize names file is dropped without being
// listed.
TEST_F(BackupTest, SizeLimitsAtTheirBoundaries) {
    struct Case {
        std::uintmax_t image_size;
        std::uintmax_t names_size;
        bool image_collected;
        bool names_collected;
    };
    const std::vector<Case> cases = {
        {BACKUP_MAX_IMAGE_BYTES, BACKUP_MAX_NAMES_FILE_BYTES, true, true},
        {BACKUP_MAX_IMAGE_BYTES + 1, BACKUP_MAX_NAMES_FILE_BYTES + 1, false, false},
    };
    // The loop rewrites the same two files, so the second case replaces the first case's sizes.
    for (const Case& c : cases) {
        put_size(places.local_images / "big.png", c.image_size);
        put_size(places.names_file, c.names_size);
        const Json result = get_backup_files(places);
        EXPECT_EQ(result["files"].contains(key("local_images/big.png")), c.image_collected)
            << c.image_size;
        EXPECT_EQ(result["files"].contains(key("online_cache/images/names.json")),
                  c.names_collected)
            << c.names_size;
        EXPECT_EQ(result["count"], c.image_collected ? 1 : 0);
        EXPECT_EQ(result["skipped"],
                  c.image_collected ? Json::array() : Json::array({key("local_images/big.png")}));
    }
}

// Files are taken folder by folder, with the names file last. Running total: a 100, then b 200,
// then c would make 260, so it is skipped. d brings the total to exactly 250 and is collected. e
// is over the per-file 100. The names file's 1 byte would make 251, so it is left out unlisted.
TEST_F(BackupTest, TotalLimitSkipsWhatWouldPassItButGoesOnWithSmallerFiles) {
    const BackupLimits limits{100, 250, 100};
    put_size(places.local_images / "a.png", 100);
    put_size(places.local_images / "sub" / "b.png", 100);
    put_size(places.online_image_cache / "c.png", 60);             // 260 > 250: skipped
    put_size(places.online_image_history / "d.png", 50);           // exactly 250: collected
    put_size(places.online_image_history / "sub" / "e.png", 101);  // above the file limit
    put_size(places.names_file, 1);                                // 251 > 250: left out
    const Json result = get_backup_files(places, limits);
    EXPECT_EQ(keys_of(result["files"]),
              (std::set<std::string>{key("local_images/a.png"), key("local_images/sub/b.png"),
                                     key("online_cache/history/images/d.png")}));
    EXPECT_EQ(result["count"], 3);
    EXPECT_EQ(result["skipped"], Json::array({key("online_cache/images/c.png"),
                                              key("online_cache/history/images/sub/e.png")}));
}

// Backslashes and leading slashes in a key are normalised before the path is resolved. Missing
// subfolders are created, and both an empty string and null write an empty file.
TEST_F(BackupTest, RestoreWritesInsideTheFoldersWhateverTheKeySpelling) {
    const Json files = {
        {key("local_images/a.png"), core::base64_encode("A")},
        {"..\\data\\local_images\\b.png", core::base64_encode("B")},
        {"///../data/online_cache/images/new/c.png", core::base64_encode("C")},
        {key("online_cache/history/images/empty.png"), ""},
        {key("local_images/null.png"), nullptr},
    };
    const Json result = restore_backup_files(places, files);
    EXPECT_EQ(result.dump(), R"({"status":"success","count":5,"errors":[]})");
    EXPECT_EQ(core::read_file(places.local_images / "a.png"), "A");
    EXPECT_EQ(core::read_file(places.local_images / "b.png"), "B");
    EXPECT_EQ(core::read_file(places.online_image_cache / "new" / "c.png"), "C");
    EXPECT_EQ(core::read_file(places.online_image_history / "empty.png"), "");
    EXPECT_EQ(core::read_file(places.local_images / "null.png"), "");
}

// Refused targets: a climb out with .., a sibling folder that only shares the name prefix, the
// image folder itself, absolute and drive-letter paths, an empty key, and any path through a link
// inside the folder, whether the link resolves or dangles. The one good key is still written.
TEST_F(BackupTest, RestoreRefusesEveryTargetOutsideTheFolders) {
    fs::create_directories(places.local_images / "sub");
    fs::create_symlink(outside, places.local_images / "link");
    fs::create_symlink(outside, places.local_images / "sub" / "deeper");
    fs::create_symlink(outside / "new-folder", places.local_images / "dangling");
    const std::vector<std::string> refused = {
        key("local_images/../../outside/climb.png"),
        key("local_images/../local_images2/sibling.png"),
        key("local_images"),
        key("local_images/"),
        "/etc/absolute.png",
        "C:/Windows/drive.png",
        "",
        "../../outside/x.png",
        key("local_images/link/through-link.png"),
        key("local_images/sub/deeper/new/below-link.png"),
        key("local_images/dangling/through-dangling-link.png"),
        key("local_images/dangling/new/below-dangling-link.png"),
    };
    Json files = Json::object();
    for (const std::string& k : refused) files[k] = core::base64_encode("evil");
    files[key("local_images/ok.png")] = core::base64_encode("ok");
    const Json result = restore_backup_files(places, files);
    EXPECT_EQ(result["status"], "partial");
    EXPECT_EQ(result["count"], 1);
    std::vector<std::string> expected_errors = refused;
    expected_errors[4] = "etc/absolute.png";  // leading slashes are not part of a key
    // Errors come in the order of the map's keys, since Json keeps insertion order.
    EXPECT_EQ(result["errors"].get<std::vector<std::string>>(), expected_errors);
    EXPECT_TRUE(fs::is_empty(outside)) << "a write or a folder went through a link";
    EXPECT_FALSE(fs::exists(data / "local_images2"));
    // An absolute key is refused; it is not re-rooted under the program folder.
    EXPECT_FALSE(fs::exists(exe / "etc"));
}

// A link standing at the target's own name is replaced by a regular file. The file it pointed to
// keeps its content, and a dangling target is never created.
TEST_F(BackupTest, RestoreReplacesALinkAtTheTargetsNameInsteadOfWritingThroughIt) {
    write_file(outside / "victim.txt", "untouched");
    fs::create_directories(places.local_images);
    fs::create_symlink(outside / "victim.txt", places.local_images / "v.png");
    fs::create_symlink(outside / "created.png", places.local_images / "dangling.png");
    const Json result = restore_backup_files(
        places, Json{{key("local_images/v.png"), core::base64_encode("new")},
                     {key("local_images/dangling.png"), core::base64_encode("d")}});
    EXPECT_EQ(result["count"], 2);
    EXPECT_EQ(core::read_file(outside / "victim.txt"), "untouched");
    EXPECT_FALSE(fs::exists(outside / "created.png"));
    for (const char* name : {"v.png", "dangling.png"})
        EXPECT_FALSE(fs::is_symlink(places.local_images / name)) << name;
    EXPECT_EQ(core::read_file(places.local_images / "v.png"), "new");
    EXPECT_EQ(core::read_file(places.local_images / "dangling.png"), "d");
}

TEST_F(BackupTest, RestoreFollowsAnImageFolderThatIsItselfALink) {
    // The user keeps the images on another disk and linked the folder there.
    const fs::path elsewhere = dir / "other-disk" / "images";
    fs::create_directories(elsewhere);
    // Unlike links inside the image folder, a link that is the image folder itself is followed,
    // and the files land in its target.
    fs::create_symlink(elsewhere, places.local_images);
    const Json result = restore_backup_files(
        places, Json{{key("local_images/new/a.png"), core::base64_encode("A")}});
    EXPECT_EQ(result.dump(), R"({"status":"success","count":1,"errors":[]})");
    EXPECT_EQ(core::read_file(elsewhere / "new" / "a.png"), "A");
}

// A restored image that replaces one keeps that file's mode; a new one is 0666 less the umask.
TEST_F(BackupTest, RestoreKeepsTheModeOfAReplacedImage) {
    write_file(places.local_images / "kept.png", "old");
    ASSERT_EQ(::chmod((places.local_images / "kept.png").c_str(), 0604), 0);
    // umask 027 applied to 0666 gives 0640 for the new file. The old mask is restored right after
    // the call, before any ASSERT can return early.
    const mode_t old_mask = ::umask(027);
    const Json result = restore_backup_files(
        places, Json{{key("local_images/kept.png"), core::base64_encode("new")},
                     {key("local_images/new.png"), core::base64_encode("n")}});
    ::umask(old_mask);
    EXPECT_EQ(result["count"], 2);
    struct stat info {};
    ASSERT_EQ(::stat((places.local_images / "kept.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    ASSERT_EQ(::stat((places.local_images / "new.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(core::read_file(places.local_images / "kept.png"), "new");
}

// Content that is not a string, or not valid base64 (a bad length, a non-ASCII character), puts
// the key in errors. The remaining keys are still restored, and the status becomes partial.
TEST_F(BackupTest, RestoreListsBadContentAndGoesOn) {
    const Json files = {
        {key("local_images/padding.png"), "abc"},
        {key("local_images/number.png"), 5},
        {key("local_images/wide.png"), "QUJD中"},
        {key("local_images/good.png"), core::base64_encode("good")},
    };
    const Json result = restore_backup_files(places, files);
    EXPECT_EQ(result["status"], "partial");
    EXPECT_EQ(result["count"], 1);
    EXPECT_EQ(result["errors"],
              Json::array({key("local_images/padding.png"), key("local_images/number.png"),
                           key("local_images/wide.png")}));
    EXPECT_EQ(core::read_file(places.local_images / "good.png"), "good");
}

TEST_F(BackupTest, RestoreKeepsTheFirstTwentyErrorsAndIgnoresAnythingButAMap) {
    Json files = Json::object();
    // 25 failing keys are given. Only the first BACKUP_MAX_ERRORS are kept, so index 19, the
    // twentieth, is the last one listed.
    for (int i = 0; i < 25; ++i) files["../../x" + std::to_string(i) + ".png"] = "";
    const Json result = restore_backup_files(places, files);
    EXPECT_EQ(result["status"], "partial");
    EXPECT_EQ(result["errors"].size(), BACKUP_MAX_ERRORS);
    EXPECT_EQ(result["errors"][19], "../../x19.png");
    // Input that is not an object restores nothing but still answers success, with count 0 and no
    // errors member.
    for (const Json& not_a_map : {Json::array({"a"}), Json("text"), Json(nullptr)})
        EXPECT_EQ(restore_backup_files(places, not_a_map).dump(),
                  R"({"status":"success","count":0})");
}

// Cleanup deletes only image files whose key is not in the list. Non-images and the names file
// stay, keys may use backslashes, and the map's values are ignored.
TEST_F(BackupTest, CleanupRemovesOnlyImagesTheBackupDoesNotName) {
    write_file(places.local_images / "keep.png", "k");
    write_file(places.local_images / "drop.png", "d");
    write_file(places.local_images / "notes.txt", "t");
    write_file(places.names_file, "{}");
    write_file(places.online_image_history / "sub" / "old.JPG", "o");
    const Json keep_map = {{"..\\data\\local_images\\keep.png", "ignored value"}};
    const Json result = cleanup_restored_images(places, keep_map);
    EXPECT_EQ(result["status"], "success");
    std::vector<std::string> removed = result["removed"].get<std::vector<std::string>>();
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{key("local_images/drop.png"),
                                                 key("online_cache/history/images/sub/old.JPG")}));
    EXPECT_TRUE(fs::exists(places.local_images / "keep.png"));
    EXPECT_TRUE(fs::exists(places.local_images / "notes.txt"));
    EXPECT_TRUE(fs::exists(places.names_file));

    write_file(places.local_images / "again.png", "a");
    // The keep list may also be an array of keys. With both images named, nothing is removed.
    EXPECT_EQ(
        cleanup_restored_images(places, Json::array({key("local_images/keep.png"),
                                                     key("local_images/again.png")}))["removed"],
        Json::array());
    // A number, a string or null is rejected with the format error, and nothing is removed.
    for (const Json& wrong : {Json(5), Json("list"), Json(nullptr)}) {
        EXPECT_EQ(cleanup_restored_images(places, wrong).dump(),
                  R"({"status":"error","msg":"文件清单格式不正确"})");
    }
}

TEST_F(BackupTest, RestoreAllSettingsAnswers) {
    SettingsService settings(data / "settings.json", &clock);
    settings.save("kept", 1);
    const std::string before = core::read_file(data / "settings.json");
    // A non-object is refused, and settings.json stays byte for byte as before.
    EXPECT_EQ(restore_all_settings(settings, Json::array({1})).dump(),
              R"({"status":"error","msg":"设置数据格式不正确"})");
    EXPECT_EQ(core::read_file(data / "settings.json"), before);
    // Both given keys count toward the 2, but talvore_pending_update is not stored. Keys already
    // in the file, such as "kept", remain.
    EXPECT_EQ(
        restore_all_settings(settings, Json{{"a", 1}, {"talvore_pending_update", "x"}}).dump(),
        R"({"status":"success","count":2})");
    EXPECT_EQ(settings.read_all(), (Json{{"kept", 1}, {"a", 1}}));
}

// Local 2025-03-04 05:06:07 (a time that exists once in every time zone) and a few
// microseconds past it, as a clock injected into the backup would give them.
std::chrono::system_clock::time_point local_time_point(std::chrono::microseconds past) {
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    // tm_mon counts from 0, so 2 is March. tm_isdst of -1 lets mktime decide whether daylight time
    // applies.
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + past;
}

// The ISO text shows microseconds only when they are non-zero. The file name truncates to
// milliseconds, so 123999 µs gives 123, not 124.
TEST_F(BackupTest, TimestampAndFileName) {
    struct Case {
        std::chrono::microseconds past;
        const char* iso;
        const char* name;
    };
    const Case cases[] = {
        {0us, "2025-03-04T05:06:07", "restore_before_20250304_050607_000.json"},
        {5us, "2025-03-04T05:06:07.000005", "restore_before_20250304_050607_000.json"},
        {123456us, "2025-03-04T05:06:07.123456", "restore_before_20250304_050607_123.json"},
        {123999us, "2025-03-04T05:06:07.123999", "restore_before_20250304_050607_123.json"},
    };
    for (const Case& c : cases) {
        const core::FakeClock clock(local_time_point(c.past));
        EXPECT_EQ(iso_timestamp(clock.now()), c.iso) << c.past.count();
        EXPECT_EQ(auto_backup_name(clock.now()), c.name) << c.past.count();
    }
}

class AutoBackupTest : public BackupTest {
  protected:
    fs::path db_dir = data;
    std::unique_ptr<DatabaseCore> db = std::make_unique<DatabaseCore>(
        (data / "vornel_data.db").string(), (dir / "bundle").string(), exe.string(),
        DatabaseOptions{&clock, {}});
    SettingsService settings{data / "settings.json", &clock};
    fs::path backups = exe / BACKUPS_FOLDER;
};

// 21 files named like backups, with modification times an hour apart, plus the new backup, make
// 22. Pruning keeps the newest 20, so 00 and 01 go. notes.json is older, but its name does not
// match and it stays; the same holds for .json.bak.
TEST_F(AutoBackupTest, PayloadMembersInOrderOwnerOnlyAndPrunedToTheNewestTwenty) {
    fs::create_directories(backups);
    const auto base = fs::file_time_type::clock::now() - 100h;
    for (int i = 0; i < 21; ++i) {
        const fs::path old = backups / ("restore_before_2020010" + std::to_string(i) + ".json");
        write_file(old, "{}");
        fs::last_write_time(old, base + std::chrono::hours(i));
    }
    write_file(backups / "notes.json", "mine");
    write_file(backups / "restore_before_x.json.bak", "mine");
    fs::last_write_time(backups / "notes.json", base - 10h);

    std::vector<fs::path> temporaries;
    const Json result = create_auto_backup(places, *db, settings, "7.0.0", clock,
                                           [&](const fs::path& from, const fs::path& to) {
                                               temporaries.push_back(from);
                                               fs::rename(from, to);
                                           });

    ASSERT_EQ(result["status"], "success") << result.dump();
    const fs::path written = result["path"].get<std::string>();
    EXPECT_EQ(written.parent_path(), backups);
    EXPECT_EQ(written.filename().string(), auto_backup_name(clock.now()));
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(temporaries.size(), 1u);
    const std::string tmp_name = temporaries[0].filename().string();
    EXPECT_EQ(temporaries[0].parent_path(), backups);
    // If the temporary name had the backup prefix and suffix, a prune running at that moment could
    // count it or delete it.
    EXPECT_FALSE(tmp_name.rfind(AUTO_BACKUP_PREFIX, 0) == 0 && tmp_name.size() >= 5 &&
                 tmp_name.substr(tmp_name.size() - 5) == AUTO_BACKUP_SUFFIX)
        << tmp_name << " would be pruned as a backup";

    const Json payload = core::loads(core::read_file(written));
    std::vector<std::string> members;
    for (const auto& [k, v] : payload.items()) members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"format", "version", "app_version", "timestamp",
                                                 "templates", "records", "settings", "files"}));
    EXPECT_EQ(payload["format"], "talvore-backup");
    EXPECT_EQ(payload["version"], "2.0");
    EXPECT_EQ(payload["app_version"], "7.0.0");

    int kept = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(AUTO_BACKUP_PREFIX, 0) == 0 && name.size() > 5 &&
            name.substr(name.size() - 5) == ".json")
            ++kept;
    }
    EXPECT_EQ(kept, 20);
    EXPECT_FALSE(fs::exists(backups / "restore_before_20200100.json"));
    EXPECT_FALSE(fs::exists(backups / "restore_before_20200101.json"));
    EXPECT_TRUE(fs::exists(backups / "restore_before_20200102.json"));
    EXPECT_TRUE(fs::exists(backups / "notes.json"));
    EXPECT_TRUE(fs::exists(backups / "restore_before_x.json.bak"));
}

// The file is the payload's one-line text with the records' values in it, byte for byte,
// whatever their stored form; a record that cannot be decoded fails the backup with its error.
TEST_F(AutoBackupTest, TheFileIsThePayloadWithTheRecordsValuesWrittenOut) {
    db->save_template({{"id", "tpl_a"}, {"name", "牌位"}, {"bg_color", "#fff"}, {"text_color", "#000"}});
    for (int i = 0; i < 70; ++i)
        db->save_record("tpl_a", Json{{"f_1", "张三" + std::to_string(i)}}, Json{{"x", i * 0.5}},
                        "打印成功", "2024-01-02 03:04:05", "desktop", "清明", i);
    test::RawDb raw(data / "vornel_data.db");
    raw.must("INSERT INTO print_records (template_id, content_data, style_data, create_time) "
             "VALUES ('t', '{\"a\":1,\"a\":\"\\u4e2d\"}', ' [1.50] ', '2025')");
    settings.save("talvore_temple_name", "法华寺");

    const Json result = create_auto_backup(places, *db, settings, "7.0.0", clock);
    ASSERT_EQ(result["status"], "success") << result;
    const std::string text = core::read_file(result["path"].get<std::string>());
    BackupPayload expected;
    expected.app_version = "7.0.0";
    expected.timestamp = iso_timestamp(clock.now());
    expected.templates = db->get_templates();
    expected.records = db->get_records();
    expected.settings = settings.read_all();
    expected.files = get_backup_files(places)["files"];
    // The backup file is the whole payload on one line, exactly as dumps_line writes it.
    EXPECT_EQ(text, core::dumps_line(expected.to_json()));

    raw.must("UPDATE print_records SET style_data = '{broken' WHERE template_id = 't'");
    // The clock moves on so the second backup gets a file name of its own.
    clock.advance(1s);
    const Json failed = create_auto_backup(places, *db, settings, "7.0.0", clock);
    EXPECT_EQ(failed["status"], "error");
    EXPECT_NE(failed["msg"].get<std::string>().find("invalid JSON"), std::string::npos) << failed;
}

TEST_F(AutoBackupTest, FailureIsAnErrorResult) {
    // A regular file in place of the backups folder makes writing fail. The result then has
    // exactly two members, status and a non-empty msg.
    write_file(backups, "a file where the folder should be");
    const Json result = create_auto_backup(places, *db, settings, "7.0.0", clock);
    EXPECT_EQ(result["status"], "error");
    EXPECT_FALSE(result.value("msg", "").empty());
    EXPECT_EQ(result.size(), 2u);
}

// A program folder that cannot be written (here one below a regular file, which stops root
// as well as any user) sends the automatic backup to the data folder's backups; a writable
// one keeps it beside the program even when a data folder is given.
TEST_F(AutoBackupTest, AReadOnlyProgramFolderSendsTheBackupToTheDataFolder) {
    places.data_dir = data;
    // With a writable program folder, the backup stays beside the program even when a data folder
    // is set.
    const Json beside = create_auto_backup(places, *db, settings, "7.0.0", clock);
    ASSERT_EQ(beside["status"], "success");
    EXPECT_EQ(fs::path(beside["path"].get<std::string>()).parent_path(), backups);

    write_file(dir / "plain", "a file");
    // No one can create a folder below a regular file. auto_backup_folder detects this and
    // switches to the data folder's backups.
    places.exe_dir = dir / "plain" / "app";
    EXPECT_EQ(auto_backup_folder(places), data / BACKUPS_FOLDER);
    clock.advance(1s);
    const Json moved = create_auto_backup(places, *db, settings, "7.0.0", clock);
    ASSERT_EQ(moved["status"], "success") << moved;
    const fs::path path = moved["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), data / BACKUPS_FOLDER);
    EXPECT_TRUE(fs::is_regular_file(path));
}

// The page's restore, driven as it drives it: automatic backup, then settings, files,
// templates and records, then the clean-up with the backup's files.
TEST_F(AutoBackupTest, BackupThenRestoreBringsEverythingBack) {
    const Json tpl = {{"id", "tpl_a"},
                      {"name", "往生牌位"},
                      {"bg_color", "#fff"},
                      {"text_color", "#000"},
                      {"fields", Json::array({{{"id", "f_1"}, {"label", "姓名"}}})}};
    db->save_template(tpl);
    db->save_record("tpl_a", Json{{"f_1", "张三"}}, Json::object(), "打印成功",
                    "2024-01-02 03:04:05", "mobile", "清明", 2);
    db->save_record("tpl_a", Json{{"f_1", "李四"}}, Json::object(), "打印成功",
                    "2024-01-03 03:04:05", "desktop", "", 1);
    settings.save("talvore_temple_name", "法华寺");
    settings.save("talvore_print_tags", "[\"清明\"]");
    // The length is given explicitly, because the bytes contain a NUL that would otherwise end the
    // string.
    write_file(places.local_images / "lotus.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
    write_file(places.online_image_history / "k.jpg", "jpg");
    write_file(places.names_file, R"({"k": "莲"})");

    const Json templates_before = db->get_templates();
    const Json records_before = db->get_records();
    const Json settings_before = settings.read_all();

    const Json backup_result = create_auto_backup(places, *db, settings, "7.0.0", clock);
    ASSERT_EQ(backup_result["status"], "success");
    const Json payload = core::loads(core::read_file(backup_result["path"].get<std::string>()));

    // Everything changes after the backup.
    db->delete_all_records();
    db->delete_template("tpl_a");
    settings.save("talvore_temple_name", "别的寺");
    settings.save("later", true);
    fs::remove_all(data / "local_images");
    fs::remove(places.names_file);
    write_file(places.online_image_history / "k.jpg", "changed");
    write_file(places.online_image_cache / "added-later.png", "x");

    // The restore runs in the page's order: settings, files, then templates and records, with the
    // clean-up last.
    EXPECT_EQ(restore_all_settings(settings, payload["settings"])["status"], "success");
    EXPECT_EQ(restore_backup_files(places, payload["files"])["status"], "success");
    for (const Json& t : payload["templates"]) db->save_template(t);
    // Records are saved last to first, so get_records gives them back in the earlier order, which
    // the comparison below needs index by index.
    for (auto r = payload["records"].rbegin(); r != payload["records"].rend(); ++r)
        db->save_record((*r)["template_id"], (*r)["content_data"], (*r)["style_data"],
                        (*r)["status"], (*r)["create_time"], (*r)["source"], (*r)["tag"],
                        (*r)["print_count"]);
    const Json cleanup = cleanup_restored_images(places, payload["files"]);
    // Only the image added after the backup is removed. k.jpg was overwritten by the restore with
    // its backed-up bytes.
    EXPECT_EQ(cleanup["removed"], Json::array({key("online_cache/images/added-later.png")}));

    EXPECT_EQ(db->get_templates(), templates_before);
    Json records_after = db->get_records();
    ASSERT_EQ(records_after.size(), records_before.size());
    for (std::size_t i = 0; i < records_after.size(); ++i) {
        // Re-saved records get new ids, so ids are removed before comparing.
        records_after[i].erase("id");
        Json expected = records_before[i];
        expected.erase("id");
        EXPECT_EQ(records_after[i], expected);
    }
    Json expected_settings = settings_before;
    // Restoring merges into the current settings, so a key that exists only now stays.
    expected_settings["later"] = true;  // keys only in the current file stay
    EXPECT_EQ(settings.read_all(), expected_settings);
    EXPECT_EQ(core::read_file(places.local_images / "lotus.png"),
              std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
    EXPECT_EQ(core::read_file(places.online_image_history / "k.jpg"), "jpg");
    EXPECT_EQ(core::read_file(places.names_file), R"({"k": "莲"})");
}

}  // namespace
}  // namespace vornel::store
