/*
 * Builds the short-command table once: each phrase becomes its own row holding the phrase, the
 * page command and that command's arguments record. Rows are appended in the order of the add
 * calls, so rows that share a command sit together, and short_commands hands out the cached
 * vector.
 */
#include "assistant/commands/tables.h"

#include <initializer_list>

namespace vornel::assistant::commands {

namespace {

using core::Json;

// Every phrase in the list gets a row with the same command and arguments. The string views point
// at string literals, which last for the whole program, so the rows stay valid after building.
void add(std::vector<ShortCommand>& table, std::string_view command, const Json& args,
         std::initializer_list<std::string_view> phrases) {
    for (std::string_view phrase : phrases) table.push_back({phrase, command, args});
}

std::vector<ShortCommand> build_short_commands() {
    const Json none = Json::object();
    // Builds the arguments record for tab-opening rows, e.g. tab("history") gives {"tab":
    // "history"}.
    const auto tab = [](const char* name) { return Json{{"tab", name}}; };
    std::vector<ShortCommand> t;
    add(t, "open_tab", tab("edit"), {"牌位打印", "打印页", "打印页面"});
    add(t, "open_online_templates", none, {"在线模板", "模板库"});
    add(t, "open_online_images", none, {"在线图片", "图片库"});
    add(t, "open_batch", none, {"批量打印", "批量表格"});
    add(t, "generate_batch_preview", none,
        {"生成批量预览", "批量生成预览", "预览批量", "批量预览"});
    add(t, "open_batch_preview", none, {"打开批量预览", "编辑阵列预览", "编辑阵列"});
    add(t, "save_to_batch", none, {"保存批量", "保存到批量", "存批量", "批量保存"});
    add(t, "save_batch", none, {"保存批量表格"});
    add(t, "clear_batch", none, {"清空批量", "清空批量表格"});
    add(t, "batch_next_page", none, {"批量下一页"});
    add(t, "batch_prev_page", none, {"批量上一页"});
    // A bare "打印" runs print_current only when the whole bare request is exactly that phrase;
    // longer requests that contain it are not matched here.
    add(t, "print_current", none, {"立即打印", "打印"});
    add(t, "open_tab", tab("history"), {"历史记录", "记录"});
    add(t, "open_tab", tab("settings"), {"系统设置", "设置"});
    add(t, "open_tab", tab("template"), {"模板管理", "模板"});
    add(t, "open_template_select", none, {"打开模板", "选择模板", "切换模板", "模板列表"});
    add(t, "edit_template", none, {"编辑当前模板", "编辑模板", "修改当前模板", "打开模板编辑"});
    add(t, "new_template", none, {"新建", "新建模板", "创建模板"});
    add(t, "open_model_selector", none, {"打开模型", "选择模型", "切换模型", "模型选择"});
    add(t, "open_print_array", none, {"打印阵列", "设置打印阵列", "打印阵列设置", "阵列设置"});
    add(t, "open_layout", none, {"整体位置微调"});
    add(t, "open_tag_manager", none, {"标签管理", "打开标签窗口", "打开标签管理", "打开标签"});
    add(t, "open_history_stats", none,
        {"数据统计", "打开图表", "查看图表", "图表", "看数据统计", "打开数据统计", "打开数据列表",
         "数据列表", "查看数据", "打开数据", "查看数据列表", "统计"});
    add(t, "open_tab", tab("about"),
        {"关于", "更新与反馈", "反馈", "问题反馈", "意见反馈", "反馈问题", "我要反馈", "提交反馈"});
    add(t, "check_update", none, {"更新", "检查更新"});
    add(t, "close_dialog", none,
        {"关闭", "关掉", "取消", "返回", "关闭弹窗", "关闭窗口", "关闭标签管理", "关闭标签窗口",
         "关闭标签"});
    add(t, "clear_fields", none, {"清空当前内容", "清空输入", "清空表单", "重置当前内容"});
    add(t, "close_assistant", none, {"关闭助手", "关闭AI", "退出助手"});
    return t;
}

}  // namespace

const std::vector<ShortCommand>& short_commands() {
    // A function-local static is initialised once, on the first call, and C++11 makes that
    // initialisation thread-safe; every later call returns the same vector.
    static const std::vector<ShortCommand> table = build_short_commands();
    return table;
}

}  // namespace vornel::assistant::commands
