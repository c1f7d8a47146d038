// Button label matching: exact, containment and alias scores, ties and the threshold.
#include "assistant/knowledge/ui_map.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::ui_map {
namespace {

// The table has a fixed order of 53 entries, and every key has at least one alias; the last key
// also appears as its own first alias.
TEST(CONTROL_ALIASES, TheTableInOrder) {
    ASSERT_EQ(CONTROL_ALIASES.size(), 53u);
    EXPECT_EQ(CONTROL_ALIASES.front().first, "统计");
    EXPECT_EQ(CONTROL_ALIASES.back().first, "图片色相");
    EXPECT_EQ(CONTROL_ALIASES.back().second,
              (std::vector<std::string>{"图片色相", "选择颜色", "恢复原色"}));
    for (const auto& [key, aliases] : CONTROL_ALIASES) EXPECT_FALSE(aliases.empty()) << key;
}

// Matching ignores case and surrounding blanks and returns the trimmed label. A label equal to the
// query beats one merely containing it. Among contained labels the longer wins. On equal scores
// the earlier control stays. A one-character label matches only exactly. Aliases let 偏移 reach
// 整体位置微调.
TEST(BestControl, ScoresTiesAndThreshold) {
    struct Case {
        std::string query;
        std::vector<std::string> controls;
        std::string expected;
    } cases[] = {
        {"", {"打印"}, ""},
        {"  \u3000", {"打印"}, ""},
        {"打印", {}, ""},
        {"打印", {"", "  ", "\u3000"}, ""},
        {"  logo ", {"清除LOGO", "LOGO"}, "LOGO"},
        {"LoGo", {"清除LOGO", "LOGO"}, "LOGO"},
        {"我要导出系统备份", {"导出", "导出系统备份"}, "导出系统备份"},
        {"我要导出系统备份", {"导出"}, "导出"},
        {"打开统计看看", {"返回", "数据统计"}, "数据统计"},
        {"打开统计看看", {"返回", "数据统计", "统计"}, "统计"},
        {"用ocr识别", {"相册识别", "拍照识别"}, "相册识别"},
        {"用OCR识别", {"拍照识别", "相册识别"}, "拍照识别"},
        {"存", {"存", "保存"}, "存"},
        {"点一下存起来", {"存", "删"}, ""},  // a one-character label inside the words counts not
        {"设置", {"系统设置一", "系统设置二"}, "系统设置一"},
        {"打开天气", {"返回", "数据统计"}, ""},
        {"打印", {"  立即打印  ", "打印机"}, "立即打印"},
        {"整体位置微调", {"  整体位置微调 "}, "整体位置微调"},
        {"我想调一下偏移", {"返回", "整体位置微调"}, "整体位置微调"},
        {"换个主题", {"浅色", "深色"}, "浅色"},  // both 32 through 主题; the first stays
        {"改成深色主题", {"浅色", "深色"}, "深色"},
        {"很长的一个按钮名字超过十个字",
         {"很长的一个按钮名字超过十个字了吧", "很长的一个按钮名字超过十个字再长些"},
         "很长的一个按钮名字超过十个字了吧"},
    };
    for (const Case& c : cases) EXPECT_EQ(best_control(c.query, c.controls), c.expected) << c.query;
}

// Numbers and booleans in a JSON array are matched by their text form, with true as "True". A
// controls value that is null or a string rather than an array gives "".
TEST(BestControl, EntriesThatAreNotTextsAreReadInTheirTextForm) {
    const core::Json controls = core::Json::parse(R"([null, 5, true, "返回", ["x"], 1.5])");
    EXPECT_EQ(best_control("5", controls), "5");
    EXPECT_EQ(best_control("true", controls), "True");
    EXPECT_EQ(best_control("1.5", controls), "1.5");
    EXPECT_EQ(best_control("返回", controls), "返回");
    EXPECT_EQ(best_control("返回", core::Json(nullptr)), "");
    EXPECT_EQ(best_control("返回", core::Json("返回")), "");
}

}  // namespace
}  // namespace vornel::assistant::ui_map
