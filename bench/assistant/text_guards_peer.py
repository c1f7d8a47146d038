"""The peer of text_guards_bench: the same text guards of one chat message written in plain
Python with its re module at its best (patterns compiled once, table words already lower
case). Reads the corpus file (a JSON list of {"request", "reply"}) and the number of rounds;
prints one JSON line: the per-message times in nanoseconds and each message's results."""
import json
import re
import sys
import time

DEV_ASK = ["怎么实现", "如何实现", "实现原理", "原理", "源码", "代码", "开发", "接口", "api",
           "云端", "服务器", "数据库", "缓存", "模型", "算法", "ocr", "glm", "压缩", "切片",
           "预处理", "架构", "提示词"]
IMAGE_TERMS = ["图片", "拍照", "照片", "识图", "识别图片", "扫描图片"]
OPENING_WORDS = ["打开", "进入", "启动", "开始", "切换到"]
DEV_TERMS = ["glm", "ocr", "layout_parsing", "api", "endpoint", "token", "prompt", "提示词",
             "源码", "代码", "开发", "接口", "服务器", "数据库", "缓存", "算法", "模型", "云端",
             "预处理", "压缩", "切片", "去阴影", "方向校正", "本地识别", "本地 ocr", "1mb",
             "pipeline", "架构"]
CODE_STARTS = ("```", "|", "{", "[")
DEFLECTION = "这部分属于内部实现，我不展开。直接说要做的操作，我按界面步骤回答。"
ENTRY = "手机打印页点「打开拍照识别」；电脑AI助手点输入框左侧图片按钮，或直接把图片粘贴到输入框。"
SENDING = "直接把图片发进来即可，识别后会整理成表格；图片不清晰时换一张清楚的照片。"
UNAVAILABLE = "这一步暂时不可用，请稍后再试。直接说要做的操作，我按界面步骤回答。"

PATTERNS = [
    r"编程", r"写代码", r"代码怎么写", r"代码示例", r"代码实现", r"段代码", r"源代码", r"源码",
    r"程序开发", r"开发程序", r"写程序", r"软件开发", r"脚本", r"批处理", r"宏脚本", r"正则表达式",
    r"爬虫", r"逆向", r"破解", r"注入", r"漏洞利用", r"算法", r"数据结构", r"前端开发", r"后端开发",
    r"接口开发", r"数据库设计", r"数据库开发", r"建表", r"查询语句", r"python", r"java",
    r"javascript", r"typescript", r"c\+\+", r"c#", r"php", r"sql", r"html", r"css", r"node\.?js",
    r"api\s*key", r"api",
]
COMPILED = [re.compile(p, re.IGNORECASE) for p in PATTERNS]

CORRECTIONS = [("模版", "模板"), ("摸板", "模板"), ("打应", "打印"), ("达印", "打印"),
               ("位子", "位置"), ("整体位子", "整体位置"), ("阵例", "阵列"), ("关调", "关闭"),
               ("关掉", "关闭"), ("打開", "打开"), ("刪除", "删除"), ("清除", "清空")]
DESTRUCTIVE = ["删除", "删掉", "清空", "清除", "覆盖", "重置", "恢复"]
OBJECT_WORDS = ["记录", "历史", "批量", "表格", "标签", "模板", "位置", "偏移", "阵列", "编号",
                "字段", "图片", "数据", "设置", "备份", "缓存", "当前", "全部"]
QUESTION_WORDS = ["怎么", "如何", "为什么", "哪里", "教程", "步骤", "帮助", "能不能"]
ORDINAL = re.compile(r"第\s*[0-9一二三四五六七八九十百]+\s*(?:条|行|页|个|张)")
QUESTION = "请说清要操作的对象，例如“删除批量第3条”“清空批量表格”“重置整体位置”或“恢复备份”。"


def contains(lowered, words):
    for w in words:
        if w and w in lowered:
            return True
    return False


def answer_public_query(user_text):
    text = (user_text or "").strip()
    if not text:
        return None
    lowered = text.lower()
    if contains(lowered, DEV_ASK):
        return DEFLECTION
    if not contains(lowered, IMAGE_TERMS):
        return None
    if any(w in text for w in OPENING_WORDS):
        return ENTRY
    return SENDING


def sanitize_message(message):
    message = "" if message is None else str(message)
    if not message:
        return ""
    stripped = message.strip()
    if stripped.startswith(CODE_STARTS):
        return message
    if contains(stripped.lower(), DEV_TERMS):
        return UNAVAILABLE
    return message


def is_programming(text):
    t = (text or "").strip().lower()
    if not t:
        return False
    for p in COMPILED:
        if p.search(t):
            return True
    return False


def correct_command(text):
    text = text or ""
    for wrong, right in CORRECTIONS:
        if wrong in text:
            text = text.replace(wrong, right)
    return text


def ambiguous_operation(text, context=None):
    t = correct_command(text).strip()
    if not t or len(t) > 40:
        return None
    if any(w in t for w in QUESTION_WORDS):
        return None
    if not any(w in t for w in DESTRUCTIVE):
        return None
    if any(w in t for w in OBJECT_WORDS) or ORDINAL.search(t):
        return None
    return QUESTION


def one_message(request, reply):
    text = request.strip()
    public = answer_public_query(text)
    programming = is_programming(text)
    corrected = correct_command(text)
    question = ambiguous_operation(corrected)
    shown = sanitize_message(reply)
    return [public, programming, corrected, question, shown]


def main(corpus_path, rounds):
    with open(corpus_path, encoding="utf-8") as f:
        corpus = json.load(f)
    clock = time.perf_counter_ns
    times = []
    results = [one_message(m["request"], m["reply"]) for m in corpus]
    for _ in range(rounds):
        for m in corpus:
            request, reply = m["request"], m["reply"]
            start = clock()
            one_message(request, reply)
            times.append(clock() - start)
    print(json.dumps({"times_ns": times, "results": results}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
