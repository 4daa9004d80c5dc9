#!/usr/bin/python3
"""Prints the rows of a written result file, one line per row, cells joined
by tabs: an .xls sheet read with xlrd (numbers that are whole print without
a fraction), or a text file read with the csv module as UTF-8 with a BOM.
A line break inside a cell prints as the two characters \\n, so that one row
stays one line. With --types last, a workbook's number cells print with a
leading "=" and its date cells with a leading "@"."""
import csv
import sys

TYPES = sys.argv[-1] == "--types"
if TYPES:
    sys.argv.pop()


def cell_text(cell):
    import xlrd
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        v = cell.value
        return ("=" if TYPES else "") + (str(int(v)) if v == int(v) else repr(v))
    if cell.ctype == xlrd.XL_CELL_DATE:
        return ("@" if TYPES else "") + repr(cell.value)
    if cell.ctype == xlrd.XL_CELL_EMPTY:
        return ""
    return str(cell.value)


def one_line(text):
    return text.replace("\r\n", "\n").replace("\n", "\\n")


path = sys.argv[1]
if path.lower().endswith(".xlsx"):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    if len(sys.argv) <= 2:
        print("#sheets\t" + "\t".join(book.sheetnames))
        sys.exit(0)

    def xlsx_text(v):
        import datetime
        if v is None:
            return ""
        mark = ""
        if TYPES and isinstance(v, (int, float)) and not isinstance(v, bool):
            mark = "="
        if TYPES and isinstance(v, (datetime.date, datetime.datetime)):
            mark = "@"
        if isinstance(v, float) and v == int(v):
            return mark + str(int(v))
        return mark + str(v)
    for row in book[sys.argv[2]].iter_rows(values_only=True):
        print("\t".join(one_line(xlsx_text(v)) for v in row))
elif path.lower().endswith(".xls"):
    import xlrd
    book = xlrd.open_workbook(path)
    if len(sys.argv) > 2:
        sheet = book.sheet_by_name(sys.argv[2])
    else:
        print("#sheets\t" + "\t".join(book.sheet_names()))
        sys.exit(0)
    for r in range(sheet.nrows):
        print("\t".join(one_line(cell_text(c)) for c in sheet.row(r)))
else:
    with open(path, newline="", encoding="utf-8-sig") as f:
        for row in csv.reader(f):
            print("\t".join(one_line(c) for c in row))
