#!/usr/bin/python3
"""The same two jobs as a user would otherwise do them: pandas reading the
sheet with xlrd, drop_duplicates over every column or over one, written with
xlwt. Prints each job's seconds and the peak memory."""
import resource
import sys
import time
import warnings

import pandas as pd
import xlrd

warnings.simplefilter("ignore")
source, out = sys.argv[1:3]


def read_sheet(path):
    # Debian's pandas wants a newer xlrd than Debian has, so the sheet is read
    # with xlrd itself and handed to pandas, as a user of these versions would.
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    frame = pd.DataFrame([sheet.row_values(r) for r in range(sheet.nrows)])
    frame.columns = ["F%d" % (i + 1) for i in range(frame.shape[1])]
    return frame


start = time.perf_counter()
read_sheet(source).drop_duplicates().to_excel(out + "/exact.xls", index=False, engine="xlwt")
exact = time.perf_counter() - start
start = time.perf_counter()
read_sheet(source).drop_duplicates(subset=["F2"]).to_excel(out + "/chosen.xls", index=False,
                                                           engine="xlwt")
chosen = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print("%-34s %8.3f s" % ("pandas rows equal in every column", exact))
print("%-34s %8.3f s" % ("pandas rows repeating F2", chosen))
print("%-34s %8.0f MiB" % ("pandas peak memory", peak))
