// The capability catalogue and its two readers.
#include "assistant/knowledge/capabilities.h"

#include "assistant/knowledge/phrase_automaton.h"
#include "core/text.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vornel::assistant::capabilities {

// Catalogue order is both display order and match order. catalog_text numbers the entries from 1
// in this order. find returns the first entry here with a phrase in the text, so an earlier entry
// wins. Example: "开始打印前检查排版" contains "打印前检查" (third entry), "检查排版" (fourth) and "开始打印"
// (fourteenth), and find returns the third.
const std::vector<CapabilityEntry> CAPABILITIES = {
    {"review_input",
     "检查录入",
     {"检查录入", "检查当前录入", "录入检查", "纠错"},
     "检查未填、空格、默认占位和重复姓名，不直接修改内容。"},
    {"clean_input",
     "清理录入",
     {"清理录入", "整理录入", "清理空格"},
     "去掉输入内容的首尾空白、连续空格和全角空格。"},
    {"preflight_print",
     "打印前检查",
     {"打印前检查", "打印检查", "检查打印条件"},
     "检查模板、打印机和已填内容，不会直接出纸。"},
    {"review_layout",
     "检查排版",
     {"检查排版", "排版检查", "看看排版"},
     "检查字段是否超出纸张边界，并提示整体位置微调。"},
    {"template_layout",
     "模板排版操作",
     {"模板排版", "指挥排版", "选中字段", "移动字段", "字段居中", "字号调整"},
     "按字段名称执行移动、居中、字号、宽高、旋转、加粗、图层和复位。"},
    {"shape_image_edit",
     "形状与图片色相",
     {"形状", "矩形", "圆形", "直线", "图片色相", "改图片颜色", "恢复原色", "底图制作"},
     "添加矩形/圆角矩形/圆形/直线，调整线宽和符号线；给图片选颜色或恢复原色；打开底图制作。"},
    {"photo_ocr",
     "拍照识别录入",
     {"拍照识别", "拍照录入", "图片识别", "相册识别"},
     "手机拍照后由电脑端 OCR 识别，单条自动填入并打印，多条表格校对后导入批量打印。"},
    {"number_settings",
     "编号设置说明",
     {"编号设置", "初始编号", "跳过数字", "编号日期", "编号续号"},
     "解释编号字段、跳过数字、日期显示和按模板/标签续号。"},
    {"field_link",
     "字段关联说明",
     {"关联字段", "文字关联", "段落关联", "取消关联"},
     "说明文字和段落的同类型关联、多选及打印页同步。"},
    {"knowledge_search",
     "知识库检索",
     {"查知识库", "检索知识", "搜索知识", "查一下知识"},
     "按关键词检索本地打印系统知识库，返回最相关的标题和答案。"},
    {"deepseek_rewrite",
     "DeepSeek 语言改写",
     {"DeepSeek改写", "DeepSeek理解", "语义改写", "问题改写", "规范化问题", "扩充问题"},
     "调用 DeepSeek 把口语、错字或短句改写成标准问法，再交给本地知识库/决策树检索。"},
    {"diagnose",
     "决策树排查",
     {"用决策树", "开始排查", "排查一下", "进入排查"},
     "按打印空白、偏移、脱机、模板保存、启动失败等流程逐步追问。"},
    {"ui_guide",
     "当前界面指引",
     {"当前界面", "这个界面", "点哪里", "在哪里点", "这个按钮"},
     "读取当前页面、弹窗和可见按钮，回答具体点哪个位置。"},
    {"print",
     "打印当前牌位",
     {"打印当前", "立即打印", "开始打印", "打印一张"},
     "核对当前模板和内容后进入打印确认；不会绕过确认直接出纸。"},
    {"fill_fields",
     "填写姓名地址",
     {"填写姓名", "填地址", "改成", "输入名字"},
     "把姓名、地址等内容填入当前模板字段。"},
    {"template_switch",
     "切换模板",
     {"切换模板", "选择模板", "换模板", "用第一张"},
     "按名称或顺序切换当前模板。"},
    {"offset",
     "调整整体位置",
     {"整体位置", "偏移", "往左", "往右", "往上", "往下"},
     "调整打印页整体偏移，或进入整体位置微调。"},
    {"batch",
     "批量打印",
     {"批量打印", "保存到批量", "导入CSV", "批量表格"},
     "打开批量表格、导入 CSV、逐行编辑和分页打印。"},
    {"mobile",
     "手机扫码",
     {"手机扫码", "手机访问", "打开二维码", "关闭二维码"},
     "开启/关闭手机访问，刷新二维码。"},
    {"backup",
     "备份恢复",
     {"备份", "恢复备份", "导出系统备份", "导入系统备份"},
     "导出/导入系统备份；恢复前会要求确认。"},
    {"update", "检查更新", {"检查更新", "有没有新版本", "升级"}, "检查线上版本并进入更新流程。"},
};

// Each entry is added as a line feed followed by its numbered line. The closing follows one more
// line feed, so the result ends with the closing text and no line feed.
std::string catalog_text() {
    std::string out(CATALOG_HEADING);
    // Post-increment numbers the entries from 1. With the 21 entries above, the last line starts
    // with "21. ".
    int number = 1;
    for (const CapabilityEntry& entry : CAPABILITIES) {
        out += '\n';
        out += std::to_string(number++) + ". " + entry.name + "：" + entry.description;
    }
    out += '\n';
    out += CATALOG_CLOSING;
    return out;
}

namespace {

// Every phrase of the catalogue, found in one pass over a text, and the phrase ids of each
// entry in catalogue order. A byte match is what a substring test per phrase finds.
struct PhraseIndex {
    // Searches for every distinct non-empty phrase; a phrase's id is its position in the list the
    // automaton was built from.
    std::unique_ptr<knowledge::detail::PhraseAutomaton> finder;
    // Parallel to CAPABILITIES: per_entry[i] holds entry i's phrase ids in phrase order, with -1
    // for an empty phrase.
    std::vector<std::vector<int>> per_entry;
};

// Built on the first call only; the initialisation of a function-local static runs once even when
// several threads call this first.
const PhraseIndex& phrase_index() {
    static const PhraseIndex index = [] {
        PhraseIndex out;
        std::vector<std::string> phrases;
        std::unordered_map<std::string, int> ids;
        for (const CapabilityEntry& entry : CAPABILITIES) {
            std::vector<int>& mine = out.per_entry.emplace_back();
            for (const std::string& phrase : entry.phrases) {
                if (phrase.empty()) {  // occurs in every text
                    mine.push_back(-1);
                    continue;
                }
                // A phrase shared by several entries gets one id. emplace keeps the first id, and
                // phrases grows only on insertion, so each id equals its index in phrases.
                const auto [at, added] = ids.emplace(phrase, static_cast<int>(phrases.size()));
                if (added) phrases.push_back(phrase);
                mine.push_back(at->second);
            }
        }
        // Built only after every id is assigned, because the automaton is constructed from the
        // complete phrase list.
        out.finder = std::make_unique<knowledge::detail::PhraseAutomaton>(phrases);
        return out;
    }();
    return index;
}

}  // namespace

const CapabilityEntry* find(std::string_view text) {
    const std::string value = core::strip(text);
    const PhraseIndex& index = phrase_index();
    // Found-flags are indexed by phrase id and recreated on every call, so calls share no state
    // apart from the read-only index.
    std::vector<std::uint8_t> seen(index.finder->size(), 0);
    std::vector<int> hits;
    // The text is scanned once and seen is marked for each phrase found; the hits list is not read
    // here.
    index.finder->scan(value, seen, hits);
    for (std::size_t i = 0; i < CAPABILITIES.size(); ++i) {
        for (const int id : index.per_entry[i])
            if (id < 0 || seen[id] != 0) return &CAPABILITIES[i];
    }
    // This is reached when no entry matches, for example for an empty or all-blank text, since no
    // non-empty phrase can occur in it.
    return nullptr;
}

}  // namespace vornel::assistant::capabilities
