// Every handler over odd input: very long texts, punctuation and white space only, invalid
// UTF-8, page states and histories of every JSON type. A reply or nothing, never an error.
#include "reply_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vornel::assistant::reply_tables::test {
namespace {

// Thirteen values covering every JSON type, including empty and white-space strings, a nested
// array of mixed types, and an object. They serve as context values, histories and last-turn
// fields.
std::vector<Json> odd_values() {
    return {Json(nullptr),
            Json(true),
            Json(false),
            Json(0),
            Json(-7),
            Json(2.5),
            Json(""),
            Json("  "),
            Json("打印"),
            Json::array(),
            Json::array({nullptr, 1, "保存", Json::array({"x"}), Json::object()}),
            Json::object(),
            ctx(R"({"a": [1, {"b": null}]})")};
}

// Over 300,000 bytes of repeated words, 100,000 letters, punctuation only, white space only,
// strings holding bytes that are not UTF-8, and texts that are not strings at all.
std::vector<Json> texts() {
    std::string long_text;
    while (long_text.size() < 300000) long_text += "这个界面怎么操作预览正常打印歪";
    std::string long_latin(100000, 'a');
    return {Json(long_text),
            Json(long_latin),
            Json("。！!？?，,；;"),
            Json(" \t\n\u3000\u2028 "),
            Json("\xff\xfe这个界面\xc3"),
            Json("继续\xe5"),
            Json(12),
            Json(nullptr),
            Json::array({"这个界面"}),
            ctx(R"({"text": "你好"})")};
}

// Four contexts that are not objects, then 13 keys each set in turn to the 13 odd values (169
// contexts), then two malformed array records: 175 in all.
std::vector<Json> contexts() {
    std::vector<Json> all = {Json(nullptr), Json::array({"page", "打印页"}), Json("打印页"),
                             Json(1)};
    for (const char* key :
         {"controls", "modal_buttons", "fields", "array", "page", "modal", "editor", "editor_open",
          "right_tab", "batch_rows", "template", "modal_title", "focused_field"}) {
        for (const Json& value : odd_values()) {
            Json context = ctx(R"({"page": "打印页", "modal": "", "editor_open": true})");
            // Replaces the base's value where the key already exists, so the odd value meets the
            // page and editor keys that handlers read first.
            context[key] = value;
            all.push_back(context);
        }
    }
    all.push_back(ctx(R"({"array": {"cols": null, "rows": "x", "total": [1]}, "page": "设置"})"));
    all.push_back(ctx(R"({"array": ["a", null], "page": "设置"})"));
    return all;
}

TEST(ReplyTablesBadInput, EveryHandlerGivesAReplyOrNothing) {
    const ControlMatcher matcher = ui_map_control_matcher();
    const KnowledgeAnswer answer = knowledge_base_answer();
    // A matcher that returns a byte that is not UTF-8 checks that the guide copes with a bad match
    // result.
    const ControlMatcher odd_matcher = [](std::string_view, const std::vector<std::string>&) {
        return std::string("\xff");
    };
    const auto valid = [](const std::optional<Json>& reply) {
        if (!reply) return true;
        // value("ok", false) gives false when the key is missing, so a reply without ok counts as
        // invalid.
        return reply->is_object() && reply->value("ok", false) == true;
    };
    for (const Json& text : texts()) {
        EXPECT_NO_THROW(EXPECT_TRUE(valid(_assistant_new_feature_answer(text, answer))));
        EXPECT_NO_THROW(EXPECT_TRUE(valid(_assistant_preview_normal_offset(text))));
        // The long texts meet every tenth page state: their length, not the state, is the point.
        const bool long_text = text.is_string() && text.get_ref<const std::string&>().size() > 1000;
        const std::vector<Json> all = contexts();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // With 175 contexts, i % 10 == 0 keeps indices 0 through 170 in steps of 10, so each
            // long text meets 18 of them.
            if (long_text && i % 10 != 0) continue;
            const Json& context = all[i];
            // One block around all four handlers, so a throw in any of them fails with the
            // context's dump beside it.
            EXPECT_NO_THROW({
                EXPECT_TRUE(valid(_assistant_ui_guide(text, context, matcher)));
                EXPECT_TRUE(valid(_assistant_ui_guide(text, context, odd_matcher)));
                EXPECT_TRUE(valid(_assistant_current_surface(text, context)));
                EXPECT_TRUE(valid(_assistant_smalltalk(text, nullptr, context, nullptr)));
            }) << context.dump();
        }
        for (const Json& odd : odd_values()) {
            EXPECT_NO_THROW(EXPECT_TRUE(valid(_assistant_smalltalk(text, odd, nullptr, odd))));
            Json last_turn = Json::object();
            for (const char* key : {"user", "page", "template", "action", "message"}) {
                last_turn[key] = odd;
            }
            // The odd value goes in as a one-entry history and as every field of the last turn at
            // once.
            EXPECT_NO_THROW(EXPECT_TRUE(
                valid(_assistant_smalltalk(text, Json::array({odd}), nullptr, last_turn))));
        }
    }
}

TEST(ReplyTablesBadInput, LongTextsStillAnswerByTheirWords) {
    std::string long_text;
    for (int i = 0; i < 12500; ++i) long_text += "这个界面怎么操作";  // 100,000 characters
    EXPECT_EQ(message_of(_assistant_current_surface(long_text, ctx(R"({"page": "打印页"})"))),
              "当前页面：打印页\n打印页：先选模板，填姓名地址，看左侧预览，确认后打印。");
    // The thanks phrase appended after a long text still gets no smalltalk reply.
    EXPECT_EQ(shown(_assistant_smalltalk(long_text + "谢谢")), "null");
    // 100,000 leading spaces do not stop the phrase from being matched.
    EXPECT_EQ(
        message_of(_assistant_preview_normal_offset(std::string(100000, ' ') + "预览正常打印歪")),
        "预览正常但打印歪属于整体输出偏移，不是进纸问题。正在打开“整体位置微调”，按偏移方向调整 "
        "X/Y 后打一张测试页。");
    // The continue phrases are whole texts only.
    EXPECT_EQ(shown(_assistant_smalltalk(std::string(100000, '!'))), "null");
}

}  // namespace
}  // namespace vornel::assistant::reply_tables::test
