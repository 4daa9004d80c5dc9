#!/usr/bin/python3
"""The benchmark's report sheet written by openpyxl in write-only mode, the
same cells as ReportWriterBench.cpp's: bold frozen title row, column widths,
the key column as text ("@"), marked cells filled light yellow, dates as
dates. Prints the time taken and the peak memory.
    openpyxl_report.py N OUT.xlsx"""
import resource
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font, PatternFill

from report_rows import TITLES, rows

count = int(sys.argv[1])
start = time.monotonic()
book = Workbook(write_only=True)
sheet = book.create_sheet("有差异")
sheet.freeze_panes = "A2"
for letter, width in zip("ABCDEFGHIJ", [20, 10, 10, 12, 12, 12, 12, 12, 12, 60]):
    sheet.column_dimensions[letter].width = width
bold = Font(name="宋体", size=11, bold=True)
fill = PatternFill("solid", fgColor="FFFF99")


def title(text):
    cell = WriteOnlyCell(sheet, value=text)
    cell.font = bold
    return cell


sheet.append([title(t) for t in TITLES])
for values, marked in rows(count):
    out = []
    for i, (value, mark) in enumerate(zip(values, marked)):
        if mark or i == 0:
            cell = WriteOnlyCell(sheet, value=value)
            if mark:
                cell.fill = fill
            if i == 0:
                cell.number_format = "@"
            out.append(cell)
        else:
            out.append(value)
    sheet.append(out)
book.save(sys.argv[2])
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print("openpyxl write_only .xlsx  %d rows  %.2f s  peak %.0f MiB" % (count, seconds, peak))
