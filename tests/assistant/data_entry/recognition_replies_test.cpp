// Recognition tables to replies: the recognition fields of a context, the table reader's
// stops, batch and fill replies, the 批量 prefix, the layout question of one record, and the
// paste handler answering from the table alone or falling back on the people parser.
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

Json field(const std::string& id, const std::string& label) {
    return Json{{"id", id}, {"label", label}, {"type", "text"}};
}

const Json FIELDS = Json::array({field("f1", "姓名"), field("f2", "地址"), field("f3", "备注")});
const Json TABLE_CONTEXT = Json{{"template_fields", FIELDS}};
const std::string THREE_RECORDS =
    "王某 北京市朝阳区建国路8号\n李某 上海市浦东新区世纪大道1号\n赵某 广州市天河区体育西路2号";
const std::string FILL_MESSAGE = "已识别并整理为当前模板字段，正在填入。";

std::string dumped(const std::optional<Json>& reply) {
    return reply ? core::dumps(*reply) : "nothing";
}

TEST(RecognitionFields, TemplateFieldsThenLabels) {
    // Records of template_fields are kept as they are, other entries skipped.
    const Json mixed =
        Json{{"template_fields",
              {field("a", "姓名"), "x", 3, nullptr, Json{{"id", "c"}, {"isCheckbox", true}}}},
             {"fields", {"地址"}}};
    EXPECT_EQ(core::dumps(_assistant_recognition_fields(mixed)),
              R"([{"id": "a", "label": "姓名", "type": "text"}, {"id": "c", "isCheckbox": true}])");
    // Without records there, the labels become text fields.
    for (const Json& template_fields :
         {Json(nullptr), Json::array(), Json("姓名"), Json::array({1, "a"})}) {
        const Json context = Json{{"template_fields", template_fields},
                                  {"fields", {" 姓名 ", "", "\u3000", nullptr, 5, "地址"}}};
        EXPECT_EQ(
            core::dumps(_assistant_recognition_fields(context)),
            R"([{"id": "姓名", "label": "姓名", "type": "text"}, {"id": "5", "label": "5", "type": "text"}, )"
            R"({"id": "地址", "label": "地址", "type": "text"}])");
    }
    for (const Json& context : {Json(nullptr), Json("fields"), Json::array({field("a", "姓名")}),
                                Json::object(), Json{{"fields", "姓名"}}}) {
        EXPECT_EQ(_assistant_recognition_fields(context), Json::array()) << core::dumps(context);
    }
}

TEST(RecognitionTable, StopsThatGiveNothing) {
    NameLayoutSlot slot;
    const std::vector<std::pair<std::string, Json>> cases{
        {"", TABLE_CONTEXT},
        {" \n\u3000", TABLE_CONTEXT},
        {THREE_RECORDS + " 怎么识别", TABLE_CONTEXT},
        {THREE_RECORDS + " 如何识别", TABLE_CONTEXT},
        {THREE_RECORDS + " 能不能识别", TABLE_CONTEXT},
        {THREE_RECORDS + " 能识别吗", TABLE_CONTEXT},
        {THREE_RECORDS + " 识别吗", TABLE_CONTEXT},
        {"识别一下 " + THREE_RECORDS, TABLE_CONTEXT},
        {THREE_RECORDS, Json(nullptr)},
        {THREE_RECORDS, Json::object()},
        // No address field: never filled from here.
        {THREE_RECORDS, Json{{"template_fields", {field("f1", "姓名"), field("f3", "备注")}}}},
        // An address field with an empty id counts as none.
        {THREE_RECORDS, Json{{"template_fields", {field("f1", "姓名"), field("", "地址")}}}},
        // No row with an address.
        {"王某 备注：平安", TABLE_CONTEXT},
    };
    for (const auto& [text, context] : cases) {
        EXPECT_EQ(dumped(_assistant_parse_recognition_table(text, context, nullptr, &slot)),
                  "nothing")
            << text;
    }
    EXPECT_FALSE(slot.get());
}

TEST(RecognitionTable, BatchAndFillReplies) {
    const std::string batch3 =
        R"({"ok": true, "action": "add_batch_rows", "args": {"rows": [{"f1": "王 某", "f2": "北京市朝阳区建国路8号"}, )"
        R"({"f1": "李 某", "f2": "上海市浦东新区世纪大道1号"}, {"f1": "赵 某", "f2": "广州市天河区体育西路2号"}]}, )"
        R"("message": "已识别 3 条记录，正在加入批量表格。"})";
    EXPECT_EQ(dumped(_assistant_parse_recognition_table(THREE_RECORDS, TABLE_CONTEXT)), batch3);
    EXPECT_EQ(dumped(_assistant_parse_recognition_table("批量：" + THREE_RECORDS, TABLE_CONTEXT)),
              batch3);

    // Labels only: text fields keyed by the labels.
    EXPECT_EQ(
        dumped(_assistant_parse_recognition_table("王某 北京市朝阳区建国路8号",
                                                  Json{{"fields", {"姓名", "地址"}}})),
        R"({"ok": true, "action": "fill_fields", "args": {"values": {"姓名": "王 某", "地址": "北京市朝阳区建国路8号"}}, )"
        R"("message": "已识别并整理为当前模板字段，正在填入。"})");

    // A leading 批量 with blanks and one colon is stripped; one name stays a fill reply.
    for (const char* prefix : {"批量", "批量：", "批量:", "批量 ： ", " 批量\u3000"}) {
        NameLayoutSlot slot;
        const std::optional<Json> reply = _assistant_parse_recognition_table(
            std::string(prefix) + "王某 北京市朝阳区建国路8号", TABLE_CONTEXT, nullptr, &slot);
        ASSERT_TRUE(reply) << prefix;
        EXPECT_EQ(core::dumps((*reply)["args"]),
                  R"({"values": {"f1": "王 某", "f2": "北京市朝阳区建国路8号"}})")
            << prefix;
        EXPECT_FALSE(reply->contains("suggestions"));
        EXPECT_FALSE(slot.get());
    }
}

TEST(RecognitionTable, OneRecordWithSeveralNames) {
    const std::string two_names = "姓名：王某\n李某\n地址：北京市朝阳区建国路8号";
    // Without 批量: the values unchanged, the question pending, the chips for two.
    NameLayoutSlot slot;
    std::optional<Json> reply =
        _assistant_parse_recognition_table(two_names, TABLE_CONTEXT, nullptr, &slot);
    EXPECT_EQ(
        dumped(reply),
        R"({"ok": true, "action": "fill_fields", "args": {"values": {"f1": "王 某\n李 某", "f2": "北京市朝阳区建国路8号"}}, )"
        R"("message": "已识别并整理为当前模板字段，正在填入。", "suggestions": [{"label": "一行显示", "prompt": "一行显示"}, )"
        R"({"label": "排列显示（2行）", "prompt": "排列显示（2行）"}, {"label": "自动平均", "prompt": "自动平均"}]})");
    ASSERT_TRUE(slot.get());
    EXPECT_EQ(
        core::dumps(slot.get()->to_json()),
        R"({"names": ["王某", "李某"], "address": "北京市朝阳区建国路8号", "name_label": "姓名", "addr_label": "地址"})");

    // A single line that the name splitter cuts in two behaves the same.
    NameLayoutSlot run_together;
    reply = _assistant_parse_recognition_table("王某李某 北京市朝阳区建国路8号", TABLE_CONTEXT, nullptr,
                                               &run_together);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(run_together.get());
    EXPECT_EQ(run_together.get()->names, (std::vector<std::string>{"王某", "李某"}));

    // With 批量: one row per name, sharing every other cell.
    reply = _assistant_parse_recognition_table(
        "批量：姓名：王某\n李某\n赵某\n地址：北京市朝阳区建国路8号", TABLE_CONTEXT);
    EXPECT_EQ(
        dumped(reply),
        R"({"ok": true, "action": "add_batch_rows", "args": {"rows": [{"f1": "王 某", "f2": "北京市朝阳区建国路8号"}, )"
        R"({"f1": "李 某", "f2": "北京市朝阳区建国路8号"}, {"f1": "赵 某", "f2": "北京市朝阳区建国路8号"}]}, )"
        R"("message": "已识别 3 条记录，正在加入批量表格。"})");

    // The pending record takes the labels of the name and the address field.
    const Json labelled =
        Json{{"template_fields",
              {Json{{"id", "n"}, {"label", "姓名"}}, Json{{"id", "a"}, {"label", "住址"}}}}};
    NameLayoutSlot other;
    ASSERT_TRUE(_assistant_parse_recognition_table(two_names, labelled, nullptr, &other));
    ASSERT_TRUE(other.get());
    EXPECT_EQ(other.get()->addr_label, "住址");
}

TEST(PasteRows, TableFirstThenThePeopleParser) {
    // The table answers: its reply, and the people parser is not asked (it would have
    // stored a layout question for this text).
    NameLayoutSlot slot;
    const std::string text = THREE_RECORDS + " 排列";
    std::optional<Json> reply = _assistant_parse_paste_rows(text, TABLE_CONTEXT, &slot);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply, _assistant_parse_recognition_table(text, TABLE_CONTEXT));
    EXPECT_EQ((*reply)["action"], "add_batch_rows");
    EXPECT_FALSE(slot.get());

    // A question phrase stops the table; the people parser answers how it would be read.
    reply = _assistant_parse_paste_rows("王某 李某 北京市朝阳区建国路8号 能识别吗", TABLE_CONTEXT, &slot);
    EXPECT_EQ(
        dumped(reply),
        R"({"ok": true, "action": "get_current_state", "message": "识别结果：名称＝王某、李某；地址＝北京市朝阳区建国路8号。不修改当前模板，需要填入请去掉“怎么识别”后再发一次。"})");

    // No address field: the people parser fills under its own keys.
    const Json no_address = Json{{"template_fields", {field("f1", "姓名"), field("f3", "备注")}},
                                 {"fields", {"祈福人姓名", "家庭住址"}}};
    reply = _assistant_parse_paste_rows("王某 北京市朝阳区建国路8号", no_address, &slot);
    EXPECT_EQ(reply, _assistant_parse_people("王某 北京市朝阳区建国路8号", no_address));
    EXPECT_EQ(core::dumps((*reply)["args"]),
              R"({"values": {"祈福人姓名": "王 某", "家庭住址": "北京市朝阳区建国路8号"}})");

    // Neither reads it.
    EXPECT_EQ(_assistant_parse_paste_rows("打印当前", TABLE_CONTEXT, &slot), std::nullopt);
    EXPECT_EQ(_assistant_parse_paste_rows(nullptr, nullptr, nullptr), std::nullopt);
}

}  // namespace
}  // namespace vornel::assistant::data_entry
