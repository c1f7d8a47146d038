"""Peer of the record queries benchmark: the same record search, finding, counting and
statistics report on the same database file, with Debian python3's sqlite3 and json. Each
call reads the whole record table and decodes every row, as the store's listing does, and
filters it in memory.

usage: python3 record_queries_peer.py DB_FILE RUNS
  ->  one JSON object: per operation its answer (message and record ids) and the seconds of
      each run, and the process's peak resident set in KiB.
"""
import json
import re
import resource
import sqlite3
import sys
import time

SELECT = ("SELECT id, template_id, content_data, style_data, create_time, status, source, tag, "
          "print_count FROM print_records ORDER BY create_time DESC, id DESC")
MONTH_WORDS = ("这个月", "本月", "当月")
NAME_PATTERNS = [re.compile(p) for p in (
    r"信\s*([\u4e00-\u9fa5]{2,4})",
    r"叫\s*([\u4e00-\u9fa5]{2,4})",
    r"是\s*([\u4e00-\u9fa5]{2,4})",
    r"找(?:一下|下)?\s*(?:这个月|本月)?\s*([\u4e00-\u9fa5]{2,4})",
    r"查(?:一下|下)?\s*(?:这个月|本月)?\s*([\u4e00-\u9fa5]{2,4})",
    r"搜索(?:一下|下)?\s*([\u4e00-\u9fa5]{2,4})",
    r"查找(?:一下|下)?\s*([\u4e00-\u9fa5]{2,4})")]
FALLBACK = re.compile(r"([\u4e00-\u9fa5]{2,4})的牌位")
CUT = re.compile(r"的|牌位|记录|吗")


def text(value):
    return str(value) if value else ""


def get_records(conn):
    records = []
    for row in conn.execute(SELECT):
        records.append({
            "id": row[0], "template_id": row[1], "content_data": json.loads(row[2]),
            "style_data": json.loads(row[3]), "create_time": row[4], "status": row[5],
            "source": row[6] or "desktop", "tag": row[7] or "",
            "print_count": int(row[8]) if row[8] else 0})
    return records


def known_tags(records):
    seen, tags = set(), []
    for r in records:
        t = text(r.get("tag")).strip()
        if t and t not in seen:
            seen.add(t)
            tags.append(t)
    return tags


def named_tag(request, tags):
    best = ""
    for t in tags:
        if t in request and len(t) > len(best):
            best = t
    return best


def search_records(conn, query, tag, limit):
    records = get_records(conn)
    limit = max(1, min(20, int(limit or 10)))
    query, tag = text(query).strip(), text(tag).strip()
    hits = []
    for r in records:
        blob = json.dumps(r.get("content_data") or {}, ensure_ascii=False)
        rec_tag = text(r.get("tag"))
        if query and query not in blob and query not in rec_tag:
            continue
        if tag and tag not in rec_tag:
            continue
        hits.append({"id": r.get("id"), "create_time": r.get("create_time"), "tag": rec_tag,
                     "content": r.get("content_data") or {}})
        if len(hits) >= limit:
            break
    message = "找到 %d 条记录。" % len(hits) if hits else "没有找到匹配的打印记录。"
    return {"message": message, "ids": [h["id"] for h in hits], "records": hits}


def values_text(content):
    if not isinstance(content, dict):
        return ""
    parts = []
    for value in list(content.values())[:2]:
        s = str(value)
        if not s.strip():
            continue
        parts.append(s.replace("\n", " ")[:24])
    return " / ".join(parts)


def find_records(conn, request):
    month_only = any(w in request for w in MONTH_WORDS)
    month = time.strftime("%Y-%m")
    records = get_records(conn)
    tag = named_tag(request, known_tags(records))
    name = ""
    for pattern in NAME_PATTERNS:
        m = pattern.search(request)
        if not m:
            continue
        name = m.group(1).strip()
        cut = CUT.search(name)
        if cut:
            name = name[:cut.start()]
        name = name.lstrip("信叫是")
        if name:
            break
    if not name:
        m = FALLBACK.search(request)
        if m:
            name = m.group(1)
    if tag and name == tag:
        name = ""
    kept = []
    for r in records:
        created = text(r.get("create_time"))
        if month_only and not created.startswith(month):
            continue
        rec_tag = text(r.get("tag"))
        if tag and rec_tag.strip() != tag:
            continue
        if name:
            blob = json.dumps(r.get("content_data") or {}, ensure_ascii=False)
            if name not in blob and name not in rec_tag:
                continue
        kept.append(r)
    period = "本月" if month_only else "全部时间"
    label = "、".join(p for p in (("标签“%s”" % tag) if tag else "",
                                 ("包含“%s”" % name) if name else "") if p)
    if not kept:
        message = "%s%s没有找到匹配的牌位记录。" % (period, label)
    else:
        lines = ["%s%s找到 %d 条记录：" % (period, label, len(kept))]
        for r in kept[:5]:
            lines.append("%s %s" % (text(r.get("create_time")),
                                    values_text(r.get("content_data") or {})))
        message = "\n".join(lines)
    return {"message": message, "ids": [r["id"] for r in kept], "records": kept}


def count_records(conn, request):
    records = get_records(conn)
    matched = named_tag(request, known_tags(records))
    this_month = any(w in request for w in MONTH_WORDS)
    today = any(w in request for w in ("今天", "今日"))
    yesterday = any(w in request for w in ("昨天", "昨日"))
    month = time.strftime("%Y-%m")
    if yesterday:
        t = time.localtime()
        day = time.strftime("%Y-%m-%d", time.localtime(time.mktime(
            (t.tm_year, t.tm_mon, t.tm_mday - 1, 12, 0, 0, 0, 0, -1))))
    else:
        day = time.strftime("%Y-%m-%d")
    counted = []
    for r in records:
        if matched and text(r.get("tag")).strip() != matched:
            continue
        created = text(r.get("create_time"))
        if this_month and not created.startswith(month):
            continue
        if (today or yesterday) and not created.startswith(day):
            continue
        counted.append(r)
    copies = sum(max(int(r.get("print_count") or 1), 1) for r in counted)
    success = sum(1 for r in counted if text(r.get("status")) == "打印成功")
    failed = sum(1 for r in counted if text(r.get("status")) == "打印出错")
    label = matched or "全部记录"
    period = ("昨天" if yesterday else "今天" if today else "本月" if this_month
              else "全部时间")
    return {"message": "%s（%s）：共 %d 条打印记录，累计 %d 份；成功 %d 条，失败 %d 条。" % (
        label, period, len(counted), copies, success, failed), "ids": []}


def stats_report(conn):
    records = get_records(conn)
    month = time.strftime("%Y-%m")
    this_month = [r for r in records if text(r.get("create_time")).startswith(month)]
    success = [r for r in this_month if text(r.get("status")) == "打印成功"]
    failed = [r for r in this_month if text(r.get("status")) == "打印出错"]
    templates = {str(r.get("template_id")) for r in this_month if r.get("template_id")}
    tags = {text(r.get("tag")).strip() for r in this_month} - {""}
    message = "\n".join([
        "本月统计（%s）：" % month,
        "打印记录 %d 条，成功 %d 条，失败 %d 条。" % (len(this_month), len(success), len(failed)),
        "使用模板 %d 个，使用标签 %d 个。" % (len(templates), len(tags)),
        "如需查看图表，打开“历史记录 → 数据统计”。"])
    return {"message": message, "ids": []}


def main():
    db_file, runs = sys.argv[1], int(sys.argv[2])
    conn = sqlite3.connect(db_file)
    operations = [
        ("search 20", lambda: search_records(conn, "", "", 20)),
        ("find by name", lambda: find_records(conn, "查一下平安的牌位")),
        ("find by tag this month", lambda: find_records(conn, "找这个月水陆法会的记录")),
        ("count today", lambda: count_records(conn, "今天打印了多少张")),
        ("count this month", lambda: count_records(conn, "本月打印了多少")),
        ("stats report", lambda: stats_report(conn)),
    ]
    out = {"operations": []}
    for name, run in operations:
        answer = run()
        answer.pop("records", None)  # the whole records stay with the resolver's peer
        seconds = []
        for _ in range(runs):
            start = time.perf_counter()
            run()
            seconds.append(time.perf_counter() - start)
        out["operations"].append({"name": name, "answer": answer, "seconds": seconds})
    out["peak_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main()
