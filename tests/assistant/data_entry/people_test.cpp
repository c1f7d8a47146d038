// The people parser over the shapes of requests it reads (labels 祈福人姓名, 家庭住址, 备注),
// its four replies, the name-chunk splitter, the display form, the pattern transcription,
// and the 20-row batch page.
#include "assistant/data_entry/name_layout.h"
#include "assistant/data_entry/people.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

// A context whose fields list the three labels; the replies use these labels as their name and
// address keys.
const Json PEOPLE_CONTEXT = Json{{"fields", {"祈福人姓名", "家庭住址", "备注"}}};

// Builds the expected fill_fields reply with its keys in the order the parser writes them, since
// the cases compare dumped text; the message always reports one address.
Json fill(const std::string& names, const std::string& address, int count,
          const std::string& name_label = "祈福人姓名",
          const std::string& addr_label = "家庭住址") {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "fill_fields";
    Json values = Json::object();
    values[name_label] = names;
    values[addr_label] = address;
    reply["args"] = Json{{"values", values}};
    reply["message"] = "已识别 " + std::to_string(count) + " 个名字和 1 个地址，已填入当前模板。";
    return reply;
}

struct PeopleCase {
    std::string text;
    std::optional<Json> expected;
};

// Each case is a request and the reply it must give, or none. Two-character names come back
// display-spaced, one per line. A run of names with no separator or joiner, such as 王某李某赵某, gives
// nothing. A bare 北京 is not taken as an address, while 北京市朝阳 is.
TEST(PeopleParser, FillAndNothingCases) {
    const std::vector<PeopleCase> cases{
        {"王某 李某\n广东省广州市天河区体育西路1号",
         fill("王 某\n李 某", "广东省广州市天河区体育西路1号", 2)},
        {"王某 广东省广州市天河区", fill("王 某", "广东省广州市天河区", 1)},
        {"北京市朝阳区建国路8号，申请人：王某", fill("王 某", "北京市朝阳区建国路8号", 1)},
        {"姓名：王某", std::nullopt},
        {"王某\n北京", std::nullopt},
        {"王某\n北京市朝阳", fill("王 某", "北京市朝阳", 1)},
        {"王某李某赵某\n北京市朝阳区", std::nullopt},
        {"王某和李某及赵某 住在北京市朝阳区建国路8号",
         fill("王 某\n李 某\n赵 某", "北京市朝阳区建国路8号", 3)},
        {"欧阳某某和司马某 住址：上海市", fill("欧阳某某\n司马某", "上海市", 2)},
        {"某某某·某某某 地址 新疆", std::nullopt},
        {"3个姓名+地址\n王某 李某 赵某\n北京市朝阳区建国路8号",
         fill("王 某\n李 某\n赵 某", "北京市朝阳区建国路8号", 3)},
        {"地址：广东省广州市天河区1号\n王某 李某\n赵某",
         fill("王 某\n李 某\n赵 某", "广东省广州市天河区1号", 3)},
        {"王某(已故) 李某 地址：北京市 电话：123", fill("王 某\n李 某", "北京市", 2)},
        {"姓王名某某 地址 上海市", fill("王某某", "上海市", 1)},
        {"王先生 地址 上海市", std::nullopt},
        {"谢谢，麻烦，请 王某 李某\n北京市朝阳区建国路8号",
         fill("王 某\n李 某", "北京市朝阳区建国路8号", 2)},
        {"王某，每行显示五个 地址：北京市", fill("王 某", "北京市", 1)},
        // A fourth polite prefix stays, and is read as a name.
        {"谢谢 谢谢 谢谢 谢谢 王某\n北京市朝阳区建国路8号",
         fill("谢 谢\n王 某", "北京市朝阳区建国路8号", 2)},
        // Counts, titles at the end, remarks and a second address line.
        {"共3位 王某、李某、赵某女士 地址：北京市朝阳区。谢谢",
         fill("王 某\n李 某\n赵 某", "北京市朝阳区", 3)},
        {"", std::nullopt},
        {"   \n \u3000 ", std::nullopt},
        {"3个名字和住址", std::nullopt},
    };
    // Each case uses a fresh slot, and none of these requests may leave a pending layout question.
    for (const PeopleCase& c : cases) {
        NameLayoutSlot slot;
        const std::optional<Json> reply = _assistant_parse_people(c.text, PEOPLE_CONTEXT, &slot);
        if (c.expected) {
            ASSERT_TRUE(reply) << c.text;
            EXPECT_EQ(core::dumps(*reply), core::dumps(*c.expected)) << c.text;
        } else {
            // gtest evaluates the streamed message only on failure, so reply is dereferenced only
            // when it unexpectedly holds a value.
            EXPECT_EQ(reply, std::nullopt) << c.text << " gave " << core::dumps(*reply);
        }
        EXPECT_FALSE(slot.get()) << "only the layout question is stored: " << c.text;
    }
}

// Covers the parser's other three replies. A question text reports what was recognised without
// filling, a layout word stores a pending question with its chips, and 批量 adds batch rows.
TEST(PeopleParser, QuestionBatchLayoutAndLabels) {
    NameLayoutSlot slot;
    std::optional<Json> reply =
        _assistant_parse_people("王某 李某 地址:北京市 这个怎么识别", PEOPLE_CONTEXT, &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        core::dumps(*reply),
        R"({"ok": true, "action": "get_current_state", "message": "识别结果：祈福人姓名＝王某、李某；家庭住址＝北京市。不修改当前模板，需要填入请去掉“怎么识别”后再发一次。"})");

    // Without labels the keys are 名称 and 地址; a context that is no record has none.
    for (const Json& context : {Json(nullptr), Json("姓名"), Json::array(),
                                Json{{"fields", "姓名"}}, Json{{"fields", {1, nullptr, true}}}}) {
        // None of these contexts holds a list of text labels, so the fill falls back to the keys
        // 名称 and 地址.
        reply = _assistant_parse_people("王某 李某\n北京市朝阳区建国路8号", context, &slot);
        ASSERT_TRUE(reply);
        EXPECT_EQ(core::dumps(*reply),
                  core::dumps(fill("王 某\n李 某", "北京市朝阳区建国路8号", 2, "名称", "地址")));
    }

    // A layout word with two names or more: the question, and the pending record.
    reply = _assistant_parse_people("每行两个，姓名：王某 李某 赵某 地址：北京市朝阳区建国路8号",
                                    PEOPLE_CONTEXT, &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        core::dumps(*reply),
        R"({"ok": true, "action": "get_current_state", "message": "识别到 3 个名字、1 个地址。请选择排列方式：每行几个，或回复“三行”“上3个下2个”。", )"
        R"("suggestions": [{"label": "一行显示", "prompt": "一行显示"}, {"label": "排列显示（3行）", "prompt": "排列显示（3行）"}, )"
        R"({"label": "每行2个", "prompt": "每行2个"}, {"label": "自动平均", "prompt": "自动平均"}]})");
    // The pending record keeps the names as given, without display spaces, along with the labels
    // from the context.
    ASSERT_TRUE(slot.get());
    EXPECT_EQ(
        core::dumps(slot.get()->to_json()),
        R"({"names": ["王某", "李某", "赵某"], "address": "北京市朝阳区建国路8号", "name_label": "祈福人姓名", "addr_label": "家庭住址"})");
    // A null slot: the same reply, nothing stored anywhere.
    EXPECT_EQ(_assistant_parse_people("每行两个，姓名：王某 李某 赵某 地址：北京市朝阳区建国路8号",
                                      PEOPLE_CONTEXT),
              reply);

    // 批量 with a layout word: batch rows, display names, the address in each row.
    reply = _assistant_parse_people("批量排列 姓名：王某 欧阳某某 地址：北京市朝阳区建国路8号",
                                    PEOPLE_CONTEXT, &slot);
    // Batch rows carry display names and repeat the same address in each row, under the context's
    // labels.
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        core::dumps(*reply),
        R"({"ok": true, "action": "add_batch_rows", "args": {"rows": [{"祈福人姓名": "王 某", "家庭住址": "北京市朝阳区建国路8号"}, )"
        R"({"祈福人姓名": "欧阳某某", "家庭住址": "北京市朝阳区建国路8号"}]}, "message": "识别到 2 个名字，正在加入批量表格。"})");
}

// Gives count names, each a surname from a 25-character list followed by 某, joined by spaces;
// count must stay at 25 or less.
std::string names_text(int count) {
    static const std::vector<std::string> surnames =
        core::chars("赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔");
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(surnames[i] + "某");
    return core::join(names, " ");
}

// 25 names fill one page of 20 rows, from 赵 某 to 许 某, and the message asks for the other 5 to be
// sent again; exactly 20 names add no such note.
TEST(PeopleParser, BatchPageOfTwentyReportsTheRest) {
    std::optional<Json> reply = _assistant_parse_people(
        "批量 姓名：" + names_text(25) + " 地址：北京市朝阳区建国路8号", PEOPLE_CONTEXT);
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["args"]["rows"].size(), 20U);
    EXPECT_EQ((*reply)["args"]["rows"][0]["祈福人姓名"], "赵 某");
    EXPECT_EQ((*reply)["args"]["rows"][19]["祈福人姓名"], "许 某");
    EXPECT_EQ((*reply)["message"],
              "识别到 25 个名字，正在加入批量表格。本次先加入前 20 个，其余 5 个请再发一次。");
    reply = _assistant_parse_people("批量 姓名：" + names_text(20) + " 地址：北京市朝阳区建国路8号",
                                    PEOPLE_CONTEXT);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["args"]["rows"].size(), 20U);
    EXPECT_EQ((*reply)["message"], "识别到 20 个名字，正在加入批量表格。");
}

// With one label for both, each value, whether a fill or a batch row, holds the names and then the
// address on the next line, and a layout question stores that label as both.
TEST(PeopleParser, OneLabelForNamesAndAddressKeepsBoth) {
    const Json context = Json{{"fields", {"姓名地址"}}};
    std::optional<Json> reply =
        _assistant_parse_people("王某 李某\n北京市朝阳区建国路8号", context);
    ASSERT_TRUE(reply);
    EXPECT_EQ(core::dumps((*reply)["args"]),
              R"({"values": {"姓名地址": "王 某\n李 某\n北京市朝阳区建国路8号"}})");
    reply = _assistant_parse_people("批量 姓名：王某 李某 地址：北京市朝阳区建国路8号", context);
    ASSERT_TRUE(reply);
    EXPECT_EQ(core::dumps((*reply)["args"]["rows"][1]),
              R"({"姓名地址": "李 某\n北京市朝阳区建国路8号"})");
    NameLayoutSlot slot;
    reply =
        _assistant_parse_people("一行 姓名：王某 李某 地址：北京市朝阳区建国路8号", context, &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(slot.get()->name_label, "姓名地址");
    EXPECT_EQ(slot.get()->addr_label, "姓名地址");
}

// Chunks split at 和, 与 or 及 only into names, as the cases show. 王某和李 comes back whole, 王某和李某某某某
// gives nothing, and a run with no joiner or a value that is not text gives no names.
TEST(NameChunk, JoinedRunsAndWholeChunks) {
    using Names = std::vector<std::string>;
    const std::vector<std::pair<Json, Names>> cases{
        {"王某和李某及赵某", {"王某", "李某", "赵某"}},
        {"王某李某赵某", {}},
        {"王和平", {"王和平"}},
        {"王某和李", {"王某和李"}},
        {"王某和李某某", {"王某", "李某某"}},
        {"  王某与李某某  ", {"王某", "李某某"}},
        {"欧阳某某和司马某", {"欧阳某某", "司马某"}},
        // The first joiner whose rest splits wins; an unsplittable rest lets the walk go on.
        {"王和某和李某", {"王和某", "李某"}},
        {"王某和李某某某某", {}},
        {"", {}},
        {nullptr, {}},
        {12345, {}},
        {"某某和李某", {}},  // 某 is no surname
    };
    for (const auto& [chunk, expected] : cases) {
        EXPECT_EQ(_assistant_split_name_chunk(chunk), expected) << core::dumps(chunk);
    }
    // A long joined run splits all the way, without deep recursion.
    std::string run = "王某";
    for (int i = 0; i < 20000; ++i) run += "和李某";
    const std::vector<std::string> names = _assistant_split_name_chunk(run);
    // The run holds 20001 names and more than 60000 characters, and every name must come back in
    // order.
    ASSERT_EQ(names.size(), 20001U);
    EXPECT_EQ(names.back(), "李某");
}

// Trims ASCII and full-width spaces, then spaces out only names of exactly two characters. Values
// that are not text are read in their text form, so 12 becomes 1 2 and null becomes the empty
// text.
TEST(DisplayName, OnlyTwoCharacterNamesAreSpaced) {
    EXPECT_EQ(_assistant_display_name("王某"), "王 某");
    EXPECT_EQ(_assistant_display_name(" 王某\u3000"), "王 某");
    EXPECT_EQ(_assistant_display_name("王某某"), "王某某");
    EXPECT_EQ(_assistant_display_name("欧阳某某"), "欧阳某某");
    EXPECT_EQ(_assistant_display_name("王"), "王");
    EXPECT_EQ(_assistant_display_name(nullptr), "");
    EXPECT_EQ(_assistant_display_name(12), "1 2");
}

// Joins every pattern in a fixed order with newlines and compares the SHA-256 of the result, so
// any change to a pattern's text, or to their order in this list, fails the test.
TEST(PeopleParser, PatternsAsTranscribed) {
    const std::vector<std::string_view> patterns{
        PEOPLE_NAME_PATTERN,      ADDRESS_CHAR_PATTERN,       LIST_SEPARATOR_PATTERN,
        POLITE_PREFIX_PATTERN,    COUNT_LINE_PATTERN,         NAME_HEADER_PATTERN,
        ADDRESS_HEADER_PATTERN,   FIELD_LABEL_PREFIX_PATTERN, BRACKET_REMARK_PATTERN,
        NAME_CUT_PATTERN,         NAME_HEADER_WORDS_PATTERN,  SURNAME_GIVEN_PATTERN,
        FINAL_TITLE_PATTERN,      PEOPLE_COUNT_PATTERN,       SEPARATOR_RUN_PATTERN,
        ADDRESS_LEADING_PATTERN,  ADDRESS_FIELD_CUT_PATTERN,  ADDRESS_WORDS_CUT_PATTERN,
        ADDRESS_TRAILING_PATTERN, PER_LINE_PATTERN,           COUNT_ONE_LINE_PATTERN,
        LINE_COUNT_PATTERN};
    std::string joined;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i > 0) joined += "\n";
        joined += patterns[i];
    }
    EXPECT_EQ(core::sha256_hex(joined),
              "51f36b52e77c900050dc2a571e8adb01b5ee7df8832c8401fa989de4231d1874");
}

}  // namespace
}  // namespace vornel::assistant::data_entry
