#!/usr/bin/python3
"""The command line's job as a user would otherwise run it: pandas reading
both sheets with xlrd, the rows whose F1 match (F1, F2, F3 of the first
sheet, F4, F5 of the second) written with xlwt. Prints its seconds."""
import sys
import time
import warnings

import pandas as pd
import xlrd

warnings.simplefilter("ignore")
one, two, out = sys.argv[1:4]
start = time.perf_counter()


def read_sheet(path):
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    frame = pd.DataFrame([sheet.row_values(r) for r in range(sheet.nrows)])
    frame.columns = ["F%d" % (i + 1) for i in range(frame.shape[1])]
    return frame


both = read_sheet(one)[["F1", "F2", "F3"]].merge(read_sheet(two)[["F1", "F4", "F5"]], on="F1")
both.to_excel(out, index=False, engine="xlwt")
print("%-28s %8.3f s" % ("pandas intersection", time.perf_counter() - start))
