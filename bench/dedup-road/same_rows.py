#!/usr/bin/python3
"""Checks that two workbooks hold the same rows below their header row, cell
by cell as xlrd reads them (whole numbers without a fraction), in the same
order, or in any order with a third argument `any-order` (pandas' merge
groups a repeated key's rows together).

    same_rows.py A.xls B.xls [any-order]"""
import sys

import xlrd


def rows(path):
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    def text(v):
        if isinstance(v, float):
            return str(int(v)) if v == int(v) else repr(v)
        return str(v)
    return [[text(v) for v in sheet.row_values(r)] for r in range(1, sheet.nrows)]


a, b = rows(sys.argv[1]), rows(sys.argv[2])
if sys.argv[3:] == ["any-order"]:
    a, b = sorted(a), sorted(b)
if a != b:
    sys.exit("%s and %s differ (%d and %d rows)" % (sys.argv[1], sys.argv[2], len(a), len(b)))
print("same %d rows: %s" % (len(a), sys.argv[1].rsplit("/", 1)[-1]))
