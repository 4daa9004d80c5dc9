#!/usr/bin/python3
"""Times Varnel's reconciliation beside DuckDB (and pandas, when installed)
doing the same work.

Data: the text road's first headerless 8-column CSV file of 1,000,000 lines
(bench/text-road/run.py; 5% of its rows repeat a key) as table one, and as
table two the same lines with changes planted: every tenth line left out, a
changed amount (F4) on every twentieth, a changed phone number (F8) on every
fiftieth, the lines in another order, and 50,000 new lines of new keys.

The work: match the rows on F1, a key repeated on both sides pairing its
rows in order of occurrence (first with first); compare F2..F8 of every pair
(equal when the texts are equal or both read as the same number); count the
equal pairs, the changed pairs, the rows only in one file, the repeated rows
left over, and the differing cells per column.

  Varnel   `varnel-cli reconcile --summary-only --json`, and again writing
           the report workbook (.xlsx, one row per changed pair and per row
           left unmatched: the size of a CSV result)
  DuckDB   one SQL run: occurrence numbers per key, a full outer join on key
           and occurrence, the comparison of every column, counts by kind
           (the `@duckdb/node-api` package from the npm registry, run by node;
           skipped with a note when it cannot be installed)
  pandas   merge(indicator=True) on key and occurrence, then the column
           comparison (skipped when python3-pandas is not installed)

Every contestant's counts are checked equal to Varnel's before any time is
printed; then seconds and peak memory (maximum resident set).

    /usr/bin/python3 bench/reconcile/run.py [--rows N] [--runs R] [--varnel-cli PATH]

Not part of the test suite: it takes minutes and about 1 GB in --work.
"""

import argparse
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
COLUMNS = ["F%d" % i for i in range(2, 9)]


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


ROAD = load("text_road", os.path.join(TOP, "bench", "text-road", "run.py"))
PEERS = load("compare_peers", os.path.join(TOP, "bench", "compare-peers", "run.py"))

# Counts of the work, in Varnel's JSON names (changed_cells: column -> count).
KEYS = ["rows1", "rows2", "matched_equal", "matched_changed", "only1", "only2",
        "repeated_rows1", "repeated_rows2"]

DUCKDB_SCRIPT = r"""
const { DuckDBInstance } = require('@duckdb/node-api');
const [a, b] = process.argv.slice(1);
const names = "['F1','F2','F3','F4','F5','F6','F7','F8']";
const read = (f) => `read_csv('${f}', header=false, all_varchar=true, names=${names})`;
const cols = ['F2','F3','F4','F5','F6','F7','F8'];
// Equal: the same text, both empty, or both the same number.
const same = (c) => `(x.${c} IS NOT DISTINCT FROM y.${c} OR ` +
  `coalesce(TRY_CAST(x.${c} AS DOUBLE) = TRY_CAST(y.${c} AS DOUBLE), false))`;
const sql = `
WITH a AS (SELECT *, row_number() OVER () AS n FROM ${read(a)}),
     b AS (SELECT *, row_number() OVER () AS n FROM ${read(b)}),
     x AS (SELECT *, row_number() OVER (PARTITION BY F1 ORDER BY n) AS k FROM a WHERE F1 IS NOT NULL),
     y AS (SELECT *, row_number() OVER (PARTITION BY F1 ORDER BY n) AS k FROM b WHERE F1 IS NOT NULL),
     ka AS (SELECT DISTINCT F1 FROM x), kb AS (SELECT DISTINCT F1 FROM y),
     j AS (SELECT x.F1 AS f1, y.F1 AS g1, ${cols.map((c) => `${same(c)} AS s${c}`).join(', ')}
           FROM x FULL OUTER JOIN y ON x.F1 = y.F1 AND x.k = y.k)
SELECT
  (SELECT count(*) FROM a) AS rows1, (SELECT count(*) FROM b) AS rows2,
  count(*) FILTER (WHERE f1 IS NOT NULL AND g1 IS NOT NULL AND ${cols.map((c) => `s${c}`).join(' AND ')}) AS matched_equal,
  count(*) FILTER (WHERE f1 IS NOT NULL AND g1 IS NOT NULL AND NOT (${cols.map((c) => `s${c}`).join(' AND ')})) AS matched_changed,
  count(*) FILTER (WHERE g1 IS NULL AND f1 NOT IN (SELECT F1 FROM kb)) AS only1,
  count(*) FILTER (WHERE f1 IS NULL AND g1 NOT IN (SELECT F1 FROM ka)) AS only2,
  count(*) FILTER (WHERE g1 IS NULL AND f1 IN (SELECT F1 FROM kb)) AS repeated_rows1,
  count(*) FILTER (WHERE f1 IS NULL AND g1 IN (SELECT F1 FROM ka)) AS repeated_rows2,
  ${cols.map((c) => `count(*) FILTER (WHERE f1 IS NOT NULL AND g1 IS NOT NULL AND NOT s${c}) AS c${c}`).join(', ')}
FROM j`;
(async () => {
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  const rows = (await con.runAndReadAll(sql)).getRowObjectsJson()[0];
  const out = {changed_cells: {}};
  for (const [k, v] of Object.entries(rows)) {
    if (k.startsWith('cF')) out.changed_cells[k.slice(1)] = Number(v); else out[k] = Number(v);
  }
  console.log(JSON.stringify(out));
})().catch((e) => { console.error(e); process.exit(1); });
"""

PANDAS_SCRIPT = r"""
import json, sys, pandas as pd
a, b = sys.argv[1:3]
names = ["F%d" % i for i in range(1, 9)]
read = lambda f: pd.read_csv(f, header=None, names=names, dtype=str, keep_default_na=False)
x, y = read(a), read(b)
x["k"] = x.groupby("F1").cumcount()
y["k"] = y.groupby("F1").cumcount()
m = x.merge(y, on=["F1", "k"], how="outer", indicator=True, suffixes=("_1", "_2"))
both = m[m["_merge"] == "both"]
cells = {}
differs = None
for c in names[1:]:
    p, q = both[c + "_1"], both[c + "_2"]
    n, o = pd.to_numeric(p, errors="coerce"), pd.to_numeric(q, errors="coerce")
    d = ~((p == q) | (n == o))
    cells[c] = int(d.sum())
    differs = d if differs is None else differs | d
left, right = m[m["_merge"] == "left_only"], m[m["_merge"] == "right_only"]
in1, in2 = set(x["F1"]), set(y["F1"])
print(json.dumps({
    "rows1": len(x), "rows2": len(y),
    "matched_equal": int((~differs).sum()), "matched_changed": int(differs.sum()),
    "only1": int((~left["F1"].isin(in2)).sum()), "only2": int((~right["F1"].isin(in1)).sum()),
    "repeated_rows1": int(left["F1"].isin(in2).sum()),
    "repeated_rows2": int(right["F1"].isin(in1).sum()),
    "changed_cells": cells}))
"""


# Table two: table one's lines with the changes above (seeded: the same file
# every time).
MAKE_PLANTED = r"""
import random, sys
rng = random.Random(27)
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    lines = f.read().split("\r\n")
if lines and lines[-1] == "":
    lines.pop()
out = []
for i, line in enumerate(lines):
    if i % 10 == 0:
        continue
    cells = line.split(",")
    if i % 20 == 1:
        cells[3] = "%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99))
    if i % 50 == 3:
        cells[7] = "%d" % rng.randint(13000000000, 18999999999)
    out.append(",".join(cells))
rng.shuffle(out)
for j in range(len(lines) // 20):
    out.append("N%07d,新客户,1,%d.00,北京,2023-01-01,新增,13800000000" % (j, j))
with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
    f.write("\r\n".join(out) + "\r\n")
"""


def ensure_planted(work, a):
    path = os.path.join(work, "b-planted.csv")
    stamp = os.path.join(work, "b-planted.stamp")
    wanted = "from %d bytes\n" % os.path.getsize(a)
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return path
    print("planting changes in a copy of table one ...", flush=True)
    subprocess.run(["/usr/bin/python3", "-c", MAKE_PLANTED, a, path], check=True)
    with open(stamp, "w") as f:
        f.write(wanted)
    return path


def counts_of(text):
    data = json.loads(text)
    return {k: data[k] for k in KEYS}, data["changed_cells"]


def timed(name, command, runs, work, **options):
    """Best wall time of `runs` runs, and the last run's standard output
    (kept in `work` meanwhile)."""
    times, out = [], ""
    for _ in range(runs):
        path = os.path.join(work, "standard-output.txt")
        start = time.perf_counter()
        with open(path, "w") as f:
            ROAD.measured(name, command, stdout=f, stderr=subprocess.DEVNULL,
                          **{k: v for k, v in options.items() if k != "stdout"})
        times.append(time.perf_counter() - start)
        out = open(path).read()
        os.remove(path)
    return min(times), out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=2, help="best of this many runs per tool")
    parser.add_argument("--work", default="/tmp/varnel-reconcile")
    parser.add_argument("--varnel-cli", default=os.path.join(TOP, "build", "cli", "varnel-cli"))
    args = parser.parse_args()
    if not os.access(args.varnel_cli, os.X_OK):
        sys.exit("no varnel-cli at %s: build it first or pass --varnel-cli" % args.varnel_cli)
    os.makedirs(args.work, exist_ok=True)
    a, _ = PEERS.ensure_text_road_files(args.work, args.rows)
    b = ensure_planted(args.work, a)

    base = [args.varnel_cli, "reconcile", a, b, "--count1", "8", "--count2", "8",
            "--key1", "F1", "--key2", "F1", "--json"]
    report = os.path.join(args.work, "核对报告.xlsx")
    results = []  # (tool, seconds, counts)
    seconds, out = timed("Varnel --summary-only", base + ["--summary-only"], args.runs,
                         args.work)
    reference = counts_of(out)
    results.append(("Varnel --summary-only", seconds, reference))
    seconds, out = timed("Varnel -o 核对报告.xlsx", base + ["-o", report, "--force"],
                         args.runs, args.work)
    results.append(("Varnel -o 核对报告.xlsx", seconds, counts_of(out)))

    node_dir, why = PEERS.install_duckdb(args.work)
    if node_dir:
        seconds, out = timed("DuckDB", ["node", "-e", DUCKDB_SCRIPT, a, b], args.runs, args.work,
                             cwd=node_dir)
        results.append(("DuckDB", seconds, counts_of(out)))
    else:
        print("DuckDB skipped: %s" % why)
    if subprocess.run(["/usr/bin/python3", "-c", "import pandas"],
                      stderr=subprocess.DEVNULL).returncode == 0:
        seconds, out = timed("pandas", ["/usr/bin/python3", "-c", PANDAS_SCRIPT, a, b],
                             args.runs, args.work)
        results.append(("pandas", seconds, counts_of(out)))
    else:
        print("pandas skipped: python3-pandas is not installed")

    for tool, _, counts in results:
        if counts != reference:
            sys.exit("%s counts differ from Varnel's:\n  %s\n  %s" % (tool, counts, reference))
    print("every contestant counts the same: %s" % json.dumps(reference[0]))
    print()
    print("| contestant | seconds | peak memory |")
    print("|---|---|---|")
    for tool, seconds, _ in results:
        print("| %s | %.2f s | %d MiB |" % (tool, seconds, ROAD.PEAK_KIB[tool] / 1024))


if __name__ == "__main__":
    main()
