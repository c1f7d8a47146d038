// Bad input for every reader: 100,000-character texts (prose, one repeated character,
// unclosed brackets, long separator and blank runs), every kind of line separator, bad UTF-8
// bytes, and contexts and field entries of every JSON type give a reply or nothing.
#include "core/text.h"
#include "assistant/data_entry/data_entry.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

// Counts are divided by the length of the repeated unit so each text stays near 100,000
// characters. For example, a three-character unit repeated n / 3 times gives 99,999 characters.
// The last entry passes an explicit length so the embedded NUL byte and the bytes after it are
// kept rather than cut at the NUL.
std::vector<std::string> hostile_texts() {
    // All hostile texts are sized from this n.
    const std::size_t n = 100000;
    return {
        core::repeat("王", n),
        core::repeat("，", n) + "x",
        core::repeat(" ", n) + "姓名",
        "姓王" + core::repeat(" ", n) + "x",
        "姓王" + core::repeat("，", n / 2) + core::repeat(" ", n / 2),
        core::repeat("（", n),
        core::repeat("(王某", n / 3),
        "王某 李某 地址：北京市" + core::repeat("。 ", n / 2) + "x",
        core::repeat("先生 ", n / 3) + "x",
        core::repeat("王某和", n / 3),
        core::repeat("王和", n / 2) + "王某",
        core::repeat("我们在寺里为家人祈福，", n / 11),
        core::repeat("1个", n / 2),
        core::repeat("每行", n / 2) + "3个",
        core::repeat("地址", n / 2),
        core::repeat("姓名：王某\n", n / 6),
        "王某\x0b李某\x0c北京市朝阳区建国路8号\x1c\x1d\x1e\u0085\u2028\u2029\r\n\r",
        "王某 \xff\xfe 李某\n北京市\xc3朝阳区建国路8号",
        std::string("王某\0李某\n北京市朝阳区建国路8号", 36),
    };
}

// Covers every JSON type at the top level, wrong-typed "fields" and "template_fields" values, list
// entries of every type, and template entries with wrong-typed id, label, isCheckbox and type. The
// last context pairs an empty template list with a valid fields list.
std::vector<Json> contexts() {
    return {
        nullptr,
        true,
        0,
        2.5,
        "姓名",
        Json::array({"姓名", "地址"}),
        Json::object(),
        Json{{"fields", nullptr}},
        Json{{"fields", "姓名地址"}},
        Json{{"fields", {nullptr, 1, 2.5, true, Json::array(), Json::object(), "姓名", "地址"}}},
        Json{{"template_fields", "x"}},
        Json{{"template_fields", {nullptr, 1, "姓名", Json::array()}}},
        Json{{"template_fields",
              {{{"id", nullptr}, {"label", 5}},
               {{"id", Json::array()}, {"label", "地址"}},
               {{"id", 3}, {"label", "姓名"}, {"isCheckbox", "yes"}},
               {{"id", "a"}, {"label", "住址"}, {"type", Json::object()}}}}},
        Json{{"template_fields", Json::array()}, {"fields", {"姓名", "地址"}}}};
}

TEST(BadInput, EveryReaderGivesAReplyOrNothing) {
    std::vector<Json> texts;
    // Hostile strings become JSON strings; the loop that follows adds non-string JSON values as
    // texts, so the readers also meet texts of the wrong type.
    for (std::string& text : hostile_texts()) texts.emplace_back(std::move(text));
    for (const Json& other : {Json(nullptr), Json(false), Json(7), Json(-1.5),
                              Json::array({1, "a"}), Json{{"k", "v"}}}) {
        texts.push_back(other);
    }
    for (const Json& text : texts) {
        for (const Json& context : contexts()) {
            // One slot is shared by all readers for a given pair. A pending question left by one
            // reader is therefore seen by the readers after it, such as the layout step.
            NameLayoutSlot slot;
            const auto all_readers = [&] {
                (void)_assistant_parse_paste_rows(text, context, &slot);
                (void)_assistant_parse_people(text, context, &slot);
                (void)_assistant_parse_recognition_table(text, context, context, &slot);
                (void)_assistant_structured_fields(text, context);
                (void)_assistant_recognition_fields(context);
                (void)_assistant_name_layout_step(text, &slot);
                (void)_assistant_split_name_chunk(text);
                (void)_assistant_display_name(text);
            };
            // Only the absence of exceptions is checked; every reply is discarded.
            EXPECT_NO_THROW(all_readers());
        }
    }
}

// The slot starts with a pending question, so each hostile text reaches the layout step as an
// answer.
TEST(BadInput, DialogueOverHostileAnswersAndQuestions) {
    for (const std::string& text : hostile_texts()) {
        NameLayoutSlot slot;
        slot.set({{"王某", "李某", "赵某"}, "北京市", "姓名", "地址"});
        EXPECT_NO_THROW(_assistant_name_layout_step(text, &slot));
    }
    // Names and labels with bad bytes still lay out.
    NameLayoutSlot slot;
    // Bad UTF-8 bytes appear in a name, the address and the name label, and the address label is
    // empty.
    slot.set({{"王\xff", "李某"}, "北\xc3", "姓\xfe", ""});
    EXPECT_NO_THROW(_assistant_name_layout_step("一行显示", &slot));
}

}  // namespace
}  // namespace vornel::assistant::data_entry
