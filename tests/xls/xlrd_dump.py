#!/usr/bin/python3
"""Prints what xlrd (an independent reader of .xls files) reads from a
workbook, for the tests to compare with what they wrote:

    #sheet<TAB>name<TAB>rows<TAB>columns      for each sheet, then its rows:
    cell|cell|...                             one line per row

A cell is "" (empty), T:text, N:number (whole numbers without a fraction),
D:yyyy-mm-dd or D:yyyy-mm-dd hh:mm:ss, B:0 / B:1, E:#N/A ... Tabs, line
breaks and "|" inside texts are written as \\t, \\n and \\|. With a sheet name
as second argument only that sheet is printed."""
import sys

import xlrd


def number(v):
    return str(int(v)) if v == int(v) and abs(v) < 1e15 else repr(v)


def date_text(value, datemode):
    """xlrd's day count; where xlrd gives no day (a time alone, the 1900
    system's 1900-02-29) the day Varnel gives: 1899-12-30, 1900-02-29."""
    seconds = round(value * 86400)
    days, second = divmod(seconds, 86400)
    if datemode == 0 and days == 60:
        day = "1900-02-29"
    elif datemode == 0 and days == 0:
        day = "1899-12-30"
    else:
        day = xlrd.xldate_as_datetime(days, datemode).strftime("%Y-%m-%d")
        day = "%04d" % int(day[:-6]) + day[-6:]
    text = day
    if second:
        text += " %02d:%02d:%02d" % (second // 3600, second // 60 % 60, second % 60)
    return text


def cell_text(cell, datemode):
    t = cell.ctype
    if t == xlrd.XL_CELL_EMPTY or t == xlrd.XL_CELL_BLANK:
        return ""
    if t == xlrd.XL_CELL_TEXT:
        v = cell.value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("|", "\\|")
        return "T:" + v
    if t == xlrd.XL_CELL_NUMBER:
        return "N:" + number(cell.value)
    if t == xlrd.XL_CELL_DATE:
        return "D:" + date_text(cell.value, datemode)
    if t == xlrd.XL_CELL_BOOLEAN:
        return "B:%d" % cell.value
    if t == xlrd.XL_CELL_ERROR:
        return "E:" + xlrd.error_text_from_code.get(cell.value, "?")
    return "?"


book = xlrd.open_workbook(sys.argv[1], formatting_info=False)
for sheet in book.sheets():
    if len(sys.argv) > 2 and sheet.name != sys.argv[2]:
        continue
    print("#sheet\t%s\t%d\t%d" % (sheet.name, sheet.nrows, sheet.ncols))
    for r in range(sheet.nrows):
        print("|".join(cell_text(c, book.datemode) for c in sheet.row(r)))
