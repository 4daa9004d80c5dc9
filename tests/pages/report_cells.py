#!/usr/bin/python3
"""Prints every cell of a workbook written as .xlsx, read with openpyxl: one
line per cell that has a value or a fill, "sheet!A1<TAB>value<TAB>fill",
sheets in their order; then the frozen panes of each sheet. Two reports
are the same cell for cell when these lines are."""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print("sheet\t%s\tfrozen %s" % (sheet.title, sheet.freeze_panes))
    for row in sheet.iter_rows():
        for cell in row:
            fill = cell.fill.fgColor.rgb if cell.fill is not None and cell.fill.fill_type else ""
            if cell.value is None and not fill:
                continue
            print("%s!%s\t%r\t%s" % (sheet.title, cell.coordinate, cell.value, fill))
