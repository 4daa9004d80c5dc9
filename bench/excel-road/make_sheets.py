#!/usr/bin/python3
"""Writes two 65,536-row, 10-column sheets with xlwt (fixed seed): a key
column with ~70% overlap and some repeats, Chinese text, numbers, numbers
typed as text."""
import random
import sys

import xlwt

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 65536
rng = random.Random(20091)
names = ["张三", "李四", "王五", "赵六", "钱七", "孙八", "周九", "吴十"]


def sheet(path, offset):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for r in range(rows):
        key = "K%07d" % (offset + rng.randrange(rows))
        values = [key, rng.choice(names) + str(r % 97), rng.randrange(100000), "%d" % rng.randrange(1000),
                  rng.random() * 1000, rng.choice(names), "部门%d" % (r % 50), r, "备注" * (r % 3), "x%d" % r]
        for c, v in enumerate(values):
            ws.write(r, c, v)
    wb.save(path)


sheet(out + "/one.xls", 0)
sheet(out + "/two.xls", int(rows * 0.3))
