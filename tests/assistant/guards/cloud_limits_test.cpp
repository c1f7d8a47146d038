// Admission of cloud requests: the kind rule, the three windows, the circuit, the limits file
// and configure.
#include "assistant/guards/cloud_guard.h"

#include "core/fs.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace vornel::assistant::cloud_guard {
namespace {

namespace fs = std::filesystem;
using core::Json;

class CloudLimitsTest : public ::testing::Test {
  protected:
    core::FakeClock clock;
    test::TempDir dir{"cloud-limits"};
    CloudGuard guard{clock};

    fs::path limits_file() const { return dir / LIMITS_FILE_NAME; }
    // Admits n requests of the kind, expecting every one to pass.
    void admit(int n, const Json& kind = "text") {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(guard.allow_cloud(kind).first) << i;
    }
    // A limits file holding the text, with a modification time of its own.
    void write_limits(const std::string& text, int stamp = 1) {
        test::write_file(limits_file(), text);
        fs::last_write_time(limits_file(), base + std::chrono::seconds(stamp));
    }
    const fs::file_time_type base = fs::file_time_type::clock::now();
};

TEST_F(CloudLimitsTest, KindRuleCountsOcrOnlyForTheExactLowerCasedText) {
    // "ocr" allows four a minute, "text" eight: the fifth admission tells them apart.
    struct Case {
        Json kind;
        bool ocr;
    };
    const std::vector<Case> cases = {{"OCR", true},    {"ocr", true},    {" ocr", false},
                                     {"image", false}, {nullptr, false}, {false, false},
                                     {"", false},      {"text", false}};
    for (const auto& c : cases) {
        CloudGuard g(clock);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(g.allow_cloud(c.kind).first);
        EXPECT_EQ(g.allow_cloud(c.kind).first, !c.ocr) << c.kind.dump();
    }
    CloudGuard g(clock);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(g.allow_cloud().first);
    EXPECT_FALSE(g.allow_cloud().first);  // no kind is "text"
}

TEST_F(CloudLimitsTest, MinuteWindowCountsAnEntryExactlySixtySecondsOld) {
    admit(8);
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_MINUTE_FULL));
    clock.advance(core::Seconds(60));
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_MINUTE_FULL));
    clock.advance(core::Seconds(0.001));
    EXPECT_EQ(guard.allow_cloud(), Admission(true, ""));
}

TEST_F(CloudLimitsTest, OcrWindowIsSeparateFromText) {
    admit(4, "ocr");
    EXPECT_EQ(guard.allow_cloud("ocr"), Admission(false, REASON_MINUTE_FULL));
    admit(8, "text");
}

TEST_F(CloudLimitsTest, HourAndDayWindowsRefuseWhenTheMinuteWindowHasRoom) {
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(guard.allow_cloud().first) << i;
        clock.advance(core::Seconds(8));  // 7.5 a minute at most
    }
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_HOUR_FULL));
    // 200 a day: spread over the day, 60 an hour at most.
    CloudGuard g(clock);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(g.allow_cloud().first) << i;
        clock.advance(core::Seconds(61));
    }
    EXPECT_EQ(g.allow_cloud(), Admission(false, REASON_DAY_FULL));
}

TEST_F(CloudLimitsTest, RefusalsRecordNothing) {
    admit(8);
    // Minute refusals: after the window has aged out, eight more are admitted, so the
    // refused ones were never counted.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(guard.allow_cloud().first);
    clock.advance(core::Seconds(61));
    admit(8);

    // Circuit refusals leave the windows as they were.
    CloudGuard g(clock);
    for (int i = 0; i < 3; ++i) g.note_failure();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g.allow_cloud(), Admission(false, REASON_CIRCUIT_OPEN));
    g.note_success();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(g.allow_cloud().first) << i;
}

TEST_F(CloudLimitsTest, CircuitOpensForTheCooldownAndAdmitsAtExactlyOpenUntil) {
    guard.note_failure();
    guard.note_failure();
    EXPECT_TRUE(guard.allow_cloud().first);
    guard.note_failure();
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_CIRCUIT_OPEN));
    EXPECT_TRUE(guard.allow_cloud("ocr").first);
    clock.advance(core::Seconds(299.999));
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_CIRCUIT_OPEN));
    clock.advance(core::Seconds(0.001));
    EXPECT_TRUE(guard.allow_cloud().first);
    // The counter restarted when the circuit opened: two more failures keep it closed.
    guard.note_failure();
    guard.note_failure();
    EXPECT_TRUE(guard.allow_cloud().first);
}

TEST_F(CloudLimitsTest, SuccessResetsTheCounterAndClosesAnOpenCircuit) {
    guard.note_failure("ocr");
    guard.note_failure("ocr");
    guard.note_success("ocr");
    guard.note_failure("ocr");
    guard.note_failure("ocr");
    EXPECT_TRUE(guard.allow_cloud("ocr").first);
    guard.note_failure("ocr");
    EXPECT_FALSE(guard.allow_cloud("ocr").first);
    guard.note_success("ocr");
    EXPECT_TRUE(guard.allow_cloud("ocr").first);
}

// A clock whose wall time and monotonic time are set apart, as when the system clock is
// set back while the program runs.
class SplitClock final : public core::Clock {
  public:
    std::chrono::system_clock::time_point now() const override { return wall; }
    double monotonic() const override { return mono; }
    void sleep(core::Seconds d) override { mono += d.count(); }
    std::chrono::system_clock::time_point wall =
        std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
    double mono = 1000;
};

TEST_F(CloudLimitsTest, WindowsAndCircuitFollowMonotonicTimeNotTheWallClock) {
    SplitClock split;
    CloudGuard g(split);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(g.allow_cloud().first);
    // The wall clock jumps back a day and then forward a year; 61 monotonic seconds pass.
    split.wall -= std::chrono::hours(24);
    split.mono += 61;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(g.allow_cloud().first) << i;
    split.wall += std::chrono::hours(24 * 365);
    EXPECT_FALSE(g.allow_cloud().first);  // a wall clock jump ages nothing out
    for (int i = 0; i < 3; ++i) g.note_failure();
    split.wall += std::chrono::hours(1);
    EXPECT_EQ(g.allow_cloud(), Admission(false, REASON_CIRCUIT_OPEN));
    split.mono += 300;
    split.wall -= std::chrono::hours(48);
    EXPECT_TRUE(g.allow_cloud().first);
}

TEST_F(CloudLimitsTest, NormalizationTable) {
    struct Case {
        Json value;
        std::int64_t minute;  // what "minute" becomes (default 8)
    };
    const std::vector<Case> cases = {
        {0, 1},
        {-5, 1},
        {20000, 10000},
        {"12", 12},
        {2.9, 2},
        {-0.5, 1},
        {"2.5", 8},
        {nullptr, 8},
        {Json::array({3}), 8},
        {Json::object({{"a", 1}}), 8},
        {true, 1},
        {false, 1},
        {std::numeric_limits<double>::quiet_NaN(), 8},
        {std::numeric_limits<double>::infinity(), 8},
        {" +7 ", 7},
        {"123456789012345678901234567890", 10000},
        {"-123456789012345678901234567890", 1},
        {1e30, 10000},
        {Json(std::numeric_limits<std::uint64_t>::max()), 10000},
    };
    for (const auto& c : cases) {
        const Json raw = {{"text", {{"minute", c.value}}}};
        const CloudLimits got = CloudGuard::_normalize_limits(raw);
        EXPECT_EQ(got.text.minute, c.minute) << c.value.dump();
        EXPECT_EQ(got.text.hour, 60);
        EXPECT_EQ(got.ocr, _DEFAULT_LIMITS.ocr);
    }
    // The circuit values are bounded by 3600.
    const CloudLimits got = CloudGuard::_normalize_limits(
        Json{{"text", {{"cooldown", 7200}, {"failures", 5000}, {"day", "30-digit"}}},
             {"ocr", {{"failures", "999999999999999999999999999999"}}}});
    EXPECT_EQ(got.text.cooldown, 3600);
    EXPECT_EQ(got.text.failures, 3600);
    EXPECT_EQ(got.text.day, 200);
    EXPECT_EQ(got.ocr.failures, 3600);
    // A kind that is not an object takes its defaults; the other kind still applies.
    const CloudLimits mixed =
        CloudGuard::_normalize_limits(Json{{"text", Json::array({1})}, {"ocr", {{"minute", 2}}}});
    EXPECT_EQ(mixed.text, _DEFAULT_LIMITS.text);
    EXPECT_EQ(mixed.ocr.minute, 2);
    EXPECT_EQ(CloudGuard::_normalize_limits(Json::array({1, 2})), _DEFAULT_LIMITS);
    EXPECT_EQ(CloudGuard::_normalize_limits(nullptr), _DEFAULT_LIMITS);
}

TEST_F(CloudLimitsTest, ConfigureCreatesTheLimitsFileByteForByte) {
    const fs::path folder = dir / "a" / "b";
    guard.configure(folder.string());
    EXPECT_EQ(test::read_file_or_empty(folder / LIMITS_FILE_NAME),
              "{\r\n  \"text\": {\r\n    \"minute\": 8,\r\n    \"hour\": 60,\r\n    \"day\": 200,"
              "\r\n    \"failures\": 3,\r\n    \"cooldown\": 300\r\n  },\r\n  \"ocr\": {\r\n"
              "    \"minute\": 4,\r\n    \"hour\": 30,\r\n    \"day\": 100,\r\n"
              "    \"failures\": 3,\r\n    \"cooldown\": 300\r\n  }\r\n}");
    EXPECT_EQ(guard.limits(), _DEFAULT_LIMITS);
    // For the user alone, whatever the umask would give.
    EXPECT_EQ(fs::status(folder / LIMITS_FILE_NAME).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CloudLimitsTest, AnExistingFileIsReadAndNeverRewritten) {
    const std::string text = "{\"text\": {\"minute\": 2}, \"extra\": 1}";
    write_limits(text);
    guard.configure(dir.path().string());
    admit(2);
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_MINUTE_FULL));
    EXPECT_EQ(test::read_file_or_empty(limits_file()), text);

    // Bad contents of every kind give the defaults and stay as they are.
    const std::vector<std::string> bad = {"\xEF\xBB\xBF{\"text\": {\"minute\": 2}}",
                                          "{\"text\": {\"minute\": \"\xFF\"}}x",
                                          "[1, 2]",
                                          "not json",
                                          std::string(5000, '[') + std::string(5000, ']'),
                                          "{\"text\": NaN}",
                                          ""};
    int stamp = 2;
    for (const auto& b : bad) {
        write_limits(b, stamp++);
        EXPECT_EQ(guard.limits(), _DEFAULT_LIMITS) << b.substr(0, 40);
        EXPECT_EQ(test::read_file_or_empty(limits_file()), b);
    }
}

TEST_F(CloudLimitsTest, AnEditedFileActsAtTheNextRequestAndADeletedOneIsWrittenAgain) {
    guard.configure(dir.path().string());
    admit(3);
    // Lowering the limit below the entries already counted refuses further requests.
    write_limits("{\"text\": {\"minute\": 2}}", 5);
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_MINUTE_FULL));
    // The same contents with the same time are not read again; a new time is.
    write_limits("{\"text\": {\"minute\": 5}}", 5);
    EXPECT_EQ(guard.limits().text.minute, 2);
    fs::last_write_time(limits_file(),
                        fs::last_write_time(limits_file()) + std::chrono::nanoseconds(1));
    EXPECT_EQ(guard.limits().text.minute, 5);
    // The failure limit applies at the next note_failure.
    write_limits("{\"text\": {\"failures\": 1}}", 7);
    guard.note_failure();
    EXPECT_EQ(guard.allow_cloud(), Admission(false, REASON_CIRCUIT_OPEN));

    fs::remove(limits_file());
    EXPECT_EQ(guard.limits(), _DEFAULT_LIMITS);
    EXPECT_TRUE(core::is_file(limits_file()));
}

TEST_F(CloudLimitsTest, AFailedCreationIsNotRetriedAndTheDefaultsApply) {
    // A regular file where the data folder should be: the folder cannot be made.
    const fs::path blocked = dir / "blocked";
    test::write_file(blocked, "x");
    guard.configure((blocked / "data").string());
    EXPECT_EQ(guard.limits(), _DEFAULT_LIMITS);
    admit(8);
    // Once the obstacle is gone the file could be written, but no new attempt is made.
    fs::remove(blocked);
    fs::create_directories(blocked / "data");
    EXPECT_TRUE(guard.allow_cloud("ocr").first);
    EXPECT_FALSE(core::entry_exists(blocked / "data" / LIMITS_FILE_NAME));

    // A folder where the limits file should be.
    CloudGuard g(clock);
    fs::create_directories(dir / "other" / LIMITS_FILE_NAME);
    g.configure((dir / "other").string());
    EXPECT_EQ(g.limits(), _DEFAULT_LIMITS);
    EXPECT_TRUE(core::is_folder(dir / "other" / LIMITS_FILE_NAME));
}

TEST_F(CloudLimitsTest, ConfigureIgnoresEmptyInputAndTheSameFolderAndResetsOnAnother) {
    guard.configure(dir.path().string());
    admit(8);
    for (int i = 0; i < 3; ++i) guard.note_failure("ocr");
    for (const Json& same : {Json(""), Json(nullptr), Json(false), Json("   \t"),
                             Json("  " + dir.path().string() + " \u3000")}) {
        guard.configure(same);
        EXPECT_FALSE(guard.allow_cloud().first) << same.dump();
        EXPECT_EQ(guard.allow_cloud("ocr"), Admission(false, REASON_CIRCUIT_OPEN));
    }
    const fs::path other = dir / "other";
    guard.configure(other.string());
    EXPECT_TRUE(core::is_file(other / LIMITS_FILE_NAME));
    EXPECT_TRUE(guard.allow_cloud().first);
    EXPECT_TRUE(guard.allow_cloud("ocr").first);
}

TEST_F(CloudLimitsTest, BeforeConfigureTheDefaultsApplyAndNoFileIsMade) {
    admit(8);
    EXPECT_FALSE(guard.allow_cloud().first);
    EXPECT_TRUE(guard._limits_path().empty());
    EXPECT_EQ(guard.limits(), _DEFAULT_LIMITS);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(CloudLimitsTest, ToJsonKeepsTheOrder) {
    EXPECT_EQ(core::dumps(to_json(_DEFAULT_LIMITS)),
              "{\"text\": {\"minute\": 8, \"hour\": 60, \"day\": 200, \"failures\": 3, "
              "\"cooldown\": 300}, \"ocr\": {\"minute\": 4, \"hour\": 30, \"day\": 100, "
              "\"failures\": 3, \"cooldown\": 300}}");
}

TEST_F(CloudLimitsTest, SixteenThreadsNeverExceedTheLimit) {
    write_limits("{\"text\": {\"minute\": 37}}");
    guard.configure(dir.path().string());
    std::atomic<int> admitted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 50; ++i)
                if (guard.allow_cloud().first) ++admitted;
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted.load(), 37);
}

}  // namespace
}  // namespace vornel::assistant::cloud_guard
