#!/usr/bin/python3
"""Every rule of the local command resolver written plainly on Debian python3's re, sqlite3
and json, as the peer of command_resolver_bench. Transcribed for the benchmark only; the
record commands come from record_queries_peer.py and read the same database file, and the
knowledge lookup relates nothing, as on the measured side.

Usage: command_resolver_peer.py CASES.json OUT.json
CASES: {"typo_map": [[written, becomes], ...], "printers": [...], "db": file, "download": url,
        "rounds": {class: n}, "cases": [{"class", "text", "context", "history"}]}
OUT: {"results": [reply or null, ...], "latency_ns": {class: [ns, ...]}}
"""
import json
import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_queries_peer as records  # noqa: E402

TEMPLATE_SERVICE_WORDS = ["免费制作模板", "帮我做模板", "帮我制作模板", "可以给我做模板", "给我做模板", "帮我排版", "给我排版", "给我做排版", "帮我做排版", "可以给我做排版", "帮我设计模板", "定制模板", "代做模板", "做一套模板"]
PAGE_QUESTION_WORDS = ["当前界面", "现在界面", "当前页面", "在哪个页面", "打开了什么", "这个界面", "界面状态", "现在是什么页面"]
ENTRY_PHRASES = ["录入姓名", "我要录入姓名", "开始录入", "录入内容"]
INPUT_CHECK_WORDS = ["检查录入", "检查当前录入", "录入检查", "检查填写", "纠错"]
INPUT_CHECK_HOWTO = ["怎么", "如何", "教程", "说明"]
INPUT_CLEANUP_WORDS = ["清理录入", "整理录入", "清理空格", "去掉多余空格", "清理内容"]
PREPRINT_WORDS = ["打印前检查", "打印检查", "检查打印条件"]
LAYOUT_WORDS = ["检查排版", "排版检查", "看看排版", "排版有问题"]
TEMPLATE_CHANGE_WORDS = ["换一个模板", "换个模板", "换模板", "更换模板", "换一张模板"]
TEMPLATE_CHANGE_HOWTO = ["怎么", "如何", "教程", "说明", "区别", "为什么"]
PREVIEW_FINE = ["预览正常", "预览没问题", "预览对"]
SKEWED = ["打印歪", "打印偏", "打印出来歪", "打印出来偏", "打出来歪", "出纸歪", "出纸偏", "位置歪", "位置偏"]
TYPOS_1 = [("模版", "模板"), ("阵例", "阵列"), ("阵烈", "阵列"), ("字休", "字体"), ("记绿", "记录"), ("手几", "手机"), ("二围码", "二维码"), ("标鉴", "标签"), ("设制", "设置"), ("排板", "排版"), ("数居", "数据")]
TYPOS_2 = [("整列", "阵列"), ("阵例", "阵列"), ("阵烈", "阵列"), ("正列", "阵列"), ("阵裂", "阵列")]
POLITE = re.compile(r"^(?:谢谢|感谢|麻烦|请|帮我|帮忙|劳驾|辛苦了)\s*[，,、:：]?\s*")
EDIT_QUESTION = ["什么", "怎么", "多少", "哪个", "哪里"]
PRINTER_NON_NAMES = ["设置", "自检", "诊断", "怎么", "哪个"]
CUSTOM_TEMPLATE = ["免费制作模板", "帮我做模板", "帮我制作模板", "可以给我做模板", "给我做模板", "帮我排版", "给我排版", "帮我设计模板", "定制模板", "代做模板", "做一套模板"]
HOUSEHOLD = ["合家", "全家", "阖家"]
TOGGLE_OFF = ["取消", "关闭", "不要", "去掉"]
BLOCKED = ["当前", "阵列", "模板", "记录", "手机", "二维码", "批量", "窗口", "弹窗", "助手", "预览", "纸张", "设置", "在线", "历史", "数据", "统计", "关于", "更新", "反馈", "联系", "标签", "图表", "队列", "驱动", "模型", "任务", "颜色", "空白", "出来", "机", "纸", "偏", "浅", "卡", "脱机", "拍照", "图片", "识别", "相册"]
BLOCKED_SCREENS = ["打印页", "牌位打印", "位置微调", "版本", "深色", "夜间", "主题", "扫码"]
GREETINGS = ["你好", "您好", "在吗", "hello", "hi", "嗨"]
PRINT_PAGE_WORDS = ["牌位打印", "打印页", "打印页面"]
PAGE_VERBS = ["切换", "打开", "进入", "回到", "去"]
TEMPLATE_SWITCH = ["切换", "选择", "换成"]
TEMPLATE_HOWTO = ["怎么", "如何"]
TEMPLATE_SEPARATORS = ["切换到", "切换为", "选择", "换成"]
CONFIRM = ["确认", "确定", "好的", "可以", "是的", "嗯", "好"]
FILL_MARKERS = ["已识别姓名/地址，已填入", "准备填入当前模板"]
BATCH_HOWTO = ["怎么", "如何", "说明", "为什么", "教程", "帮助"]
CLEAR_HOWTO = BATCH_HOWTO + ["确认"]
STEP_HOWTO = ["怎么", "如何", "步骤", "方法", "教程", "帮助"]
EDIT_TAIL = r"\s*(?:改成|改为|设置为|填为|填成|写成|换成|是|为)\s*[:：]?\s*(.+)$"
PRINTER_1 = re.compile(r"^(?:选择|使用|切换到|换成|设置)\s*打印机\s*[:：]?\s*(.+)$")
PRINTER_2 = re.compile(r"^打印机\s*(?:改成|换成|设置为|使用)\s*[:：]?\s*(.+)$")
TOGGLE = re.compile(r"^(取消|关闭|不要|去掉|打开|勾选|开启|要|打印)\s*([\u4e00-\u9fa5A-Za-z0-9·]{2,12})$")
BATCH_ROW = re.compile(r"(?:删除|删掉|去掉)\s*批量\s*第\s*(\d+)\s*(?:条|行)")
NUMBER = re.compile(r"(\d+|[零一二三四五六七八九十两]+)")
NUMERALS = {"零": 0, "一": 1, "二": 2, "两": 2, "三": 3, "四": 4, "五": 5, "六": 6, "七": 7, "八": 8, "九": 9}
BARE = " \t\r\n，,。！!？?、：:"
HOWTO4 = ["怎么", "如何", "教程", "帮助"]
HOWTO5 = ["怎么", "如何", "步骤", "教程", "帮助"]
HOWTO9 = ["怎么", "如何", "怎样", "什么", "为什么", "步骤", "方法", "教程", "帮助"]
WHERE_HOW = ["怎么", "如何", "哪里", "教程", "帮助"]
DIAGNOSE = ["诊断", "打印失败", "打印没反应", "偏位", "重影", "模糊", "闪退", "打不开", "启动失败", "卡住", "报错", "故障", "打印机异常"]
ARRAY_LAYOUT = ["横向", "纵向", "横排", "竖排", "上下排列", "上下", "竖着"]
NUM = r"[零一二三四五六七八九十两\d]+"
ARRAY_COLS_ROWS = re.compile("(" + NUM + r")\s*列\s*(" + NUM + r")\s*行")
ARRAY_TIMES = re.compile("(" + NUM + r")\s*[×xX]\s*(" + NUM + ")")
ARRAY_ROWS_COLS = re.compile("(" + NUM + r")\s*行\s*(" + NUM + r")\s*列")
ARRAY_SINGLE = re.compile("(" + NUM + r")\s*(?:张|个|列|行|位)")
ORDINAL = re.compile(r"第\s*([一二三四五六七八九十\d]+)\s*[张个]")
SHORT_END = re.compile(r"[\s（(]")
FIRST_DIGIT = re.compile(r"第1(?!\d)")
PHONE_BLOCK = ["怎么", "如何", "教程", "帮助", "步骤", "不显示", "空白", "连不上", "没反应", "扫不开", "扫不了", "扫不上", "无法扫码"]
NAVIGATION = [(["系统设置"], "打开设置", "open_tab", "settings"), (["历史", "记录"], "", "open_tab", "history"),
              (["模板管理"], "", "open_tab", "template"), (["更新", "关于", "版本"], "", "open_tab", "about"),
              (["在线模板"], "", "open_online_templates", ""), (["在线图片"], "", "open_online_images", ""),
              (["标签管理"], "", "open_tag_manager", ""), (["打印阵列"], "", "open_print_array", ""),
              (["位置微调"], "", "open_layout", ""), (["批量"], "", "open_batch", "")]
MAKE_TEMPLATE = "模板制作：进入“模板管理”→“新建模板”，填写模板名称、宽高和底色，可导入底图；点“添加文字/段落/图片”增加字段；选中字段后在字段样式里设置字体、字号、字宽、方向、颜色和位置；最后点“保存模板”。需要代做模板或排版，说“帮我做模板”或“帮我排版”，会打开联系方式二维码。"
ARRAY_CONTENTS = "打印阵列的每个位置可以填不同内容。设置阵列后，打印页会为每个位置生成独立输入框，字段名后面带 ·1、·2 等编号，分别填写即可。批量打印则是每一行对应一套完整内容。"
ANSWERS = [
    "打印阵列：用于一张纸排多个牌位。在打印页点击“打印阵列”，设置行数、列数和间距后预览，再打印。",
    "整体位置微调：点击打印页“整体位置微调”，可上下左右调整牌位在纸张上的位置，调整后可预览。",
    "保存到批量：点击“保存到批量”或按 F10，把当前填写内容加入批量表格；之后可在批量打印中统一处理。",
    "批量打印：点击“批量打印”打开表格，粘贴内容或导入 CSV；确认后批量打印。单张内容可点“保存到批量”或按 F10 加入。",
    "模板管理：在“模板管理”中新增或编辑模板，设置字段和样式；在打印页顶部下拉框切换模板。",
    "标签：在打印页“记录标签”选择或新建标签，用于区分不同法会；历史记录中可按标签筛选。",
    "导出：在“历史记录”中选择记录，点击导出 CSV；导出的文件可用 Excel 打开。",
    "备份与恢复：在“系统设置”中使用数据备份/恢复；升级前建议先备份 data 目录。",
    "手机打印：确保手机和电脑连接同一 WiFi，用手机扫描打印页右下角二维码，填写后提交到电脑打印队列。",
    "历史记录：在“历史记录”中查看、搜索、按标签筛选，可重新打印或导出 CSV。",
    "快捷键：F8 立即打印当前内容；F10 保存当前内容到批量；其他快捷键可在系统设置中查看。",
    "统计：在“历史记录”或“系统设置”中查看打印数量、模板使用和标签统计。",
    "更新：在“更新与反馈”中检查新版本；升级前建议备份 data 目录，更新不会删除业务数据。",
    "字体设置不是系统设置，而是在模板里设置：进入“模板管理”，编辑模板，选中要修改的字段，在字段样式中调整字体、字号、字宽、字间距、行距、颜色和粗细，然后保存模板。打印页会按模板设置渲染。",
    "系统设置：可修改打印机、纸张、手机打印、备份恢复和界面设置；修改后保存。",
    "打印：选择模板，填写字段，点击“立即打印”或按 F8；批量内容在“批量打印”中处理。",
]


def _short_commands():
    t = {}
    def add(cmd, args, phrases):
        for p in phrases:
            t[p] = (cmd, args)
    add("open_tab", {"tab": "edit"}, ["牌位打印", "打印页", "打印页面"])
    add("open_online_templates", {}, ["在线模板", "模板库"])
    add("open_online_images", {}, ["在线图片", "图片库"])
    add("open_batch", {}, ["批量打印", "批量表格"])
    add("generate_batch_preview", {}, ["生成批量预览", "批量生成预览", "预览批量", "批量预览"])
    add("open_batch_preview", {}, ["打开批量预览", "编辑阵列预览", "编辑阵列"])
    add("save_to_batch", {}, ["保存批量", "保存到批量", "存批量", "批量保存"])
    add("save_batch", {}, ["保存批量表格"])
    add("clear_batch", {}, ["清空批量", "清空批量表格"])
    add("batch_next_page", {}, ["批量下一页"])
    add("batch_prev_page", {}, ["批量上一页"])
    add("print_current", {}, ["立即打印", "打印"])
    add("open_tab", {"tab": "history"}, ["历史记录", "记录"])
    add("open_tab", {"tab": "settings"}, ["系统设置", "设置"])
    add("open_tab", {"tab": "template"}, ["模板管理", "模板"])
    add("open_template_select", {}, ["打开模板", "选择模板", "切换模板", "模板列表"])
    add("edit_template", {}, ["编辑当前模板", "编辑模板", "修改当前模板", "打开模板编辑"])
    add("new_template", {}, ["新建", "新建模板", "创建模板"])
    add("open_model_selector", {}, ["打开模型", "选择模型", "切换模型", "模型选择"])
    add("open_print_array", {}, ["打印阵列", "设置打印阵列", "打印阵列设置", "阵列设置"])
    add("open_layout", {}, ["整体位置微调"])
    add("open_tag_manager", {}, ["标签管理", "打开标签窗口", "打开标签管理", "打开标签"])
    add("open_history_stats", {}, ["数据统计", "打开图表", "查看图表", "图表", "看数据统计", "打开数据统计", "打开数据列表", "数据列表", "查看数据", "打开数据", "查看数据列表", "统计"])
    add("open_tab", {"tab": "about"}, ["关于", "更新与反馈", "反馈", "问题反馈", "意见反馈", "反馈问题", "我要反馈", "提交反馈"])
    add("check_update", {}, ["更新", "检查更新"])
    add("close_dialog", {}, ["关闭", "关掉", "取消", "返回", "关闭弹窗", "关闭窗口", "关闭标签管理", "关闭标签窗口", "关闭标签"])
    add("clear_fields", {}, ["清空当前内容", "清空输入", "清空表单", "重置当前内容"])
    add("close_assistant", {}, ["关闭助手", "关闭AI", "退出助手"])
    return t


SHORT_COMMANDS = _short_commands()


def number(value):
    m = NUMBER.search(str(value or ""))
    if not m:
        return None
    run = m.group(1)
    if run[0].isdigit():
        return int(run)
    if run == "十":
        return 10
    if "十" in run:
        left, right = run.split("十", 1)
        return NUMERALS.get(left, 1) * 10 + NUMERALS.get(right, 0)
    return NUMERALS.get(run)


def cmd(name, message, args=None):
    return {"ok": True, "action": "app_command", "args": {"name": name, "args": dict(args or {})}, "message": message}


def info(message):
    return {"ok": True, "action": "get_current_state", "message": message}


class Peer:
    def __init__(self, typo_map, printers, history, conn, download):
        self.typo_map = typo_map
        self.printers = printers
        self.history = history
        self.conn = conn
        self.download = download

    def correct_typos(self, text):
        text = str(text or "")
        for wrong, right in self.typo_map:
            if wrong in text:
                text = text.replace(wrong, right)
        return text

    def get_printers(self):
        return {"printers": list(self.printers), "default": self.printers[0] if self.printers else ""}

    def local_command(self, text, context):
        raw = str(text or "").strip()
        if any(w in raw for w in TEMPLATE_SERVICE_WORDS):
            return cmd("open_contact", "正在打开联系方式二维码，可联系师傅定制模板或排版。")
        t = raw
        try:
            t = self.correct_typos(t)
        except Exception:
            pass
        for _ in range(3):
            n = POLITE.sub("", t, count=1)
            if n == t:
                break
            t = n
        for a, b in TYPOS_1:
            t = t.replace(a, b)
        for a, b in TYPOS_2:
            t = t.replace(a, b)
        ctx = context if isinstance(context, dict) else {}
        if any(w in t for w in PAGE_QUESTION_WORDS):
            lines = []
            for key, label in (("page", "当前页面"), ("modal", "当前窗口"), ("template", "当前模板"), ("tag", "当前标签")):
                if ctx.get(key):
                    lines.append(f"{label}：{ctx.get(key)}")
            arr = ctx.get("array")
            if isinstance(arr, dict) and arr:
                lines.append(f"打印阵列：{arr.get('cols', 1)}×{arr.get('rows', 1)}，共 {arr.get('total', 0)} 格")
            if ctx.get("batch_rows"):
                lines.append(f"批量表格可见行数：{ctx.get('batch_rows')}")
            controls = [str(c or "") for c in (ctx.get("controls") or []) if str(c or "").strip()]
            if controls:
                lines.append("可用按钮：" + "、".join(controls[:12]))
            if not lines:
                lines.append("当前没有读取到页面信息，可以刷新AI助手后重试。")
            return {"ok": True, "action": "get_current_state", "message": "\n".join(lines), "context": ctx}
        if t.strip() in ENTRY_PHRASES:
            return {"ok": True, "action": "answer", "message": "请直接粘贴姓名和地址，或逐行写姓名。我会提取姓名、拆分多人，并填入当前模板；地址单独一列更稳。"}
        if any(w in t for w in INPUT_CHECK_WORDS) and not any(w in t for w in INPUT_CHECK_HOWTO):
            return cmd("review_input", "正在检查当前录入内容。")
        if any(w in t for w in INPUT_CLEANUP_WORDS):
            return cmd("clean_input", "正在清理录入中的多余空格。")
        if any(w in t for w in PREPRINT_WORDS):
            return cmd("preflight_print", "正在做打印前检查。")
        if any(w in t for w in LAYOUT_WORDS):
            return cmd("review_layout", "正在检查当前模板排版。")
        if any(w in t for w in TEMPLATE_CHANGE_WORDS) and not any(w in t for w in TEMPLATE_CHANGE_HOWTO):
            return cmd("open_template_select", "正在打开模板选择，请选择要换成的模板。")
        lower = t.lower()
        if any(w in t for w in PREVIEW_FINE) and any(w in t for w in SKEWED):
            return cmd("open_layout", "预览正常但打印歪属于整体输出偏移，不是进纸问题。正在打开“整体位置微调”，按偏移方向调整 X/Y 后打一张测试页。")
        raw_fields = ctx.get("fields") or []
        labels = [str(f or "") for f in raw_fields if str(f or "").strip()]
        fields = [str(f or "") for f in raw_fields]
        for label in sorted(labels, key=len, reverse=True):
            aliases = [label]
            if "名称" in label:
                aliases += ["姓名", "名字"]
            if "地址" in label:
                aliases.append("住址")
            for alias in aliases:
                m = re.match(r"^(?:把)?" + re.escape(alias) + EDIT_TAIL, t)
                if m:
                    value = m.group(1).strip(" ，,。")
                    if value and not any(q in value for q in EDIT_QUESTION):
                        return {"ok": True, "action": "fill_fields", "args": {"values": {label: value}}, "message": f"正在把「{label}」填为：{value}"}
                    break
        pm = PRINTER_1.match(t) or PRINTER_2.match(t)
        if pm:
            name = pm.group(1).strip(" ，,。")
            if name and name not in PRINTER_NON_NAMES:
                try:
                    available = [str(p or "") for p in (self.get_printers().get("printers") or [])]
                except Exception:
                    available = []
                exact = [p for p in available if p.lower() == name.lower()]
                partial = [] if exact else [p for p in available if name.lower() in p.lower()]
                actual = exact[0] if exact else (partial[0] if len(partial) == 1 else None)
                if actual:
                    return cmd("set_printer", f"正在选择打印机：{actual}", {"name": actual})
                if len(partial) >= 2:
                    return info("找到多个打印机，请说全名：" + "、".join(partial[:8]))
                return info(f"没有找到打印机“{name}”。可用打印机：" + ("、".join(available[:8]) or "未读取到"))
        if any(w in t for w in CUSTOM_TEMPLATE):
            return cmd("open_contact", "正在打开联系方式二维码，可联系师傅定制模板或排版。")
        tm = TOGGLE.match(t)
        if tm:
            toggle_name = tm.group(2).strip()
            verb = tm.group(1)
            known = toggle_name in HOUSEHOLD or any(f.strip() and (toggle_name in f or f in toggle_name) for f in fields)
            if not any(b in toggle_name for b in BLOCKED + BLOCKED_SCREENS) and (verb != "打印" or known):
                enabled = verb not in TOGGLE_OFF
                return {"ok": True, "action": "toggle_field", "args": {"name": toggle_name, "enabled": enabled}, "message": f"正在{'打开' if enabled else '取消'}「{toggle_name}」。"}
        if lower in GREETINGS:
            return {"ok": True, "action": "out_of_scope", "message": "请询问系统相关问题"}
        if any(w in t for w in PRINT_PAGE_WORDS) and any(w in t for w in PAGE_VERBS):
            return cmd("open_tab", "正在打开牌位打印页。", {"tab": "edit"})
        if any(w in t for w in TEMPLATE_SWITCH) and "牌位" in t and not any(w in t for w in TEMPLATE_HOWTO):
            for sep in TEMPLATE_SEPARATORS:
                if sep in t:
                    name = t.split(sep, 1)[1].strip(" ：:，,。")
                    if name:
                        return cmd("select_template", "正在切换模板。", {"template_id": name})
                    break
        clean_text = t.strip(BARE)
        if clean_text in CONFIRM:
            last = ""
            for item in reversed(self.history or []):
                if isinstance(item, dict) and item.get("role") == "assistant":
                    last = str(item.get("content") or "")
                    break
            if any(m in last for m in FILL_MARKERS):
                return info("已确认。内容已填入，请查看左侧预览；需要打印请说“打印当前”。")
            return info("好的，收到。需要查询、填写或打印时直接说。")
        if any(w in t for w in ["生成批量预览", "批量生成预览", "预览批量"]) and not any(w in t for w in BATCH_HOWTO):
            return cmd("generate_batch_preview", "正在生成批量预览。")
        if any(w in t for w in ["打开批量预览", "批量预览打开", "编辑阵列预览", "逐格编辑阵列"]) and not any(w in t for w in BATCH_HOWTO):
            return cmd("open_batch_preview", "正在打开批量预览。")
        if any(w in t for w in ["保存批量表格", "保存整个批量", "保存批量数据"]) and not any(w in t for w in BATCH_HOWTO):
            return cmd("save_batch", "正在保存批量表格。")
        if any(w in t for w in ["清空批量表格", "清空整个批量", "清空批量数据"]) and not any(w in t for w in CLEAR_HOWTO):
            return cmd("clear_batch", "正在清空批量表格。")
        rm = BATCH_ROW.search(t)
        if rm:
            row = number(rm.group(1)) or 1
            index = max(row - 1, 0)
            return cmd("batch_delete_row", f"正在删除批量第 {index + 1} 条。", {"index": index})
        if clean_text in SHORT_COMMANDS:
            name, args = SHORT_COMMANDS[clean_text]
            return cmd(name, "正在执行。", args)
        if any(w in t for w in ["联系", "客服", "联系方式", "加微信", "微信号"]) and not any(w in t for w in ["手机打印", "手机扫码", "扫码打印"]):
            return cmd("open_contact", "正在打开联系方式二维码。")
        if any(w in t for w in ["寺院", "系统名称", "系统标题", "软件名称", "标题名称", "寺院名称"]) and any(w in t for w in ["改", "设置", "修改", "换成"]) and not any(w in t for w in STEP_HOWTO):
            for sep in ["为", "成", "叫"]:
                if sep in t:
                    name = t.split(sep, 1)[1].strip(" ：:，,。！!？?")
                    if name:
                        return {"ok": True, "action": "set_temple_name", "args": {"name": name}, "message": "正在修改寺院名称。"}
                    break
        if any(w in t for w in ["有更新", "有没有更新", "有新版本", "最新版本", "需要更新", "是不是最新", "是否最新"]) and not any(w in t for w in STEP_HOWTO):
            return cmd("check_update", "正在检查更新。")
        if t.strip() in ["更新", "检查更新", "检查新版本", "升级", "更新系统", "软件更新"]:
            return cmd("check_update", "正在检查更新。")
        return self.later(t, context, ctx, raw_fields)

    def later(self, t, context, ctx, raw_fields):
        has = lambda words: any(w in t for w in words)
        # print array
        if ("阵列" in t or has(ARRAY_LAYOUT) or ("列" in t and "行" in t) or "×" in t) and not has(HOWTO5):
            if "阵列" in t and has(["取消", "关闭", "清除", "删除"]):
                return array_reply(1, 1, True, "正在取消打印阵列。")
            m = ARRAY_COLS_ROWS.search(t) or ARRAY_TIMES.search(t)
            if m:
                return array_size(array_count(m.group(1)), array_count(m.group(2)))
            m = ARRAY_ROWS_COLS.search(t)
            if m:
                return array_size(array_count(m.group(2)), array_count(m.group(1)))
            m = ARRAY_SINGLE.search(t)
            if m:
                n = number(m.group(1))
                if n:
                    n = max(min(n, 10), 1)
                    if has(["纵向", "竖排", "行", "上下排列", "上下", "竖着"]):
                        return array_size(1, n)
                    return array_size(n, 1)
        # online libraries
        if has(["在线模板", "在线图片"]) and has(["更新", "打开", "查看", "加载", "刷新"]) and not has(HOWTO9):
            which = "在线图片" if "在线图片" in t else "在线模板"
            return cmd("open_online_images" if "图片" in which else "open_online_templates", "正在打开%s。" % which)
        # template by position, by stored name, after "模板"
        om = ORDINAL.search(t)
        if "删除" not in t and (om or has(["最后一张", "最后一个"])) and not has(HOWTO5):
            index = (number(om.group(1)) or 1) if om else 1
            return {"ok": True, "action": "select_template_ordinal", "args": {"index": index, "last": "最后" in t}, "message": "正在选择模板。"}
        if has(["切换到", "切换为", "换成", "改用"]) and not has(HOWTO5):
            for tid, tname in self.conn.execute("SELECT id, name FROM templates ORDER BY rowid"):
                name = str(tname or "").strip()
                if not name:
                    continue
                end = SHORT_END.search(name)
                short = name[:end.start()] if end else name
                if name in t or (len(short) >= 2 and short in t):
                    return cmd("select_template", "正在切换到「%s」。" % short, {"template_id": tid})
        if has(TEMPLATE_SWITCH) and not has(TEMPLATE_HOWTO) and "模板" in t:
            name = t.split("模板", 1)[1].strip(" ：:，,。")
            if name:
                return cmd("select_template", "正在切换模板。", {"template_id": name})
        # template, history, statistics, diagnosis and tag commands
        if t in ["加入批量", "加入批量表格", "保存到批量", "保存当前到批量", "保存批量", "存批量", "批量保存"]:
            return cmd("save_to_batch", "正在保存到批量。")
        if has(["打印当前", "立即打印", "打印这一张"]) and not has(HOWTO9):
            return cmd("print_current", "请先查看预览再确认打印。")
        if "新建模板" in t and not has(["怎么", "如何"]):
            return cmd("new_template", "正在打开新建模板。")
        if "删除模板" in t and not has(HOWTO4):
            return cmd("delete_template", "请确认删除当前模板。")
        if "打印机" in t and has(["切换", "选择", "换成"]) and not has(HOWTO9):
            name = t
            for sep in ["切换到", "选择", "换成"]:
                if sep in name:
                    name = name.split(sep, 1)[1]
                    break
            name = name.replace("打印机", "").strip(" ：:，,。")
            if name:
                return cmd("set_printer", "正在选择打印机。", {"name": name})
        if has(["清空历史", "清空所有记录"]) and not has(HOWTO9):
            return cmd("clear_history", "请确认清空历史。")
        if has(["打开统计", "查看统计"]) and not has(HOWTO9):
            return cmd("open_history_stats", "正在打开统计。")
        if has(DIAGNOSE) and not has(["怎么用", "如何用", "怎么设置", "如何使用"]):
            return {"ok": True, "action": "diagnose", "message": "(not measured)"}
        if "统计" in t and has(["怎么打开", "如何打开", "怎么查看", "如何查看"]):
            return cmd("open_history_stats", "正在打开数据统计。")
        if "统计" in t and has(["报告", "这个月", "本月", "统计一下", "数据"]):
            return {"ok": True, "action": "stats_report", "message": records.stats_report(self.conn)["message"]}
        tag_context = isinstance(context, dict) and str(context.get("modal") or "") == "标签管理"
        if has(["添加", "新增", "加个", "加一个"]) and "标签" in t and not has(HOWTO4):
            tag = t
            for prefix in ["添加标签", "新增标签", "添加", "新增", "加个标签", "加一个标签"]:
                tag = tag.replace(prefix, "")
            tag = tag.replace("标签", "").strip(" ：:，,。！!？?")
            if tag:
                return {"ok": True, "action": "add_tag", "args": {"tag": tag}, "message": "正在添加标签：%s" % tag}
        if "删除" in t and ("标签" in t or tag_context) and not has(HOWTO4):
            return delete_tag(t, context)
        if "删除" in t and has(["某天", "按日期", "一批记录", "批量删除"]):
            return info("按日期删除记录：先在历史记录筛选日期，确认后逐条删除；删除不可恢复，批量清空会删除全部记录。")
        if "删除" in t and has(["第一条", "记录", "第一条记录"]) and not has(HOWTO4):
            return info("删除记录需要先打开历史记录，选择具体记录并确认；我不会按“第一条”盲删。")
        # navigation, maintenance, theme, field list, records, phone access
        if has(["打开", "进入", "切换到", "跳到", "看下", "查看", "看看"]) and not has(HOWTO4):
            for words, exact, name, tab in NAVIGATION:
                if has(words) or (exact and t.strip() == exact):
                    return cmd(name, "正在打开。", {"tab": tab} if tab else {})
        if "保存到批量" in t and not has(HOWTO9):
            return cmd("save_to_batch", "正在保存到批量。")
        if "检查更新" in t and not has(HOWTO9) and not has(["自动", "开关", "关闭", "开启", "设置"]):
            return cmd("check_update", "正在检查更新。")
        if has(["打印机诊断", "检查打印机", "打印机自检", "打印自检", "自检打印机"]):
            return cmd("printer_diagnostics", "正在检查打印机。")
        if "备份" in t and has(["做", "生成", "导出", "现在", "一下"]):
            return cmd("backup", "正在准备备份。")
        if "导出" in t and has(["历史", "打印记录"]):
            return info("导出历史记录：打开“历史记录”，先按日期或标签筛选，再使用导出功能生成表格；导出前建议先备份。")
        if "导出" in t and has(["表格", "批量", "记录"]):
            return cmd("export_batch", "正在导出。")
        if has(["浅色", "深色", "夜间模式", "主题"]) and not has(["系统主题", "主题是什么", "主题说明", "主题怎么"]):
            mode = "light" if "浅色" in t else ("dark" if ("深色" in t or "夜间" in t) else None)
            if not mode:
                return info("可以说“打开浅色模式”或“切换到深色模式”。")
            return {"ok": True, "action": "set_theme", "args": {"mode": mode}, "message": "正在切换为%s模式。" % ("浅色" if mode == "light" else "深色")}
        if has(["做模板", "制作模板", "新建模板", "创建模板", "加模板", "模板怎么制作", "模板怎么保存"]):
            return info(MAKE_TEMPLATE)
        if ("当前模板" in t or ("模板" in t and has(["字段", "哪些"]))) and not has(["怎么", "如何", "添加", "增加", "新增"]):
            labels = [str(f or "") for f in (raw_fields if isinstance(context, dict) else []) if str(f or "").strip()]
            if labels:
                return {"ok": True, "action": "get_current_state", "message": "当前模板字段：" + "、".join(labels[:20]), "context": context}
            return {"ok": True, "action": "get_current_state", "message": "已读取当前页面状态。", "context": context or {}}
        if has(["找", "查", "搜索", "牌位"]) and has(["牌位", "记录", "这个月", "本月", "信", "叫", "法会", "搜索", "查找"]) and not has(HOWTO9):
            found = records.find_records(self.conn, t)
            return {"ok": True, "action": "search_records", "records": found["records"], "message": found["message"]}
        if has(["多少", "几张", "几份", "打了多少", "打印了多少"]) and has(["记录", "打印", "张", "份", "成功", "失败", "统计"]) and not has(["名字", "姓名", "地址", "写法", "种类", "几种"]):
            return {"ok": True, "action": "stats_report", "message": records.count_records(self.conn, t)["message"]}
        if has(["手机", "二维码", "扫码", "扫码打印", "手机端", "手机打印", "手机访问"]) and has(["关闭", "关掉", "停止", "打开", "开启", "扫码", "二维码", "手机端", "手机打印", "手机访问"]) and not has(PHONE_BLOCK):
            enabled = not has(["关闭", "关掉", "停止"])
            return {"ok": True, "action": "set_mobile_access", "args": {"enabled": enabled, "show_qr": enabled}, "message": "正在%s手机扫码。" % ("开启" if enabled else "关闭")}
        if has(["每张", "每一张", "每页", "每一页", "每格", "每个位置"]) and has(["不一样", "不同", "不同内容", "分别填"]):
            return info(ARRAY_CONTENTS)
        # knowledge suggestions: nothing is related on either side of the benchmark
        # how-to answers, the phone-access switch, latest records and closing answers
        upper = t.upper()
        if "阵列" in t and has(WHERE_HOW):
            return info(ANSWERS[0])
        if ("位置微调" in t or ("位置" in t and has(["微调", "调整", "怎么调", "调位置"]))) and has(WHERE_HOW):
            return info(ANSWERS[1])
        if ("保存到批量" in t or "F10" in upper) and has(["怎么", "如何", "哪里", "教程", "帮助", "干什么"]):
            return info(ANSWERS[2])
        if "批量" in t and has(["怎么", "如何", "使用", "打开", "导入", "CSV", "csv"]):
            return info(ANSWERS[3])
        if "模板" in t and has(["怎么", "如何", "编辑", "管理", "新增", "修改", "教程", "帮助"]):
            return info(ANSWERS[4])
        if "标签" in t and has(WHERE_HOW):
            return info(ANSWERS[5])
        if "导出" in t and has(["怎么", "如何", "哪里", "按钮", "教程", "帮助"]):
            return info(ANSWERS[6])
        if has(["备份", "恢复"]) and has(WHERE_HOW):
            return info(ANSWERS[7])
        if has(["手机", "二维码"]) and has(["关闭", "关掉", "停止", "打开", "开启"]) and not has(HOWTO4):
            enabled = not has(["关闭", "关掉", "停止"])
            return {"ok": True, "action": "set_mobile_access", "args": {"enabled": enabled}, "message": "正在%s手机扫码。" % ("开启" if enabled else "关闭")}
        if has(["手机", "二维码"]) and has(["打印", "扫码", "连接", "怎么", "如何", "设置"]):
            return info(ANSWERS[8])
        if "历史" in t and has(["怎么", "如何", "哪里", "教程", "帮助", "查看"]):
            return info(ANSWERS[9])
        if "快捷键" in t or "F8" in upper:
            return info(ANSWERS[10])
        if "统计" in t and has(WHERE_HOW):
            return info(ANSWERS[11])
        if has(["更新", "升级"]) and has(WHERE_HOW):
            return info(ANSWERS[12])
        if has(["字体", "字号", "字宽", "字间距", "行距", "加粗", "文字颜色", "字体颜色"]):
            return info(ANSWERS[13])
        if "设置" in t and has(WHERE_HOW):
            return info(ANSWERS[14])
        if "记录" in t and has(["最近", "查", "找", "查看", "打印记录"]):
            found = records.search_records(self.conn, "", "", 20)
            return {"ok": True, "action": "search_records", "message": found["message"], "records": found["records"]}
        if "打印" in t and has(["怎么打印", "如何打印", "打印按钮", "立即打印", "打印在哪", "按F8"]):
            return info(ANSWERS[15])
        if has(["下载", "重装", "安装包", "安装地址", "哪里下载", "重新安装", "官网"]) and has(["软件", "牌位", "系统", "安装", "重装", "更新"]):
            return info("安装包下载地址：" + self.download + "\n仅支持 Windows 10/11。重装时安装到原目录 D:\\VornelPrinter，data 数据会保留；重装前建议先备份 data。")
        if has(["教材", "教程", "全部教材", "全部教程", "使用手册", "操作手册", "功能列表"]):
            return info("完整教程和主程序下载页面：" + self.download + "\n这个页面包含完整教程、主程序下载和安装说明。")
        if has(["使用说明", "帮助", "怎么用", "功能", "能做什么", "教程"]):
            return info("我可以本地查询打印记录、查看当前模板字段。\n常用功能：选择模板、填写内容、立即打印、批量打印、打印阵列、历史记录、标签管理、导出、备份、手机扫码打印。\n第一阶段只开放查询，不会直接修改数据或打印。")
        return None


def array_reply(cols, rows, reset, message):
    return {"ok": True, "action": "set_print_array", "args": {"cols": cols, "rows": rows, "reset": reset}, "message": message}


def array_size(cols, rows):
    return array_reply(cols, rows, False, "正在设置打印阵列：%d 列 × %d 行。" % (cols, rows))


def array_count(group):
    n = number(group) or 0
    return max(min(n or 1, 10), 1)


def delete_tag(t, context):
    raw = context.get("tags") if isinstance(context, dict) else None
    tags = [str(x).strip() for x in raw if str(x).strip()] if isinstance(raw, list) else []
    if not tags:
        return info("当前没有可删除的标签。请先在“标签管理”中添加标签。")
    target = records.named_tag(t, tags) or None
    if not target:
        if "第一" in t or FIRST_DIGIT.search(t):
            target = tags[0]
        elif "最后" in t or "末尾" in t:
            target = tags[-1]
    if not target:
        return info("请说明要删除的标签名称，或在标签管理中选择具体标签。")
    return {"ok": True, "action": "delete_tag", "args": {"tag": target}, "message": "请确认删除标签：" + target}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        spec = json.load(f)
    results = []
    latency = {}
    peers = {}
    conn = sqlite3.connect(spec["db"])
    for case in spec["cases"]:
        key = json.dumps(case.get("history"), ensure_ascii=False)
        peer = peers.setdefault(key, Peer([tuple(p) for p in spec["typo_map"]], spec["printers"], case.get("history"), conn, spec["download"]))
        results.append(peer.local_command(case["text"], case.get("context")))
    for klass, rounds in spec["rounds"].items():
        samples = latency.setdefault(klass, [])
        members = [c for c in spec["cases"] if c["class"] == klass]
        for _ in range(rounds):
            for case in members:
                peer = peers[json.dumps(case.get("history"), ensure_ascii=False)]
                text, context = case["text"], case.get("context")
                start = time.perf_counter_ns()
                peer.local_command(text, context)
                samples.append(time.perf_counter_ns() - start)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump({"results": results, "latency_ns": latency}, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
