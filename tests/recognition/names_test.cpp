// Personal names: the name test, the surname start, the run splitter and the cell splitter.
#include "recognition/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::recognition {
namespace {

using Names = std::vector<std::string>;

TEST(OcrLooksLikeName, TwoToFourCharactersOfAChineseRun) {
    for (const char* text :
         {"李四", " 李四 ", "王建国", "欧阳小明", "阿·木", "\u3000李四\u3000", "合家"}) {
        EXPECT_TRUE(_ocr_looks_like_name(text)) << text;
    }
    for (const char* text : {"李", "abc", "李 四", "李四王五丰", "李四1", "李四。", "", "鿦鿦"}) {
        EXPECT_FALSE(_ocr_looks_like_name(text)) << text;
    }
}

TEST(OcrStartsWithSurname, FirstCharacterInTheSurnameSet) {
    for (const char* text : {"李四", "李", " 王 ", "欧阳"})
        EXPECT_TRUE(_ocr_starts_with_surname(text)) << text;
    for (const char* text : {"独孤", "付", "", "  ", "1李"})
        EXPECT_FALSE(_ocr_starts_with_surname(text)) << text;
}

struct NameSplitCase {
    std::string text;
    Names names;
};

TEST(OcrSplitCompactNames, SegmentationOrder) {
    const std::vector<NameSplitCase> cases = {
        {"李四王五", {"李四", "王五"}},
        {"王建国李秀英", {"王建国", "李秀英"}},
        {"司马丽王五", {"司马丽", "王五"}},      // compound surname
        {"独孤求败王五", {"独孤求败", "王五"}},  // 独 is no surname, but 独孤 is a compound one
        {"李四王五赵六", {"李四", "王五", "赵六"}},  // the two-character preference
        {"欧阳小明李四", {"欧阳小", "明李四"}},      // three characters first, and 明 is a surname
        {"李四", {}},                                // a single name
        {"李四王", {}},                              // a single name
        {"付平李四王五", {}},  // no segmentation: 付 is not in the surname set
        {"李", {}},
        {"李四abc", {}},    // not a Chinese run
        {" 李四王五", {}},  // not trimmed: the space makes it no run
        {"", {}},
    };
    for (const NameSplitCase& c : cases) EXPECT_EQ(_ocr_split_compact_names(c.text), c.names) << c.text;
}

TEST(OcrSplitCompactNames, LongRunsNeedNoDeepSearch) {
    std::string run;
    for (int i = 0; i < 5000; ++i) run += "李四";
    EXPECT_EQ(_ocr_split_compact_names(run).size(), 5000u);
}

TEST(OcrSplitNames, Cells) {
    const std::vector<NameSplitCase> cases = {
        {"李四、王五", {"李四", "王五"}},
        {"李四 王五", {"李四", "王五"}},
        {"李四，王五合家", {"李四", "王五"}},
        {"李四王五", {"李四", "王五"}},
        {"王五合家", {"王五"}},
        {"欧阳明华", {"欧阳明华"}},  // no cut after a compound surname
        {"李A王B", {"李A", "王B"}},  // the four-character rule tests only the surnames
        {"：李四。", {"李四"}},
        {"李四/abc", {"李四"}},
        {"李、四", {}},
        {"李四/", {}},  // the slash is no trim character: one piece, which is no name
        {"李四,王建国赵六", {"李四"}},  // a run-together piece of five characters is lost
        {"李四王五、赵六", {"李四王五", "赵六"}},    // four characters pass the name test
        {"李四王五赵六", {"李四", "王五", "赵六"}},  // 5 to 16 characters go to the run splitter
        {"付平李四王五赵六", {}},                    // a run the splitter cannot cut
        {"李四王五赵六孙七周八吴九冯陈褚卫",
         {"李四", "王五", "赵六", "孙七", "周八", "吴九", "冯陈", "褚卫"}},
        {"李四王五赵六孙七周八吴九冯陈褚卫蒋", {}},  // 17 characters
        {"李 四 王 五", {"李四", "王五"}},           // white space goes before the cut
        {"", {}},
        {"  ", {}},
        {"合家", {}},
        {"（李四）", {"李四"}},
    };
    for (const NameSplitCase& c : cases) EXPECT_EQ(_ocr_split_names(c.text), c.names) << c.text;
}

}  // namespace
}  // namespace vornel::recognition
