// The capability catalogue: its text and the phrase lookup.
#include "assistant/knowledge/capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::capabilities {
namespace {

TEST(CatalogText, TheWholeCatalogue) {
    // ASSERT rather than EXPECT, so a wrong entry count stops the test before the long text
    // comparison.
    ASSERT_EQ(CAPABILITIES.size(), 21u);
    // The expected text has a header line, then one numbered line per entry in catalogue order,
    // then a closing line of examples. Any change to an entry's wording must be copied here.
    const char* golden =
        "我可以调用这些本地能力：\n"
        "1. 检查录入：检查未填、空格、默认占位和重复姓名，不直接修改内容。\n"
        "2. 清理录入：去掉输入内容的首尾空白、连续空格和全角空格。\n"
        "3. 打印前检查：检查模板、打印机和已填内容，不会直接出纸。\n"
        "4. 检查排版：检查字段是否超出纸张边界，并提示整体位置微调。\n"
        "5. 模板排版操作：按字段名称执行移动、居中、字号、宽高、旋转、加粗、图层和复位。\n"
        "6. "
        "形状与图片色相：添加矩形/圆角矩形/圆形/"
        "直线，调整线宽和符号线；给图片选颜色或恢复原色；打开底图制作。\n"
        "7. 拍照识别录入：手机拍照后由电脑端 OCR "
        "识别，单条自动填入并打印，多条表格校对后导入批量打印。\n"
        "8. 编号设置说明：解释编号字段、跳过数字、日期显示和按模板/标签续号。\n"
        "9. 字段关联说明：说明文字和段落的同类型关联、多选及打印页同步。\n"
        "10. 知识库检索：按关键词检索本地打印系统知识库，返回最相关的标题和答案。\n"
        "11. DeepSeek 语言改写：调用 DeepSeek "
        "把口语、错字或短句改写成标准问法，再交给本地知识库/决策树检索。\n"
        "12. 决策树排查：按打印空白、偏移、脱机、模板保存、启动失败等流程逐步追问。\n"
        "13. 当前界面指引：读取当前页面、弹窗和可见按钮，回答具体点哪个位置。\n"
        "14. 打印当前牌位：核对当前模板和内容后进入打印确认；不会绕过确认直接出纸。\n"
        "15. 填写姓名地址：把姓名、地址等内容填入当前模板字段。\n"
        "16. 切换模板：按名称或顺序切换当前模板。\n"
        "17. 调整整体位置：调整打印页整体偏移，或进入整体位置微调。\n"
        "18. 批量打印：打开批量表格、导入 CSV、逐行编辑和分页打印。\n"
        "19. 手机扫码：开启/关闭手机访问，刷新二维码。\n"
        "20. 备份恢复：导出/导入系统备份；恢复前会要求确认。\n"
        "21. 检查更新：检查线上版本并进入更新流程。\n"
        "直接说具体需求即可；例如“查知识库 WebView2”“用决策树排查打印偏移”“打开批量打印”。";
    EXPECT_EQ(catalog_text(), golden);
}

// find returns the first catalogue entry with a phrase that occurs as a substring of the text.
// Matching is case-sensitive, since "DeepSeek改写" matches but "deepseek改写" does not. Surrounding
// spaces do not block a match. Empty text, text of only spaces (including a full-width space) and
// unrelated text all give nullptr.
TEST(Find, TheFirstEntryWhosePhraseOccurs) {
    struct Case {
        const char* text;
        const char* id;  // nullptr: nothing
    } cases[] = {
        {"用决策树排查打印偏移", "diagnose"},
        {"查知识库 WebView2", "knowledge_search"},
        {"打开批量打印", "batch"},
        {"恢复备份", "backup"},
        {"恢复原色", "shape_image_edit"},
        {"DeepSeek改写", "deepseek_rewrite"},
        {"deepseek改写", nullptr},
        {"  有没有新版本  ", "update"},
        {"", nullptr},
        {" \u3000 ", nullptr},
        {"今天天气怎么样", nullptr},
    };
    for (const Case& c : cases) {
        const CapabilityEntry* found = find(c.text);
        if (c.id) {
            // ASSERT so a missing entry is reported without dereferencing nullptr on the next
            // line.
            ASSERT_NE(found, nullptr) << c.text;
            EXPECT_EQ(found->id, c.id) << c.text;
        } else {
            EXPECT_EQ(found, nullptr) << c.text;
        }
    }
}

// The one-pass lookup gives what one substring search per phrase, in catalogue order, gives:
// every phrase alone, inside other words and next to the phrases of later entries.
TEST(Find, OnePassAgreesWithASearchPerPhrase) {
    // Reference lookup: entries in catalogue order, and each entry's phrases in order. The first
    // hit wins, and this is the result the one-pass lookup must reproduce.
    const auto reference = [](const std::string& text) -> const CapabilityEntry* {
        for (const CapabilityEntry& entry : CAPABILITIES)
            for (const std::string& phrase : entry.phrases)
                if (text.find(phrase) != std::string::npos) return &entry;
        return nullptr;
    };
    // Seed texts that hold no phrase exercise the nullptr path.
    std::vector<std::string> texts = {"", "帮我", "随便说点什么"};
    for (const CapabilityEntry& entry : CAPABILITIES)
        for (const std::string& phrase : entry.phrases) {
            texts.push_back(phrase);
            // Wrapping the phrase in other characters checks substring matching rather than
            // whole-text matching.
            texts.push_back("请" + phrase + "一下");
            // Dropping the last byte of a multi-byte UTF-8 phrase checks that a phrase missing its
            // final byte is not reported.
            texts.push_back(phrase.substr(0, phrase.size() - 1));  // cut inside a character
            // Placing each entry's last phrase before every phrase means that when two entries
            // both occur, the one earlier in the catalogue must win, wherever it sits in the text.
            for (const CapabilityEntry& other : CAPABILITIES)
                texts.push_back(other.phrases.back() + "，" + phrase);
        }
    for (const std::string& text : texts) EXPECT_EQ(find(text), reference(text)) << text;
}

}  // namespace
}  // namespace vornel::assistant::capabilities
