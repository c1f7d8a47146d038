// The row parser: columns, roles, the clean-up around labels, and the line tests in order.
#include "parse_support.h"

#include <gtest/gtest.h>

namespace vornel::recognition {
namespace {

using core::Json;
using testing::basic_fields;
using testing::parse;
using testing::row;
using testing::rows_of;

TEST(OcrParseRows, EmptyTextStillListsTheColumns) {
    const Json table = parse("", basic_fields());
    EXPECT_EQ(table,
              core::loads(R"({"columns": [{"id": "name", "label": "姓名", "isCheckbox": false},
        {"id": "addr", "label": "地址", "isCheckbox": false}, {"id": "phone", "label": "电话", "isCheckbox": false},
        {"id": "hj", "label": "合家", "isCheckbox": true}], "rows": [], "count": 0, "ignored": [], "quality": 0})"));
    // Member order is part of the shape.
    EXPECT_EQ(core::dumps(table).substr(0, 12), R"({"columns": )");
}

TEST(OcrParseRows, WithoutFieldsNoRowCanCarryAValue) {
    for (const Json& fields : {Json(), Json("fields"), Json::array()}) {
        const Json table = parse("李四 北京市朝阳区建国路8号", fields);
        EXPECT_EQ(table["columns"], Json::array());
        EXPECT_EQ(table["rows"], Json::array());
        EXPECT_EQ(table["quality"], 21);
    }
}

TEST(OcrParseRows, Columns) {
    const Json fields = core::loads(R"([{"id": "a", "label": "姓名"}, {"id": "a", "label": "阳上"},
        {"label": "无编号"}, {"label": "又无编号"}, {"id": "img", "label": "照片", "type": "image"},
        {"id": "ro", "label": "牌位", "editable": false}, {"id": "z", "label": "", "editable": 0},
        {"id": "cb", "isCheckbox": 1}, "not a record", 7])");
    EXPECT_EQ(parse("", fields)["columns"],
              core::loads(R"([{"id": "a", "label": "姓名", "isCheckbox": false},
        {"id": null, "label": "无编号", "isCheckbox": false}, {"id": "z", "label": "字段", "isCheckbox": false},
        {"id": "cb", "label": "字段", "isCheckbox": true}])"));
}

TEST(OcrParseRows, NameFieldFallsBackToAPlainTextField) {
    const Json plain =
        core::loads(R"([{"id": "t", "label": "标题"}, {"id": "c", "label": "牌位内容"},
        {"id": "x", "label": "文字"}])");
    EXPECT_EQ(rows_of("王五", plain), Json::array({row(R"({"x": "王 五"})", "王 五", "")}));
    // No field may take a name: nothing can be shown, so no row.
    const Json none =
        core::loads(R"([{"id": "t", "label": "标题"}, {"id": "d", "label": "日期"}])");
    EXPECT_EQ(rows_of("王五 北京市朝阳区", none), Json::array());
}

TEST(OcrParseRows, NumberedNameWithHouseholdWordWaitsForTheEnd) {
    EXPECT_EQ(rows_of("1. 李四合家", basic_fields()),
              Json::array({row(R"({"name": "李 四", "hj": "合家"})", "李 四", "")}));
    // Without a default the box writes its label.
    const Json plain_box = core::loads(
        R"([{"id": "name", "label": "姓名"}, {"id": "q", "label": "超度", "isCheckbox": true}])");
    EXPECT_EQ(rows_of("2) 王五超度", plain_box),
              Json::array({row(R"({"name": "王 五", "q": "超度"})", "王 五", "")}));
    // A household word ticks only a box whose label or default holds one ...
    EXPECT_EQ(rows_of("3、王五合家", plain_box),
              Json::array({row(R"({"name": "王 五"})", "王 五", "")}));
    // ... and then every household word does, misreadings included.
    const Json household = core::loads(
        R"([{"id": "name", "label": "姓名"}, {"id": "h", "label": "全家福", "isCheckbox": true}])");
    EXPECT_EQ(rows_of("3、王五含家", household),
              Json::array({row(R"({"name": "王 五", "h": "全家福"})", "王 五", "")}));
    // "(" is no list numbering: the line keeps it and holds no name.
    EXPECT_EQ(rows_of("(2) 王五", household), Json::array());
}

TEST(OcrParseRows, LinesOfOnlyAToggleTokenAreBlanked) {
    // The blank line goes before the noise rules see it; 合家 alone would be a name.
    EXPECT_EQ(rows_of("李四\n  合家  \n北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号")}));
}

TEST(OcrParseRows, NameLabelThenAddressLabel) {
    EXPECT_EQ(rows_of("姓名：李四\n地址：北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号")}));
}

TEST(OcrParseRows, ALabelAloneWaitsForTheNextLine) {
    const Json fields =
        core::loads(R"([{"id": "y", "label": "阳上"}, {"id": "addr", "label": "地址"}])");
    // 王五 goes to 阳上 by its role and is not read as a name line of its own.
    EXPECT_EQ(rows_of("阳上\n王五\n李四 北京市", fields),
              Json::array({row(R"({"y": "王 五"})", "王 五", ""),
                           row(R"({"y": "李 四", "addr": "北京市"})", "李 四", "北京市")}));
    // A line with a label of its own makes the waiting label be forgotten.
    EXPECT_EQ(rows_of("阳上\n地址：北京市朝阳区", fields),
              Json::array({row(R"({"y": "", "addr": "北京市朝阳区"})", "", "北京市朝阳区")}));
}

TEST(OcrParseRows, ColonLineGoesToAFieldWithoutLabel) {
    const Json fields =
        core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "e", "label": ""}])");
    EXPECT_EQ(rows_of("：初一法会\n李四 北京市朝阳区", fields),
              Json::array({row(R"({"name": "李 四", "e": "初一法会"})", "李 四", "北京市朝阳区")}));
}

TEST(OcrParseRows, TwoNamesThenTheirAddress) {
    EXPECT_EQ(rows_of("李四 王五\n北京市朝阳区建国路8号", basic_fields()),
              Json::array({row(R"({"name": "李 四 王 五", "addr": "北京市朝阳区建国路8号"})",
                               "李 四 王 五", "北京市朝阳区建国路8号")}));
}

TEST(OcrParseRows, ALineOfNamesAndAnAddressIsAPersonOfItsOwn) {
    const Json fields =
        core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"}])");
    EXPECT_EQ(rows_of("王五、李四 北京市朝阳区建国路8号", fields),
              Json::array({row(R"({"name": "王 五 李 四", "addr": "北京市朝阳区建国路8号"})",
                               "王 五 李 四", "北京市朝阳区建国路8号")}));
    EXPECT_EQ(rows_of("王某、陈某北京市朝阳区", fields),
              Json::array({row(R"({"name": "王 某 陈 某", "addr": "北京市朝阳区"})", "王 某 陈 某",
                               "北京市朝阳区")}));
    EXPECT_EQ(rows_of("李四：北京市朝阳区建国路8号", fields),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号")}));
    // Written without spaces after a row: the address begins with a province, so it is new.
    EXPECT_EQ(rows_of("李四北京市朝阳区建国路8号\n王五上海市浦东新区世纪大道1号", fields),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号"),
                           row(R"({"name": "王 五", "addr": "上海市浦东新区世纪大道1号"})", "王 五",
                               "上海市浦东新区世纪大道1号")}));
    // A continuation line still continues, road word repeated or not ...
    EXPECT_EQ(rows_of("李四 北京市朝阳区人民路\n路8号", fields),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区人民路8号"})", "李 四",
                               "北京市朝阳区人民路8号")}));
    EXPECT_EQ(rows_of("李四 北京市朝阳区\n建国路8号", fields),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号")}));
    // ... and so does a compact name-and-address line whose address names no known place:
    // the rule cannot tell 「王五幸福村3号」 from a road such as 「建国路8号」.
    EXPECT_EQ(rows_of("李四北京市朝阳区建国路8号\n王五幸福村3号", fields),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号王五幸福村3号"})",
                               "李 四", "北京市朝阳区建国路8号王五幸福村3号")}));
}

TEST(OcrParseRows, ASecondAddressOnTheLineIsCutOff) {
    // The second line starts with a province and there is no name waiting: it is dropped.
    EXPECT_EQ(rows_of("李四 北京市朝阳区建国路8号上海市浦东新区世纪大道1号", basic_fields()),
              Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号"})", "李 四",
                               "北京市朝阳区建国路8号")}));
    EXPECT_EQ(
        rows_of("李四 北京市朝阳区建国路8号 王五 上海市浦东新区世纪大道1号", basic_fields()).size(),
        2u);
}

TEST(OcrParseRows, HeaderLines) {
    const Json table = parse(
        "序号 姓名 地址\n姓名地址电话\n李四\n姓名和地址写在这里请大家认真填写好", basic_fields());
    // 序号 姓名 地址 is noise to the clean-up; 姓名地址电话 is shielded as a label line and then
    // skipped as a heading; the 18-character line is no heading: its labels take 和 (no name)
    // and an address for the waiting 李四.
    EXPECT_EQ(table["ignored"], Json::array({"序号 姓名 地址"}));
    EXPECT_EQ(table["rows"],
              Json::array({row(R"({"name": "李 四", "addr": "写在这里请大家认真填写好"})", "李 四",
                               "写在这里请大家认真填写好")}));
}

TEST(OcrParseRows, ALeadingMobileNumberIsTakenForNumbering) {
    EXPECT_EQ(rows_of("13812345678李四 北京市朝阳区", basic_fields()),
              Json::array(
                  {row(R"({"name": "李 四", "addr": "北京市朝阳区"})", "李 四", "北京市朝阳区")}));
}

TEST(OcrParseRows, PendingNamesSimilarToTheLastRowOnlyAddToggles) {
    EXPECT_EQ(
        rows_of("李四 北京市朝阳区建国路8号\n李 四合家", basic_fields()),
        Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号", "hj": "合家"})",
                         "李 四", "北京市朝阳区建国路8号")}));
    // 王五 is another person than 李 四, even though both are two characters.
    EXPECT_EQ(rows_of("李四 北京市朝阳区建国路8号\n王五合家", basic_fields()).size(), 2u);
}

TEST(OcrParseRows, ValuesOfOtherFieldsApplyToEveryRow) {
    const Json fields =
        core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"},
        {"id": "fh", "label": "法会"}])");
    const Json expected =
        Json::array({row(R"({"name": "李 四", "addr": "北京市朝阳区", "fh": "清明超度"})", "李 四",
                         "北京市朝阳区"),
                     row(R"({"name": "王 五", "addr": "上海市浦东新区", "fh": "清明超度"})",
                         "王 五", "上海市浦东新区")});
    EXPECT_EQ(rows_of("李四 北京市朝阳区\n法会：清明超度\n王五 上海市浦东新区", fields), expected);
    EXPECT_EQ(rows_of("李四 北京市朝阳区\n王五 上海市浦东新区\n法会：清明超度", fields), expected);
}

TEST(OcrParseRows, PhoneLabelsGoToTheLastRowOrWait) {
    const Json table = parse(
        "李四 "
        "北京市朝阳区建国路8号\n电话：13812345678\n电话：13912345678\n地址：上海市浦东新区\n王五",
        basic_fields());
    EXPECT_EQ(
        table["rows"],
        Json::array(
            {row(R"({"name": "李 四", "addr": "北京市朝阳区建国路8号", "phone": "13912345678"})",
                 "李 四", "北京市朝阳区建国路8号"),
             row(R"({"name": "", "addr": "上海市浦东新区", "phone": "13912345678"})", "",
                 "上海市浦东新区", "13912345678"),
             row(R"({"name": "王 五"})", "王 五", "")}));
}

TEST(OcrParseRows, AtMostFiveHundredRows) {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "李四 北京市朝阳区建国路" + std::to_string(i + 1) + "号\n";
    const RecognitionTable table = _ocr_parse_rows(text, basic_fields());
    EXPECT_EQ(table.count, 500u);
    ASSERT_EQ(table.rows.size(), 500u);
    EXPECT_EQ(table.rows.back().address, "北京市朝阳区建国路500号");
}

TEST(OcrParseRows, TextThatIsNotUtf8IsReadWithReplacementCharacters) {
    const Json table = parse("李四 北京市朝阳区\xff建国路8号", basic_fields());
    EXPECT_EQ(table["rows"][0]["address"], "北京市朝阳区\uFFFD建国路8号");
}

}  // namespace
}  // namespace vornel::recognition
