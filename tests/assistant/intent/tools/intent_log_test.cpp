// The intent miss log: one whole line per miss, the request's words never stored, and no
// failure reaching the caller.
#include "assistant/intent/intent_log.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace vornel {
namespace {

using assistant::intent_log::log_miss_in;
using assistant::intent_log::miss_log_path;
using assistant::intent_log::miss_record;
using core::Json;

// Reads the log through miss_log_path and splits it on newlines. An absent log gives an empty
// vector, which the failure tests use to show that nothing was written.
std::vector<std::string> log_lines(const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file_or_empty(miss_log_path(folder)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Builds strings of a known character count for the length-cutting cases.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The record always has the same ten keys in a fixed order. Time comes from the clock that is
// passed in, and hash is the first 20 hex characters of the sentence's SHA-256, so only a digest
// of the words is kept. Length counts characters rather than bytes, and the score keeps all its
// digits when dumped.
TEST(IntentMissLog, RecordHasTheTenMembersInOrder) {
    const core::FakeClock clock;
    const Json hit = {{"title", "打印机脱机"}, {"score", 0.41234}, {"second", "打印失败"},
                      {"second_score", 0.4},   {"margin", 0.0123}, {"ambiguous", true}};
    const Json record =
        miss_record("脱机", Json{{"page", "打印"}, {"surface", "chat"}}, hit, nullptr, clock);
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "hash", "length", "page", "surface", "top",
                                              "second", "score", "ambiguous", "source"}));
    EXPECT_EQ(record["time"], core::local_stamp(clock));
    EXPECT_EQ(record["hash"], core::sha256_hex("脱机").substr(0, 20));
    EXPECT_EQ(record["length"], 2);  // six UTF-8 bytes, two characters
    EXPECT_EQ(record["page"], "打印");
    EXPECT_EQ(record["top"], "打印机脱机");
    EXPECT_EQ(record["second"], "打印失败");
    EXPECT_EQ(core::dumps(record["score"]), "0.41234");
    EXPECT_EQ(record["ambiguous"], true);
    EXPECT_EQ(record["source"], "chat");
}

// One input set plus the single record key to check and its expected value. The four inputs are
// Json so that any shape can be passed.
struct RecordCase {
    const char* name;
    Json text, context, hit, source;
    const char* key;
    Json expected;
};

TEST(IntentMissLog, EdgeCases) {
    const std::string fifty = repeat("字", 50);
    // No hit gives empty strings, a null score and false. The number 12345 is measured as the text
    // "12345", giving length 5. Cuts count characters: 50 become 40 for page and title, and 30
    // become 20 for source. A context that is not an object leaves page and surface empty, an
    // empty source falls back to "chat", and the text "yes" counts as ambiguous true.
    const std::vector<RecordCase> cases = {
        {"no hit: empty top", "x", nullptr, nullptr, nullptr, "top", ""},
        {"no hit: empty second", "x", nullptr, nullptr, nullptr, "second", ""},
        {"no hit: null score", "x", nullptr, nullptr, nullptr, "score", nullptr},
        {"no hit: not ambiguous", "x", nullptr, nullptr, nullptr, "ambiguous", false},
        {"hit without score", "x", nullptr, Json{{"title", "t"}}, nullptr, "score", nullptr},
        {"integer score carried", "x", nullptr, Json{{"score", 1}}, nullptr, "score", 1},
        {"absent sentence: length 0", nullptr, nullptr, nullptr, nullptr, "length", 0},
        {"absent sentence: digest of nothing", nullptr, nullptr, nullptr, nullptr, "hash",
         core::sha256_hex("").substr(0, 20)},
        {"number sentence in text form", 12345, nullptr, nullptr, nullptr, "length", 5},
        {"page cut to 40 characters", "x", Json{{"page", fifty}}, nullptr, nullptr, "page",
         repeat("字", 40)},
        {"number page in decimal", "x", Json{{"page", 7}}, nullptr, nullptr, "page", "7"},
        {"false page is empty", "x", Json{{"page", false}}, nullptr, nullptr, "page", ""},
        {"untrimmed page", "x", Json{{"page", " 打印 "}}, nullptr, nullptr, "page", " 打印 "},
        {"list context", "x", Json::array({"page"}), nullptr, nullptr, "page", ""},
        {"text context", "x", "打印", nullptr, nullptr, "surface", ""},
        {"empty source", "x", nullptr, nullptr, "", "source", "chat"},
        {"source cut to 20", "x", nullptr, nullptr, repeat("s", 30), "source", repeat("s", 20)},
        {"title cut to 40", "x", nullptr, Json{{"title", fifty}}, nullptr, "top", repeat("字", 40)},
        {"truthy ambiguous text", "x", nullptr, Json{{"ambiguous", "yes"}}, nullptr, "ambiguous",
         true},
    };
    for (const RecordCase& c : cases) {
        // No clock is passed here, and only the chosen key is compared, so the time never affects
        // a case.
        const Json record = miss_record(c.text, c.context, c.hit, c.source);
        EXPECT_EQ(record[c.key], c.expected) << c.name;
    }
}

TEST(IntentMissLog, AppendsOneLineWithChineseAsIs) {
    const test::TempDir dir("intent-log");
    // Two calls append two lines. The Chinese title is written unescaped, and an absent surface is
    // written as an empty string. The second call gives only a sentence, and its three characters
    // appear as length 3.
    log_miss_in(dir.path(), "打印机不动了", Json{{"page", "打印"}},
                Json{{"title", "打印失败"}, {"score", 0.3}, {"ambiguous", false}});
    log_miss_in(dir.path(), "第二句");
    const std::string bytes = test::read_file_or_empty(miss_log_path(dir.path()));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(bytes.find("打印机不动了"), std::string::npos);  // the sentence is never stored
    EXPECT_NE(bytes.find("\"top\": \"打印失败\""), std::string::npos);
    EXPECT_NE(bytes.find("\"page\": \"打印\", \"surface\": \"\""), std::string::npos);
    const auto lines = log_lines(dir.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(core::loads(lines[1])["length"], 3);
}

TEST(IntentMissLog, TakesTheHitAsClassifyReturnsIt) {
    const test::TempDir dir("intent-log");
    assistant::local_intent::IntentHit hit;
    hit.title = "打印失败";
    hit.second = "打印机脱机";
    hit.score = 0.3;
    hit.ambiguous = true;
    // An IntentHit maps the same way as a Json hit, and an empty optional gives an empty top and a
    // null score.
    log_miss_in(dir.path(), "x", Json{{"page", "打印"}}, hit);
    log_miss_in(dir.path(), "y", nullptr, std::optional<assistant::local_intent::IntentHit>());
    const auto lines = log_lines(dir.path());
    ASSERT_EQ(lines.size(), 2u);
    const Json first = core::loads(lines[0]);
    EXPECT_EQ(first["top"], "打印失败");
    EXPECT_EQ(first["second"], "打印机脱机");
    EXPECT_EQ(first["score"], 0.3);
    EXPECT_EQ(first["ambiguous"], true);
    const Json second = core::loads(lines[1]);
    EXPECT_EQ(second["top"], "");
    EXPECT_EQ(second["score"], nullptr);
}

TEST(IntentMissLog, ConcurrentCallsKeepEveryLineWhole) {
    const test::TempDir dir("intent-log");
    const std::string long_title = repeat("标题", 20);
    std::vector<std::thread> threads;
    // 8 threads with 200 calls each must give exactly 1600 lines. The long title makes each line
    // long, and every line must parse with ten members. Each sentence is distinct, so 1600
    // distinct hashes show that no line was lost or doubled.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                log_miss_in(dir.path(), "线程" + std::to_string(t) + "-" + std::to_string(i),
                            Json{{"page", "页" + std::to_string(t)}},
                            Json{{"title", long_title}, {"score", 0.25}}, "t" + std::to_string(t));
        });
    }
    for (auto& thread : threads) thread.join();
    const auto lines = log_lines(dir.path());
    ASSERT_EQ(lines.size(), 1600u);
    std::set<std::string> hashes;
    for (const std::string& line : lines) {
        const Json record = core::loads(line);  // a torn line would not parse
        ASSERT_EQ(record.size(), 10u);
        hashes.insert(record["hash"].get<std::string>());
    }
    EXPECT_EQ(hashes.size(), 1600u);
}

TEST(IntentMissLog, FailuresStayInside) {
    const test::TempDir dir("intent-log");
    // A file where the logs folder should be: nothing is written, the call returns.
    const test::TempDir blocked("intent-log");
    // A file named logs blocks the folder. The call returns normally and leaves that file's bytes
    // alone.
    test::write_file(blocked / "logs", "not a folder");
    EXPECT_NO_THROW(log_miss_in(blocked.path(), "x"));
    EXPECT_EQ(test::read_file_or_empty(blocked / "logs"), "not a folder");

    // A hit that is not a record loses its line, but the folder is made.
    EXPECT_NO_THROW(log_miss_in(dir.path(), "x", nullptr, Json::array({1, 2})));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    EXPECT_TRUE(log_lines(dir.path()).empty());

    // Text that is not UTF-8 cannot be written as JSON: swallowed too.
    EXPECT_NO_THROW(log_miss_in(dir.path(), "x", nullptr, Json{{"title", "\xff\xfe"}}));
    EXPECT_TRUE(log_lines(dir.path()).empty());

    // Arguments of every JSON shape.
    const std::vector<Json> shapes = {nullptr,
                                      true,
                                      0,
                                      -1.5,
                                      "",
                                      "文本",
                                      Json::array(),
                                      Json::array({Json::object()}),
                                      Json::object(),
                                      Json{{"title", Json::array({1})}, {"score", "high"}}};
    // Every pair of the ten shapes goes into all four argument positions, 100 calls, and none may
    // throw.
    for (const Json& a : shapes)
        for (const Json& b : shapes) EXPECT_NO_THROW(log_miss_in(dir.path(), a, b, a, b));

    // A logs folder that cannot be written (root ignores the mode bits).
    if (::geteuid() != 0) {
        // The logs folder is made read-and-execute only, so no log file can appear. Write
        // permission is given back afterwards so the temporary folder can be removed.
        const test::TempDir locked("intent-log");
        std::filesystem::create_directory(locked / "logs");
        ::chmod((locked / "logs").c_str(), 0500);
        EXPECT_NO_THROW(log_miss_in(locked.path(), "x"));
        EXPECT_FALSE(std::filesystem::exists(miss_log_path(locked.path())));
        ::chmod((locked / "logs").c_str(), 0700);
    }
}

}  // namespace
}  // namespace vornel
