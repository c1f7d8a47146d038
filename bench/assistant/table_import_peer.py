#!/usr/bin/env python3
"""The table file import's steps with openpyxl and the csv module: the benchmark's peer.

Usage: table_import_peer.py <file of Base64 text> <file name>
Prints the row count (or the failure message) on one line.
"""
import base64
import csv
import io
import os
import sys

LIMIT = 20971520
HEADER_WORDS = ["姓名", "名字", "名称", "地址", "住址", "标签", "法会", "批次", "序号",
                "电话", "手机", "祈福人", "阳上", "往生", "亡人", "申请人", "户主", "联系人"]


def cell_text(value):
    import datetime
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S").replace(" 00:00:00", "")
    if isinstance(value, bool):
        return "True" if value else "False"
    if isinstance(value, (int, float)):
        return str(value)
    return str(value).strip()


def workbook_rows(content):
    from openpyxl import load_workbook
    wb = load_workbook(io.BytesIO(content), read_only=True, data_only=True)
    try:
        for ws in wb.worksheets:
            rows = []
            for row in ws.iter_rows(values_only=True):
                texts = [cell_text(v) for v in row[:50]]
                if any(texts):
                    rows.append(texts)
            if rows:
                return rows
        return []
    finally:
        wb.close()


def text_rows(content, ext):
    for encoding in ("utf-8-sig", "gb18030", "latin-1"):
        try:
            text = content.decode(encoding)
            break
        except UnicodeDecodeError:
            continue
    if not text:
        return None
    try:
        delimiter = csv.Sniffer().sniff(text[:8192], delimiters=",\t;|").delimiter
    except csv.Error:
        delimiter = "\t" if ext in (".tsv", ".tab") else ","
    return [[c.strip() for c in rec[:50]] for rec in csv.reader(io.StringIO(text), delimiter=delimiter)]


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        data = f.read()
    name = sys.argv[2]
    try:
        content = base64.b64decode(data)
        if len(content) > LIMIT:
            print("文件超过 20 MB")
            return
        ext = os.path.splitext(name.strip())[1].lower()
        rows = workbook_rows(content) if ext in (".xlsx", ".xlsm") else text_rows(content, ext)
    except Exception as e:  # the import answers every error as a failure record
        print("读取表格失败：%s" % e)
        return
    rows = [r for r in (rows or []) if any(c.strip() for c in r)]
    if not rows:
        print("表格里没有可导入的内容。")
        return
    joined = "|".join(rows[0])
    if any(w in joined for w in HEADER_WORDS):
        rows = rows[1:]
    print(min(5000, len(rows)))


if __name__ == "__main__":
    main()
