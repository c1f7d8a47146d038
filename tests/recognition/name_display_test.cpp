// Display forms of names and the layout of name values and name cells.
#include "recognition/name_display.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vornel::recognition {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// White space is removed first; then a two-character name gets one space between its characters,
// and names of other lengths stay joined.
TEST(OcrDisplayName, WhiteSpaceRemovedFirst) {
    const Cases cases = {{"李四", "李 四"},
                         {"李 四", "李 四"},
                         {" 李四 ", "李 四"},
                         {"王建国", "王建国"},
                         {"王 建 国", "王建国"},
                         {"A", "A"},
                         {"", ""},
                         {"ab", "a b"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(_ocr_display_name(in), out) << in;
}

// Only the ends are trimmed, tabs and ideographic spaces included; a two-character result is
// spaced, and longer names keep their inner spaces.
TEST(RecognitionDisplayName, OnlyTrimmed) {
    const Cases cases = {{"李四", "李 四"},        {" 李四 ", "李 四"},       {"李 四", "李 四"},
                         {"王 建 国", "王 建 国"}, {"\u3000李四\t", "李 四"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(_recognition_display_name(in), out) << in;
}

// Names are split at 、, / and white space, and household words are dropped; a value with no
// Chinese name gives "", and a long run is cut into names as the last rows fix.
TEST(OcrFormatNameValue, NamesOfARow) {
    const Cases cases = {
        {"李四、王五", "李 四 王 五"},
        {"李四王五合家", "李 四 王 五"},
        {"李四 王五 赵六", "李 四 王 五 赵 六"},  // white space goes first, then the run is cut
        {"李四/王五/王建国", "李 四 王 五 王建国"},
        {"王五合家", "王 五"},
        {"王建国", "王建国"},
        {"李四，abc", "李 四"},
        {"阖家", ""},
        {"abc def", ""},
        {"", ""},
        {"合家合家", "合 家"},  // one household word goes; the other is then a name
        {"欧阳小明李四", "欧阳小 明李四"},
        {"李四王五赵六付平", "李 四 王 五 赵六付平"},
        {"李 四", "李 四"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(_ocr_format_name_value(in), out) << in;
}

// Works like the name value, except that a cell without Chinese names keeps its text with white
// space collapsed, and a lone 合家 stays.
TEST(FormatNameCell, CellsOfARecognisedTable) {
    const Cases cases = {
        {"李四、王五", "李 四 王 五"},
        {"李四王五合家", "李 四 王 五"},
        {"  李 四  ", "李 四"},
        {"王五合家", "王 五"},
        {"abc   def", "abc def"},
        {"abc\tdef\n", "abc def"},
        {"合家", "合家"},
        {"", ""},
        {"欧阳小明李四", "欧阳小 明李四"},
        {"李四,abc", "李 四"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(_format_name_cell(in), out) << in;
}

}  // namespace
}  // namespace vornel::recognition
