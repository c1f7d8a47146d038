// The hand-written intent rules: an ordered table of word tests over the typo-corrected
// request, each sending a recognisable phrasing straight to one knowledge title. The first
// row that holds decides; the order is part of the behaviour.
#include "assistant/intent/classifier.h"

#include "assistant/knowledge/phrase_automaton.h"
#include "core/text.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vornel::assistant::local_intent {

namespace {

// Which of the table's words a request holds, found in one pass over it, and its
// upper-cased form, made only when a row asks for it.
class Request {
  public:
    // holds_ starts with one zero flag per distinct word of the table, and the finder's scan marks
    // the words the text contains. hits is only scratch for that scan and is dropped. All the
    // searching happens here, so each row tested later costs only flag lookups.
    Request(std::string_view value, const knowledge::detail::PhraseAutomaton& finder)
        : value_(value), holds_(finder.size(), 0) {
        std::vector<int> hits;
        finder.scan(value, holds_, hits);
    }
    // A negative id is the empty word and always holds. Any other id indexes holds_ unchecked, so
    // it must come from index_words over this same table, whose word list the finder was built
    // from.
    bool holds(int id) const { return id < 0 || holds_[static_cast<std::size_t>(id)]; }
    // The text is upper-cased on first use and cached in the mutable optional. A const Request
    // therefore does it at most once, and only if an upper_contains condition is reached before a
    // row matches.
    const std::string& upper() const {
        if (!upper_) upper_ = core::upper(value_);
        return *upper_;
    }

  private:
    // A view only: the text it names must outlive the Request, as the caller's value or the local
    // copy in rule_title does.
    std::string_view value_;
    std::vector<std::uint8_t> holds_;
    mutable std::optional<std::string> upper_;
};

// One condition over the request. Plain substring tests on the text as typed: letter case,
// spaces and punctuation count, except for `upper_contains`, which tests the upper-cased text.
struct Condition {
    // contains and lacks read only the first id, any_of and none_of read every id, upper_contains
    // reads the first word directly, and all and either read only their parts.
    enum Kind { contains, any_of, none_of, lacks, upper_contains, all, either };
    Kind kind;
    std::vector<std::string> words;
    std::vector<Condition> parts;
    // Each word's id in the table's finder, or -1 for the empty word, which every text holds.
    std::vector<int> ids = {};

    // Evaluates by kind and stops at the first word or part that decides. Empty lists follow the
    // usual logic: any_of and either give false, none_of and all give true. For both({has("打印"),
    // any({"没动静", "不动"})}) on 打印机没动静, the contains part holds through 打印 and the any_of part
    // through 没动静, so the row holds. The ids stay empty until index_words has run, which
    // rule_table does before any row is tested.
    bool holds(const Request& request) const {
        switch (kind) {
            case contains:
                return request.holds(ids.front());
            case lacks:
                return !request.holds(ids.front());
            case upper_contains:
                return core::contains(request.upper(), words.front());
            case any_of:
                for (int id : ids) {
                    if (request.holds(id)) return true;
                }
                return false;
            case none_of:
                for (int id : ids) {
                    if (request.holds(id)) return false;
                }
                return true;
            case all:
                for (const Condition& part : parts) {
                    if (!part.holds(request)) return false;
                }
                return true;
            case either:
                for (const Condition& part : parts) {
                    if (part.holds(request)) return true;
                }
                return false;
        }
        // Reached only by a kind value outside the enumeration.
        return false;
    }
};

// Each of the single-word builders holds exactly one word, so the first id or word that holds
// reads is always present once indexed.
Condition has(std::string word) {
    return {Condition::contains, {std::move(word)}, {}};
}
Condition lacks(std::string word) {
    return {Condition::lacks, {std::move(word)}, {}};
}
Condition upper_has(std::string word) {
    return {Condition::upper_contains, {std::move(word)}, {}};
}
Condition any(std::initializer_list<std::string> words) {
    return {Condition::any_of, std::vector<std::string>(words), {}};
}
Condition none(std::initializer_list<std::string> words) {
    return {Condition::none_of, std::vector<std::string>(words), {}};
}
// both and either carry no words of their own; index_words reaches their words through parts.
Condition both(std::initializer_list<Condition> parts) {
    return {Condition::all, {}, std::vector<Condition>(parts)};
}
Condition either(std::initializer_list<Condition> parts) {
    return {Condition::either, {}, std::vector<Condition>(parts)};
}

struct RuleRow {
    Condition condition;
    std::string title;
    // A row whose title depends on a further test: `otherwise` when `when` does not hold.
    std::optional<Condition> when = std::nullopt;
    std::string otherwise = {};
};

// finder is built over the distinct words of all rows, and the rows' ids are positions in that
// word list.
struct RuleTable {
    std::vector<RuleRow> rows;
    std::unique_ptr<knowledge::detail::PhraseAutomaton> finder;
};

// The rows are tried top to bottom, and position settles overlapping phrasings. 启动器黑屏 meets the
// row of 启动 and 黑屏 before any launcher row, so it gives 启动卡住/黑屏. Several titles can be reached
// from more than one row, such as 打印记录为空 and 整体位置微调.
std::vector<RuleRow> rule_rows() {
    return {
        {either({has("脱机"), has("离线")}), "打印机脱机"},
        {both({has("打印"), any({"没动静", "不动", "不出纸", "打不出来"})}), "打印失败"},
        {both({has("打印历史"), any({"没有", "空", "没记录"})}), "打印记录为空"},
        {both({has("启动"), has("黑屏")}), "启动卡住/黑屏"},
        {both({has("启动器"), any({"消失", "没界面", "没出来", "不出现"})}),
         "启动慢、黑屏或启动器异常"},
        {both({has("扫码"), any({"进不去", "打不开", "扫不了", "没有反应", "没反应"})}),
         "手机连不上"},
        {both({has("运行库"), any({"没有安装", "未安装", "缺失"})}), "WebView2 缺失或界面白屏"},
        {both({has("纸张"), any({"横竖", "方向"})}), "纸张与方向"},
        {both({has("模板"), any({"加一个文字", "添加文字", "加文字"})}), "模板添加字段"},
        {both({has("文字"), any({"跑到", "超出", "外面", "出界"})}), "字段位置或超出边界"},
        {both({has("二维码"), any({"没有反应", "没反应", "扫了"})}), "手机页面缓存或二维码失效"},
        {both({has("模板"), has("保存"), any({"不下来", "没反应", "失败"})}), "模板保存失败"},
        {both({has("备份"), any({"还原", "恢复"})}), "备份恢复"},
        {both({has("手机二维码"), has("刷新")}), "手机二维码入口和刷新"},
        {both({has("打印位置"), any({"偏", "上", "下", "左", "右"})}), "整体位置微调"},
        {both({has("更新"), any({"下载失败", "失败", "不了"})}), "更新或升级失败"},
        {both({has("手机"), any({"提交", "填写"}), any({"不了", "失败"})}), "手机端填写"},
        {both({has("清除"), any({"记录", "数据"})}), "清空数据"},
        {both({has("任务"), any({"队列", "卡在", "卡住"})}), "删除或暂停打印任务"},
        {both({has("打印"), has("空白")}), "打印空白或漏字"},
        {both({has("模板"), has("图片"), has("不显示")}), "模板图片不显示"},
        {both({has("文字"), has("颜色")}), "模板文字颜色"},
        {both({has("手机"), any({"提交", "成功"})}), "手机端提交成功但没出纸"},
        {has("卸载"), "卸载软件"},
        {has("清空"), "清空数据"},
        {both({has("二维码"), has("空白")}), "二维码不显示"},
        {both({has("手机"), has("打不开")}), "手机连不上"},
        {has("免费制作"), "免费制作与素材"},
        {any({"没出纸", "不出纸", "打不出来"}), "打印失败"},
        {both({has("打印记录"), any({"空", "没有", "没记录"})}), "打印记录为空"},
        {both({has("启动器"), any({"卡", "不动", "停住", "黑屏"})}), "启动慢、黑屏或启动器异常"},
        {both({has("整体位置"), any({"偏", "调", "移", "不对"}),
               none({"关闭", "关掉", "退出", "取消"})}),
         "整体位置微调"},
        {both({has("二维码"), any({"失效", "过期", "无效"})}), "手机页面缓存或二维码失效"},
        {both({has("打印阵列"), any({"设置", "怎么", "配置"})}), "打印阵列设置"},
        {any({"打印记录为空", "记录为空", "记录没有内容", "打印后记录空"}), "打印记录为空"},
        {any({"打印失败怎么回填", "失败怎么重打", "回填重打", "缺纸怎么重打"}), "打印失败回填重打"},
        {any({"空内容能打印", "空内容可以打印", "没有内容能打印", "图片编号算内容", "空打"}),
         "空内容禁止打印"},
        {any({"关闭整体位置微调", "关闭微调", "关闭当前窗口", "关闭弹窗"}), "关闭当前窗口"},
        {any({"偏移累计", "再往上调", "偏移和模板", "整体位置和模板"}), "整体位置微调"},
        {both({has("批量"), any({"打印中", "失败记录", "记录状态"})}), "批量打印记录"},
        {any({"AI助手乱执行", "操作被拦截", "AI助手误解", "AI助手纠错"}), "AI助手操作纠错"},
        {any({"文疏", "疏文", "表文", "斋条"}), "文疏与法会术语"},
        {any({"禄位", "莲位", "延生牌位", "往生牌位", "先考", "先妣", "显考", "显妣"}),
         "牌位类型与称谓"},
        {either({any({"从右到左", "从右往左", "楷书", "隶书", "老宋体"}),
                 both({has("牌位"), any({"竖排", "繁体", "异体字", "生僻字"})})}),
         "竖排书写与字体"},
        {both({has("打印"), any({"不出来", "打不出", "没反应"})}), "手机打印没反应",
         either({has("手机"), has("扫码")}), "打印失败"},
        {both({any({"名称", "姓名", "名字"}),
               any({"空格", "隔开", "分开", "空一格", "每个字", "字中间"})}),
         "名称中间加空格"},
        {any({"字体太小", "字太小", "字号太小", "字体调大", "字体调小"}), "字体设置"},
        {both({any({"偏左", "偏右", "偏上", "偏下", "整体偏"}),
               none({"文字", "姓名", "地址", "图片", "字段"})}),
         "打偏了怎么判断方向和毫米"},
        {either({any({"打偏", "打歪", "整体偏", "位置不对"}),
                 both({has("偏了"), none({"文字", "姓名", "地址", "图片", "字段"})})}),
         "打偏了怎么判断方向和毫米"},
        {any({"前导零", "前导0", "科学计数", "逗号分隔", "引号换行"}), "CSV 前导零、逗号和换行"},
        {both({has("标签"), either({has("重名"), has("同名")})}), "标签重名、筛选和删除"},
        {both({has("阵列"), any({"方向", "行列", "间距", "排版"})}), "打印阵列的行列、方向和间距"},
        {both({has("复制模板"), either({has("锁定"), has("字段")})}), "复制模板后的字段和锁定状态"},
        {both({either({has("宽高"), has("尺寸")}), any({"填错", "单位", "十倍", "毫米", "9.5"})}),
         "模板宽高单位填错"},
        {any({"字段改名", "字段ID", "字段 ID", "标签和变量"}), "字段 ID、标签和内容的关系"},
        {any({"合并单元格", "公式导入", "多个工作表", "多工作表"}),
         "Excel 合并单元格、公式和多工作表"},
        {any({"隐藏行", "隐藏列", "筛选后导入", "导入少行"}), "Excel 隐藏行、筛选和导入行数"},
        {either({upper_has("USB"), has("换口"), both({has("端口"), lacks("手机")})}),
         "USB 打印机端口和识别"},
        {any({"系统时间", "时间不对", "日期错了", "时区"}), "系统时间影响记录和统计"},
        {any({"边距", "不可打印区域", "无边距", "留白"}), "打印机边距与不可打印区域"},
        {either({has("字距"), has("行距")}), "字号、行距和字距的关系"},
        {both({has("图片"), any({"挡住", "遮住", "压住", "在上面", "在下面", "上层", "下层"})}),
         "图片透明度与图层遮挡"},
        {any({"卡顿", "很卡", "太卡", "加载慢", "保存慢", "模板太大", "图片太大"}),
         "大图片或大模板导致卡顿"},
        {both({either({has("同名"), has("重名")}), lacks("模板")}), "批量中的同名或重复数据"},
        {both({has("字"), any({"被切", "被裁", "超出", "出界"})}), "预览被裁切与实际打印边界"},
        {both({has("标签"), any({"怎么加", "添加", "新增", "加一个"})}), "标签"},
        {both({has("标签"), has("删")}), "删除标签"},
        {both({has("记录"), has("删")}), "删除记录"},
    };
}

// Gives every word of the condition its id, adding the words not seen before.
void index_words(Condition& condition, std::unordered_map<std::string, int>& ids,
                 std::vector<std::string>& words) {
    // Words of upper_contains are kept out of the finder and get no ids. They are tested by
    // substring on the upper-cased text, so USB also matches usb as typed, which a scan of the
    // text as typed would miss.
    if (condition.kind != Condition::upper_contains) {
        for (const std::string& word : condition.words) {
            // The empty word gets -1, which Request::holds always counts as held.
            if (word.empty()) {
                condition.ids.push_back(-1);
                continue;
            }
            // Ids follow first appearance, and a repeated word shares one id. 脱机 in the first row
            // gets 0, 离线 gets 1, 打印 in the second row gets 2, and every later has("打印") reuses 2.
            // So each word is in words once, at the index equal to its id.
            auto [it, added] = ids.try_emplace(word, static_cast<int>(words.size()));
            if (added) words.push_back(word);
            condition.ids.push_back(it->second);
        }
    }
    // Parts are indexed after the condition's own words, to any depth of nesting.
    for (Condition& part : condition.parts) index_words(part, ids, words);
}

// Built once, on the first call, as a function-local static; C++ runs its initialisation only
// once, even across threads, and every later call shares the result. The ids are set on the rows
// before the finder is built from the same word list, so both follow one order.
const RuleTable& rule_table() {
    static const RuleTable table = [] {
        RuleTable t;
        t.rows = rule_rows();
        std::unordered_map<std::string, int> ids;
        std::vector<std::string> words;
        for (RuleRow& row : t.rows) {
            index_words(row.condition, ids, words);
            // A when condition is indexed too; otherwise its tests would read ids it never got.
            if (row.when) index_words(*row.when, ids, words);
        }
        t.finder = std::make_unique<knowledge::detail::PhraseAutomaton>(words);
        return t;
    }();
    return table;
}

}  // namespace

std::size_t rule_row_count() {
    return rule_table().rows.size();
}

std::string rule_title(std::string_view value) {
    // Bytes that are not UTF-8 stand for replacement characters, as everywhere in the
    // classifier, so that the upper-casing of row 58 has a text to work on.
    std::string checked;
    if (!core::is_valid_utf8(value)) {
        checked = core::decode_lossy(value);
        // checked lives to the end of the function, longer than the request that views it.
        value = checked;
    }
    const RuleTable& table = rule_table();
    // One request serves every row, so the text is scanned once however many rows are tried.
    const Request request(value, *table.finder);
    for (const RuleRow& row : table.rows) {
        if (!row.condition.holds(request)) continue;
        // A matching row with a when condition gives either title or otherwise and never falls
        // through to later rows. 打印不出来 meets no earlier row. It holds 打印 and 不出来 in the 手机打印没反应
        // row but lacks 手机 and 扫码, so it gives 打印失败.
        if (row.when && !row.when->holds(request)) return row.otherwise;
        return row.title;
    }
    // An empty title means that no row holds.
    return {};
}

std::string _rule(std::string_view text, const KnowledgeSource& source) {
    // The correction runs first, so the rows see the corrected text. Only std::exception is
    // caught; anything else passes to the caller.
    std::string value;
    try {
        value = source.correct_typos(text);
    } catch (const std::exception&) {
        // The knowledge module's correction is optional: without it the rules see the text
        // as typed.
        value = std::string(text);
    }
    return rule_title(value);
}

}  // namespace vornel::assistant::local_intent
