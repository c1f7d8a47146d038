// The statistics client against a plain-HTTP loopback fake, on the fake clock.
#include "update/analytics_client.h"

#include "core/testing/fake_clock.h"
#include "core/text.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>

namespace vornel::update::test {
namespace {

namespace fs = std::filesystem;
namespace stats = analytics_client;
using core::Json;
using vornel::test::FakeHttpService;
using vornel::test::FakeReply;
using vornel::test::read_file_or_empty;
using vornel::test::write_file;

// Noon local time of 2026-03-01, so that a day forward is the next local date.
std::chrono::system_clock::time_point local_noon() {
    // mktime reads these fields as local time in the process's zone; tm_year counts from 1900,
    // tm_mon counts from zero, and tm_isdst -1 lets mktime decide daylight saving.
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The body is filler; the tests vary only the status code and the delay before answering.
FakeReply status(int code, double delay = 0.0) {
    FakeReply r;
    r.status = code;
    r.body = "ignored";
    r.delay_seconds = delay;
    return r;
}

// Each test gets its own folder holding a data folder for settings.json and a program folder, a
// fake clock at local noon, and a loopback service that answers POST /track with 204 unless
// scripted otherwise.
class StatsTest : public ::testing::Test {
  protected:
    vornel::test::TempDir dir{"stats"};
    fs::path data = dir / "data";
    fs::path program = dir / "app";
    fs::path settings_path = data / "settings.json";
    core::FakeClock clock{local_noon()};
    FakeHttpService service;
    std::map<std::string, std::string> env_values;
    std::unique_ptr<platform::HttpClient> client = [] {
        platform::HttpClientOptions options;
        options.no_proxy = true;
        return platform::make_http_client(options);
    }();

    StatsTest() {
        fs::create_directories(data);
        fs::create_directories(program);
        // The endpoint reaches the client from env_values through the env lambda below, so tests
        // retarget it by editing the map and not the process environment.
        env_values["VORNEL_STATS_ENDPOINT"] = service.url("/track");
        service.handle("POST", "/track", [](const auto&) { return status(204); });
    }

    stats::StatsServices services() {
        stats::StatsServices s;
        s.clock = &clock;
        s.http = client.get();
        s.env = [this](const std::string& name) -> std::optional<std::string> {
            const auto it = env_values.find(name);
            if (it == env_values.end()) return std::nullopt;
            return it->second;
        };
        s.program_dir = program;
        return s;
    }
    bool start() {
        return stats::track_once(settings_path, "7.0.0", "start", "linux", nullptr, services());
    }
    Json settings() const { return core::loads(read_file_or_empty(settings_path)); }
    void write_settings(const Json& value) { write_file(settings_path, core::dumps_indent(value)); }
};

TEST_F(StatsTest, TheFirstStartOfADayReportsAndMarksTheDay) {
    ASSERT_TRUE(start());
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("User-Agent"), "TalvoreStats/1.0");
    EXPECT_FALSE(r.header("X-Vornel-Key"));  // no key is built in
    const Json body = core::loads(r.body);
    std::vector<std::string> members;
    for (const auto& [k, v] : body.items()) members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"install_id", "event", "platform", "version",
                                                 "day", "timestamp"}));
    const std::string id = body["install_id"];
    // Hyphens are left out, giving 32 hex digits, so index 12 below is the first digit of the
    // third group, which holds the version.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id[12], '4');  // a version-4 UUID
    EXPECT_EQ(body["event"], "start");
    EXPECT_EQ(body["platform"], "linux");
    EXPECT_EQ(body["version"], "7.0.0");
    EXPECT_EQ(body["day"], "2026-03-01");
    EXPECT_EQ(body["timestamp"], "2026-03-01T12:05:09");
    // The sent text equals the one-line dump of the parsed body, so the members go out compact and
    // in the order checked above.
    EXPECT_EQ(r.body, core::dumps_line(body));

    // The file holds the two keys, the day first, indented.
    const std::string text = read_file_or_empty(settings_path);
    // last_day comes before install_id, indented by two spaces, with no trailing newline.
    EXPECT_EQ(
        text,
        "{\n  \"talvore_stats_last_day\": \"2026-03-01\",\n  \"talvore_stats_install_id\": \"" +
            id + "\"\n}");

    // The same day: nothing sent, answered true. The next day: the same id again.
    clock.advance(std::chrono::hours(3));
    // The clock now reads three hours later on the same local date, which the stored day already
    // covers.
    EXPECT_TRUE(start());
    EXPECT_EQ(service.request_count(), 1u);
    // Another 24 hours moves the local date on by one; the stored id is reused and the stored day
    // advances.
    clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(start());
    ASSERT_EQ(service.request_count(), 2u);
    EXPECT_EQ(core::loads(service.requests()[1].body)["install_id"], id);
    EXPECT_EQ(settings()["talvore_stats_last_day"], "2026-03-02");
}

// Strings that read off, no, 0 or false once trimmed and case-folded, along with false, 0, empty
// strings and empty arrays, turn reporting off; the other listed values, null and non-empty arrays
// included, leave it on.
TEST_F(StatsTest, TheSwitchReadsLikeABoolean) {
    const struct {
        Json value;
        bool on;
    } cases[] = {
        {" OFF ", false},
        {"no", false},
        {"0", false},
        {"False", false},
        {false, false},
        {0, false},
        {"", false},
        {Json::array(), false},
        {"On", true},
        {"disabled", true},
        {"2", true},
        {nullptr, true},
        {true, true},
        {1, true},
        {Json::array({0}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stats::_as_bool(c.value), c.on) << c.value.dump();
        // The file is rewritten for each case, so a day marked by an earlier case cannot hold back
        // this case's report.
        fs::remove(settings_path);
        write_settings({{"talvore_stats_enabled", c.value}});
        const std::size_t before = service.request_count();
        EXPECT_EQ(start(), c.on) << c.value.dump();
        EXPECT_EQ(service.request_count(), before + (c.on ? 1 : 0)) << c.value.dump();
        // When reporting is off, no day is marked, so a later switch to on still reports that day.
        if (!c.on) {
            EXPECT_FALSE(settings().contains("talvore_stats_last_day"));
        }
    }
    // The second argument is the value given for null: here null reads as off, unlike the case
    // above.
    EXPECT_FALSE(stats::_as_bool(nullptr, false));
}

TEST_F(StatsTest, TheDataFolderConfigurationComesFirstAndEmptyCountsAsAbsent) {
    write_file(data / "analytics_config.json", R"({"enabled": false})");
    write_file(program / "analytics_config.json", R"({"enabled": true, "key": "program_key"})");
    EXPECT_FALSE(start());
    EXPECT_EQ(service.request_count(), 0u);

    // The setting decides over the file.
    write_settings({{"talvore_stats_enabled", "yes"}});
    EXPECT_TRUE(start());
    ASSERT_EQ(service.request_count(), 1u);
    // The data folder's file wins whole: it has no key, and the program folder's key is not merged
    // in.
    EXPECT_FALSE(service.requests()[0].header("X-Vornel-Key"));

    // {} and a file with a byte-order mark count as absent: the program folder's file decides.
    write_settings(Json::object());
    // [1] falls in too: a file that is not an object is treated like a missing one.
    for (const char* data_config : {"{}", "\xEF\xBB\xBF{\"enabled\": false}", "[1]"}) {
        write_file(data / "analytics_config.json", data_config);
        // Removing settings.json drops the marked day, so each round sends a report.
        fs::remove(settings_path);
        EXPECT_TRUE(start()) << data_config;
        EXPECT_EQ(service.requests().back().header("X-Vornel-Key"), "program_key");
    }
}

TEST_F(StatsTest, EndpointsAreHttpsOrPlainHttpToThisMachineOnly) {
    service.handle("POST", "/other", [](const auto&) { return status(200); });
    std::string upper = service.url("/other");
    // The first 16 characters are the scheme and host; swapping in an upper-case form checks that
    // both compare without regard to case.
    upper.replace(0, 16, "HTTP://LOCALHOST");
    const struct {
        Json setting;
        bool sent;
    } cases[] = {
        {service.url("/other"), true},
        {upper, true},
        {"  " + service.url("/other") + "  ", true},
        {"http://localhost.example.net:" + std::to_string(service.port()) + "/other", false},
        {"http://127.0.0.1.example.net/other", false},
        {"http://127.0.0.1@example.net/other", false},
        {"ftp://127.0.0.1/other", false},
        {"   ", false},  // chosen, then empty: the environment is not consulted
    };
    // Only the three spellings of the fake's own address are sent; hosts that merely begin like
    // this machine, a user part in front of another host, other schemes and a blank value send
    // nothing.
    for (const auto& c : cases) {
        fs::remove(settings_path);
        write_settings({{"talvore_stats_endpoint", c.setting}});
        const std::size_t before = service.request_count();
        EXPECT_EQ(start(), c.sent) << c.setting.dump();
        EXPECT_EQ(service.request_count(), before + (c.sent ? 1 : 0)) << c.setting.dump();
        if (c.sent) {
            EXPECT_EQ(service.requests().back().path, "/other");
        }
    }
    // The loop ends on the blank setting, and the resolved endpoint is empty even though the
    // environment still names the fake.
    EXPECT_EQ(stats::_runtime(settings_path, services()).endpoint, "");
}

// The header follows the trimmed setting when one exists, otherwise the configuration's key; a
// blank setting suppresses it even though the configuration has a key.
TEST_F(StatsTest, TheKeyHeaderIsSentOnlyWithAKey) {
    write_file(data / "analytics_config.json", R"({"key": "config_key"})");
    const struct {
        Json setting;
        std::optional<std::string> header;
    } cases[] = {
        {nullptr, "config_key"},
        {" my_key ", "my_key"},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove(settings_path);
        if (!c.setting.is_null()) write_settings({{"talvore_stats_key", c.setting}});
        ASSERT_TRUE(start());
        EXPECT_EQ(service.requests().back().header("X-Vornel-Key"), c.header) << c.setting.dump();
    }
}

TEST_F(StatsTest, RefusalsAndSilenceWriteNothing) {
    // Scripted replies are used in order: a 500, a 404, then a 200 that arrives after six seconds.
    service.script("POST", "/track", status(500));
    service.script("POST", "/track", status(404));
    service.script("POST", "/track", status(200, 6.0));
    write_settings({{"theme", "dark"}});
    const std::string before = read_file_or_empty(settings_path);
    EXPECT_FALSE(start());
    EXPECT_FALSE(start());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(start());
    // The third call must give up before the delayed 200 arrives, so the client's time-out lies
    // under 5.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5'500));
    // A failed report leaves settings.json byte for byte as it was, with neither a day nor an id.
    EXPECT_EQ(read_file_or_empty(settings_path), before);
    // Every attempt made its own id, none stored.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(core::loads(requests[0].body)["install_id"],
              core::loads(requests[1].body)["install_id"]);

    // No endpoint answers at all.
    env_values["VORNEL_STATS_ENDPOINT"] = "http://127.0.0.1:1/track";
    EXPECT_FALSE(start());
}

TEST_F(StatsTest, OthersKeysSurviveAndAnUnreadableFileIsLeftAlone) {
    // The stored id is trimmed both when it is sent and when it is written back.
    write_settings({{"theme", "dark"}, {"talvore_stats_install_id", " abc "}});
    ASSERT_TRUE(start());
    EXPECT_EQ(core::loads(service.requests().back().body)["install_id"], "abc");
    const Json after = settings();
    std::vector<std::string> keys;
    for (const auto& [k, v] : after.items()) keys.push_back(k);
    // Existing keys keep their place, and the new day key is appended after them.
    EXPECT_EQ(keys, (std::vector<std::string>{"theme", "talvore_stats_install_id",
                                              "talvore_stats_last_day"}));
    EXPECT_EQ(after["talvore_stats_install_id"], "abc");

    // Truncated JSON, a top-level array and a BOM-prefixed file cannot be read as an object; the
    // report still goes out, the file stays as it was, and no other file is left beside it.
    for (const std::string& damaged :
         {std::string("{\"theme\": "), std::string("[1, 2]"), std::string("\xEF\xBB\xBF[]")}) {
        write_file(settings_path, damaged);
        EXPECT_TRUE(start());
        EXPECT_EQ(read_file_or_empty(settings_path), damaged);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    }
}

// Events other than start skip the daily check and do not create settings.json; event and version
// are cut to 32 characters, and source to 64.
TEST_F(StatsTest, OtherEventsAreSentEveryTimeAndCut) {
    const std::string long_text(40, 'e');
    Json extra = {{"source", std::string(100, 's')}, {"template_count", 12}, {"other", 1}};
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(stats::track_once(settings_path, std::string(33, 'v'), long_text, "", extra,
                                      services()));
    ASSERT_EQ(service.request_count(), 2u);
    const Json body = core::loads(service.requests()[1].body);
    EXPECT_EQ(body["event"], std::string(32, 'e'));
    EXPECT_EQ(body["platform"], "windows");
    EXPECT_EQ(body["version"], std::string(32, 'v'));
    EXPECT_EQ(body["source"], std::string(64, 's'));
    // Numbers in the extra fields are sent as strings, and the unknown field other is dropped.
    EXPECT_EQ(body["template_count"], "12");
    EXPECT_FALSE(body.contains("other"));
    EXPECT_FALSE(fs::exists(settings_path));

    extra = {{"source", Json::array({1})}, {"template_count", 2.5}};
    EXPECT_TRUE(stats::track_once(settings_path, "7.0.0", "print", "linux", extra, services()));
    const Json last = core::loads(service.requests().back().body);
    // A source that is not a string is left out, and 2.5 keeps its decimal form as text.
    EXPECT_FALSE(last.contains("source"));
    EXPECT_EQ(last["template_count"], "2.5");
}

TEST_F(StatsTest, LoadIsStrict) {
    const struct {
        std::string bytes;
        Json expect;
    } cases[] = {
        {R"({"a": 1})", {{"a", 1}}}, {"\xEF\xBB\xBF{\"a\": 1}", Json::object()},
        {"[1]", Json::object()},     {"{\"a\": \"\xFF\"}", Json::object()},
        {"", Json::object()},
    };
    // Only a UTF-8 object without a byte-order mark loads; a mark, a non-object, invalid UTF-8, or
    // an empty or missing file each give an empty object.
    for (const auto& c : cases) {
        write_file(dir / "f.json", c.bytes);
        EXPECT_EQ(stats::_load(dir / "f.json"), c.expect) << c.bytes;
    }
    EXPECT_EQ(stats::_load(dir / "missing.json"), Json::object());
    // _save creates the missing parent folder and writes non-ASCII text unescaped, indented by two
    // spaces.
    EXPECT_TRUE(stats::_save(dir / "new" / "s.json", {{"k", "值"}}));
    EXPECT_EQ(read_file_or_empty(dir / "new" / "s.json"), "{\n  \"k\": \"值\"\n}");
}

}  // namespace
}  // namespace vornel::update::test
