// The settings file: its exact layout after each kind of write, damaged and odd files, the
// restore's merge, concurrent writers, and a writer killed in the middle of its saves.
#include "store/settings.h"

#include "core/clock.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "store/database.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vornel::store {
namespace {

namespace fs = std::filesystem;

// Fixture over settings.json in a fresh temporary folder. The fake clock supplies the stamp in the
// names of damaged copies.
class SettingsTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"settings"};
    fs::path path = dir / SETTINGS_FILE_NAME;
    core::FakeClock clock;
    SettingsService settings{path, &clock};

    void write(const std::string& bytes) { vornel::test::write_file(path, bytes); }
    std::string bytes() const { return core::read_file(path); }
    // Every file of the folder except settings.json itself.
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path() != path) names.push_back(entry.path().filename().string());
        return names;
    }
    // Since the clock never advances in these tests, this is the name the service gives the first
    // copy of a damaged file.
    std::string damaged_copy_name() const {
        return std::string(SETTINGS_FILE_NAME) + DAMAGED_SETTINGS_SUFFIX + core::file_stamp(clock);
    }
};

// Runs the steps in order on one file and compares the exact bytes after each. The file is a
// single line with ", " and ": " separators, and keys appear in insertion order, with a changed
// key staying in its place.
TEST_F(SettingsTest, EachWriteLeavesTheExactOneLineLayoutInMemberOrder) {
    struct Step {
        const char* what;
        std::function<void(SettingsService&)> write;
        // The exact bytes settings.json must hold after this step.
        std::string file;
    };
    const std::vector<Step> steps = {
        {"first key creates the file",
         [](SettingsService& s) { s.save("talvore_temple_name", "法华寺"); },
         R"({"talvore_temple_name": "法华寺"})"},
        {"new key appended", [](SettingsService& s) { s.save("n", 1); },
         R"({"talvore_temple_name": "法华寺", "n": 1})"},
        {"list and object kept",
         [](SettingsService& s) { s.save("l", Json::parse(R"([1, {"x": 1.5}, "1"])")); },
         R"({"talvore_temple_name": "法华寺", "n": 1, "l": [1, {"x": 1.5}, "1"]})"},
        {"changed key stays in place",
         [](SettingsService& s) { s.save("talvore_temple_name", true); },
         R"({"talvore_temple_name": true, "n": 1, "l": [1, {"x": 1.5}, "1"]})"},
        {"quotes and control characters escaped, nothing else",
         [](SettingsService& s) { s.save("q", "a\"b\\c\n\t中"); },
         R"({"talvore_temple_name": true, "n": 1, "l": [1, {"x": 1.5}, "1"], "q": "a\"b\\c\n\t中"})"},
        {"deleting keeps the others in order", [](SettingsService& s) { s.remove("n"); },
         R"({"talvore_temple_name": true, "l": [1, {"x": 1.5}, "1"], "q": "a\"b\\c\n\t中"})"},
        {"deleting an absent key writes nothing", [](SettingsService& s) { s.remove("absent"); },
         R"({"talvore_temple_name": true, "l": [1, {"x": 1.5}, "1"], "q": "a\"b\\c\n\t中"})"},
        {"null stored as null", [](SettingsService& s) { s.save("z", nullptr); },
         R"({"talvore_temple_name": true, "l": [1, {"x": 1.5}, "1"], "q": "a\"b\\c\n\t中", "z": null})"},
    };
    for (const Step& step : steps) {
        step.write(settings);
        EXPECT_EQ(bytes(), step.file) << step.what;
        // Nothing but settings.json may remain in the folder after a write returns.
        EXPECT_TRUE(others().empty()) << step.what << ": a temporary file was left";
    }
    // The string "1" in the list stays a string and is not turned into a number.
    EXPECT_EQ(settings.get("l")[2], "1");
    EXPECT_TRUE(settings.get("talvore_temple_name").is_boolean());
    EXPECT_TRUE(settings.get("z").is_null());
    // get gives null both for a missing key and for a stored null; read_all shows that the null
    // key is present.
    EXPECT_TRUE(settings.read_all().contains("z"));
}

TEST_F(SettingsTest, NumbersReadBackInTheirOwnForm) {
    settings.save("i", 1);
    settings.save("f", 1.0);
    EXPECT_TRUE(settings.get("i").is_number_integer());
    EXPECT_TRUE(settings.get("f").is_number_float());
    // 1.0 is written with its fraction, which is why it reads back as a float and 1 reads back as
    // an integer.
    EXPECT_EQ(bytes(), R"({"i": 1, "f": 1.0})");
}

TEST_F(SettingsTest, MissingFile) {
    EXPECT_TRUE(settings.get("a").is_null());
    EXPECT_EQ(settings.read_all(), Json::object());
    // Removing from a missing file reports success without creating the file.
    EXPECT_TRUE(settings.remove("a"));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsTest, DamagedFileIsReadAsEmptyAndCopiedAsideBeforeASaveReplacesIt) {
    const std::vector<std::string> damaged = {"{not json", "\xff\xfe{}", "", "{\"a\": 1} trailing"};
    // Each damaged content gets a fresh folder. An empty file and trailing text after an object
    // both count as damaged.
    for (const std::string& content : damaged) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        write(content);
        EXPECT_EQ(read_settings_file(path), Json::object());
        EXPECT_TRUE(settings.get("a").is_null());
        EXPECT_TRUE(settings.remove("a"));
        EXPECT_EQ(bytes(), content) << "delete_setting leaves a damaged file as found";
        EXPECT_TRUE(others().empty());

        // The first save copies the damaged bytes aside under the stamped name and then writes a
        // fresh file.
        settings.save("k", "v");
        EXPECT_EQ(bytes(), R"({"k": "v"})");
        const fs::path copy = dir / damaged_copy_name();
        ASSERT_TRUE(fs::exists(copy)) << "no copy of " << content;
        EXPECT_EQ(core::read_file(copy), content);
    }
}

TEST_F(SettingsTest, ASecondDamagedCopyInTheSameSecondDoesNotReplaceTheFirst) {
    write("{broken 1");
    settings.save("k", 1);
    write("{broken 2");
    settings.save("k", 2);
    EXPECT_EQ(core::read_file(dir / damaged_copy_name()), "{broken 1");
    // A second copy with the same stamp gets "_2" appended instead of overwriting the first.
    EXPECT_EQ(core::read_file(dir / (damaged_copy_name() + "_2")), "{broken 2");
}

TEST_F(SettingsTest, TopLevelValueThatIsNotAnObject) {
    write("[1, 2]");
    EXPECT_EQ(read_settings_file(path), Json::object());
    EXPECT_TRUE(settings.get("a").is_null());
    // A top-level array reads as empty, but save refuses to replace it and makes no copy aside,
    // unlike syntax damage.
    EXPECT_THROW(settings.save("a", 1), StoreError);
    EXPECT_TRUE(settings.remove("a"));
    EXPECT_EQ(bytes(), "[1, 2]");
    EXPECT_TRUE(others().empty());
}

TEST_F(SettingsTest, ByteOrderMarkIsReadAsIfAbsentAndNeverWritten) {
    write("\xEF\xBB\xBF{\"talvore_theme_mode\": \"light\"}");
    EXPECT_EQ(settings.get("talvore_theme_mode"), "light");
    EXPECT_EQ(read_settings_file(path).size(), 1u);
    settings.save("b", 2);
    // The mark is skipped on reading and not written back.
    EXPECT_EQ(bytes(), R"({"talvore_theme_mode": "light", "b": 2})");
    EXPECT_TRUE(others().empty()) << "a readable file with a mark is not damaged";
}

TEST_F(SettingsTest, FileThatCannotBeReadIsNeverReplacedBySave) {
    // A folder in the file's place: it exists, but reading it fails (also for root).
    fs::create_directories(path);
    // The unreadable path reads as empty. Both save and restore throw, while remove reports
    // success and leaves the folder in place.
    EXPECT_EQ(settings.read_all(), Json::object());
    EXPECT_THROW(settings.save("a", 1), core::FileError);
    EXPECT_TRUE(settings.remove("a"));
    EXPECT_THROW(settings.restore(Json{{"a", 1}}), core::FileError);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(SettingsTest, RestoreMergesKeepsTheCurrentUpdateAndReportKeysAndIndents) {
    write(
        R"({"talvore_printer": "P1", "talvore_pending_update": "7.1", "talvore_update_url": "https://ours", "mine": 1})");
    // Restore merges these keys over the current ones. The current pending update and update URL
    // are kept, last_update_check and both stats keys are dropped, and new keys are appended. The
    // result is written indented by two spaces, unlike save's single line.
    settings.restore(Json::parse(R"({
        "talvore_printer": "P2", "talvore_pending_update": "9.9", "talvore_last_update_check": "x",
        "talvore_update_url": "https://elsewhere", "talvore_stats_endpoint": "https://elsewhere/s",
        "talvore_stats_key": "theirs", "new": "中文"})"));
    EXPECT_EQ(bytes(),
              "{\n"
              "  \"talvore_printer\": \"P2\",\n"
              "  \"talvore_pending_update\": \"7.1\",\n"
              "  \"talvore_update_url\": \"https://ours\",\n"
              "  \"mine\": 1,\n"
              "  \"new\": \"中文\"\n"
              "}");
    EXPECT_TRUE(others().empty());
}

TEST_F(SettingsTest, RestoreOverADamagedFileKeepsACopy) {
    write("[\"old\"]");
    // Restore, unlike save, replaces a file whose top level is not an object, after copying the
    // old bytes aside.
    settings.restore(Json{{"a", 1}});
    EXPECT_EQ(settings.read_all(), (Json{{"a", 1}}));
    EXPECT_EQ(core::read_file(dir / damaged_copy_name()), "[\"old\"]");
}

// Returns the permission bits including setuid, setgid and sticky, or 0 when stat fails.
mode_t mode_of(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The file holds service keys: every writer creates it for its owner alone, whatever the
// umask; a mode its owner set stays through every write the page can ask for.
TEST_F(SettingsTest, ANewFileIsTheOwnersAloneAndAnExistingFileKeepsItsMode) {
    // A zero umask means a created mode of 0600 comes from the writer itself, not from masking.
    const mode_t old_mask = ::umask(0);
    struct Writer {
        const char* what;
        std::function<void(SettingsService&)> write;
    };
    const std::vector<Writer> writers = {
        {"save", [](SettingsService& s) { s.save("a", 1); }},
        {"restore",
         [](SettingsService& s) {
             s.restore(Json{{"talvore_stats_key", "k"}});
         }},
    };
    for (const Writer& w : writers) {
        fs::remove(path);
        w.write(settings);
        EXPECT_EQ(mode_of(path), 0600u) << w.what << " of a new file";
        // For each preset mode, a write followed by a remove must leave that mode unchanged.
        for (const mode_t mode : {0640u, 0644u, 0600u}) {
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            w.write(settings);
            settings.remove("a");
            EXPECT_EQ(mode_of(path), mode) << w.what << " over a file of mode " << mode;
        }
    }
    fs::remove(path);
    write("{damaged");
    settings.save("a", 1);
    // The copy of a damaged file is also created with mode 0600.
    EXPECT_EQ(mode_of(dir / damaged_copy_name()), 0600u) << "the damaged copy holds keys too";
    ::umask(old_mask);
}

TEST_F(SettingsTest, EightThreadsSavingAtOnceLoseNoKey) {
    // Eight threads saving 25 keys each must leave 200 distinct keys.
    constexpr int THREADS = 8;
    constexpr int KEYS_EACH = 25;
    // Two service objects over one file: the lock is the process's, not the object's.
    SettingsService other(path, &clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            SettingsService& s = t % 2 == 0 ? settings : other;
            for (int i = 0; i < KEYS_EACH; ++i)
                s.save("k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    }
    for (auto& thread : threads) thread.join();
    const Json all = settings.read_all();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(THREADS * KEYS_EACH));
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < KEYS_EACH; ++i)
            EXPECT_EQ(all.value("k" + std::to_string(t) + "_" + std::to_string(i), -1), i);
    EXPECT_TRUE(others().empty());
}

// A child process saves keys one after another and reports each key whose save returned;
// it is killed without warning. The file must parse and hold every reported key.
TEST_F(SettingsTest, WriterKilledDuringItsSavesLeavesAWholeFile) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The child never returns to the test runner; it only leaves by being killed or through
        // _exit.
        SettingsService writer(path);
        for (int i = 0;; ++i) {
            // Values of about 200 bytes make the file larger with each key saved.
            writer.save("key_" + std::to_string(i), std::string(200, 'x') + std::to_string(i));
            const std::string line = std::to_string(i) + "\n";
            // A key is reported only after its save has returned.
            if (::write(pipe_fds[1], line.data(), line.size()) < 0) ::_exit(1);
        }
    }
    ::close(pipe_fds[1]);
    FILE* reports = ::fdopen(pipe_fds[0], "r");
    ASSERT_NE(reports, nullptr);
    int last = -1;
    int reported = 0;
    while (reported < 40 && std::fscanf(reports, "%d", &last) == 1) ++reported;
    ::kill(child, SIGKILL);
    // Reports already in the pipe are drained, so last ends as the highest key the child reported.
    while (std::fscanf(reports, "%d", &last) == 1) {
    }
    std::fclose(reports);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have ended by the signal rather than by exiting.
    ASSERT_TRUE(WIFSIGNALED(status));

    Json parsed;
    ASSERT_TRUE(core::try_loads(core::read_file(path), parsed));
    ASSERT_TRUE(parsed.is_object());
    // Every reported key, from 0 through last, must be in the file.
    for (int i = 0; i <= last; ++i) EXPECT_TRUE(parsed.contains("key_" + std::to_string(i))) << i;
}

// The key is a prefix, the template id, an underscore and the percent-encoded tag. Letters, digits
// and ~ _ . - are kept, while / and space are encoded. An empty tag is replaced by a fixed name,
// which is encoded the same way.
TEST(BatchRowsKey, TagIsPercentEncodedAndAnEmptyTagIsNamed) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"tpl1", "", "talvore_batch_rows_tpl1_%E6%97%A0%E6%A0%87%E7%AD%BE"},
        {"7", "a/b c~_.-Z9", "talvore_batch_rows_7_a%2Fb%20c~_.-Z9"},
        {"t", "清明", "talvore_batch_rows_t_%E6%B8%85%E6%98%8E"},
    };
    for (const auto& [id, tag, key] : cases) EXPECT_EQ(batch_rows_key(id, tag), key);
}

}  // namespace
}  // namespace vornel::store
