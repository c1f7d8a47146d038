// Clean-up of recognised text: line repair, noise lines, filtering and the quality score.
#include "recognition/text_cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::recognition {
namespace {

struct FixCase {
    std::string in, out;
};

TEST(OcrFixText, RepairsDigitsAndSpacesStepByStep) {
    const std::vector<FixCase> cases = {
        {"1O0", "100"},
        {"1OO1", "1OO1"},  // neither O has a digit on both sides in the text before the step
        {"1o2", "102"},
        {"1l2", "112"},
        {"1I2", "112"},
        {"Il1", "Il1"},
        {"Ｔ１３８ ０００", "T138000"},
        {"138 1234 5678", "13812345678"},
        {"1 O 2", "1 O 2"},  // the spaces go only between two digits
        {"a\tb", "a b"},
        {"a   b", "a b"},
        {"１ ２", "12"},               // full-width digits are mapped before the space step
        {"ａｂｃ", "ａｂｃ"},          // full-width lower-case letters stay
        {"（１）", "（1）"},           // full-width punctuation stays
        {"  李四  ", " 李四 "},        // not trimmed
        {"李\u3000四", "李\u3000四"},  // the ideographic space is no space or tab here
        {"", ""},
    };
    for (const FixCase& c : cases) EXPECT_EQ(_ocr_fix_text(c.in), c.out) << c.in;
}

TEST(OcrLineIsUseless, NoiseLines) {
    for (const char* line : {"第 3 页",    "共5页",    "第3頁",
                             "合计：25人", "共计3人",  "2024年3月5日",
                             "2024-03-05", "2024/3/5", "姓名 地址 电话",
                             "序号：",     "（姓名）", "备注：请于周日前交回",
                             "——",         "…",        "A",
                             "",           "   ",      "第3页 周平 李四 王五 赵六 孙七",
                             "小计 12",    "___",      "①②",
                             "ｂｃ"}) {
        EXPECT_TRUE(_ocr_line_is_useless(line)) << line;
    }
}

TEST(OcrLineIsUseless, ListLines) {
    for (const char* line :
         {"周平", "abc", "No.5", "备注：北京市朝阳区", "注意13812345678", "李四 北京市朝阳区",
          "第3页 周平 李四 王五 赵六 孙七 周八 吴九",  // 17 characters: no page marker
          "合计25人以上请排队"}) {
        EXPECT_FALSE(_ocr_line_is_useless(line)) << line;
    }
}

TEST(OcrLineIsUseless, LongLinesNeedAPlaceCharacter) {
    std::string fifty;
    for (int i = 0; i < 16; ++i) fifty += "李四王";
    fifty += "李四";
    EXPECT_FALSE(_ocr_line_is_useless(fifty));
    EXPECT_TRUE(_ocr_line_is_useless(fifty + "王"));  // 51 characters, no place character
    EXPECT_FALSE(_ocr_line_is_useless(fifty + "路"));
}

TEST(OcrFilterText, DropsNoiseAndRepeatsAndReportsThem) {
    const auto [clean, ignored] = _ocr_filter_text("周平\r\n第1页\n周 平\r\n\n李四\r  ");
    EXPECT_EQ(clean, "周平\n李四");
    EXPECT_EQ(ignored, (std::vector<std::string>{"第1页", "周 平"}));
}

TEST(OcrFilterText, RepairsAndTrimsEveryLine) {
    const auto [clean, ignored] =
        _ocr_filter_text("  李四  １３８ ０００  \n\t王五\t\n李四 138000");
    EXPECT_EQ(clean, "李四 138000\n王五");
    EXPECT_EQ(ignored, (std::vector<std::string>{"李四 138000"}));
}

TEST(OcrFilterText, EmptyAndBlankTexts) {
    for (const char* text : {"", "  \n\t\r\n  "}) {
        const auto [clean, ignored] = _ocr_filter_text(text);
        EXPECT_EQ(clean, "");
        EXPECT_TRUE(ignored.empty());
    }
}

struct QualityCase {
    std::string text;
    int score;
};

TEST(OcrTextQuality, Scores) {
    const std::vector<QualityCase> cases = {
        {"", 0},
        {"  \n ", 0},
        {"周平\n北京市朝阳区建国路1号\n13812345678", 61},  // 20 + 21 + 12 + 8
        {"周平\n李四\n王五", 23},                          // 20 + 21 - 18
        {"hello", 0},                                      // 20 + 7 - 18 - 12 - 6, held to 0
        // Two phones on one line count twice, the address line once.
        {"周平 北京市朝阳区 13812345678 13912345678", 20 + 7 + 12 + 15 - 12 - 6},
        // Eight address lines: the address part is capped at 25, the lines at 40.
        {"周平\n市ab\n市ab1\n市ab2\n市ab3\n市ab4\n市ab5\n市ab6\n市ab7", 20 + 40 + 25},
        // A place character needs two more characters on its line.
        {"周平\n朝阳区", 20 + 14 - 18},
        // A name line needs only name characters: 阿·木 counts, 李四1 does not.
        {"阿·木\n北京市朝阳区", 20 + 14 + 12},
        {"李四1\n北京市朝阳区", 20 + 14 + 12 - 12},
    };
    for (const QualityCase& c : cases) EXPECT_EQ(_ocr_text_quality(c.text), c.score) << c.text;
}

}  // namespace
}  // namespace vornel::recognition
