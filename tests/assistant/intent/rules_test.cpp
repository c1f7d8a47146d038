// The hand rules: one sentence per row, the order between rows, and the typo correction.
#include "assistant/intent/classifier.h"
#include "knowledge_fixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace vornel::assistant::local_intent {
namespace {

struct RuleCase {
    int row;
    const char* sentence;
    const char* title;
};

// Each sentence meets its row and no earlier one, so a typo, a wrong grouping or two rows
// swapped shows here.
const RuleCase ROWS[] = {
    {1, "打印机脱机了", "打印机脱机"},
    {1, "一直显示离线", "打印机脱机"},
    {2, "点了打印没动静", "打印失败"},
    {3, "打印历史里没有", "打印记录为空"},
    {4, "启动黑屏", "启动卡住/黑屏"},
    {5, "启动器消失了", "启动慢、黑屏或启动器异常"},
    {6, "扫码进不去", "手机连不上"},
    {7, "运行库缺失", "WebView2 缺失或界面白屏"},
    {8, "纸张方向", "纸张与方向"},
    {9, "模板怎么加文字", "模板添加字段"},
    {10, "文字跑到外面了", "字段位置或超出边界"},
    {11, "二维码扫了没用", "手机页面缓存或二维码失效"},
    {12, "模板保存失败", "模板保存失败"},
    {13, "备份怎么还原", "备份恢复"},
    {14, "手机二维码刷新", "手机二维码入口和刷新"},
    {15, "批量打印位置偏移", "整体位置微调"},
    {16, "更新下载失败", "更新或升级失败"},
    {17, "手机填写不了", "手机端填写"},
    {18, "清除数据", "清空数据"},
    {19, "任务卡在队列", "删除或暂停打印任务"},
    {20, "打印出来是空白", "打印空白或漏字"},
    {21, "模板里图片不显示", "模板图片不显示"},
    {22, "文字颜色", "模板文字颜色"},
    {23, "手机提交成功了", "手机端提交成功但没出纸"},
    {24, "怎么卸载", "卸载软件"},
    {25, "一键清空", "清空数据"},
    {26, "二维码一片空白", "二维码不显示"},
    {27, "手机打不开", "手机连不上"},
    {28, "免费制作吗", "免费制作与素材"},
    {29, "没出纸", "打印失败"},
    {30, "打印记录没有", "打印记录为空"},
    {31, "启动器卡在80", "启动慢、黑屏或启动器异常"},
    {32, "整体位置向上调100", "整体位置微调"},
    {33, "二维码过期了", "手机页面缓存或二维码失效"},
    {34, "打印阵列怎么设置", "打印阵列设置"},
    {35, "记录为空", "打印记录为空"},
    {36, "打印失败怎么回填", "打印失败回填重打"},
    {37, "空内容能打印吗", "空内容禁止打印"},
    {38, "关闭整体位置微调", "关闭当前窗口"},
    {39, "偏移累计了", "整体位置微调"},
    {40, "批量失败记录", "批量打印记录"},
    {41, "操作被拦截", "AI助手操作纠错"},
    {42, "斋条怎么写", "文疏与法会术语"},
    {43, "显妣是什么", "牌位类型与称谓"},
    {44, "楷书", "竖排书写与字体"},
    {44, "牌位竖排", "竖排书写与字体"},
    {45, "打印不出来", "打印失败"},
    {45, "手机打印没反应", "手机打印没反应"},
    {45, "扫码打印打不出", "手机打印没反应"},
    {46, "名字中间空一格", "名称中间加空格"},
    {47, "字太小", "字体设置"},
    {48, "整体偏左", "打偏了怎么判断方向和毫米"},
    {49, "打歪了", "打偏了怎么判断方向和毫米"},
    {49, "偏了", "打偏了怎么判断方向和毫米"},
    {50, "科学计数", "CSV 前导零、逗号和换行"},
    {51, "标签重名", "标签重名、筛选和删除"},
    {52, "阵列间距", "打印阵列的行列、方向和间距"},
    {53, "复制模板锁定", "复制模板后的字段和锁定状态"},
    {54, "尺寸单位", "模板宽高单位填错"},
    {55, "字段改名", "字段 ID、标签和内容的关系"},
    {56, "公式导入", "Excel 合并单元格、公式和多工作表"},
    {57, "隐藏列", "Excel 隐藏行、筛选和导入行数"},
    {58, "换usb口", "USB 打印机端口和识别"},
    {58, "端口不对", "USB 打印机端口和识别"},
    {59, "时区", "系统时间影响记录和统计"},
    {60, "留白", "打印机边距与不可打印区域"},
    {61, "行距", "字号、行距和字距的关系"},
    {62, "图片挡住了", "图片透明度与图层遮挡"},
    {63, "很卡", "大图片或大模板导致卡顿"},
    {64, "批量重名", "批量中的同名或重复数据"},
    {65, "字被裁", "预览被裁切与实际打印边界"},
    {66, "添加标签", "标签"},
    {67, "标签删除", "删除标签"},
    {68, "删除历史记录", "删除记录"},
};

TEST(IntentRules, EachRowHasASentenceThatReachesIt) {
    EXPECT_EQ(rule_row_count(), 68u);
    std::set<int> rows;
    for (const RuleCase& c : ROWS) {
        rows.insert(c.row);
        EXPECT_EQ(rule_title(c.sentence), c.title) << "row " << c.row << ": " << c.sentence;
    }
    EXPECT_EQ(rows.size(), 68u);
}

TEST(IntentRules, EarlierRowsWinAndExclusionsHold) {
    const struct {
        const char* sentence;
        const char* title;
    } cases[] = {
        // 启动器 contains 启动: row 4 comes before rows 5 and 31.
        {"启动器黑屏", "启动卡住/黑屏"},
        {"打印记录为空怎么办", "打印记录为空"},
        {"打印不出来", "打印失败"},
        // Row 32 is excluded by 关闭; row 38 then applies.
        {"关闭整体位置微调", "关闭当前窗口"},
        {"取消整体位置偏移", ""},
        // Row 58: USB in any letter case; 端口 only without 手机.
        {"换USB口", "USB 打印机端口和识别"},
        {"uSb不认", "USB 打印机端口和识别"},
        {"手机端口不对", ""},
        {"手机换口", "USB 打印机端口和识别"},
        {"标签删除", "删除标签"},
        {"删除标签", "删除标签"},
        {"同名模板", ""},
        {"", ""},
        {"今天天气不错", ""},
        // Punctuation, spaces and letter case stay as typed.
        {"字段 id", ""},
        {"字段 ID", "字段 ID、标签和内容的关系"},
        // Not UTF-8: tested on the replacement characters, no failure.
        {"\xff\xfe脱机", "打印机脱机"},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_title(c.sentence), c.title) << c.sentence;
}

TEST(IntentRules, WordsAreFoundAnywhereInALongRequest) {
    // Each row's sentence reaches its row whether it stands before or after a long run of text
    // that no row reads; the two words of a row may stand far apart.
    const std::string filler(40000, 'x');
    for (const RuleCase& c : ROWS) {
        EXPECT_EQ(rule_title(filler + c.sentence), c.title) << "row " << c.row;
        EXPECT_EQ(rule_title(c.sentence + filler), c.title) << "row " << c.row;
    }
    EXPECT_EQ(rule_title(filler + "启动" + filler + "黑屏" + filler), "启动卡住/黑屏");
    EXPECT_EQ(rule_title(filler + "启动器" + filler + "黑屏"), "启动卡住/黑屏");
    EXPECT_EQ(rule_title(filler + "换口" + filler + "usb"), "USB 打印机端口和识别");
    EXPECT_EQ(rule_title(filler + "打印" + filler), "");
}

TEST(IntentRules, TypoCorrectionRunsFirstAndAFailingSourceLeavesTheText) {
    // 模版 stands for 模板 with the real typo table.
    EXPECT_EQ(_rule("模版保存失败", builtin_knowledge()), "模板保存失败");
    EXPECT_EQ(_rule("打映没动静", builtin_knowledge()), "打印失败");
    const test::UnreachableKnowledge unreachable;
    // Without the correction only rows that do not need 模板 can be met.
    EXPECT_EQ(_rule("模版保存失败", unreachable), "");
    EXPECT_EQ(_rule("模版图片挡住了", unreachable), "图片透明度与图层遮挡");
    // The correction is not trimmed or normalised: the rules see exactly what it returns.
    const test::FixtureKnowledge shouting({}, {{"offline", "脱机"}});
    EXPECT_EQ(_rule("  OFFLINE  ", shouting), "");
    EXPECT_EQ(_rule("  offline  ", shouting), "打印机脱机");
}

}  // namespace
}  // namespace vornel::assistant::local_intent
