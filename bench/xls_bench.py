#!/usr/bin/python3
"""Compares Varnel's .xls reading and writing with python3-xlrd and
python3-xlwt on the same 65,536 x 20 sheet (mixed text and numbers).

    bench/xls_bench.py BUILD_DIR      (BUILD_DIR holds tests/xls/xls_bench)

Writes the sheet with xlwt (timed), converts it to CSV with xlrd (timed),
runs xls_bench on it, and prints the ratios against the targets: reading at
least 5x faster than xlrd to CSV, writing at least 3x faster than xlwt."""
import csv
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

import xlrd
import xlwt

ROWS, COLUMNS = 65536, 20


def value(r, c):
    # Half the columns text (a tenth of it repeated), half numbers.
    if c % 2 == 0:
        return "文本%d-%d" % (r % 1000, c) if c % 4 == 0 else "text %d %d" % (r, c)
    return r * 0.5 + c if c % 3 else r * 1000 + c


def child_peak_mb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0


def timed(name, func):
    start = time.perf_counter()
    func()
    seconds = time.perf_counter() - start
    print("%-50s %8.3f s" % (name, seconds), flush=True)
    return seconds


def write_with_xlwt(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for r in range(ROWS):
        row = ws.row(r)
        for c in range(COLUMNS):
            row.write(c, value(r, c))
        if r % 1000 == 0:
            ws.flush_row_data()
    wb.save(path)


def xlrd_to_csv(path, out):
    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    with open(out, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        for r in range(sheet.nrows):
            w.writerow(sheet.row_values(r))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    program = os.path.join(build, "tests", "xls", "xls_bench")
    folder = tempfile.mkdtemp(prefix="varnel-xls-bench-")
    book = os.path.join(folder, "book.xls")
    print("%d x %d sheet, mixed text and numbers" % (ROWS, COLUMNS))
    xlwt_seconds = timed("python3-xlwt: write the workbook", lambda: write_with_xlwt(book))
    xlrd_seconds = timed("python3-xlrd: convert it to CSV", lambda: xlrd_to_csv(book, os.path.join(folder, "book.csv")))
    print("peak memory of python: %.1f MB" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))
    out = subprocess.run([program, book], check=True, capture_output=True, text=True).stdout
    print(out, end="")

    def seconds(step):
        return float(re.search(re.escape(step) + r"\s+([0-9.]+) s", out).group(1))

    read = seconds("engine: read the sheet into a work table")
    write = seconds("engine: write the work table as a new workbook")
    format_read = seconds("format: read every cell")
    format_write = seconds("format: read and write a copy") - format_read
    print()
    print("reading into a work table: %.1fx faster than xlrd to CSV (target 5x)%s"
          % (xlrd_seconds / read, "" if xlrd_seconds / read >= 5 else "  MISSED"))
    print("writing from a work table: %.1fx faster than xlwt (target 3x)%s"
          % (xlwt_seconds / write, "" if xlwt_seconds / write >= 3 else "  MISSED"))
    print("format library alone: reading %.1fx, writing %.1fx"
          % (xlrd_seconds / format_read, xlwt_seconds / format_write))
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)


main()
