#!/usr/bin/python3
"""The same road as a user would otherwise walk it: pandas reading both
sheets with xlrd, merge and isin, to_excel with xlwt and to_csv."""
import sys
import time
import warnings

import pandas as pd
import xlrd

warnings.simplefilter("ignore")
one, two, out = sys.argv[1:4]
start = time.perf_counter()


def read_sheet(path):
    # Debian's pandas wants a newer xlrd than Debian has, so the sheet is read
    # with xlrd itself and handed to pandas, as a user of these versions would.
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    return pd.DataFrame([[str(v) for v in sheet.row_values(r)] for r in range(sheet.nrows)])


a = read_sheet(one)
b = read_sheet(two)
a.columns = ["F%d" % (i + 1) for i in range(a.shape[1])]
b.columns = ["F%d" % (i + 1) for i in range(b.shape[1])]
both = a[["F1", "F2", "F3"]].merge(b[["F1", "F4", "F5"]], on="F1")
only_a = a[~a["F1"].isin(b["F1"])][["F1", "F2", "F3"]]
only_b = b[~b["F1"].isin(a["F1"])][["F1", "F4", "F5"]]
for name, frame in (("p", both), ("p1", only_a), ("p2", only_b)):
    if len(frame) <= 65535:
        frame.to_excel("%s/%s.xls" % (out, name), index=False, engine="xlwt")
    frame.to_csv("%s/%s.csv" % (out, name), index=False)
print("%-28s %8.3f s" % ("pandas whole road", time.perf_counter() - start))
