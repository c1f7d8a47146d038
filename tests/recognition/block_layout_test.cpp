// Box reading in every form the service uses, and the grouping of blocks into lines.
#include "recognition/block_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vornel::recognition {
namespace {

using core::Json;

// A block record with a (left, top, right, bottom) box.
Json block(const std::string& text, double l, double t, double r, double b) {
    return {{"text", text}, {"bbox", Json::array({l, t, r, b})}};
}

struct BoxCase {
    const char* item;  // JSON
    std::optional<OcrBox> box;
};

TEST(OcrBbox, ReadsEveryFormInTheKeyOrder) {
    using B = OcrBox;
    const BoxCase cases[] = {
        // record forms: first true of two keys, else 0
        {R"({"bbox": {"left": 5, "top": 7, "w": 10, "h": 3}})", B{5, 7, 15, 10}},
        {R"({"bbox": {"x": 0, "left": 9, "y": 1, "width": 2, "height": 2}})", B{9, 1, 11, 3}},
        {R"({"bbox": {}})", B{0, 0, 0, 0}},
        {R"({"bbox": {"x": "12.5", "y": " 3 ", "w": 1, "h": 1}})", B{12.5, 3, 13.5, 4}},
        {R"({"bbox": {"x": true, "y": null, "w": "", "h": []}})", B{1, 0, 1, 0}},
        // four numbers are edges, booleans are numbers
        {R"({"bbox": [10, 20, 50, 40]})", B{10, 20, 50, 40}},
        {R"({"bbox": [true, false, 2.5, 4]})", B{1, 0, 2.5, 4}},
        // point lists
        {R"({"bbox": [[10, 20], [50, 20], [50, 40], [10, 40]]})", B{10, 20, 50, 40}},
        {R"({"bbox": [{"x": 3, "y": 9}, {"x": 1}, [7, "2", 99], 5, "a", [1]]})", B{1, 0, 7, 9}},
        {R"({"bbox": [1, 2, 3, 4, 5, 6, 7, 8]})", std::nullopt},
        {R"({"bbox": ["10", "20", "50", "40"]})", std::nullopt},  // texts are no points
        // the key order
        {R"({"bbox": [], "position": [1, 2, 3, 4]})", std::nullopt},
        {R"({"bbox": 0, "position": [1, 2, 3, 4]})", std::nullopt},
        {R"({"bbox": null, "position": [1, 2, 3, 4]})", B{1, 2, 3, 4}},
        {R"({"position": [], "box": [5, 6, 7, 8]})", B{5, 6, 7, 8}},
        {R"({"position": {"x": 2}, "box": [5, 6, 7, 8]})", B{2, 0, 2, 0}},
        {R"({"box": 0, "coords": [[1, 1], [3, 4]]})", B{1, 1, 3, 4}},
        {R"({"coords": {}})", B{0, 0, 0, 0}},
        // no box
        {R"({"bbox": "10,20,50,40"})", std::nullopt},
        {R"({"bbox": 7})", std::nullopt},
        {R"({"text": "x"})", std::nullopt},
        {R"([10, 20, 50, 40])", std::nullopt},
        {R"("bbox")", std::nullopt},
        // a coordinate that does not convert, or is not finite: no box, no error
        {R"({"bbox": {"x": "abc"}})", std::nullopt},
        {R"({"bbox": {"x": [1]}})", std::nullopt},
        {R"({"bbox": [[null, 1], [2, 3]]})", std::nullopt},
        {R"({"bbox": [["", 1]]})", std::nullopt},
        {R"({"bbox": {"x": "nan", "y": 1}})", std::nullopt},
        {R"({"bbox": [[1, "inf"]]})", std::nullopt},
        {R"({"bbox": {"x": 1e308, "w": 1e308}})", std::nullopt},
    };
    for (const BoxCase& c : cases) {
        EXPECT_EQ(_ocr_bbox(core::loads(c.item)), c.box) << c.item;
    }
}

TEST(OcrBlocksToText, GroupsByCentreWithinTheTolerance) {
    struct Case {
        const char* name;
        Json blocks;
        std::string text;
    };
    const Case cases[] = {
        {"one line: centres 110 and 112, tolerance 11",
         {block("甲", 10, 100, 60, 120), block("乙", 80, 102, 150, 122)},
         "甲\t乙"},
        {"input order does not matter",
         {block("乙", 80, 102, 150, 122), block("甲", 10, 100, 60, 120)},
         "甲\t乙"},
        {"exactly the tolerance apart: same line",
         {block("a", 0, 90, 10, 110), block("b", 20, 101, 30, 121)},
         "a\tb"},
        {"height 4: the tolerance is 6, not 2.2",
         {block("a", 0, 0, 10, 4), block("b", 20, 6, 30, 10), block("c", 0, 13, 10, 17)},
         "a\tb\nc"},
        {"the reference moves half-way: 100, 109 join (104.5), 117 does not",
         {block("a", 0, 90, 10, 110), block("b", 20, 99, 30, 119), block("c", 40, 107, 50, 127)},
         "a\tb\nc"},
        {"one usable block among unusable ones",
         {block("a", 0, 0, 10, 10), block("", 0, 20, 10, 30), block("  ", 0, 40, 10, 50),
          Json{{"text", "no box"}}, Json("text"), Json{{"text", "bad"}, {"bbox", {{"x", "q"}}}}},
         ""},
        {"an empty box record sorts to the top left",
         {block("b", 5, 50, 9, 60), Json{{"text", "a"}, {"bbox", Json::object()}}},
         "a\nb"},
        {"an upside-down box: height 1, centre still the middle",
         {block("a", 0, 20, 10, 0), block("b", 20, 16, 30, 4)},
         "a\tb"},
        {"equal centres and edges keep their input order",
         {block("x", 5, 0, 9, 10), block("y", 5, 0, 9, 10)},
         "x\ty"},
        {"texts are trimmed; non-text values take their text form",
         {Json{{"text", "  左 "}, {"bbox", {0, 0, 10, 10}}},
          Json{{"text", 42}, {"bbox", {20, 0, 30, 10}}}},
         "左\t42"},
        {"no blocks", Json(), ""},
        {"blocks that are no list", Json{{"text", "a"}}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_ocr_blocks_to_text(c.blocks), c.text) << c.name;
    }
}

// A photographed two-column sheet as the service returns it: point-list boxes, a heading
// across both columns, rows slightly askew, an empty item, a merged cell spanning two rows
// (its centre falls within the first of its rows) and one item whose box has a bad
// coordinate, which is left out. Heights 24 (six), 25, 30, 54: tolerance 24 x 0.55 = 13.2.
TEST(OcrBlocksToText, TwoColumnSheetGolden) {
    const Json blocks = core::loads(R"json([
        {"text": "登记表", "bbox": [[200, 10], [320, 10], [320, 40], [200, 40]]},
        {"text": "姓名", "bbox": [[20, 60], [90, 60], [90, 84], [20, 84]]},
        {"text": "地址", "bbox": [[300, 62], [370, 62], [370, 86], [300, 86]]},
        {"text": "王建国", "bbox": [[22, 100], [100, 101], [100, 125], [22, 124]]},
        {"text": "北京市朝阳区建国路8号", "bbox": [[298, 104], [560, 104], [560, 128], [298, 128]]},
        {"text": "", "bbox": [[20, 140], [90, 140], [90, 164], [20, 164]]},
        {"text": "李四 王五", "bbox": [[21, 141], [120, 141], [120, 195], [21, 195]]},
        {"text": "上海市浦东新区世纪大道100号", "bbox": [[300, 145], [600, 145], [600, 169], [300, 169]]},
        {"text": "上海市静安区南京西路1号", "bbox": [[300, 171], [600, 171], [600, 195], [300, 195]]},
        {"text": "赵六", "bbox": [[20, "x"], [90, 220], [90, 244], [20, 244]]},
        {"text": "广州市天河区天河路385号", "bbox": [[300, 222], [600, 222], [600, 246], [300, 246]]}
    ])json");
    EXPECT_EQ(_ocr_blocks_to_text(blocks),
              "登记表\n"
              "姓名\t地址\n"
              "王建国\t北京市朝阳区建国路8号\n"
              "李四 王五\t上海市浦东新区世纪大道100号\n"
              "上海市静安区南京西路1号\n"
              "广州市天河区天河路385号");
}

}  // namespace
}  // namespace vornel::recognition
