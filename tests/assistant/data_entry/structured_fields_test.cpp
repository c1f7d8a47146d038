// Structured field lines: the alias groups whole, the field choice alias by alias, the colons,
// the set-up questions, and contexts of every shape.
#include "assistant/data_entry/structured_fields.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

// The context shape the reader takes a template's labels from: {"fields": [labels...]}.
Json labels(std::vector<std::string> list) {
    return Json{{"fields", list}};
}

// Returns "nothing" when there is no reply. Otherwise it checks the fixed message and that "ok" is
// the first key, and returns the dumped args.values, so the cases also fix key order.
std::string values_of(const std::string& text, const Json& context) {
    const std::optional<Json> reply = _assistant_structured_fields(text, context);
    if (!reply) return "nothing";
    EXPECT_EQ((*reply)["message"],
              "已识别姓名/地址，已填入当前模板，请查看预览。需要打印请说“打印当前”。");
    EXPECT_EQ(reply->begin().key(), "ok");
    return core::dumps((*reply)["args"]["values"]);
}

TEST(StructuredFields, AliasGroupsInOrder) {
    std::vector<std::string> rows;
    // One row per group: its key, then its labels in order. The expected list fixes the order of
    // groups and labels.
    for (const AliasGroup& group : STRUCTURED_ALIAS_GROUPS) {
        std::string row(group.key);
        for (std::string_view label : group.labels) {
            // Empty labels are left out of the row.
            if (!label.empty()) row += "," + std::string(label);
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "姓名,阳上,姓名,祈福人,名字", "名字,阳上,姓名,祈福人,名字",
                        "阳上,阳上,姓名,祈福人", "祈福人,阳上,祈福人,姓名", "亡者,阳上,亡者,姓名",
                        "往生者,阳上,亡者,姓名", "地址,地址,住址", "住址,地址,住址",
                        "段落,段落,内容", "内容,段落,内容"}));
}

TEST(StructuredFields, TargetsAndLines) {
    struct Case {
        std::string text;
        Json context;
        std::string values;
    };
    // A later line for the same target overwrites the value but keeps the key's first place: 地址 甲,
    // 姓名 乙, 住址 丙 gives {"地址": "丙", "阳上": "乙"}. With no context, 姓名 goes to 阳上. Full-width spaces
    // around key, value and label are trimmed, and lines with an empty key or value are dropped.
    const std::vector<Case> cases{
        {"姓名：王某", labels({"阳上", "地址"}), R"({"阳上": "王某"})"},
        {"姓名：王某\n地址：某市某路1号", labels({"祈福人姓名", "住址"}),
         R"({"祈福人姓名": "王某", "住址": "某市某路1号"})"},
        {"姓名：王某\r\n住址：某路\u2028内容：一段话", nullptr,
         R"({"阳上": "王某", "地址": "某路", "段落": "一段话"})"},
        {"姓名：王某", Json::object(), R"({"阳上": "王某"})"},
        {"亡者：张某", labels({"阳上", "往生者"}), R"({"阳上": "张某"})"},
        {"姓名：王某", labels({"名"}), R"({"名": "王某"})"},
        {"姓名：王某", labels({"姓名", "阳上"}), R"({"阳上": "王某"})"},
        {"姓名:王某", labels({"姓名"}), R"({"姓名": "王某"})"},
        {"地址：某市：某路", labels({"地址"}), R"({"地址": "某市：某路"})"},
        {"地址:某市：某路", labels({"地址"}), "nothing"},  // the wide colon splits: key 地址:某市
        {"姓名:王某：", labels({"姓名"}), "nothing"},
        {"姓名：怎么设置", labels({"姓名"}), "nothing"},
        {"备注：某事", labels({"备注"}), "nothing"},
        {"名称：某寺", labels({"名称"}), "nothing"},
        {"王某 北京市", labels({"姓名"}), "nothing"},
        {"姓名：甲\n名字：乙", nullptr, R"({"阳上": "乙"})"},
        {"地址：甲\n姓名：乙\n住址：丙", nullptr, R"({"地址": "丙", "阳上": "乙"})"},
        {"　姓名　：　王某　\n\n：空\n姓名：", labels({"　姓名　", "", "  "}),
         R"({"姓名": "王某"})"},
        {"", nullptr, "nothing"},
    };
    // The case's text is printed on failure, since the table holds many similar lines.
    for (const Case& c : cases) {
        EXPECT_EQ(values_of(c.text, c.context), c.values) << c.text;
    }
}

TEST(StructuredFields, ValuesOfEveryType) {
    // Non-text inputs, a record among them, never give a reply.
    for (const Json& text : {Json(nullptr), Json(false), Json(0), Json(1.5), Json::array(),
                             Json::object(), Json{{"姓名", "王某"}}}) {
        // A record's text form ({'姓名': '王某'}) has a colon but no known key before it.
        EXPECT_EQ(_assistant_structured_fields(text, nullptr), std::nullopt) << core::dumps(text);
    }
    // Contexts without a usable label list (a string, a number, a bare list, fields as text,
    // fields without strings) fall back to the default target 阳上.
    for (const Json& context :
         {Json("姓名"), Json(3), Json::array({"阳上"}), Json{{"fields", "阳上"}},
          Json{{"fields", {1, nullptr, Json::object()}}}}) {
        EXPECT_EQ(values_of("姓名：王某", context), R"({"阳上": "王某"})") << core::dumps(context);
    }
}

}  // namespace
}  // namespace vornel::assistant::data_entry
