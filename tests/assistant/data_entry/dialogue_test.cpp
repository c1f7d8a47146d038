// The name-layout dialogue across chat turns over one slot: the parser's question, chips
// pressed in turn re-laying the same names, the endings, the recognition reader's question,
// and a new question replacing the old one whole.
#include "assistant/data_entry/name_layout.h"
#include "assistant/data_entry/people.h"
#include "assistant/data_entry/recognition_replies.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

// The field labels become the keys under args.values in every reply.
const Json CONTEXT = Json{{"fields", {"祈福人姓名", "家庭住址"}}};
// Five names, one of them three characters long, followed by one address.
constexpr const char* ASK =
    "请排列一下 姓名：王某 李某某 张某 赵某 钱某 地址：北京市朝阳区建国路8号";

// Gives "nothing" when there is no reply, so a missing reply shows up in the vector comparison. An
// existing reply without the name key would make get throw.
std::string names_after(const std::optional<Json>& reply) {
    return reply ? (*reply)["args"]["values"]["祈福人姓名"].get<std::string>() : "nothing";
}

TEST(NameLayoutDialogue, ChipsPressedInTurnLayOutTheSameNames) {
    NameLayoutSlot slot;
    // The parser answers with a question and also stores that question in the slot. Later turns
    // are read against the slot.
    const std::optional<Json> question = _assistant_parse_people(ASK, CONTEXT, &slot);
    ASSERT_TRUE(question);
    ASSERT_EQ((*question)["action"], "get_current_state");
    ASSERT_TRUE(slot.get());

    // Each chip of a reply is itself an answer the next turn understands.
    std::vector<std::string> pressed;
    // Each chip pressed must have been offered by the previous reply. The next set of chips comes
    // from the reply just received.
    Json chips = (*question)["suggestions"];
    for (const char* chip : {"每行2个", "一行显示", "排列显示（5行）", "自动平均", "每行3个"}) {
        bool offered = false;
        for (const Json& c : chips) offered = offered || c["prompt"] == chip;
        EXPECT_TRUE(offered) << chip;
        const std::optional<Json> reply = _assistant_name_layout_step(chip, &slot);
        ASSERT_TRUE(reply) << chip;
        // The address is carried through unchanged on every turn.
        EXPECT_EQ((*reply)["args"]["values"]["家庭住址"], "北京市朝阳区建国路8号");
        pressed.push_back(names_after(reply));
        chips = (*reply)["suggestions"];
    }
    // Two-character names get a space between their characters, while the three-character name is
    // left as it is. The first and fourth results are equal, so each layout is rebuilt from the
    // stored names rather than from the previous layout. With two per row, five names come out as
    // 2, 1, 2.
    EXPECT_EQ(pressed, (std::vector<std::string>{
                           "王 某 李某某\n张 某\n赵 某 钱 某",
                           "王 某 李某某 张 某 赵 某 钱 某",
                           "王 某\n李某某\n张 某\n赵 某\n钱 某",
                           "王 某 李某某\n张 某\n赵 某 钱 某",
                           "王 某 李某某 张 某\n赵 某 钱 某",
                       }));
    // Pressing chips never consumes the question; all five names stay in the slot.
    EXPECT_EQ(slot.get()->names.size(), 5U);
}

TEST(NameLayoutDialogue, EndingsOfTheQuestion) {
    // All three endings clear the slot, but only the first returns a reply.
    for (const char* ending : {"取消", "取消吧", "打印"}) {
        NameLayoutSlot slot;
        ASSERT_TRUE(_assistant_parse_people(ASK, CONTEXT, &slot));
        ASSERT_TRUE(_assistant_name_layout_step("每行2个", &slot));
        const std::optional<Json> reply = _assistant_name_layout_step(ending, &slot);
        EXPECT_EQ(reply.has_value(), std::string(ending) == "取消") << ending;
        EXPECT_FALSE(slot.get()) << ending;
        // Gone for good: a chip pressed afterwards is an ordinary message.
        EXPECT_EQ(_assistant_name_layout_step("每行2个", &slot), std::nullopt);
    }
}

// A name line without a label continues the name list, so this text gives two names and both a
// fill reply and a pending question. The second context argument is null here.
TEST(NameLayoutDialogue, TwoNameRecordLeavesAQuestion) {
    const Json context =
        Json{{"template_fields",
              {{{"id", "f1"}, {"label", "姓名"}}, {{"id", "f2"}, {"label", "地址"}}}}};
    NameLayoutSlot slot;
    const std::optional<Json> reply = _assistant_parse_recognition_table(
        "姓名：王某\n李某\n地址：北京市朝阳区建国路8号", context, nullptr, &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["action"], "fill_fields");
    ASSERT_TRUE(slot.get());
    EXPECT_EQ(slot.get()->names, (std::vector<std::string>{"王某", "李某"}));
    const std::optional<Json> layout = _assistant_name_layout_step("一行显示", &slot);
    ASSERT_TRUE(layout);
    // The values are keyed by the template fields' labels, not their ids.
    EXPECT_EQ(core::dumps((*layout)["args"]),
              R"({"values": {"姓名": "王 某 李 某", "地址": "北京市朝阳区建国路8号"}})");
}

TEST(NameLayoutDialogue, NewQuestionReplacesTheOldWhole) {
    NameLayoutSlot slot;
    ASSERT_TRUE(_assistant_parse_people(ASK, CONTEXT, &slot));
    ASSERT_TRUE(_assistant_parse_people("一行 姓名：孙某 周某 地址：上海市浦东新区1号",
                                        Json{{"fields", {"姓名", "住址"}}}, &slot));
    // The second question's names, address and both labels all replace the first question's.
    EXPECT_EQ(
        core::dumps(slot.get()->to_json()),
        R"({"names": ["孙某", "周某"], "address": "上海市浦东新区1号", "name_label": "姓名", "addr_label": "住址"})");
    // A reply that is not the question leaves the pending one in place.
    ASSERT_TRUE(_assistant_parse_people("姓名：吴某 郑某 地址：广州市天河区2号", CONTEXT, &slot));
    EXPECT_EQ(slot.get()->names, (std::vector<std::string>{"孙某", "周某"}));
    // The layout uses the labels of the question that remained, the second one, not those of
    // CONTEXT.
    const std::optional<Json> layout = _assistant_name_layout_step("一行显示", &slot);
    ASSERT_TRUE(layout);
    EXPECT_EQ(core::dumps((*layout)["args"]),
              R"({"values": {"姓名": "孙 某 周 某", "住址": "上海市浦东新区1号"}})");
}

}  // namespace
}  // namespace vornel::assistant::data_entry
