#!/usr/bin/python3
"""Writes one 65,536-row, 20-column sheet with xlwt (fixed seed) for the
de-duplication benchmark: about 30% of the rows repeat an earlier row in every
column, and column F2 (a customer) repeats across many rows."""
import random
import sys

import xlwt

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 65536
rng = random.Random(30031)
names = ["张三", "李四", "王五", "赵六", "钱七", "孙八", "周九", "吴十"]

wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Sheet1")
made = []
for r in range(rows):
    if made and rng.random() < 0.3:
        values = rng.choice(made)
    else:
        values = ["K%07d" % r, "客户%d" % rng.randrange(5000), rng.randrange(100000),
                  "%d" % rng.randrange(1000), round(rng.random() * 1000, 2)]
        values += [rng.choice(names) + str(c) for c in range(15)]
        made.append(values)
    for c, v in enumerate(values):
        ws.write(r, c, v)
wb.save(out)
