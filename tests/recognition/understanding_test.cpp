// What recognised text is for: the understanding of instruction and text over scripted
// assistant lookups, and the names-sheet test.
#include "recognition/understanding.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::recognition {
namespace {

using core::Json;

// Lookups that answer from a script and record what they were asked.
class ScriptedLookups final : public AssistantLookups {
  public:
    // The same classifier record is returned for every text. Null stands for no hit.
    Json hit;
    // When set, classify still records its text before it throws, so a failing classifier is still
    // seen to be asked exactly once.
    bool classify_throws = false;
    // Questions are matched by exact text, and any question not listed gets the empty answer.
    std::map<std::string, std::string> answers;
    bool answer_throws = false;
    // These are mutable because the overrides are const. They keep every question in the order it
    // was asked, which the test compares as a whole.
    mutable std::vector<std::string> classified;
    mutable std::vector<std::string> asked;

    // The text is recorded first and the throw comes after, so the expectations hold in the
    // failing case too.
    Json classify(std::string_view text) const override {
        classified.emplace_back(text);
        if (classify_throws) throw std::runtime_error("intent model file missing");
        return hit;
    }
    // As with classify, the question is recorded before any throw. A question that is not found
    // gets the empty string.
    std::string answer(std::string_view text) const override {
        asked.emplace_back(text);
        if (answer_throws) throw std::runtime_error("knowledge base unavailable");
        const auto found = answers.find(std::string(text));
        return found == answers.end() ? "" : found->second;
    }
};

// The test compares core::dumps text, so the member order here (intent, score, knowledge, table)
// and the double form of the score must match what to_json writes.
Json record(const std::string& intent, double score, bool knowledge, bool table) {
    return {{"intent", intent}, {"score", score}, {"knowledge", knowledge}, {"table", table}};
}

// The cases show this text as the query both lookups receive when the instruction is null or the
// empty string.
const std::string DEFAULT(OCR_DEFAULT_INSTRUCTION);
// With this hit the understanding takes an empty intent and a score of 0. Its second knowledge
// question is then the empty string.
const Json NO_HIT = nullptr;

TEST(AssistantOcrUnderstanding, InstructionTextAndLookupsDecideTheRecord) {
    struct Case {
        const char* name;
        Json instruction;
        std::string text;
        Json hit;
        std::map<std::string, std::string> answers;
        // In the failing case only the first knowledge question is recorded: answer throws on it
        // and is not asked again.
        bool fail = false;  // both lookups throw
        Json expected;
        // The first entry is also the single text the classifier must receive (see the loop). The
        // second, when present, is the hit's title, or the empty string when there is none; it is
        // asked only when the first answer was empty.
        std::vector<std::string> asked;  // the knowledge base's questions, in order
    };
    // A NaN score is read like an unreadable one and gives 0.0. The title is still kept.
    const Json nan_hit = {{"title", "天气"}, {"score", std::numeric_limits<double>::quiet_NaN()}};
    const std::vector<Case> cases = {
        {"missing instruction: default query, two ideographs",
         nullptr,
         "张三",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, true),
         {DEFAULT, ""}},
        {"empty instruction",
         "",
         "abc",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, false),
         {DEFAULT, ""}},
        {"plain-text word over names and addresses",
         "只识别文字",
         "张三 广东省深圳市南山区科技路1号",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, false),
         {"只识别文字", ""}},
        {"plain-text word wins over table words",
         "只要文字，批量导入",
         "张三",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, false),
         {"只要文字，批量导入", ""}},
        {"instruction table word without evidence",
         "批量录入",
         "abc 123 XYZ",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, true),
         {"批量录入", ""}},
        {"no table word anywhere",
         "看一下",
         "abc 123",
         Json{{"title", "天气"}, {"score", 0.5}},
         {},
         false,
         record("天气", 0.5, false, false),
         {"看一下", "天气"}},
        {"intent title holding 图片识别",
         "看一下",
         "abc",
         Json{{"title", "图片识别"}, {"score", 0.91}, {"second", "x"}},
         {},
         false,
         record("图片识别", 0.91, false, true),
         {"看一下", "图片识别"}},
        {"both lookups throw",
         "批量",
         "abc",
         Json{{"title", "姓名"}, {"score", 1.0}},
         {},
         true,
         record("", 0.0, false, true),
         {"批量"}},
        {"score that is no number keeps the title",
         "看一下",
         "abc",
         Json{{"title", "拍照录入"}, {"score", "abc"}},
         {},
         false,
         record("拍照录入", 0.0, false, true),
         {"看一下", "拍照录入"}},
        {"score rounded to four places",
         "看一下",
         "abc",
         Json{{"title", "天气"}, {"score", 0.123456}},
         {},
         false,
         record("天气", 0.1235, false, false),
         {"看一下", "天气"}},
        {"score just under a tie",
         "看一下",
         "abc",
         Json{{"title", "天气"}, {"score", 0.00015}},
         {},
         false,
         record("天气", 0.0001, false, false),
         {"看一下", "天气"}},
        {"score as text",
         "看一下",
         "abc",
         Json{{"title", "天气"}, {"score", " 0.5 "}},
         {},
         false,
         record("天气", 0.5, false, false),
         {"看一下", "天气"}},
        {"NaN score counts as unread",
         "看一下",
         "abc",
         nan_hit,
         {},
         false,
         record("天气", 0.0, false, false),
         {"看一下", "天气"}},
        {"hit that is no record",
         "看一下",
         "abc",
         Json::array({"姓名"}),
         {},
         false,
         record("", 0.0, false, false),
         {"看一下", ""}},
        {"missing title and score",
         "看一下",
         "abc",
         Json{{"second", "姓名"}},
         {},
         false,
         record("", 0.0, false, false),
         {"看一下", ""}},
        {"first answer found: no second question",
         "怎么打印",
         "abc",
         Json{{"title", "打印"}, {"score", 0.7}},
         {{"怎么打印", "点打印按钮"}},
         false,
         record("打印", 0.7, true, false),
         {"怎么打印"}},
        {"second answer only after an empty first",
         "怎么打印",
         "abc",
         Json{{"title", "打印"}, {"score", 0.7}},
         {{"打印", "点打印按钮"}},
         false,
         record("打印", 0.7, true, false),
         {"怎么打印", "打印"}},
        {"blanks give the empty query",
         "   ",
         "abc",
         NO_HIT,
         {{DEFAULT, "x"}},
         false,
         record("", 0.0, false, false),
         {"", ""}},
        {"a number instruction is text",
         5,
         "abc",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, false),
         {"5", ""}},
        {"address character alone is evidence",
         "看一下",
         "5号",
         NO_HIT,
         {},
         false,
         record("", 0.0, false, true),
         {"看一下", ""}},
    };
    // Each case gets fresh lookups, so nothing recorded by one case reaches the next.
    for (const Case& c : cases) {
        ScriptedLookups lookups;
        lookups.hit = c.hit;
        lookups.answers = c.answers;
        lookups.classify_throws = c.fail;
        lookups.answer_throws = c.fail;
        // The instruction is passed as Json of any type; the number 5, for example, is asked as
        // "5".
        const Json got = _assistant_ocr_understanding(c.instruction, c.text, lookups).to_json();
        EXPECT_EQ(core::dumps(got), core::dumps(c.expected)) << c.name;
        // Every case lists at least one question, and its first entry is the query.
        const std::string query = c.asked.empty() ? "" : c.asked.front();
        // The classifier is called once per understanding, with the same query the knowledge base
        // gets first. This holds even when both lookups throw.
        EXPECT_EQ(lookups.classified, std::vector<std::string>{query}) << c.name;
        EXPECT_EQ(lookups.asked, c.asked) << c.name;
    }
}

TEST(AssistantOcrUnderstanding, StandInLookupsGiveNothing) {
    const OcrUnderstanding got = _assistant_ocr_understanding(nullptr, "", no_assistant_lookups());
    EXPECT_EQ(core::dumps(got.to_json()),
              R"({"intent": "", "score": 0.0, "knowledge": false, "table": false})");
}

// The input is Json, so the test covers non-text values as well. Null, 0 and text made only of
// blanks (the ideographic space among them) all give false.
TEST(OcrLooksPersonDocument, FirstDecisionWins) {
    struct Case {
        Json text;
        bool expected;
    };
    // For a phone number, the run must start with an ASCII 1 followed by an ASCII 3 to 9, and then
    // nine decimal digits of any width. "13812345678" passes; "12812345678" fails on its second
    // digit.
    const Case cases[] = {
        {"", false},
        {nullptr, false},
        {0, false},
        {" \n\t\u3000\r\n ", false},
        {"13812345678", true},
        {"编号00139123456789999", true},  // inside a longer run of digits
        {"138１２３４５６７８", true},    // the nine may be any decimal digits
        {"1２812345678", false},          // the second must be an ASCII 3 to 9
        {"12812345678", false},
        {"广东省深圳市南山区", false},
        {"广东省深圳市南山区科技路", true},
        {"广东省深圳市\n南山区\nRoad 科技路", true},  // place and street on different lines
        {"广东省", true},
        {"ABC\n广东省\n", true},
        {"张 三", true},
        {"张\u3000三", true},
        {"公司名称", true},
        {"ABC公司", false},
        {"王五合家", true},
        {"ABC公司\v李四", true},
        {"hello world 2024", false},
        {"这是一段很长的说明文字", false},
    };
    // The message uses core::dumps because the value need not be text.
    for (const Case& c : cases) {
        EXPECT_EQ(_ocr_looks_person_document(c.text), c.expected) << core::dumps(c.text);
    }
}

}  // namespace
}  // namespace vornel::recognition
