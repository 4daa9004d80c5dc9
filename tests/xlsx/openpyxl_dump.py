#!/usr/bin/python3
"""Prints what python3-openpyxl (an independent reader) reads from a
workbook, one line per item, for the tests to compare:

    sheet<TAB>name<TAB>state<TAB>worksheet|chartsheet<TAB>charts
    name<TAB>name<TAB>local sheet index or -<TAB>formula
    cell<TAB>sheet<TAB>A1<TAB>type<TAB>value as JSON<TAB>number format

Cells are listed sheet by sheet, row by row, only those holding a value;
types are openpyxl's (s text, n number, b boolean, e error, d date)."""
import datetime
import json
import sys

from openpyxl import load_workbook

wb = load_workbook(sys.argv[1])
for ws in wb._sheets:
    kind = "chartsheet" if ws.__class__.__name__ == "Chartsheet" else "worksheet"
    charts = len(getattr(ws, "_charts", []))
    print("sheet\t%s\t%s\t%s\t%d" % (ws.title, ws.sheet_state, kind, charts))
for dn in wb.defined_names.definedName:
    local = "-" if dn.localSheetId is None else str(dn.localSheetId)
    print("name\t%s\t%s\t%s" % (dn.name, local, dn.attr_text))
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for cell in row:
            v = cell.value
            if v is None:
                continue
            if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                v = v.isoformat(sep=" ") if isinstance(v, datetime.datetime) else v.isoformat()
            print("cell\t%s\t%s\t%s\t%s\t%s" % (ws.title, cell.coordinate, cell.data_type,
                                              json.dumps(v, ensure_ascii=False), cell.number_format))
