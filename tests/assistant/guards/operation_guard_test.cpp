// The operation guard: typo corrections and the clarifying question before a vague
// destructive command.
#include "assistant/guards/operation_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::assistant::operation_guard {
namespace {

using core::Json;

const std::string QUESTION =
    "请说清要操作的对象，例如“删除批量第3条”“清空批量表格”“重置整体位置”或“恢复备份”。";

TEST(CorrectCommand, Cases) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {"整体位子向上调100", "整体位置向上调100"},
        {"模版怎么切换", "模板怎么切换"},
        {"", ""},
        {Json(), ""},
        {"  打印张三\u3000", "  打印张三\u3000"},      // unchanged, white space kept
        {" 模版和摸板，模版 ", " 模板和模板，模板 "},  // every occurrence
        {"打應达印打应", "打應打印打印"},
        {"关掉阵例，关调位子", "关闭阵列，关闭位置"},
        {"打開刪除清除", "打开删除清空"},
        {"\xff模版\xfe", "\xff模板\xfe"},
        // A value that is not a text comes back as its text form, uncorrected.
        {12, "12"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(correct_command(text), expected)
            << text.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // Corrections are idempotent: applying them twice gives the text of once.
    const std::string once = correct_command("模版位子清除刪除");
    EXPECT_EQ(correct_command(once), once);
}

TEST(AmbiguousOperation, Cases) {
    struct Case {
        Json text;
        bool questioned;
    };
    const std::vector<Case> cases = {
        {"删除", true},
        {"清空", true},
        {"重置", true},
        {"  覆盖  ", true},
        {"刪除", true},  // traditional form, corrected first
        {"清除", true},  // corrected to 清空
        {"恢复", true},
        {"恢复备份", false},  // names the object
        {"删除批量第3条", false},
        {"清空批量表格", false},
        {"删除怎么操作", false},  // a question
        {"能不能删掉", false},
        {"删除第3条", false},
        {"删除第 12 行", false},
        {"删除第\u300012\u3000行", false},  // toolkit white space, the ideographic space too
        {"删掉第三个", false},
        {"删除第百张", false},
        {"删除第３条", true},  // full-width digit: no numbered item
        {"删除第3", true},     // no counter
        {"删除模版", false},   // corrected to 模板, an object word
        {"删除整体位子", false},
        {"打印", false},
        {"", false},
        {"   ", false},
        {Json(), false},
        {Json(5), false},
        {Json::array({"删除"}), false},
        {"\xff删除", true},
        {"\xff删除第3条\xfe", false},
    };
    for (const Case& c : cases) {
        const auto got = ambiguous_operation(c.text);
        EXPECT_EQ(got.has_value(), c.questioned)
            << c.text.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (got) {
            EXPECT_EQ(*got, QUESTION);
        }
    }
}

TEST(AmbiguousOperation, LengthLimitInCodePoints) {
    // "删除" and 38 more code points (multi-byte each): exactly 40 is still examined.
    const auto padded = [](int total) {
        std::string text = "删除";
        for (int i = 2; i < total; ++i) text += "吧";
        return text;
    };
    EXPECT_EQ(ambiguous_operation(padded(40)), QUESTION);
    EXPECT_EQ(ambiguous_operation(padded(41)), std::nullopt);
    // Surrounding white space does not count; the limit applies after the correction.
    EXPECT_EQ(ambiguous_operation("  " + padded(40) + "\u3000\u3000"), QUESTION);
    EXPECT_EQ(ambiguous_operation(std::string(100000, 'x') + "删除"), std::nullopt);
}

TEST(AmbiguousOperation, ContextIsNotRead) {
    const std::vector<Json> contexts = {Json(), Json::object(),
                                        Json{{"page", "batch"}, {"rows", 3}}, Json("删除批量第3条"),
                                        Json::array({1, 2})};
    for (const char* text : {"删除", "恢复备份", "打印"}) {
        const auto without = ambiguous_operation(text);
        for (const Json& context : contexts) {
            EXPECT_EQ(ambiguous_operation(text, context), without) << text << " " << context.dump();
        }
    }
}

TEST(HasSpecificObject, ObjectWordsAndNumberedItems) {
    EXPECT_TRUE(_has_specific_object("全部"));
    EXPECT_TRUE(_has_specific_object("第十页"));
    EXPECT_FALSE(_has_specific_object("第X条"));
    EXPECT_FALSE(_has_specific_object(""));
    EXPECT_FALSE(_has_specific_object("\xff\xfe"));
}

}  // namespace
}  // namespace vornel::assistant::operation_guard
