#!/usr/bin/python3
"""Writes the two tables the user guide's reconciliation pictures show, into
this folder: 台账.xlsx (a ledger, written by openpyxl: customer number and
contract number, amounts as numbers, dates as date cells) and 银行流水.csv
(the bank's statement of the same payments in GBK, amounts and dates typed
as text). Some amounts and a date differ, one customer number is typed with
full-width digits and one lost its leading zeros, one payment is only in
each file. Run it again only to change the tables.
"""
import csv
import datetime
import os

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))

LEDGER = [
    ("00012031", "HT2026-0101", "华东贸易有限公司", 12800.00, datetime.date(2026, 11, 3), "张敏"),
    ("00012032", "HT2026-0102", "北方机械厂", 45600.50, datetime.date(2026, 11, 4), "李强"),
    ("00012033", "HT2026-0103", "南粤电子", 3200.00, datetime.date(2026, 11, 5), "王芳"),
    ("00012034", "HT2026-0104", "西部物流", 8800.00, datetime.date(2026, 11, 6), "张敏"),
    ("00012035", "HT2026-0105", "江南纺织", 15250.00, datetime.date(2026, 11, 7), "李强"),
    ("00012036", "HT2026-0106", "鑫源建材", 6400.00, datetime.date(2026, 11, 10), "王芳"),
    ("00012037", "HT2026-0107", "恒泰商贸行", 990.00, datetime.date(2026, 11, 11), "张敏"),
    ("00012038", "HT2026-0108", "瑞丰科技", 27300.00, datetime.date(2026, 11, 12), "李强"),
    ("00012039", "HT2026-0109", "佳和实业", 11000.00, datetime.date(2026, 11, 13), "王芳"),
    ("00012040", "HT2026-0110", "永安物流", 5150.00, datetime.date(2026, 11, 14), "张敏"),
]

BANK = [
    ("00012031", "HT2026-0101", "华东贸易有限公司", "12800.00", "2026-11-03", "张敏"),
    ("00012032", "HT2026-0102", "北方机械厂", "45060.50", "2026-11-04", "李强"),
    ("０００１２０３３", "HT2026-0103", "南粤电子", "3200.00", "2026-11-05", "王芳"),
    ("00012034", "HT2026-0104", "西部物流", "8800.00", "2026-11-09", "张敏"),
    ("00012035", "HT2026-0105", "江南纺织", "15250.00", "2026-11-07", "李强"),
    ("12036", "HT2026-0106", "鑫源建材", "6400.00", "2026-11-10", "王芳"),
    ("00012037", "HT2026-0107", "恒泰商贸行", "909.00", "2026-11-11", "张敏"),
    ("00012038", "HT2026-0108", "瑞丰科技", "27300.00", "2026-11-12", "李强"),
    ("00012039", "HT2026-0109", "佳和实业", "11000.00", "2026-11-13", "王芳"),
    ("00012041", "HT2026-0111", "金桥商贸", "7700.00", "2026-11-15", "李强"),
]

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "十一月"
sheet.append(("客户编号", "合同号", "客户名称", "金额", "日期", "经办人"))
for row in LEDGER:
    sheet.append(row)
    sheet.cell(row=sheet.max_row, column=5).number_format = "yyyy-mm-dd"
book.save(os.path.join(HERE, "台账.xlsx"))

with open(os.path.join(HERE, "银行流水.csv"), "w", encoding="gbk", newline="") as f:
    out = csv.writer(f, lineterminator="\r\n")
    out.writerow(("客户编号", "合同号", "户名", "金额", "日期", "经办人"))
    out.writerows(BANK)
