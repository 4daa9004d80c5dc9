#!/usr/bin/python3
"""Reads a reconciliation report of ledger_tables.py's files back with openpyxl
and prints what a test checks, as one JSON object:

  sheets          the sheet names in order
  changed_rows    rows of 有差异
  filled          per compared column, the pairs of cells of 有差异 filled
  fill_faults     cells filled where 变更字段 names no change, or not filled
                  where it does, and filled cells outside the compared pairs
  key_faults      key cells of 仅表一 / 仅表二 / 有差异 that are no text, or
                  of the ledger and not eight digits (客户编号 keeps its
                  leading zeros)
  row_faults      rows of 仅表一 / 仅表二 whose 行号 does not lead to a row of
                  the source file with the same key
  only_rows       rows of 仅表一 and 仅表二
  reasons         rows of 仅表一 with a 未匹配原因

    reconcile_report.py REPORT LEDGER.xlsx BANK.csv
"""
import csv, io, json, sys

import openpyxl

report, ledger_path, bank_path = sys.argv[1:4]
book = openpyxl.load_workbook(report)
out = {"sheets": book.sheetnames}

ledger = [[c for c in row] for row in openpyxl.load_workbook(ledger_path)["台账"].iter_rows(values_only=True)]
with open(bank_path, "rb") as f:
    bank = list(csv.reader(io.StringIO(f.read().decode("gb18030"), newline="")))


def filled(cell):
    return cell.fill is not None and cell.fill.fill_type == "solid"


changed = book["有差异"]
titles = [c.value for c in changed[1]]
pairs = [(i, t[:-len("（表一）")]) for i, t in enumerate(titles) if t and t.endswith("（表一）")]
changes_at = titles.index("变更字段")
out["changed_rows"] = changed.max_row - 1
out["filled"] = {name: 0 for _, name in pairs}
fill_faults = key_faults = 0
for row in changed.iter_rows(min_row=2):
    named = row[changes_at].value or ""
    paired = set()
    for i, name in pairs:
        paired.update((i, i + 1))
        both = filled(row[i]) and filled(row[i + 1])
        if both:
            out["filled"][name] += 1
        if both != (name + "：" in named) or filled(row[i]) != filled(row[i + 1]):
            fill_faults += 1
    fill_faults += sum(1 for i, c in enumerate(row) if i not in paired and filled(c))
    if not (isinstance(row[0].value, str) and len(row[0].value) == 8):
        key_faults += 1
out["fill_faults"] = fill_faults

row_faults = 0
out["only_rows"] = 0
out["reasons"] = 0
for name, source in (("仅表一", ledger), ("仅表二", bank)):
    sheet = book[name]
    head = [c.value for c in sheet[1]]
    at_row, at_cust, at_contract = head.index("行号"), head.index("客户编号"), head.index("合同号")
    at_reason = head.index("未匹配原因")
    for row in sheet.iter_rows(min_row=2, values_only=True):
        out["only_rows"] += 1
        if name == "仅表一" and row[at_reason]:
            out["reasons"] += 1
        cust = row[at_cust]
        if not isinstance(cust, str) or (name == "仅表一" and len(cust) != 8):
            key_faults += 1
        line = source[int(row[at_row]) - 1]
        if str(line[0]) != cust or str(line[1]) != row[at_contract]:
            row_faults += 1
out["key_faults"] = key_faults
out["row_faults"] = row_faults
print(json.dumps(out, ensure_ascii=False))
