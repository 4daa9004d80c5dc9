#!/usr/bin/python3
"""Compares Varnel's .xlsx reading and writing with python3-openpyxl (its
read-only and write-only modes, the fastest it has) and xlsx2csv on the same
1,000,000 x 10 sheet (text, whole numbers, decimals, dates).

    bench/xlsx_bench.py BUILD_DIR [ROWS]   (BUILD_DIR holds tests/xlsx/xlsx_bench)

openpyxl writes the sheet (timed), then reads every value back (timed);
xlsx2csv converts it to CSV (timed, when installed); xlsx_bench reads it into
a work table and writes that out as a new workbook. Every step runs in its
own process, so each peak memory is that step's own. The rows, cells and sum
of the numbers that openpyxl reads must equal those Varnel reads from the
source and from its own written copy. Prints the ratios against the targets:
reading at least 10x openpyxl and faster than xlsx2csv, writing at least 5x
openpyxl."""
import datetime
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

COLUMNS = 10


def write_book(path, rows):
    from openpyxl import Workbook
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Sheet1")
    ws.append(["编号", "姓名", "数量", "单价", "日期", "城市", "代码", "金额", "备注", "状态"])
    rnd = random.Random(20261213)
    start = datetime.datetime(2020, 1, 1)
    cities = ["北京", "上海", "广州", "深圳", "成都", "杭州", "Wuhan", "Xi'an"]
    for r in range(rows):
        ws.append([
            "K%08d" % r,
            "客户%d" % rnd.randint(0, 99999),
            rnd.randint(0, 10000),
            round(rnd.random() * 1000, 2),
            start + datetime.timedelta(days=rnd.randint(0, 2000)),
            cities[r % len(cities)],
            r * 7 % 100003,
            rnd.random() * 1e6,
            "note %d" % (r % 997) if r % 3 else None,
            "是" if r % 2 else "否",
        ])
    wb.save(path)


def count(values, totals):
    for v in values:
        if v is None or v == "":
            continue
        totals[1] += 1
        if isinstance(v, (int, float)) and not isinstance(v, bool):
            totals[2] += v


def read_book(path):
    from openpyxl import load_workbook
    wb = load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    totals = [0, 0, 0.0]
    for row in ws.iter_rows(values_only=True):
        totals[0] += 1
        count(row, totals)
    print("%d %d %.17g" % tuple(totals))


def run_step(args):
    """Runs a command; returns (seconds, peak MB, stdout)."""
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(args))
    return seconds, usage.ru_maxrss / 1024.0, out


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--write":
        write_book(sys.argv[2], int(sys.argv[3]))
        return
    if len(sys.argv) > 2 and sys.argv[1] == "--read":
        read_book(sys.argv[2])
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    program = os.path.join(build, "tests", "xlsx", "xlsx_bench")
    folder = tempfile.mkdtemp(prefix="varnel-xlsx-bench-")
    book = os.path.join(folder, "book.xlsx")
    me = os.path.abspath(__file__)
    print("%d x %d sheet (text, numbers, dates) written by openpyxl" % (rows, COLUMNS), flush=True)

    write_s, write_mb, _ = run_step(["/usr/bin/python3", me, "--write", book, str(rows)])
    print("%-50s %8.3f s  peak %7.1f MB" % ("openpyxl write-only: write the workbook", write_s, write_mb), flush=True)
    read_s, read_mb, counts = run_step(["/usr/bin/python3", me, "--read", book])
    print("%-50s %8.3f s  peak %7.1f MB" % ("openpyxl read-only: read every value", read_s, read_mb), flush=True)
    csv_s = None
    if shutil.which("xlsx2csv"):
        csv_s, csv_mb, _ = run_step(["xlsx2csv", book, os.path.join(folder, "book.csv")])
        print("%-50s %8.3f s  peak %7.1f MB" % ("xlsx2csv: convert it to CSV", csv_s, csv_mb), flush=True)
    else:
        print("xlsx2csv not installed (apt-get install xlsx2csv): skipped")
    _, _, out = run_step([program, book])
    print(out, end="")

    def seconds(step):
        return float(re.search(re.escape(step) + r"\s+([0-9.]+) s", out).group(1))

    o_rows, o_cells, o_sum = counts.split()
    source = re.search(r"sheet \S+: (\d+) rows, (\d+) cells with a value, numbers sum (\S+)", out)
    copy = re.search(r"written copy: (\d+) rows, (\d+) cells with a value, numbers sum (\S+)", out)
    same = all(int(m.group(1)) == int(o_rows) and int(m.group(2)) == int(o_cells)
               and abs(float(m.group(3)) - float(o_sum)) <= 1e-9 * abs(float(o_sum)) for m in (source, copy))
    print("rows, cells and sum of numbers: openpyxl %s %s %s, Varnel source %s %s %s, copy %s %s %s: %s"
          % (o_rows, o_cells, o_sum, *source.groups(), *copy.groups(), "equal" if same else "DIFFERENT"))
    read = seconds("engine: read the sheet into a work table")
    write = seconds("engine: write the work table as a new workbook")
    print()
    print("reading into a work table: %.1fx faster than openpyxl read-only (target 10x)%s"
          % (read_s / read, "" if read_s / read >= 10 else "  MISSED"))
    if csv_s:
        print("reading into a work table: %.1fx faster than xlsx2csv (target above 1x)%s"
              % (csv_s / read, "" if csv_s / read > 1 else "  MISSED"))
    print("writing from a work table: %.1fx faster than openpyxl write-only (target 5x)%s"
          % (write_s / write, "" if write_s / write >= 5 else "  MISSED"))
    shutil.rmtree(folder)
    if not same:
        sys.exit(1)


main()
