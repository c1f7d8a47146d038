#!/usr/bin/python3
"""The local command rules of groups 1 to 18 written plainly on Debian python3's re, as the
peer of command_resolver_bench. Transcribed for the benchmark only.

Usage: command_resolver_peer.py CASES.json OUT.json
CASES: {"typo_map": [[written, becomes], ...], "printers": [...], "rounds": {class: n},
        "cases": [{"class", "text", "context", "history"}]}
OUT: {"results": [reply or null, ...], "latency_ns": {class: [ns, ...]}}
"""
import json
import re
import sys
import time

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
    def __init__(self, typo_map, printers, history):
        self.typo_map = typo_map
        self.printers = printers
        self.history = history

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
        return None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        spec = json.load(f)
    results = []
    latency = {}
    peers = {}
    for case in spec["cases"]:
        key = json.dumps(case.get("history"), ensure_ascii=False)
        peer = peers.setdefault(key, Peer([tuple(p) for p in spec["typo_map"]], spec["printers"], case.get("history")))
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
