// The table entry: which text is parsed (the given one or the one rebuilt from blocks), and
// the name-cell pass over the parser's rows.
#include "recognition/recognition_table.h"

#include "parse_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::recognition {
namespace {

using core::Json;

// The two-field template shared by the text-choice and golden tests: one name field and one
// address field, neither a checkbox.
const Json NAME_ADDRESS_FIELDS =
    core::loads(R"([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"}])");

// Builds a block whose bbox is a flat left, top, right, bottom array, one of the box forms the
// golden test also reads next to point lists and x/y/w/h records.
Json table_block(const std::string& text, double l, double t, double r, double b) {
    return {{"text", text}, {"bbox", Json::array({l, t, r, b})}};
}

// Blocks of n lines, one name and one address each.
Json sheet_blocks(const std::vector<std::pair<std::string, std::string>>& lines) {
    // Each pair becomes one row of two boxes, 40 units below the last. The name spans x 10 to 60
    // and the address spans 100 to 400, each 20 high. For example, the third pair gets top 80 and
    // boxes from 80 to 100, so n pairs rebuild to n lines.
    Json blocks = Json::array();
    double top = 0;
    for (const auto& [name, address] : lines) {
        blocks.push_back(table_block(name, 10, top, 60, top + 20));
        blocks.push_back(table_block(address, 100, top, 400, top + 20));
        top += 40;
    }
    return blocks;
}

// Keeps only each row's display name, where a two-character name is spaced, as with 李四 becoming "李
// 四". That is enough to tell which text, the given one or the rebuilt one, was parsed.
std::vector<std::string> row_names(const RecognitionTable& table) {
    std::vector<std::string> names;
    for (const RecognitionRow& row : table.rows) names.push_back(row.name);
    return names;
}

TEST(RecognitionTableText, RebuiltTextWinsOnAtLeastAsManyLines) {
    const Json three = sheet_blocks({{"赵六", "北京市朝阳区建国路8号"},
                                     {"孙七", "上海市浦东新区世纪大道100号"},
                                     {"周八", "广东省广州市天河区天河路385号"}});
    const std::string given3 =
        "李四 北京市海淀区中关村大街1号\n王五 天津市和平区南京路2号\n吴九 重庆市渝中区解放碑3号";
    // A null blocks value stands for a call with no blocks at all.
    struct Case {
        const char* name;
        std::string text;
        Json blocks;
        std::vector<std::string> names;
    };
    // given3 has three lines, and the rebuilt text wins whenever it has at least as many lines.
    // Two rebuilt lines lose to five given ones. An empty given text has no lines, so even one
    // rebuilt line from two blocks beats it. An empty-text block and a block whose bbox is a
    // string add nothing, which leaves one usable block, too few to rebuild from. A non-array
    // blocks value counts as no blocks.
    const Case cases[] = {
        {"no blocks: the given text", given3, nullptr, {"李 四", "王 五", "吴 九"}},
        {"3 rebuilt lines against 3 given: a tie goes to the blocks",
         given3,
         three,
         {"赵 六", "孙 七", "周 八"}},
        {"2 rebuilt lines against 5 given: the given text",
         given3 + "\n郑十 河北省石家庄市中山路4号\n冯一 山西省太原市迎泽大街5号",
         sheet_blocks({{"赵六", "北京市朝阳区建国路8号"}, {"孙七", "上海市浦东新区世纪大道100号"}}),
         {"李 四", "王 五", "吴 九", "郑 十", "冯 一"}},
        {"an empty given text loses to two usable blocks",
         "",
         Json::array(
             {table_block("赵六", 10, 0, 60, 20), table_block("北京市朝阳区建国路8号", 100, 0, 400, 20)}),
         {"赵 六"}},
        {"only one usable block: the given text",
         given3,
         Json::array({table_block("赵六", 10, 0, 60, 20), table_block("", 100, 0, 400, 20),
                      Json{{"text", "孙七"}, {"bbox", "oops"}}}),
         {"李 四", "王 五", "吴 九"}},
        {"blocks of another shape count as none",
         given3,
         Json{{"text", "赵六"}},
         {"李 四", "王 五", "吴 九"}},
    };
    for (const Case& c : cases) {
        // c.name is streamed only so that a failure names its case.
        EXPECT_EQ(row_names(_recognition_table(c.text, NAME_ADDRESS_FIELDS, c.blocks)), c.names)
            << c.name;
    }
}

// U+2028 and VT each end a line, while a trailing LF opens no further line. Counted this way, the
// given text has three lines.
TEST(RecognitionTableText, LineCountsUseEveryLineBoundary) {
    // The given text has three lines by its U+2028 and VT boundaries (and a final LF that adds
    // none); three rebuilt lines tie and win.
    const std::string given =
        "李四 北京市海淀区中关村大街1号\u2028王五 天津市和平区南京路2号\v吴九\n";
    const Json three = sheet_blocks({{"赵六", "北京市朝阳区建国路8号"},
                                     {"孙七", "上海市浦东新区世纪大道100号"},
                                     {"周八", "广东省广州市天河区天河路385号"}});
    EXPECT_EQ(row_names(_recognition_table(given, NAME_ADDRESS_FIELDS, three)),
              (std::vector<std::string>{"赵 六", "孙 七", "周 八"}));
    // With two rebuilt lines the given text wins. The whole table, including columns, count,
    // ignored and quality, must then match a direct parse of that text.
    const Json two =
        sheet_blocks({{"赵六", "北京市朝阳区建国路8号"}, {"孙七", "上海市浦东新区世纪大道100号"}});
    EXPECT_EQ(_recognition_table(given, NAME_ADDRESS_FIELDS, two).to_json(),
              _ocr_parse_rows(given, NAME_ADDRESS_FIELDS).to_json());
}

// The pass on hand-made parser rows, so that every cell form can be shown.
TEST(RecognitionTableNameCells, LaysOutCellsOfNameFieldsOnly) {
    // Shows which entries count as name fields. The numeric id 5 is looked up in the row as "5".
    // An empty id, the 姓名-labelled checkbox and the non-record entry are never treated as name
    // fields. "absent" is a name field that no row holds.
    const Json fields = core::loads(R"([
        {"id": "name", "label": "姓名"},
        {"id": "addr", "label": "地址"},
        {"id": 5, "label": "阳上人"},
        {"id": "", "label": "祈福人"},
        {"id": "absent", "label": "亡者"},
        "not a record",
        {"id": "hj", "label": "姓名", "isCheckbox": true}
    ])");
    struct Case {
        const char* name;
        Json values;
        Json expected;
    };
    // A name cell is split at 、, spaces and line breaks, with CR and CR LF included. Blank and
    // one-character pieces are dropped, and two-character names are spaced. The cell is rewritten
    // one name per line only when two or more names remain. So " 李四、王 " keeps a single name and
    // stays as the parser wrote it.
    const Case cases[] = {
        {"two names: one display name per line",
         {{"name", "李四、王五"}},
         {{"name", "李 四\n王 五"}}},
        {"a one-character piece is not kept",
         {{"name", "李四、王五、孟"}},
         {{"name", "李 四\n王 五"}}},
        {"three-character names are not spaced",
         {{"name", "王建国、李四"}},
         {{"name", "王建国\n李 四"}}},
        {"one name: the cell stays as the parser wrote it",
         {{"name", " 李四、王 "}},
         {{"name", " 李四、王 "}}},
        {"CR LF lines: blank lines dropped",
         {{"name", "李四\r\n\r\n庚辛壬"}},
         {{"name", "李 四\n庚辛壬"}}},
        {"a lone CR is a line break too",
         {{"name", " 李四\r 王五 \n"}},
         {{"name", "李 四\n王 五"}}},
        {"white space only: left as it was", {{"name", " \u3000 "}}, {{"name", " \u3000 "}}},
        {"a false value: left as it was", {{"name", 0}}, {{"name", 0}}},
        {"an address cell with several lines: unchanged",
         {{"addr", "北京市\n朝阳区"}, {"name", "李四"}},
         {{"addr", "北京市\n朝阳区"}, {"name", "李四"}}},
        {"a numeric id is found under its text form",
         {{"5", "李四 王五"}},
         {{"5", "李 四\n王 五"}}},
        {"an empty id and a checkbox are no name cells",
         {{"", "李四、王五"}, {"hj", "李四、王五"}},
         {{"", "李四、王五"}, {"hj", "李四、王五"}}},
        {"keys of no field are never touched",
         {{"other", "李四、王五"}},
         {{"other", "李四、王五"}}},
        {"a name field missing from the row adds no cell",
         {{"addr", "北京市"}},
         {{"addr", "北京市"}}},
        {"empty values become an empty record", Json::object(), Json::object()},
        {"values of another shape become an empty record", Json::array({"李四、王五"}),
         Json::object()},
    };
    for (const Case& c : cases) {
        // The row's name and warnings and the table's count and quality are set to marker values.
        // The checks after the pass then show that it rewrites values alone.
        RecognitionTable table;
        RecognitionRow row;
        row.values = c.values;
        row.name = "kept";
        row.warnings = {"w"};
        table.rows.push_back(row);
        table.count = 1;
        table.quality = 7;
        // The pass edits the table in place and returns nothing that is checked.
        detail::lay_out_name_cells(table, fields);
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0].values, c.expected) << c.name;
        EXPECT_EQ(table.rows[0].name, "kept") << c.name;
        EXPECT_EQ(table.rows[0].warnings, std::vector<std::string>{"w"}) << c.name;
        EXPECT_EQ(table.quality, 7) << c.name;
    }
}

TEST(RecognitionTableNameCells, FieldsOfAnyShapeGiveNoNameFields) {
    // Null, an object, a string, an array with no records, and a lone record each yield no name
    // fields. In every one of these cases the row keeps its merged cell.
    for (const char* fields : {"null", "{}", "\"姓名\"", "[1, [], null]", "{\"id\": \"name\"}"}) {
        RecognitionTable table;
        RecognitionRow row;
        row.values = {{"name", "李四、王五"}};
        table.rows.push_back(row);
        detail::lay_out_name_cells(table, core::loads(fields));
        EXPECT_EQ(table.rows[0].values, (Json{{"name", "李四、王五"}})) << fields;
    }
}

// A photographed two-column sheet, as the cloud service gives it (point-list boxes, a heading,
// a merged name cell, an empty item and one bad coordinate), becomes its table.
TEST(RecognitionTableGolden, TwoColumnPhoto) {
    // Covers a heading, the header labels, a slightly tilted 王建国 box, an empty block, the merged
    // 李四、王五 cell and a block whose coordinate is "x". It also has one x/y/w/h record and one flat
    // box. In the expected table 赵六 is absent while 孙七 keeps the 天河路 address, so the block with
    // the bad coordinate is the one dropped.
    const Json blocks = core::loads(R"json([
        {"text": "清明法会登记", "bbox": [[200, 10], [380, 10], [380, 40], [200, 40]]},
        {"text": "姓名", "bbox": [[20, 60], [90, 60], [90, 84], [20, 84]]},
        {"text": "地址", "bbox": [[300, 62], [370, 62], [370, 86], [300, 86]]},
        {"text": "王建国", "bbox": [[22, 100], [100, 101], [100, 125], [22, 124]]},
        {"text": "北京市朝阳区建国路8号", "bbox": [[298, 104], [560, 104], [560, 128], [298, 128]]},
        {"text": "", "bbox": [[20, 140], [90, 140], [90, 164], [20, 164]]},
        {"text": "李四、王五", "bbox": [[21, 146], [120, 146], [120, 170], [21, 170]]},
        {"text": "上海市浦东新区世纪大道100号", "bbox": [[300, 145], [600, 145], [600, 169], [300, 169]]},
        {"text": "赵六", "bbox": [[20, "x"], [90, 220], [90, 244], [20, 244]]},
        {"text": "孙七", "bbox": {"x": 20, "y": 222, "w": 50, "h": 24}},
        {"text": "广东省广州市天河区天河路385号", "bbox": [300, 222, 600, 246]}
    ])json");
    // The service text holds only three lines, and the blocks rebuild at least as many, so the
    // rebuilt text is parsed. This is why 李四、王五 and 孙七 appear in the table. The merged cell
    // becomes "李 四\n王 五" in values, but "李 四 王 五" in the row's name.
    const std::string service_text = "清明法会登记\n姓名 地址\n王建国 北京市朝阳区建国路8号";
    EXPECT_EQ(_recognition_table(service_text, NAME_ADDRESS_FIELDS, blocks).to_json(),
              core::loads(R"json({"columns": [
        {"id": "name", "label": "姓名", "isCheckbox": false},
        {"id": "addr", "label": "地址", "isCheckbox": false}
    ], "rows": [
        {"values": {"name": "王建国", "addr": "北京市朝阳区建国路8号"}, "name": "王建国", "address": "北京市朝阳区建国路8号", "phone": "", "warnings": []},
        {"values": {"name": "李 四\n王 五", "addr": "上海市浦东新区世纪大道100号"}, "name": "李 四 王 五", "address": "上海市浦东新区世纪大道100号", "phone": "", "warnings": []},
        {"values": {"name": "孙 七", "addr": "广东省广州市天河区天河路385号"}, "name": "孙 七", "address": "广东省广州市天河区天河路385号", "phone": "", "warnings": []}
    ], "count": 3, "ignored": [], "quality": 68})json"));
}

}  // namespace
}  // namespace vornel::recognition
