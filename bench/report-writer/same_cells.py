#!/usr/bin/python3
"""Checks that two report workbooks hold the same cells: the same sheets
with the same number of rows (counted in the sheet XML), and the same
values, types and fills in the first rows of each sheet (read by openpyxl).
    same_cells.py A.xlsx B.xlsx [SAMPLE_ROWS]"""
import sys
import zipfile

import openpyxl


def row_counts(path):
    """The sheet names and each sheet's number of <row elements."""
    book = openpyxl.load_workbook(path, read_only=True)
    names = book.sheetnames
    parts = [ws._worksheet_path for ws in book.worksheets]
    book.close()
    counts = []
    with zipfile.ZipFile(path) as z:
        for part in parts:
            n = 0
            tail = b""  # shorter than the pattern: nothing counted twice
            with z.open(part) as f:
                while True:
                    chunk = f.read(1 << 22)
                    if not chunk:
                        break
                    data = tail + chunk
                    n += data.count(b"<row ")
                    tail = data[-4:]
            counts.append(n)
    return names, counts


def sample(path, rows):
    book = openpyxl.load_workbook(path, read_only=True)
    out = []
    for ws in book.worksheets:
        for r, row in enumerate(ws.iter_rows()):
            if r >= rows:
                break
            cells = []
            for cell in row:
                f = getattr(cell, "fill", None)
                fill = f.fgColor.rgb if f is not None and f.fill_type == "solid" else ""
                v = cell.value
                cells.append((type(v).__name__, v, fill[-6:] if fill else ""))
            while cells and cells[-1][1] in (None, "") and not cells[-1][2]:
                cells.pop()
            out.append(cells)
    book.close()
    return out


a, b = sys.argv[1], sys.argv[2]
rows = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
names_a, counts_a = row_counts(a)
names_b, counts_b = row_counts(b)
if names_a != names_b or counts_a != counts_b:
    sys.exit("differ: sheets %s rows %s / sheets %s rows %s" % (names_a, counts_a, names_b, counts_b))
sa, sb = sample(a, rows), sample(b, rows)
for i, (x, y) in enumerate(zip(sa, sb)):
    # "" and no value are the same empty cell.
    x = [c if c[1] != "" else ("NoneType", None, c[2]) for c in x]
    y = [c if c[1] != "" else ("NoneType", None, c[2]) for c in y]
    if x != y:
        sys.exit("differ in row %d:\n%s\n%s" % (i + 1, x, y))
if len(sa) != len(sb):
    sys.exit("differ: %d / %d sample rows" % (len(sa), len(sb)))
print("same cells: sheets %s, rows %s, first %d rows compared cell by cell" %
      (names_a, counts_a, min(rows, counts_a[0])))
