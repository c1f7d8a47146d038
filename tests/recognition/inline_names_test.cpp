// The split of names followed by an address on one line, and the name cells of plain rows.
#include "recognition/inline_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel::recognition {
namespace {

using core::Json;

// The address starts at a province match, or failing that a city pattern or a district or county.
// The names before it go on their own line, with separators at both ends removed. If the match
// opens the line, or only separators come before it, the line is output whole.
TEST(SplitInlineNameAddress, NamesLineThenAddressLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"province first", "甲乙、丙丁 湖南省长沙市某路1号", "甲乙、丙丁\n湖南省长沙市某路1号"},
        {"the separator before the address is stripped", "甲乙、丙丁，湖南省长沙市某路1号",
         "甲乙、丙丁\n湖南省长沙市某路1号"},
        {"separators at both ends of the names go", "；王五、李四; 湖南省长沙市某路1号",
         "王五、李四\n湖南省长沙市某路1号"},
        {"no province: the city pattern", "李四 王五\t长沙市岳麓区某路2号",
         "李四 王五\n长沙市岳麓区某路2号"},
        {"a district or county also marks an address", "李四 朝阳区某路3号", "李四\n朝阳区某路3号"},
        {"a line that starts with the province is output whole", "湖南省长沙市 甲乙",
         "湖南省长沙市 甲乙"},
        {"names written onto the province: the match begins the line", "甲乙湖南省长沙市某路1号",
         "甲乙湖南省长沙市某路1号"},
        {"names that are only separators", "、湖南省长沙市某路1号", "、湖南省长沙市某路1号"},
        {"a province match that cannot be used never tries the city", "湖南省 李四 长沙市某路",
         "湖南省 李四 长沙市某路"},
        {"CR LF line ends and blank lines", "\r\n李四 湖南省长沙市某路1号\r\n\r\n  \r\n王五\r\n",
         "李四\n湖南省长沙市某路1号\n王五"},
        {"lines without an address are trimmed only", "  李四  \n王五", "李四\n王五"},
        {"the empty text", "", ""},
        {"invalid UTF-8 is read, not refused", "李四\xff 湖南省长沙市",
         "李四\xef\xbf\xbd\n湖南省长沙市"},
    };
    // The case name is printed with a failure, since the texts alone are hard to tell apart.
    for (const Case& c : cases) {
        EXPECT_EQ(_split_inline_name_address(c.text), c.expected) << c.name;
    }
}

// Name cells are found by the field id, or by the label when the row has no key equal to the id.
// The expected values show two-character names written out with a space between characters, such
// as "李四、王五" becoming "李 四 王 五". The three-character name "王建国" is kept whole.
TEST(NormalizeOcrTableNames, LaysOutNameCellsByIdElseLabel) {
    const Json fields = core::loads(R"([
        {"id": "name", "label": "姓名"},
        {"id": "addr", "label": "地址"},
        {"id": "phone", "label": "电话"},
        "not a record"
    ])");
    struct Case {
        const char* name;
        Json row;
        Json expected;
    };
    const Case cases[] = {
        {"by id", {{"name", "李四、王五"}}, {{"name", "李 四 王 五"}}},
        {"by label when the id is no key", {{"姓名", "王建国 李四"}}, {{"姓名", "王建国 李 四"}}},
        {"the id wins over the label",
         {{"name", "李四、王五"}, {"姓名", "李四、王五"}},
         {{"name", "李 四 王 五"}, {"姓名", "李四、王五"}}},
        {"spaces only: left as it was", {{"name", "   "}}, {{"name", "   "}}},
        {"a false value: left as it was", {{"name", nullptr}}, {{"name", nullptr}}},
        {"no names found: white space collapsed",
         {{"name", " Mr  Smith "}},
         {{"name", "Mr Smith"}}},
        {"address and phone cells never change",
         {{"addr", "北京市  朝阳区"}, {"phone", "138 1234 5678"}},
         {{"addr", "北京市  朝阳区"}, {"phone", "138 1234 5678"}}},
        {"no cell is added", {{"other", "x"}}, {{"other", "x"}}},
    };
    for (const Case& c : cases) {
        // Every case row is wrapped with a string and a number, which must come back unchanged:
        // entries that are not records are skipped.
        Json rows = Json::array({c.row, "not a row", 5});
        Json& out = _normalize_ocr_table_names(rows, fields);
        // The rows are changed in place, and the same object is returned by reference.
        EXPECT_EQ(&out, &rows) << c.name;
        EXPECT_EQ(rows, Json::array({c.expected, "not a row", 5})) << c.name;
    }
}

// Rows that are an object, null, a string or an empty array are returned unchanged. Fields that
// are null, a single object, or a list without the name field also leave the rows unchanged.
TEST(NormalizeOcrTableNames, RowsOrFieldsOfAnotherShapeAreLeftAlone) {
    const Json name_fields = core::loads(R"([{"id": "name", "label": "姓名"}])");
    for (const char* rows_text : {R"({"name": "李四、王五"})", "null", "\"李四、王五\"", "[]"}) {
        Json rows = core::loads(rows_text);
        const Json before = rows;
        EXPECT_EQ(_normalize_ocr_table_names(rows, name_fields), before) << rows_text;
    }
    for (const char* fields_text :
         {"null", R"({"id": "name", "label": "姓名"})", R"([{"id": "addr", "label": "地址"}])"}) {
        Json rows = core::loads(R"([{"name": "李四、王五"}])");
        const Json before = rows;
        EXPECT_EQ(_normalize_ocr_table_names(rows, core::loads(fields_text)), before)
            << fields_text;
    }
}

}  // namespace
}  // namespace vornel::recognition
