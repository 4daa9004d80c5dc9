#!/usr/bin/python3
"""Writes the tables the reconciliation page's flow tests read, into the
folder given as the only argument: a ledger workbook (.xlsx, written by
openpyxl) and a bank statement (.csv in GBK, as WPS saves it) keyed on two
columns, 客户编号 + 合同号, with changes planted in known rows; and a small
.xls pair without title rows (written by xlwt) for a key by position."""
import datetime
import os
import sys

import openpyxl
import xlwt

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

TITLES_LEDGER = ["客户编号", "合同号", "客户名称", "金额", "日期", "经办人"]
TITLES_BANK = ["客户编号", "合同号", "户名", "金额", "日期", "经办人"]
STAFF = ["张敏", "李强", "王芳"]

ledger = []
for i in range(40):
    ledger.append(["%08d" % (1000 + i * 7), "HT2026-%04d" % i, "华东贸易%02d有限公司" % i,
                   round(1000 + i * 123.45, 2), datetime.date(2026, 1, 1) + datetime.timedelta(days=i),
                   STAFF[i % 3]])

bank = [list(r) for r in ledger]
for r in bank:
    r[3] = "%.2f" % r[3]          # amounts typed as text
    r[4] = r[4].isoformat()        # dates as text
bank[1][3] = "%.2f" % (ledger[1][3] + 50)        # amount changed
bank[2][3] = "%.2f" % (ledger[2][3] - 0.005)     # within a cent
bank[3][4] = "2026-03-05"                        # date moved
bank[4][5] = "赵六"                              # 经办人 changed
bank[5][0] = bank[5][0].translate(str.maketrans("0123456789", "０１２３４５６７８９"))  # full width
bank[6][1] = bank[6][1] + "\u3000"               # trailing ideographic space
bank[7][0] = bank[7][0].lstrip("0")              # leading zeros dropped
del bank[38:40]                                  # two rows only in the ledger
bank.append(["00099999", "HT2026-9001", "新客户甲", "500.00", "2026-02-01", "张敏"])
bank.append(["00099998", "HT2026-9002", "新客户乙", "600.00", "2026-02-02", "李强"])
bank.append(["", "", "空键行", "1.00", "2026-02-03", "王芳"])  # empty key
ledger.append(list(ledger[10]))                  # a key repeated in the ledger
ledger[-1][3] = 999.0

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "台账"
ws.append(TITLES_LEDGER)
for r in ledger:
    ws.append(r)
wb.create_sheet("说明").append(["本工作簿的数据在“台账”表"])
wb.save(os.path.join(out, "台账.xlsx"))

with open(os.path.join(out, "银行.csv"), "w", encoding="gbk", errors="strict", newline="") as f:
    import csv
    w = csv.writer(f, lineterminator="\r\n")
    w.writerow(TITLES_BANK)
    for r in bank:
        w.writerow(r)


def book(path, rows):
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("Sheet1")
    for y, row in enumerate(rows):
        for x, v in enumerate(row):
            if v is not None:
                s.write(y, x, v)
    b.save(path)


# No title rows: the key is F1, compared by position (F2, F3).
book(os.path.join(out, "a.xls"), [["K1", "张三", 10], ["K2", "李四", 20], ["K3", "王五", 30]])
book(os.path.join(out, "b.xls"), [["k1", "张三", 11], ["K2", "李四", 20], ["K4", "赵六", 40]])
