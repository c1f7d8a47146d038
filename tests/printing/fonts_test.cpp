#include "printing/printing.h"
#include "support/component.h"

#include "platform/testing/fake_fonts.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace vornel::printing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

const std::vector<std::string> BUILT_INS_SORTED = {"仿宋",     "华文行楷", "华文隶书", "宋体",
                                                   "微软雅黑", "楷体",     "黑体"};

TEST(SystemFonts, EmptyListsGiveTheBuiltInNamesInOrder) {
    platform::FakeFonts fonts;
    EXPECT_EQ(get_system_fonts(fonts), BUILT_INS_SORTED);
    fonts.machine.fail_after_names = true;
    fonts.user.fail_after_names = true;
    EXPECT_EQ(get_system_fonts(fonts), BUILT_INS_SORTED);
}

TEST(SystemFonts, CleansSuffixesSplitsCollectionsAndKeepsStyleWords) {
    platform::FakeFonts fonts;
    fonts.machine.names = {"宋体 & 新宋体 (TrueType)", "Arial (TrueType)", "Arial Bold (TrueType)",
                           "  Cambria & Cambria Math (TrueType)", "Segoe UI Light (OpenType)"};
    fonts.user.names = {"Arial (TrueType)", "Noto Sans CJK SC"};
    const auto names = get_system_fonts(fonts);
    EXPECT_EQ(std::count(names.begin(), names.end(), "宋体"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Arial"), 1);
    for (const char* name : {"新宋体", "Arial Bold", "Cambria", "Cambria Math", "Segoe UI Light",
                             "Noto Sans CJK SC"}) {
        EXPECT_THAT(names, Contains(name));
    }
}

TEST(SystemFonts, NamesWithChineseCharactersComeFirstThenByLowerCase) {
    platform::FakeFonts fonts;
    fonts.machine.names = {"zeta", "Alpha", "alpha sans", "Beta", "Noto 宋体 Mix"};
    const auto names = get_system_fonts(fonts);
    std::vector<std::string> expected = {"Noto 宋体 Mix"};
    expected.insert(expected.end(), BUILT_INS_SORTED.begin(), BUILT_INS_SORTED.end());
    // "noto 宋体 mix" sorts before the built-ins: Latin letters have lower code points.
    expected.insert(expected.end(), {"Alpha", "alpha sans", "Beta", "zeta"});
    EXPECT_EQ(names, expected);
}

TEST(SystemFonts, NamesDifferingOnlyInCaseAreBothKept) {
    platform::FakeFonts fonts;
    fonts.machine.names = {"Courier", "COURIER"};
    const auto names = get_system_fonts(fonts);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n == "Courier" || n == "COURIER"; }),
              2);
}

TEST(SystemFonts, AListThatFailsKeepsTheNamesReadBeforeIt) {
    platform::FakeFonts fonts;
    fonts.machine.names = {"Read Before (TrueType)"};
    fonts.machine.fail_after_names = true;
    fonts.user.names = {"User Font"};
    const auto names = get_system_fonts(fonts);
    EXPECT_THAT(names, Contains("Read Before"));
    EXPECT_THAT(names, Contains("User Font"));
}

// The fontconfig lists hold the installed faces' family and full names.
TEST(SystemFonts, FontconfigListsTheInstalledFaces) {
    auto source = platform::make_fontconfig_fonts();
    std::vector<std::string> machine;
    source->read(platform::FontScope::machine, [&](const std::string& n) { machine.push_back(n); });
    VORNEL_REQUIRE_COMPONENT(
        std::find(machine.begin(), machine.end(), "Noto Sans CJK SC") != machine.end(),
        "fontconfig lists no \"Noto Sans CJK SC\" (fonts-noto-cjk is not installed)");
    const auto names = get_system_fonts(*source);
    EXPECT_THAT(names, Contains("Noto Sans CJK SC"));
    EXPECT_THAT(names, Contains("Noto Sans CJK SC Bold"));  // a full name keeps its style word
}

}  // namespace
}  // namespace vornel::printing
