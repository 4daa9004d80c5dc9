#!/usr/bin/python3
"""Writes the workbooks the page flow tests read, with xlwt (an independent
writer of .xls files), into the folder given as the only argument."""
import datetime
import os
import sys

import openpyxl
import xlwt


def book(path, sheets):
    wb = xlwt.Workbook(encoding="utf-8")
    for name, rows in sheets:
        ws = wb.add_sheet(name)
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is not None:
                    ws.write(r, c, value)
    wb.save(path)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# Table one: a title row, a number key that table two has as text, a key
# repeated on both sides (2 x 2 pairs), a key differing in case and trailing
# blank, an empty key, a key table two lacks.
ONE = [
    ["编号", "姓名", "金额"],
    [1, "张三", 10.5],
    [2, "李四", 20],
    [2, "李四乙", 21],
    ["A01 ", "王五", 30],
    [None, "空键", 40],
    ["x9", "赵六", 50],
]
book(os.path.join(out, "one.xls"), [("名单", ONE), ("Sheet2", [["其他"]])])

TWO = [
    ["代码", "备注"],
    ["2", "文本二"],
    ["2", "文本二乙"],
    ["a01", "小写"],
    [None, "空"],
    [7, "七"],
    [1.0, "一"],
]
book(os.path.join(out, "two.xls"), [("Sheet1", TWO)])

# No title row: the first column is numeric in its first rows, which the
# header-row check warns about.
book(os.path.join(out, "untitled.xls"), [
    ("Sheet1", [[n, "名%d" % n] for n in range(1, 11)]),
])

# A workbook that already holds sheets, for adding a result sheet to it.
book(os.path.join(out, "existing.xls"), [
    ("旧表", [["保留", 1]]),
])

# 300 rows of one key: compared with itself, 90,000 pairs, more than a sheet
# of a workbook can hold.
book(os.path.join(out, "many.xls"), [
    ("Sheet1", [["k", n] for n in range(300)]),
])

# For the de-duplication page: a title row, a row repeated in every column,
# one repeated but for a trailing blank, and two rows with an empty name.
DEDUP = [
    ["姓名", "部门"],
    ["张三", "销售"],
    ["李四", "财务"],
    ["张三", "销售"],
    ["王五", "销售"],
    ["张三 ", "销售"],
    [None, "财务"],
    [None, "后勤"],
]
book(os.path.join(out, "dedup.xls"), [
    ("名单", DEDUP),
    ("另一张", [["甲", "乙"], ["甲", "乙"], ["丙", "丁"]]),
])

# A workbook whose first sheet has no cells at all.
book(os.path.join(out, "empty.xls"), [
    ("空表", []),
    ("有数据", [["k", "v"]]),
])

# Titles that hold a closing bracket, a comma and blanks: shown beside the
# field names, never spliced into a statement.
book(os.path.join(out, "titles.xls"), [
    ("Sheet1", [
        ["编号]", "单价,元", "  名 称 "],
        ["k1", "1.5", "甲"],
        ["k2", "2", "乙"],
    ]),
])

# A payroll book with its titles in the first row: work numbers, names, pay
# (numbers) and the day each started (dates), and a second sheet of
# departments by work number.
pay = xlwt.Workbook(encoding="utf-8")
day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
staff = pay.add_sheet("工资")
for c, title in enumerate(["工号", "姓名", "工资", "入职日期"]):
    staff.write(0, c, title)
for r, (number, name, money, started) in enumerate([
        ("A001", "张三", 5000.5, datetime.date(2020, 1, 6)),
        ("A002", "李四", 6200, datetime.date(2021, 3, 15)),
        ("A003", "王五", 4800, datetime.date(2019, 11, 30))], start=1):
    staff.write(r, 0, number)
    staff.write(r, 1, name)
    staff.write(r, 2, money)
    staff.write(r, 3, started, day)
places = pay.add_sheet("部门")
for r, row in enumerate([["工号", "部门"], ["A003", "后勤"], ["A001", "销售"]]):
    for c, value in enumerate(row):
        places.write(r, c, value)
pay.save(os.path.join(out, "payroll.xls"))

# The two tables of the comparison road again, as Excel 2007 workbooks.
def xlsx_book(path, sheets):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, rows in sheets:
        ws = wb.create_sheet(name)
        for r, row in enumerate(rows, start=1):
            for c, value in enumerate(row, start=1):
                if value is not None:
                    ws.cell(row=r, column=c, value=value)
    wb.save(path)


xlsx_book(os.path.join(out, "one.xlsx"), [("名单", ONE)])
xlsx_book(os.path.join(out, "two.xlsx"), [("Sheet1", TWO)])
# Its title row and first four rows (one repeated in every column).
xlsx_book(os.path.join(out, "dedup.xlsx"), [("名单", DEDUP[:5])])
