// Field roles and template labels inside recognised lines.
#include "recognition/field_roles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vornel::recognition {
namespace {

using core::Json;

// Every key of extra is copied after id and label are set, so an extra "id" or "label" would
// replace the one given.
Json field(const std::string& id, const std::string& label, Json extra = Json::object()) {
    Json out = {{"id", id}, {"label", label}};
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
}

// The expected roles show that an isCheckbox of true or 1 gives "toggle" whatever the label says,
// while 0 falls through to the label words. A record with no label, a label that is not a string,
// or a value that is not a record gives "other".
TEST(OcrFieldRole, ByCheckboxThenLabelWords) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {field("a", "地址", {{"isCheckbox", true}}), "toggle"},
        {field("a", "合家", {{"isCheckbox", 1}}), "toggle"},
        {field("a", "姓名", {{"isCheckbox", 0}}), "name"},
        {field("a", "姓名", {{"type", "image"}}), "name"},  // roles ignore the type
        {field("a", "收件人地址"), "address"},              // address words before person words
        {field("a", "联系人电话"), "phone"},
        {field("a", "名称"), "name"},
        {field("a", " 名称 "), "name"},
        {field("a", "单位名称"), "name"},
        {field("a", "产品名称"), "other"},
        {field("a", "阳上姓名"), "name"},
        {field("a", "籍贯"), "address"},
        {field("a", "手机"), "phone"},
        {field("a", "往生者"), "name"},
        {field("a", "备注"), "other"},
        {field("a", ""), "other"},
        {Json{{"id", "a"}}, "other"},
        {Json("not a record"), "other"},
        {Json{{"label", 5}}, "other"},
    };
    // The record's dump is printed with each failure so the failing case can be found among the
    // near-identical ones.
    for (const auto& [f, role] : cases) EXPECT_EQ(_ocr_field_role(f), role) << f.dump();
}

// The fields hold "阳上" twice ("y" and "n2") and also a longer "阳上人". They also hold the empty
// label "e", which only a line opening with a colon can reach.
TEST(OcrMatchTemplateLabel, LongestLabelAtTheStart) {
    const Json fields = Json::array({field("y", "阳上"), field("yr", "阳上人"), field("n", "名"),
                                     field("n2", "阳上"), field("e", "")});
    struct Case {
        std::string line;
        // Empty both when nothing matches and when a field matched with no value, as in the "阳上"
        // case.
        std::string id;  // "" when no field
        std::string value;
    };
    const std::vector<Case> cases = {
        {"阳上人：王某", "yr", "王某"},
        {"阳上：王某", "y", "王某"},  // the first of two equal labels
        {"阳上王某；", "y", "王某"},
        {"阳上", "y", ""},
        {"名：王某", "n", "王某"},
        {"名王某", "", ""},               // a one-character label needs a colon
        {"：备注文字", "e", "备注文字"},  // the empty label, for a line that begins with a colon
        {"王某", "", ""},
        {" 阳上：王某", "", ""},            // the line is not trimmed here
        {"阳上：、王某。", "y", "、王某"},  // 、 is no value trim character; 。 is
    };
    for (const Case& c : cases) {
        // matched is a pointer to the chosen field, or null. value is the text after the label and
        // its colon, trimmed of the value trim characters.
        const auto [matched, value] = _ocr_match_template_label(c.line, fields);
        EXPECT_EQ(matched ? (*matched)["id"].get<std::string>() : "", c.id) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
    // Compared by address: the pointer returned refers to the element inside fields, so it stays
    // valid only as long as fields does.
    EXPECT_EQ(_ocr_match_template_label("阳上人：王某", fields).first,
              &fields[1]);  // the record passed in
}

// Four fields are tested: one with editable false, a checkbox, an image-typed field, and one with
// editable 0. Only the last still matches, because only a boolean false marks a field read-only.
TEST(OcrMatchTemplateLabel, IneligibleFieldsNeverMatch) {
    const Json fields = Json::array(
        {field("a", "姓名", {{"editable", false}}), field("b", "合家", {{"isCheckbox", true}}),
         field("c", "地址", {{"type", "image"}}), field("d", "电话", {{"editable", 0}})});
    EXPECT_EQ(_ocr_match_template_label("姓名：王某", fields).first, nullptr);
    EXPECT_EQ(_ocr_match_template_label("合家：王某", fields).first, nullptr);
    EXPECT_EQ(_ocr_match_template_label("地址：北京", fields).first, nullptr);
    EXPECT_EQ(_ocr_match_template_label("电话：123", fields).first,
              &fields[3]);  // only false is read-only
    EXPECT_TRUE(_ocr_scan_template_labels("姓名 合家 地址", fields).empty());
}

// Holds the field's id in place of its pointer, so whole hit lists can be compared with ==.
struct Hit {
    std::string id;
    std::size_t start, end;
    std::string value;
    bool operator==(const Hit&) const = default;
};

// Every hit is checked to have length equal to end minus start. The offsets count characters, not
// bytes. In "姓名：王某 地址" the label 地址 starts at 6: two for the label, one for the colon, two for the
// name, one for the space.
std::vector<Hit> scan(const std::string& line, const Json& fields) {
    std::vector<Hit> out;
    for (const LabelHit& hit : _ocr_scan_template_labels(line, fields)) {
        EXPECT_EQ(hit.length, hit.end - hit.start);
        out.push_back({(*hit.field)["id"].get<std::string>(), hit.start, hit.end, hit.value});
    }
    return out;
}

TEST(OcrScanTemplateLabels, HitsAndValues) {
    const Json basic = Json::array({field("n", "姓名"), field("a", "地址"), field("p", "电话")});
    EXPECT_EQ(
        scan("姓名：王某 地址：北京市朝阳区 电话：123", basic),
        (std::vector<Hit>{{"n", 0, 2, "王某"}, {"a", 6, 8, "北京市朝阳区"}, {"p", 16, 18, "123"}}));
    EXPECT_EQ(scan("姓名地址北京", basic),
              (std::vector<Hit>{{"n", 0, 2, ""}, {"a", 2, 4, "北京"}}));
    EXPECT_EQ(scan("前言 姓名：王某", basic),
              (std::vector<Hit>{{"n", 3, 5, "王某"}}));  // text before belongs to none
    // A label that repeats gives one hit per occurrence. Each value runs up to the next label.
    EXPECT_EQ(scan("姓名王五姓名李四", basic),
              (std::vector<Hit>{{"n", 0, 2, "王五"}, {"n", 4, 6, "李四"}}));
    EXPECT_TRUE(scan("王某 北京", basic).empty());

    const Json nested = Json::array({field("a", "地址"), field("s", "收件地址")});
    // The longer label covers the shorter one inside it, so "地址" gives no second hit at offset 2.
    EXPECT_EQ(scan("收件地址：上海", nested), (std::vector<Hit>{{"s", 0, 4, "上海"}}));

    const Json single = Json::array({field("h", "号")});
    // A one-character label inside a line with no colon after it is not a hit.
    EXPECT_TRUE(scan("3号楼", single).empty());
    EXPECT_EQ(scan("号：12", single), (std::vector<Hit>{{"h", 0, 1, "12"}}));
    EXPECT_TRUE(
        scan("12号", single).empty());  // the label at the end of the line has no colon after it

    const Json twins = Json::array({field("x", "姓名"), field("y", "姓名")});
    // Of two fields with the same label, only the first in the array gets the hit.
    EXPECT_EQ(scan("姓名王某", twins), (std::vector<Hit>{{"x", 0, 2, "王某"}}));

    const Json empty_label = Json::array({field("e", ""), field("n", "姓名")});
    // In a scan the empty label gives no hit even after a leading colon, unlike
    // _ocr_match_template_label. The colon then shifts "姓名" to offset 1.
    EXPECT_EQ(scan("：姓名王某", empty_label), (std::vector<Hit>{{"n", 1, 3, "王某"}}));
}

}  // namespace
}  // namespace vornel::recognition
