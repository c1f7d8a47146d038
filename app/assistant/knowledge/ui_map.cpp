// Button label matching: literal matches first, the alias table as the weaker fall-back.
#include "assistant/knowledge/ui_map.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::ui_map {

// Each row maps a word found in the lower-cased query to substrings of the button labels it points
// to. score takes the best row that applies, so row order does not change a result. Keys and
// targets are lower-cased before use, so "logo" in a query meets a label holding "LOGO".
const std::vector<std::pair<std::string, std::vector<std::string>>> CONTROL_ALIASES = {
    {"统计", {"数据统计", "统计报告", "统计"}},
    {"报表", {"数据统计", "统计报告", "统计"}},
    {"备份", {"导出系统备份", "导入系统备份", "备份"}},
    {"恢复", {"导入系统备份", "恢复", "备份"}},
    {"logo", {"选择图片", "清除LOGO", "LOGO"}},
    {"寺院", {"寺院名称", "保存"}},
    {"二维码", {"手机访问", "刷新", "二维码"}},
    {"刷新", {"刷新", "重新生成"}},
    {"自检", {"打印机自检", "自检", "诊断"}},
    {"诊断", {"打印机自检", "诊断"}},
    {"标签", {"标签管理", "标签"}},
    {"阵列", {"打印阵列", "阵列"}},
    {"批量", {"批量打印", "保存到批量", "批量表格"}},
    {"偏移", {"整体位置微调", "位置微调", "偏移"}},
    {"布局", {"整体位置微调", "布局"}},
    {"主题", {"深色", "浅色", "主题"}},
    {"更新", {"检查更新", "更新"}},
    {"反馈", {"联系方式", "反馈", "声明"}},
    {"声明", {"软件声明", "声明"}},
    {"排序", {"排序", "上移", "下移"}},
    {"在线", {"在线模板", "在线图片"}},
    {"免费制作", {"免费制作", "模板库"}},
    {"颜色", {"选择颜色", "字色", "颜色"}},
    {"字体", {"字体", "字号", "属性"}},
    {"字号", {"字号", "字体", "属性"}},
    {"图片", {"图片", "本地图片", "在线图片"}},
    {"图层", {"内容图层", "图层"}},
    {"属性", {"属性", "内容图层"}},
    {"保存模板", {"保存模板", "保存"}},
    {"返回", {"返回"}},
    {"打印", {"打印", "立即打印"}},
    {"导入", {"导入", "导入CSV", "导入系统备份"}},
    {"导出", {"导出", "导出系统备份", "导出CSV"}},
    {"编号", {"初始编号", "编号显示", "编号"}},
    {"初始编号", {"初始编号", "编号"}},
    {"跳过数字", {"跳过数字", "编号"}},
    {"编号显示", {"编号显示", "编号"}},
    {"日期格式", {"日期格式", "显示日期", "编号"}},
    {"字号0", {"字号", "自动字号"}},
    {"自动字号", {"字号", "自动字号"}},
    {"字号上限", {"字号", "字号上限"}},
    {"关联", {"关联", "关联内容"}},
    {"取消关联", {"关联", "取消关联"}},
    {"打印开关", {"打印开关"}},
    {"便捷勾选", {"便捷勾选模式", "便捷勾选"}},
    {"打印页可编辑", {"打印页可编辑"}},
    {"拍照识别", {"拍照识别", "相册识别", "拍照识别录入"}},
    {"拍照录入", {"拍照识别", "拍照识别录入"}},
    {"图片识别", {"拍照识别", "相册识别"}},
    {"OCR", {"拍照识别", "相册识别"}},
    {"形状", {"形状", "矩形", "圆角矩形", "圆形", "直线"}},
    {"底图制作", {"底图制作", "底图"}},
    {"图片色相", {"图片色相", "选择颜色", "恢复原色"}},
};

namespace {

std::string well_formed(std::string_view text) {
    if (core::is_valid_utf8(text)) return std::string(text);
    return core::decode_lossy(text);
}

bool occurs(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

struct LoweredAlias {
    std::string key;
    // Code points of the key; a longer key found in the query gives a higher alias score.
    int key_length;
    std::vector<std::string> aliases;
};

const std::vector<LoweredAlias>& lowered_aliases() {
    // Built once on first use; a function-local static is initialised thread-safely.
    static const std::vector<LoweredAlias> table = [] {
        std::vector<LoweredAlias> out;
        for (const auto& [key, aliases] : CONTROL_ALIASES) {
            LoweredAlias row{core::lower(key), static_cast<int>(core::length(key)), {}};
            for (const std::string& alias : aliases) row.aliases.push_back(core::lower(alias));
            out.push_back(std::move(row));
        }
        return out;
    }();
    return table;
}

int score(const std::string& text, const std::string& label) {
    int s = 0;
    const int label_length = static_cast<int>(core::length(label));
    if (label == text) {
        s = EXACT_SCORE;
    } else if (occurs(label, text) || (label_length >= 2 && occurs(text, label))) {
        s = CONTAINMENT_SCORE + std::min(label_length, CONTAINMENT_LENGTH_CAP);
    }
    for (const LoweredAlias& row : lowered_aliases()) {
        if (!occurs(text, row.key)) continue;
        for (const std::string& alias : row.aliases) {
            // Example: query "怎么备份" and label "导出系统备份" meet neither way literally. However, key
            // "备份" occurs in the query and its alias "导出系统备份" occurs in the label, giving
            // ALIAS_SCORE + 2.
            if (occurs(label, alias)) s = std::max(s, ALIAS_SCORE + row.key_length);
        }
    }
    return s;
}

}  // namespace

std::string best_control(std::string_view query, const std::vector<std::string>& controls) {
    // Both sides are stripped and lower-cased for scoring, while the label returned keeps its own
    // case; an empty query gives the empty text at once.
    const std::string text = core::lower(core::strip(well_formed(query)));
    if (text.empty()) return "";
    std::string best_label;
    int best_score = 0;
    for (const std::string& control : controls) {
        std::string item = core::strip(well_formed(control));
        if (item.empty()) continue;
        const int s = score(text, core::lower(item));
        // Because the comparison is strict, the first control with the top score wins and a score
        // of 0 never selects anything. The winner must still reach THRESHOLD.
        if (s > best_score) {
            best_score = s;
            best_label = std::move(item);
        }
    }
    return best_score >= THRESHOLD ? best_label : std::string();
}

std::string best_control(std::string_view query, const core::Json& controls) {
    std::vector<std::string> items;
    // Anything but an array gives no controls and so the empty text; entries that are not strings
    // are scored by their to_str text.
    if (controls.is_array()) {
        for (const core::Json& entry : controls) {
            items.push_back(entry.is_string() ? entry.get<std::string>() : core::to_str(entry));
        }
    }
    return best_control(query, items);
}

}  // namespace vornel::assistant::ui_map
