#!/usr/bin/python3
"""Writes the workbooks the .xls reader tests read, with xlwt (an independent
writer of .xls files), into the folder given as the only argument.

Each workbook's content is described next to it; the tests expect exactly
these cells."""
import datetime
import os
import sys

import xlwt

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def save(wb, name):
    wb.save(os.path.join(out, name))


DATE = xlwt.easyxf(num_format_str="yyyy-mm-dd")
DATE_CN = xlwt.easyxf(num_format_str='yyyy"年"m"月"d"日"')
TIME = xlwt.easyxf(num_format_str="h:mm:ss")
DATETIME = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm")
MONEY = xlwt.easyxf(num_format_str="#,##0.00")
PERCENT = xlwt.easyxf(num_format_str="0.00%")
BORDER = xlwt.easyxf("borders: left thin, right thin")

# basic.xls, sheet "Sheet1": a title row, then text, numbers of every kind
# xlwt writes (RK and NUMBER), dates in several formats, booleans, errors.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
for c, title in enumerate(["名称", "整数", "小数", "日期", "真假"]):
    ws.write(0, c, title)
rows = [
    ("苹果", 1, 1.5, datetime.date(2024, 1, 31), DATE, True),
    ("Pear", -7, 0.1, datetime.date(2000, 2, 29), DATE_CN, False),
    ("桃子 ", 123456789, 1234567.891, datetime.datetime(2024, 3, 1, 13, 45, 0), DATETIME, True),
    ("", 0, -0.25, datetime.time(6, 30, 15), TIME, None),
]
for r, (name, whole, fraction, when, style, flag) in enumerate(rows, start=1):
    if name:
        ws.write(r, 0, name)
    ws.write(r, 1, whole)
    ws.write(r, 2, fraction)
    ws.write(r, 3, when, style)
    if flag is not None:
        ws.write(r, 4, flag)
ws.write(5, 0, "格式")
ws.write(5, 1, 1234.5, MONEY)
ws.write(5, 2, 0.125, PERCENT)
ws.row(5).set_cell_error(3, "#DIV/0!")
ws.row(5).set_cell_error(4, 0x2A)  # #N/A
save(wb, "basic.xls")

# layout.xls: where the used range starts and ends.
#  "第一页": values from B3 to E7, row 5 blank, formatted blank cells right
#            of and below the values (they hold no value).
#  "Empty": nothing at all.  "Blanks": formatted blank cells only.
#  "隐藏": a hidden sheet with one value.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("第一页")
ws.write(2, 1, "左上")
ws.write(2, 4, 10)
ws.write(3, 2, "中")
ws.write(5, 3, 2.5)
ws.write(6, 1, "左下")
ws.write(6, 4, "右下")
for c in range(5, 9):
    ws.write(3, c, None, BORDER)
ws.write(9, 2, "", BORDER)
wb.add_sheet("Empty")
blanks = wb.add_sheet("Blanks")
for r in range(3):
    for c in range(3):
        blanks.write(r, c, None, BORDER)
hidden = wb.add_sheet("隐藏")
hidden.write(0, 0, "看不见")
hidden.visibility = 1
save(wb, "layout.xls")

# long.xls, sheet "Texts": long texts that the shared string table carries
# over CONTINUE records, 8-bit and 16-bit, and many short ones.
#   A1: "a" x 9000       A2: "汉" x 5000       A3: "b" x 32767
#   A4.. A3003: "项目0000" ... "项目2999"; B4..: "x" + number, every tenth
#   row "重复" instead.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Texts")
ws.write(0, 0, "a" * 9000)
ws.write(1, 0, "汉" * 5000)
ws.write(2, 0, "b" * 32767)
for i in range(3000):
    ws.write(3 + i, 0, "项目%04d" % i)
    ws.write(3 + i, 1, "重复" if i % 10 == 0 else "x%d" % i)
save(wb, "long.xls")

# date1904.xls: the 1904 date system.  A1 2024-01-31, A2 1904-01-01,
# A3 2000-02-29 12:00:00, B1 the plain number 100.
wb = xlwt.Workbook(encoding="utf-8")
wb.dates_1904 = True
ws = wb.add_sheet("Sheet1")
ws.write(0, 0, datetime.date(2024, 1, 31), DATE)
ws.write(1, 0, datetime.date(1904, 1, 1), DATE)
ws.write(2, 0, datetime.datetime(2000, 2, 29, 12, 0, 0), DATETIME)
ws.write(0, 1, 100)
save(wb, "date1904.xls")

# twosheets.xls: the workbook a sheet is added to.
#   "Sheet1": a title row and 40 rows (text, number, date, boolean);
#   "数据": a few texts shared with Sheet1 and a long text.
# twosheets1904.xls: the same in the 1904 date system.
def two_sheets(name, dates_1904):
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = dates_1904
    ws = wb.add_sheet("Sheet1")
    for c, title in enumerate(["编号", "姓名", "日期", "在职"]):
        ws.write(0, c, title)
    for i in range(1, 41):
        ws.write(i, 0, i)
        ws.write(i, 1, "员工%d" % i)
        ws.write(i, 2, datetime.date(2020, 1, 1) + datetime.timedelta(days=i), DATE)
        ws.write(i, 3, i % 2 == 0)
    ws2 = wb.add_sheet("数据")
    ws2.write(0, 0, "姓名")
    ws2.write(1, 0, "员工1")
    ws2.write(2, 0, "长" * 6000)
    ws2.write(3, 1, 3.75)
    save(wb, name)


two_sheets("twosheets.xls", False)
two_sheets("twosheets1904.xls", True)

# types.xls, sheet "类型": a title row, then 10 records. Over the first 8
# records: A numbers, B dates, C booleans, D numbers and texts mixed, E
# empty, F numbers with gaps. Record 9 puts a text in A, a number in E.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("类型")
for c, title in enumerate(["数", "日期", "真假", "混合", "空", "有空"]):
    ws.write(0, c, title)
for i in range(1, 11):
    ws.write(i, 0, "九" if i == 9 else i * 1.5)
    ws.write(i, 1, datetime.date(2024, 1, i), DATE)
    ws.write(i, 2, i % 2 == 0)
    ws.write(i, 3, i if i % 3 else "文%d" % i)
    if i == 9:
        ws.write(i, 4, 99)
    if i % 4:
        ws.write(i, 5, i)
save(wb, "types.xls")

# untitled.xls, sheet "Sheet1": no title row, numbers in A, texts in B.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
for i in range(10):
    ws.write(i, 0, i + 1)
    ws.write(i, 1, "名%d" % (i + 1))
save(wb, "untitled.xls")
