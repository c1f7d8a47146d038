// The table of troubleshooting workflows: 33 workflows, 113 nodes, in the order match scans
// them. The last six carry the priority flag, which match tries right after its fixed rules.
//
// Texts that name a download page, a process or the printing components use the named
// constants below, so that each such piece is written once.
#include "assistant/knowledge/decision_tree.h"

#include <initializer_list>

namespace vornel::assistant::decision_tree::detail {

namespace {

// The second process name under which an old instance can still be running.
constexpr std::string_view SECOND_PROCESS_NAME = "VornelPrinter.exe";
// The Windows binding components that printing loads. The name holds no word that the
// public-answer guard or the sanitiser takes for an internal term, so the workflow can be asked
// for and its question shown.
constexpr std::string_view BINDING_COMPONENTS_NAME = "打印支持组件";
// The file-name suffix of the program's native extension modules.
constexpr std::string_view NATIVE_MODULE_SUFFIX = ".dll";
// Two invented common names, written together and then split, for the name-splitting advice.
constexpr std::string_view EXAMPLE_NAMES_TOGETHER = "王建国李明";
// The split form that the name_split workflow's "ocr" result shows right after
// EXAMPLE_NAMES_TOGETHER, inside the sentence "X is split into Y". The two constants must name the
// same two people, with only the separator added, or the advice shows a different result.
constexpr std::string_view EXAMPLE_NAMES_SPLIT = "王建国/李明";

// Joins the pieces, in the given order, into one owned string. The table calls it wherever a
// literal text must embed one of the named constants: the startup "webview" and "environment"
// results, the vc_runtime keyword, question and "do_install" result, and the name_split "ocr"
// result. Each piece is a string_view, so string literals and the constexpr views convert without
// copies until the final append. An empty list yields the empty string. Nothing is inserted
// between pieces, so each literal carries its own spaces or punctuation around the spliced
// constant.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
}

// One answer choice of a question node. `keys` are the short replies that select it, and `next` is
// the id of the node it leads to. In this table every `next` names a node listed in the same
// workflow. Two options of one question may share a target, as template_layout's "field" does. The
// third member is left value-initialised by `{}`, so no option here sets it.
DecisionTreeOption option(std::vector<std::string> keys, std::string next) {
    return DecisionTreeOption{std::move(keys), std::move(next), {}};
}

// A node that asks something: the question text is set and the result text is left empty
// (nullopt). The node's choices are the given options, kept in table order.
DecisionTreeNode question(std::string text, std::vector<DecisionTreeOption> options) {
    return DecisionTreeNode{std::move(text), std::move(options), std::nullopt};
}

// A terminal node: no question text and no options, only the advice text. Every node in the table
// is built by either question() or result(), so each node has exactly one of the two texts set.
DecisionTreeNode result(std::string text) {
    return DecisionTreeNode{std::nullopt, {}, std::move(text)};
}

// Names the trailing argument of workflow() so that the six flagged entries read as a flag at the
// call site rather than as a bare `true`.
constexpr bool PRIORITY = true;

// Builds one workflow with the start node id placed right after the title, so each table entry
// reads title, entry point, trigger words, then nodes. The nodes stay an ordered list of (id,
// node) pairs as written. Within each workflow of this table the node ids are distinct, and
// `start` is always one of them. `priority` defaults to false, so only the entries that pass
// PRIORITY carry the flag.
DecisionTreeWorkflow workflow(std::string title, std::string start,
                              std::vector<std::string> keywords,
                              std::vector<std::pair<std::string, DecisionTreeNode>> nodes,
                              bool priority = false) {
    // The aggregate keeps keywords before the start id, the reverse of this helper's parameter
    // order. Each argument is moved into its member by that member order, which is why start is
    // passed third here.
    return DecisionTreeWorkflow{std::move(title), std::move(keywords), std::move(start),
                                std::move(nodes), priority};
}

}  // namespace

// Builds the table anew on each call and returns it by value, as (workflow id, workflow) pairs in
// the scan order. All 33 workflow ids are distinct. Keywords can repeat across workflows, though.
// For example, "手机打不开" and "扫码打不开" trigger both "mobile" and "qr_refresh", and "脱机" is a keyword
// of "printer_offline" and also an option key in "not_print". So where two entries share a word,
// their position in this list is the order in which match meets them. Moving an entry changes that
// order, and moving one out of the final six changes which entries carry the flag.
std::vector<std::pair<std::string, DecisionTreeWorkflow>> build_workflows() {
    // Each entry is a brace-initialised pair built from the helpers above. Option keys and
    // keywords are plain substrings, some with digits such as "卡80" or "超过20条", and they are
    // compared as written, not parsed as numbers. Texts that embed a named constant go through
    // cat(). The rest are adjacent literals joined by the compiler, so a line break inside a
    // result adds no character to the text.
    return {
        {"print_blank",
         workflow("打印空白或漏字", "preview",
                  {"打印空白", "打出来空白", "纸上一片空白", "白纸", "出白纸", "没有字", "漏字",
                   "字没印出来"},
                  {{"preview", question("左侧预览图里有内容吗？",
                                        {option({"有", "有内容", "正常"}, "selftest"),
                                         option({"没有", "空的", "空白"}, "empty")})},
                   {"selftest", question("打印机自检页正常吗？",
                                         {option({"正常", "有字", "好的"}, "driver"),
                                          option({"不正常", "也空白", "没字"}, "printer"),
                                          option({"没打", "不知道", "不会"}, "do_selftest")})},
                   {"driver", result("预览有内容、自检页也正常，重点查驱动和队列：确认选对打印机，"
                                     "清空失败任务，换一个打印端口或重装驱动。")},
                   {"printer", result("自检页也不正常，问题在打印机侧：检查墨量/"
                                      "碳带、打印头是否脏、纸张是否装反、打印浓度是否过低。")},
                   {"do_selftest", result("先在打印机面板或 Windows "
                                          "打印机设置里打一张自检页。自检页正常说明打印机没问题；自"
                                          "检页也空白再查墨量和打印头。")},
                   {"empty", result("预览是空的，先查模板：字段是否为空、字段是否关闭“打印”、字体颜"
                                    "色是否和底色相同，以及当前是否选错模板。")}})},
        {"print_light",
         workflow(
             "打印颜色淡", "selftest",
             {"颜色淡", "颜色很淡", "颜色浅", "颜色很浅", "字很浅", "打印很淡", "不清晰", "模糊"},
             {{"selftest", question("打印机自检页颜色正常吗？",
                                    {option({"正常", "清楚", "好的"}, "template"),
                                     option({"也淡", "不正常", "很浅"}, "printer")})},
              {"template", result("自检页正常但牌位淡，检查模板：字体颜色是否偏浅、字号是否太小、是"
                                  "否未加粗、打印浓度设置是否过低。")},
              {"printer", result("自检页也淡，问题在打印机：检查墨量/"
                                 "碳带余量、打印头是否脏、浓度是否过低，必要时清洗打印头。")}})},
        {"offset",
         workflow(
             "打印偏移", "scope",
             {"打印偏", "打印打偏", "打偏", "位置偏", "跑偏", "轨迹偏", "偏左", "偏右", "偏上",
              "偏下", "对不齐", "歪了", "歪斜", "跑歪"},
             {{"scope", question("是整张纸偏，还是模板里的字段偏？",
                                 {option({"整张", "整个", "纸偏"}, "paper"),
                                  option({"字段", "内容", "局部"}, "field"),
                                  option({"不确定", "不知道"}, "preview")})},
              {"paper", result("整张纸偏，用打印页的“整体位置微调”上下左右移动，先看预览再打印。")},
              {"field",
               result("单个字段偏，进模板编辑选中字段，调整字段位置或偏移量，保存后重新预览。")},
              {"preview",
               result(
                   "先看左侧预览：整张纸和边缘一起偏，是整体位置；只有某个字偏，是字段位置。")}})},
        {"not_print",
         workflow(
             "完全不打印", "status",
             {"不打印", "没反应", "打印没反应", "点了打印不出", "打印机没动静"},
             {{"status", question("打印机现在是在线状态吗？",
                                  {option({"在线", "正常", "绿灯"}, "queue"),
                                   option({"离线", "脱机", "红灯", "错误"}, "offline")})},
              {"queue", result("打印机在线但不出纸：打开 Windows "
                               "打印队列，清空卡住的任务，确认默认打印机和端口正确，再打测试页。")},
              {"offline", result("打印机脱机：检查电源、USB/网络连接、是否缺纸卡纸，重启打印机和 "
                                 "Print Spooler 服务。")}})},
        {"mobile",
         workflow(
             "手机扫码打印", "wifi",
             {"手机连不上", "扫码打不开", "手机打不开", "二维码扫不了", "二维码扫不开", "扫不开",
              "手机访问不了"},
             {{"wifi", question("手机和电脑连接的是同一个 WiFi 吗？",
                                {option({"是", "同一", "一样"}, "firewall"),
                                 option({"不是", "不同", "流量"}, "network")})},
              {"firewall",
               result("同一 WiFi 还连不上：检查 Windows "
                      "防火墙是否拦截，关闭再开启手机访问，刷新二维码，确认地址里的访问码正确。")},
              {"network", result("手机和电脑必须连接同一个局域网。关闭手机流量，连接到电脑所在 "
                                 "WiFi 后重新扫码。")}})},
        {"batch_one", workflow("批量只打印一张", "rows",
                               {"批量只打一张", "批量只打印一张", "批量漏打", "批量没有全部打印"},
                               {{"rows", question("批量表格里有多行内容吗？",
                                                  {option({"有", "多行", "好几行"}, "mode"),
                                                   option({"没有", "只有一行", "一行"}, "add")})},
                                {"mode", result("表格有多行但只出一张：确认点的是“批量打印”而不是单"
                                                "张打印，并检查打印队列是否还有未完成任务。")},
                                {"add", result("批量表格只有一行：先把其他姓名地址逐行加入，或粘贴"
                                               "多行内容后再点批量打印。")}})},
        {"printer_offline",
         workflow("打印机离线或队列卡住", "link",
                  {"打印机离线", "打印机脱机", "显示脱机", "脱机", "离线", "打印机不在线",
                   "打印机不工作", "打印队列卡住", "队列不动"},
                  {{"link", question("打印机电源和 USB/网络连接正常吗？",
                                     {option({"正常", "好的", "在线"}, "queue"),
                                      option({"离线", "脱机", "没连接", "断了"}, "reconnect"),
                                      option({"不确定", "不知道"}, "check")})},
                   {"queue",
                    result("打印机在线但队列不动：打开 Windows 打印机队列，取消卡住的任务；重启 "
                           "Print Spooler 服务，再打印一张测试页。")},
                   {"reconnect",
                    result("先恢复打印机连接：检查电源、USB 线或网络，确认打印机没有休眠；在 "
                           "Windows 打印机设置里取消“脱机使用打印机”，再打印测试页。")},
                   {"check",
                    result("先看打印机面板和 "
                           "Windows“打印机和扫描仪”：状态是否脱机/"
                           "暂停、是否缺纸、队列是否有任务；处理后再回到软件点“打印机自检”。")}})},
        {"template_save",
         workflow(
             "模板保存失败", "name",
             {"模板保存失败", "保存不了模板", "模板保存不了", "模板保存没反应", "保存模板报错"},
             {{"name", question("模板名称、宽度和高度是否都填写了？",
                                {option({"填了", "都有", "正常"}, "fields"),
                                 option({"没填", "空的", "不确定"}, "fill")})},
              {"fill", result("先补全模板名称和宽高（单位 mm），名称不要重复；再点“保存模板”。")},
              {"fields", question("字段是否都在纸张范围内，且没有空字段？",
                                  {option({"正常", "都在", "有内容"}, "disk"),
                                   option({"超出", "出界", "空的"}, "boundary")})},
              {"boundary", result("把超出纸张的字段拖回可打印区域，至少保留一个文字字段；检查字段是"
                                  "否被锁定，再保存。")},
              {"disk", result("字段正常仍保存失败：检查 data 目录写权限和磁盘空间，关闭杀软对 data "
                              "的拦截，备份 data 后重启程序再试。")}})},
        {"batch_import",
         workflow(
             "批量导入失败或列错位", "header",
             {"批量导入失败", "CSV导入失败", "导入表格失败", "导入列错位", "导入没有数据",
              "表格导入不了"},
             {{"header", question("表头名称和当前模板字段对应吗？",
                                  {option({"对应", "一致", "是"}, "rows"),
                                   option({"不对应", "不一致", "错位"}, "fix_header")})},
              {"fix_header", result("先重新导出当前模板的 CSV "
                                    "表头，按表头填写后再导入；不要直接改列顺序或合并单元格。")},
              {"rows", question("表格里是否有内容，且文件是 UTF-8 编码？",
                                {option({"有", "是", "UTF-8"}, "limit"),
                                 option({"没有", "空", "编码不对"}, "encoding")})},
              {"encoding", result("表格需要至少一行数据；Excel 另存为 CSV "
                                  "UTF-8，避免合并单元格和隐藏行，再重新导入。")},
              {"limit", result("导入失败但表格正常：确认文件不超过 20 MB、单次不超过 5000 "
                               "行，并检查快捷开关列是否写成“是/否”。")}})},
        {"text_overflow",
         workflow(
             "文字超出编辑框", "fixed",
             {"文字超框", "文字超出", "字太大", "文字不缩放", "小框文字", "字号溢出", "文字出界"},
             {{"fixed", question("是否手动拖动边缘把编辑框缩小了？",
                                 {option({"是", "拖了", "缩小了"}, "autofit"),
                                  option({"不是", "没有", "自动"}, "font")})},
              {"autofit", result("拖动边缘后应自动标记固定框并缩小字号；若仍超出，先点一下字段再拖"
                                 "动，确认字号不是手动设得过大，必要时把框稍微拉大。")},
              {"font", result("检查字段字号、字宽和最小间距；字号过大或字宽超过 100% "
                              "会超框，选中字段到右侧属性里调小并保存模板。")}})},
        {"startup",
         workflow(
             "程序启动失败、黑屏或卡住", "launcher",
             {"启动失败", "打不开软件", "启动卡住", "启动卡80", "启动器", "白屏", "黑屏",
              "启动黑屏", "启动没反应"},
             {{"launcher", question("是否看到启动器窗口或进度条？",
                                    {option({"看到", "有", "启动器"}, "progress"),
                                     option({"没看到", "没有", "直接报错"}, "environment")})},
              {"progress",
               question("启动器是否卡住超过几秒，或关闭后主界面黑屏/空白？",
                        {option({"卡80", "80", "一直转", "黑屏", "空白", "卡住"}, "webview"),
                         option({"不是", "正常", "很快"}, "main")})},
              {"webview",
               result(cat(
                   {"新版启动器不再等待 80%，主窗口出现后就会退出。若启动器关闭后黑屏/空白，通常是 "
                    "WebView2 未完成绘制或旧实例占用：任务管理器结束旧 VornelClassic.exe/",
                    SECOND_PROCESS_NAME,
                    " 进程，确认 WebView2 Runtime 正常，再重新启动；仍异常看 "
                    "logs/vornel_error.log。"}))},
              {"main", result("启动器正常但主程序没出来：查看 "
                              "logs/"
                              "vornel_error."
                              "log，确认安装目录完整、没有杀软隔离，并检查是否已有旧实例。加载页期"
                              "间会延后打印机和字体枚举，启动慢通常不是卡死。")},
              {"environment", result(cat({"没有启动器或直接报错：先确认安装包完整；缺少 VC++ 安装 ",
                                          VC_REDIST_DOWNLOAD_URL, " ，缺少 WebView2 安装 ",
                                          WEBVIEW2_DOWNLOAD_URL, " 。"}))}})},
        {"upgrade",
         workflow("升级失败或升级后打不开", "rollback",
                  {"升级失败", "更新失败", "升级后打不开", "安装回滚", "正在撤销更改", "升级卡住"},
                  {{"rollback", question("安装器是否显示“正在撤销更改”或回滚？",
                                         {option({"是", "回滚", "撤销"}, "oldproc"),
                                          option({"不是", "没有", "正常装完"}, "version")})},
                   {"oldproc", result("安装时旧程序没有及时退出：结束 VornelClassic.exe "
                                      "和启动器，关闭杀软占用，重新运行安装包；不要手动删 data。")},
                   {"version", result("升级后打不开：确认快捷方式指向新安装目录，查看 logs "
                                      "错误；必要时用同版本安装包覆盖安装，data 目录先备份。")}})},
        {"print_duplicate",
         workflow("打印重复或多张", "queue",
                  {"打印重复", "重复打印", "出两张", "打印两次", "队列重复任务", "多出一张"},
                  {{"queue", question("Windows 打印队列里是否有两个相同任务？",
                                      {option({"有", "两个", "重复"}, "clear_queue"),
                                       option({"没有", "一个"}, "copies")})},
                   {"clear_queue", result("先取消队列里重复的任务，再检查是否连续点击或快捷键重复触"
                                          "发；以后等队列清空再打印下一张。")},
                   {"copies", result("队列只有一个任务却出多张：检查打印机驱动默认份数和纸张设置，"
                                     "把驱动份数改为 1，软件份数也确认是 1。")}})},
        {"qr_refresh",
         workflow("二维码不显示或手机打不开", "enabled",
                  {"二维码不显示", "二维码打不开", "二维码过期", "手机打不开", "扫码打不开",
                   "二维码无效"},
                  {{"enabled", question("电脑端“手机访问/手机扫码”开关是开启状态吗？",
                                        {option({"开启", "是", "打开了"}, "network"),
                                         option({"关闭", "不是", "没开"}, "enable")})},
                   {"enable",
                    result("先到系统设置打开手机访问，二维码才会显示；打开后重新生成二维码再扫。")},
                   {"network", question("手机和电脑连接的是同一个 WiFi 吗？",
                                        {option({"是", "同一个", "一样"}, "firewall"),
                                         option({"不是", "不同", "流量"}, "wifi")})},
                   {"wifi", result("手机和电脑必须同一局域网：关闭手机流量，连接电脑所在 "
                                   "WiFi，刷新二维码后再扫。")},
                   {"firewall", result("同一 WiFi 仍打不开：允许防火墙 8765 "
                                       "端口，关闭再开启手机访问刷新二维码；换网络后电脑 IP "
                                       "会变，必须重新生成二维码。")}})},
        {"spooler",
         workflow("打印服务/队列服务异常", "restart",
                  {"打印服务", "Print Spooler", "spooler", "后台打印服务", "打印队列服务",
                   "服务停止", "打印服务未运行"},
                  {{"restart", question("能否用管理员权限打开“服务”或命令提示符？",
                                        {option({"能", "可以", "会"}, "do_restart"),
                                         option({"不能", "不会", "没有权限"}, "help")})},
                   {"do_restart",
                    result("在 services.msc 找到 Print Spooler，先停止再启动；或管理员命令执行 net "
                           "stop spooler 和 net start spooler。再清空 "
                           "C:/Windows/System32/spool/PRINTERS 里的卡住任务，重新打印测试页。")},
                   {"help", result("找管理员账户操作：Win+R 输入 services.msc，右键 Print Spooler "
                                   "重启；仍不行再清空打印队列。不要直接删系统文件。")}})},
        {"driver",
         workflow(
             "打印机驱动或端口异常", "port",
             {"打印机驱动", "驱动异常", "驱动丢失", "驱动不对", "打印机端口", "端口错误",
              "打印机无法识别", "重装驱动"},
             {{"port", question("打印机型号和端口（USB001/IP/WSD）是否正确？",
                                {option({"正确", "对", "是"}, "reinstall"),
                                 option({"不对", "错误", "不确定"}, "fix_port")})},
              {"reinstall", result("端口正确仍异常：删除该打印机和驱动，重新安装厂商 64 "
                                   "位驱动，再打印测试页；换 USB 口后 Windows 可能生成新实例。")},
              {"fix_port", result("到“打印机属性 → 端口”选择正确端口：USB 选 "
                                  "USB001/USB002，网络打印机选 IP 或 WSD；改完打印测试页。")}})},
        {"paper_size",
         workflow("纸张尺寸/缩放不一致", "match",
                  {"纸张尺寸不对", "纸张大小不对", "打印被缩小", "打印缩放", "自定义纸张",
                   "纸张设置", "打印尺寸不对"},
                  {{"match", question("驱动里的纸张尺寸和模板宽高一致吗？",
                                      {option({"一致", "对", "是"}, "margin"),
                                       option({"不一致", "不对", "不确定"}, "set_paper")})},
                   {"set_paper", result("先在 Windows "
                                        "打印机服务器属性创建实际纸张尺寸，再在驱动和软件模板里选同"
                                        "一尺寸；不要用“适合纸张”强行缩放。")},
                   {"margin", result("尺寸一致仍偏：检查驱动不可打印边距和“适合页面/"
                                     "缩放”，再用打印页的整体位置微调补偿，先打一张测试页。")}})},
        {"network_printer",
         workflow(
             "网络/共享打印机连接异常", "ping",
             {"网络打印机", "共享打印机", "打印机IP", "IP打印机", "局域网打印机", "网络打印连不上",
              "共享打印连不上"},
             {{"ping", question("电脑能 ping 通打印机 IP 吗？",
                                {option({"能", "通", "可以"}, "queue"),
                                 option({"不能", "不通", "不会"}, "network")})},
              {"queue", result("能 ping 通但打不了：检查 Windows 打印机端口是否是该 "
                               "IP、是否选对默认打印机，清空队列后打印测试页。")},
              {"network", result("先确认打印机和电脑同网段、IP 没变、网线/WiFi 正常；IP "
                                 "变化后更新打印机端口或重新添加，建议在路由器固定打印机 IP。")}})},
        {"print_pdf",
         workflow("打印到 PDF/虚拟打印机", "select",
                  {"打印到PDF", "PDF打印机", "虚拟打印机", "Microsoft Print to PDF", "保存为PDF",
                   "PDF打印"},
                  {{"select", question("打印机列表里选的是 Microsoft Print to PDF 吗？",
                                       {option({"是", "选了", "Print to PDF"}, "save"),
                                        option({"不是", "没选", "不确定"}, "choose")})},
                   {"choose", result("在打印对话框选择 Microsoft Print to "
                                     "PDF，再点打印；会弹出保存位置，填写文件名后保存。")},
                   {"save", result("点打印后选择保存文件夹和文件名；没有弹窗时检查是否被其他窗口挡"
                                   "住，或队列里是否已有 PDF 任务。")}})},
        {"vc_runtime",
         workflow("缺少 VC++/MFC 运行库", "install",
                  {"mfc140u", "msvcp140", cat({"缺少", BINDING_COMPONENTS_NAME}),
                   "打印依赖加载失败", "缺少VC++", "VC++运行库", "运行库缺失"},
                  {{"install", question(cat({"是否提示缺少 mfc140u.dll、msvcp140.dll 或 ",
                                             BINDING_COMPONENTS_NAME, "？"}),
                                        {option({"是", "提示", "有"}, "do_install"),
                                         option({"不是", "没有", "不确定"}, "other")})},
                   {"do_install", result(cat({"安装 Microsoft Visual C++ 2015-2022 x64 运行库：",
                                              VC_REDIST_DOWNLOAD_URL,
                                              " ，安装后重启程序，再点打印机自检。不要只复制 ",
                                              NATIVE_MODULE_SUFFIX, " 文件。"}))},
                   {"other", result("不是缺少 VC++：查看 logs/vornel_error.log "
                                    "的具体错误，再按打印机/WebView2/数据库方向排查。")}})},
        {"template_layout",
         workflow("模板竖排/文字排版异常", "scope",
                  {"文字竖排", "竖排文字", "文字方向", "字距", "行距", "文字被裁切", "文字超出边界",
                   "字段对齐"},
                  {{"scope", question("要调整整个模板的方向，还是只调某一个字段？",
                                      {option({"整个", "模板", "全部"}, "template"),
                                       option({"字段", "一个", "局部"}, "field"),
                                       option({"不确定", "不知道"}, "field")})},
                   {"template", result("整张模板的方向和默认字体在模板设置里改；字段自身方向优先于"
                                       "模板方向。改完保存模板并重新预览，不要同时改驱动旋转。")},
                   {"field", result("选中字段，到右侧“属性”调方向、字号、字宽、对齐、字距和行距；文"
                                    "字被裁切先调小字号或扩大字段框，再保存模板。")}})},
        {"batch_names",
         workflow("批量姓名拆分/排列", "format",
                  {"批量姓名", "姓名拆分", "名字分开", "多人一个字段", "批量地址", "名单怎么导入",
                   "姓名怎么排"},
                  {{"format", question("名单是否已经一列一个姓名？",
                                       {option({"是", "一列", "已经"}, "import_ok"),
                                        option({"不是", "混在一起", "多个人"}, "split")})},
                   {"split", result("先把名单整理成一列一个姓名，地址单独一列；多人共用一段时用换行"
                                    "或分隔符分开，再导入批量表格。")},
                   {"import_ok",
                    result("一列一个姓名：导入 CSV/Excel 后核对表头，姓名列不要放序号；批量每页 20 "
                           "行，先预览再打印。")}})},
        {"template_bg",
         workflow(
             "底图/模板图片不显示", "preview",
             {"底图不显示", "背景图不显示", "模板图片不打印", "底图太大", "底图丢失", "背景图丢失"},
             {{"preview", question("编辑模板时底图在预览里显示吗？",
                                   {option({"显示", "能看到", "正常"}, "print"),
                                    option({"不显示", "看不到", "没有"}, "reupload")})},
              {"reupload", result("重新点“导入底图”上传 "
                                  "JPG/"
                                  "PNG，确认图片没有损坏；底图路径失效或文件被移动会导致不显示，重"
                                  "新上传后保存模板。")},
              {"print", result("预览有但打印没有：确认底图没有被图层遮住、模板保存成功，打印时不要"
                               "选“无背景/草稿模式”，再打测试页。")}})},
        {"phone_form",
         workflow(
             "手机端填写/提交异常", "wifi",
             {"手机填写", "手机提交", "手机端提交", "手机表单", "手机打印", "手机端打印"},
             {{"wifi", question("手机和电脑是否在同一 WiFi？",
                                {option({"是", "同一个", "一样"}, "enabled"),
                                 option({"不是", "不同", "流量"}, "network")})},
              {"network", result("关闭手机流量，连接电脑所在 WiFi；换网络后电脑 IP "
                                 "会变，需要在电脑端重新生成二维码。")},
              {"enabled", result("同一 WiFi 仍提交不了：确认电脑端手机访问开启、防火墙允许 "
                                 "8765，二维码是当前 IP；手机提交后到电脑端查看队列和记录。")}})},
        {"backup_restore",
         workflow(
             "数据备份/恢复/迁移", "has_backup",
             {"数据备份", "备份恢复", "恢复备份", "换电脑迁移", "数据迁移", "恢复数据", "备份文件"},
             {{"has_backup", question("是否已经有完整的 data 备份？",
                                      {option({"有", "备份了", "是"}, "restore"),
                                       option({"没有", "没备份", "不确定"}, "create")})},
              {"create",
               result("关闭程序后复制整个 data "
                      "目录，包含数据库、设置、模板和图片缓存；不要只复制单个 db 文件。")},
              {"restore", result("先备份当前 "
                                 "data，再用备份目录整体覆盖；恢复后重启程序，检查模板、记录和设置"
                                 "。版本差异较大时先保留原 data。")}})},
        {"font_missing",
         workflow(
             "字体缺失/乱码", "font",
             {"字体缺失", "字体不对", "乱码", "换电脑字体", "字体列表没有", "打印字体变化"},
             {{"font", question("模板用的字体在当前电脑上安装了吗？",
                                {option({"有", "安装了", "正常"}, "encoding"),
                                 option({"没有", "缺失", "不确定"}, "install_font")})},
              {"install_font",
               result("安装模板使用的字体，或改用微软雅黑/宋体/"
                      "楷体等常见字体，重新保存模板；换电脑后字体不会自动带过去。")},
              {"encoding",
               result(
                   "字体已安装仍乱码：检查 CSV/文本是否为 "
                   "UTF-"
                   "8，打印机驱动是否匹配型号；换常见字体重新保存，必要时删除打印机重装驱动。")}})},
        {"batch_drift",
         workflow(
             "批量打印位置逐渐偏移", "pattern",
             {"批量打印偏移", "批量越来越偏", "打印位置慢慢偏移", "连续打印偏移", "每张都偏",
              "批量位置漂移"},
             {{"pattern", question("是每一张都同样偏，还是越打越偏？",
                                   {option({"每张一样", "都一样", "固定偏"}, "calibrate"),
                                    option({"越来越偏", "逐渐", "累积"}, "paper")})},
              {"calibrate", result("每张固定偏：先打一张测试页测量方向和毫米数，再用打印页整体位置"
                                   "微调或驱动顶部/左侧偏移补偿；换打印机要重新校准。")},
              {"paper",
               result("越打越偏：检查实际纸张宽高、标签间距和黑标/"
                      "间隙传感器，驱动纸张尺寸与模板一致；批量打印不要用“适合纸张”缩放。")}})},
        {"array_edit",
         workflow(
             "阵列预览编辑", "scope",
             {"阵列编辑", "阵列预览编辑", "每一格编辑", "逐格编辑", "单独编辑", "改其中一格",
              "编辑后姓名变", "打开编辑掉字"},
             {{"scope",
               question("你是想只改阵列中的某一格，还是打开编辑后姓名自动变了？",
                        {option({"只改一格", "改一格", "单独改", "某一格"}, "cell"),
                         option({"打开就变", "自动变了", "掉字", "没有改也变"}, "open_change"),
                         option({"改一格其他也变", "其他格变了", "全部变了"}, "other_change")})},
              {"cell", result("阵列预览每一格都有“修改第N条”按钮。点对应按钮只编辑那一格，保存后整"
                              "张阵列重新生成，其他格保持原值。")},
              {"open_change",
               result("打开编辑窗口现在不会自动拆分或重排姓名，只有点字段“确认”、切换姓名排列、交换"
                      "姓名或保存修改才会改变。若旧页面仍会自动变，请重启程序并刷新缓存。")},
              {"other_change",
               result("确认点的是目标格的“修改第N条”，不要用整张预览的旧修改按钮；保存后只更新目标"
                      "格。若其他格仍变化，记录操作顺序并重启后再试。")}},
             PRIORITY)},
        {"name_split",
         workflow(
             "姓名拆分或掉字", "where",
             {"姓名拆错", "姓名掉了", "姓名掉字", "名字少字", "姓名少字", "姓名自动变",
              "姓名被拆开", "姓名识别错"},
             {{"where", question("是识别图片/导入表格时拆错，还是打开编辑预览后掉字？",
                                 {option({"识别时", "图片识别", "表格识别", "导入表格"}, "ocr"),
                                  option({"编辑时", "打开编辑", "预览编辑", "打开就变"}, "edit")})},
              {"ocr", result(cat({"姓名拆分使用本地百家姓、复姓、常见姓氏优先和递归拆分；例如“",
                                  EXAMPLE_NAMES_TOGETHER, "”拆成“", EXAMPLE_NAMES_SPLIT,
                                  "”。姓名和地址最好分行或分别写标签，避免一长串没有分隔。"}))},
              {"edit", result("编辑窗口打开时不自动重排姓名；只有确认字段、切换排列、交换姓名或保存"
                              "修改才改变。若旧页面仍掉字，重启程序并刷新缓存。")}},
             PRIORITY)},
        {"batch_limit",
         workflow("批量打印上限或余数", "type",
                  {"批量没打完", "只打印一部分", "阵列没打完", "剩余没打印", "余数没打", "超过20组",
                   "超过20张", "阵列条目不够", "不够一组"},
                  {{"type", question("是阵列打印没打完，还是单张批量超过 20 条？",
                                     {option({"阵列", "一组", "每组", "格子"}, "array"),
                                      option({"单张", "一条一张", "20张", "超过20条"}, "single")})},
                   {"array", result("阵列打印每次最多 20 "
                                    "组，只打印完整组。每组容量是横向×竖向；不能整除的余数会保留在"
                                    "批量表格，不会弹出是否继续，等下次凑够一组再打印。")},
                   {"single", result("没有阵列时，单张批量打印每次最多 20 "
                                     "张，超出的条目保留在批量表格，下次继续。")}},
                  PRIORITY)},
        {"phone_ocr",
         workflow(
             "手机和电脑图片识别差异", "same",
             {"手机识别差", "手机识别不如电脑", "手机不如电脑", "手机识别率低",
              "同一张图手机", "手机图片识别错", "电脑识别更准"},
             {{"same", question("手机和电脑发的是同一张原图、同一个模板吗？",
                                {option({"是", "同一张", "一样的"}, "pipeline"),
                                 option({"不是", "不同", "不确定"}, "check")})},
              {"pipeline",
               result("电脑和手机现在都发送原图到电脑端，统一裁边、方向、去阴影、增强并压缩到 1MB "
                      "以内，不缩小分辨率，云端只发一张完整图。若仍差异明显，重启程序并重新打开手机"
                      "页面，确认模板一致。")},
              {"check", result("先确认手机和电脑选的是同一个模板、同一张原图，再比较识别结果；手机"
                               "页面要重新打开，避免旧缓存。")}},
             PRIORITY)},
        {"assistant_covered",
         workflow(
             "AI助手被遮挡", "state",
             {"AI助手被遮", "助手被遮", "悬浮球被挡", "AI助手看不见", "球被挡住", "助手在最下层"},
             {{"state", question("是悬浮球被弹窗挡住，还是完全看不到悬浮球？",
                                 {option({"被弹窗挡住", "被遮住", "在下面", "被挡住"}, "zindex"),
                                  option({"完全看不到", "不见了", "拖没了"}, "hidden")})},
              {"zindex",
               result("AI助手悬浮球、面板和菜单已经固定在应用最高层级，批量打印、阵列编辑、确认框和"
                      "加载遮罩都不会遮住。若仍被挡，重启程序并刷新页面缓存。")},
              {"hidden", result("先重启程序恢复默认位置；如果仍看不到，检查是否拖到屏幕外或窗口缩放"
                                "异常，关闭其他置顶窗口后再试。")}},
             PRIORITY)},
        {"table_fields",
         workflow("制表字段缺失或回填不全", "missing",
                  {"表头少了", "字段没回填", "制表不全", "自定义字段没", "备注没填", "法会名称没",
                   "字段没生成", "表格少列"},
                  {{"missing",
                    question("是表格缺少字段列，还是有列但没有值？",
                             {option({"缺少字段", "少列", "没有表头", "字段没生成"}, "header"),
                              option({"有列没值", "没回填", "值是空", "内容没填"}, "value")})},
                   {"header",
                    result("制表会读取当前模板全部可编辑字段作为表头。先确认模板里确实有该字段、字"
                           "段可编辑且不是图片字段，再重新识别；旧表格不会自动补新字段。")},
                   {"value", result("字段名和值可以同一行、分多行或一行多个字段。确认图片里真的有该"
                                    "字段值，并检查字段标签是否和模板一致；缺少值不会凭空生成。")}},
                  PRIORITY)},
    };
}

}  // namespace vornel::assistant::decision_tree::detail
