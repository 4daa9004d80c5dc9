#!/usr/bin/python3
"""Times Varnel's four table jobs beside the tools a user could pick instead.

Data: two headerless 8-column CSV files of 1,000,000 lines each (the text
road's files: Chinese text and numbers, about 70% of the keys shared, 5% of the
rows repeating a key) and a 1,000,000-line de-duplication input made from the
first file (30% of its lines are copies of earlier lines).

Jobs, each written to a CSV file:
  a  intersection: rows of both files whose F1 match, left F1 F2 F3, right F4 F5
  b  table one's difference: every column of the rows of file one whose F1 is
     not in file two
  c  distinct rows of the de-duplication input
  d  the first row of each F2 value of the de-duplication input

Contestants, each job paired in one run: Varnel (`varnel-cli compare` and
`varnel-cli dedup`, the operations the pages run; compare also prints its
reconciliation summary), Varnel on a user's own database (jobs a and b only:
`varnel-cli sql` on a database file in the work folder, outside any run
folder, with the statements the comparison page sends: both files read in,
an index on each key, the result made as a table and exported; every row
read in and the result are written into the database and committed), DuckDB (the `@duckdb/node-api` package from the npm
registry, run by node; skipped with a note when it cannot be installed), the
sqlite3 shell, pandas, Miller and a plain C++ program per job (bench/floor).
--tools picks some of them (varnel, varnel-sql, duckdb, shell, pandas, miller,
floor).
Every result is checked to hold the same rows as the reference's (the C++
program's, else DuckDB's, else the first tool's) before any time is printed;
then, per tool and job, seconds, seconds per million lines of input, the
ratio to Varnel and peak memory (maximum resident set of the process and its
children) are printed as tables.

    /usr/bin/python3 bench/compare-peers/run.py [--rows N] [--runs R] [--jobs abcd]
        [--tools varnel,varnel-sql,duckdb,shell] [--work FOLDER]

Needs node and npm (Debian: nodejs, npm), and for the tools asked for
sqlite3, python3-pandas, miller and g++. Not part of the test suite: at the
default 1,000,000 lines it takes many minutes and about 2 GB in --work; at
10,000,000 lines about 3 GB (three 770 MB inputs and one job's results at a
time) and three times that at 30,000,000. Keep the work folder outside the
repository (e.g. /tmp/peers).
"""

import argparse
import collections
import importlib.util
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
NAMES = ["F%d" % i for i in range(1, 9)]


# The text road's two files, made in a process of its own (see SAME_ROWS).
MAKE_TEXT_ROAD_FILES = r"""
import importlib.util, sys
spec = importlib.util.spec_from_file_location("text_road", sys.argv[1])
road = importlib.util.module_from_spec(spec)
spec.loader.exec_module(road)
road.ensure_data(sys.argv[2], int(sys.argv[3]))
"""


def ensure_text_road_files(work, rows):
    subprocess.run(["/usr/bin/python3", "-c", MAKE_TEXT_ROAD_FILES,
                    os.path.join(TOP, "bench", "text-road", "run.py"), work, str(rows)], check=True)
    return os.path.join(work, "a.csv"), os.path.join(work, "b.csv")


MAKE_DEDUP_INPUT = r"""
import random, sys
with open(sys.argv[1], "rb") as f:
    lines = f.read().split(b"\r\n")
if lines and lines[-1] == b"":
    lines.pop()
rng = random.Random(7)
for i in rng.sample(range(1, len(lines)), int(len(lines) * 0.3)):
    lines[i] = lines[rng.randrange(i)]
with open(sys.argv[2], "wb") as f:
    f.write(b"\r\n".join(lines) + b"\r\n")
"""


def ensure_dedup_input(work, a):
    """c.csv: the lines of a.csv with 30% of them replaced by copies of
    earlier lines, so both de-duplication jobs have work to do."""
    path = os.path.join(work, "c.csv")
    stamp = os.path.join(work, "c.stamp")
    wanted = "from %d bytes\n" % os.path.getsize(a)
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return path
    print("making the de-duplication input ...", flush=True)
    # In a process of its own, for the reason given at SAME_ROWS.
    subprocess.run(["/usr/bin/python3", "-c", MAKE_DEDUP_INPUT, a, path], check=True)
    with open(stamp, "w") as f:
        f.write(wanted)
    return path


def text_road():
    """The text road's script as a module, for its `measured` (runs a tool to
    its end, keeping its peak memory). Loading it defines functions only."""
    spec = importlib.util.spec_from_file_location(
        "text_road", os.path.join(TOP, "bench", "text-road", "run.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


ROAD = text_road()


def load_average():
    return " ".join("%.2f" % x for x in os.getloadavg())


def measured(tool, job, command, **kwargs):
    ROAD.measured("%s, job %s" % (tool, job), command, **kwargs)


def peak_kib(tool, job):
    return ROAD.PEAK_KIB["%s, job %s" % (tool, job)]


# --- the contestants: each gives, for a job, a command line writing `out` ---

def varnel(cli, files, job, out):
    a, b, c = files
    if job in "ab":
        mode = {"a": "common", "b": "only1"}[job]
        command = [cli, "compare", a, b, "--count1", "8", "--count2", "8", "--key1", "F1",
                   "--key2", "F1", "--mode", mode, "-o", out, "--force"]
        if job == "a":
            command += ["--columns", "表一.F1,表一.F2,表一.F3,表二.F4,表二.F5"]
        return command, {"stderr": subprocess.DEVNULL}
    command = [cli, "dedup", c, "--count", "8", "-o", out, "--force"]
    if job == "d":
        command += ["--field", "F2"]
    return command, {"stderr": subprocess.DEVNULL}


SQL_COLUMNS = {"a": "表一.F1,表一.F2,表一.F3,表二.F4,表二.F5",
               "b": ",".join("表一.%s" % n for n in NAMES)}
SQL_RESULTS = {"a": "表一表二共有数", "b": "表一中不含表二数"}


def varnel_sql(cli, work, files, job, out):
    """Jobs a and b as a user runs them on a database of their own: None for
    the others."""
    if job not in "ab":
        return None
    a, b, _ = files
    db = os.path.join(work, "peers-user.db")
    if os.path.exists(db):
        os.remove(db)
    schema = os.path.join(work, "sql-schema")
    os.makedirs(schema, exist_ok=True)
    with open(os.path.join(schema, "schema.ini"), "w", newline="") as f:
        for path in (a, b):
            f.write("[%s]\r\nColNameHeader=False\r\nCharacterSet=ANSI\r\nFormat=CSVDelimited\r\n"
                    % os.path.basename(path))
            f.write("".join("Col%d=%s text\r\n" % (i + 1, n) for i, n in enumerate(NAMES)))

    def imported(table, path):
        return "SELECT * INTO %s FROM [Text;FMT=Delimited;SCHEMA=%s/;DATABASE=%s/].[%s]" % (
            table, schema, os.path.dirname(path), os.path.basename(path))

    result = SQL_RESULTS[job]
    if job == "a":
        compare = "select %s into %s from 表一,表二 where ([表一]!F1=[表二]!F1)" % (
            SQL_COLUMNS[job], result)
    else:
        compare = ("select %s into %s from 表一 where ([表一]!F1 not in ( select [表二]!F1 from 表二"
                   " where ([表一]!F1=[表二]!F1)))" % (SQL_COLUMNS[job], result))
    statements = [imported("表一", a), imported("表二", b), "create index idx1 on 表一(F1)",
                  "create index idx2 on 表二(F1)", compare,
                  "SELECT * INTO [Text;DATABASE=%s/].[%s] FROM %s" % (
                      os.path.dirname(out), os.path.basename(out), result)]
    return [cli, "sql", db] + statements, {"stdout": subprocess.DEVNULL}


DUCKDB_SCRIPT = r"""
const { DuckDBInstance } = require('@duckdb/node-api');
const [job, a, b, c, out] = process.argv.slice(1);
const names = "['F1','F2','F3','F4','F5','F6','F7','F8']";
const read = (f) => `read_csv('${f}', header=false, all_varchar=true, names=${names})`;
const queries = {
  a: `SELECT x.F1, x.F2, x.F3, y.F4, y.F5 FROM ${read(a)} x JOIN ${read(b)} y ON x.F1 = y.F1`,
  b: `SELECT x.* FROM ${read(a)} x WHERE NOT EXISTS (SELECT 1 FROM ${read(b)} y WHERE y.F1 = x.F1)`,
  c: `SELECT DISTINCT * FROM ${read(c)}`,
  d: `SELECT F1, F2, F3, F4, F5, F6, F7, F8 FROM (SELECT *, row_number() OVER () AS n FROM ${read(c)})
      QUALIFY row_number() OVER (PARTITION BY F2 ORDER BY n) = 1`,
};
(async () => {
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  await con.run(`COPY (${queries[job]}) TO '${out}' (HEADER, DELIMITER ',')`);
})().catch((e) => { console.error(e); process.exit(1); });
"""


def duckdb(node_dir, files, job, out):
    a, b, c = files
    return ["node", "-e", DUCKDB_SCRIPT, job, a, b, c, out], {"cwd": node_dir}


def sqlite_shell(work, files, job, out):
    a, b, c = files
    db = os.path.join(work, "peers-sqlite.db")
    if os.path.exists(db):
        os.remove(db)
    columns = ", ".join("%s TEXT" % n for n in NAMES)
    lines = ["PRAGMA journal_mode=MEMORY;", "PRAGMA synchronous=OFF;", ".mode csv"]
    if job in "ab":
        lines += ["CREATE TABLE a(%s);" % columns, "CREATE TABLE b(%s);" % columns,
                  ".import '%s' a" % a, ".import '%s' b" % b, "CREATE INDEX idx2 ON b(F1);"]
        query = ("SELECT a.F1, a.F2, a.F3, b.F4, b.F5 FROM a, b WHERE a.F1 = b.F1"
                 if job == "a" else "SELECT * FROM a WHERE F1 NOT IN (SELECT F1 FROM b)")
    else:
        lines += ["CREATE TABLE c(%s);" % columns, ".import '%s' c" % c]
        query = ("SELECT DISTINCT * FROM c" if job == "c" else
                 "SELECT * FROM c WHERE rowid IN (SELECT min(rowid) FROM c GROUP BY F2)")
    lines += [".headers on", ".output '%s'" % out, query + ";", ".output stdout"]
    return ["sqlite3", "-batch", db], {"input": ("\n".join(lines) + "\n").encode(),
                                       "stdout": subprocess.DEVNULL}


PANDAS_SCRIPT = r"""
import sys, pandas as pd
job, a, b, c, out = sys.argv[1:6]
names = ["F%d" % i for i in range(1, 9)]
read = lambda f: pd.read_csv(f, header=None, names=names, dtype=str, keep_default_na=False)
if job == "a":
    r = read(a)[["F1", "F2", "F3"]].merge(read(b)[["F1", "F4", "F5"]], on="F1")
elif job == "b":
    left = read(a)
    r = left[~left["F1"].isin(read(b)["F1"])]
elif job == "c":
    r = read(c).drop_duplicates()
else:
    r = read(c).drop_duplicates(subset=["F2"])
r.to_csv(out, index=False, encoding="utf-8-sig")
"""


def pandas(files, job, out):
    return ["/usr/bin/python3", "-c", PANDAS_SCRIPT, job, *files, out], {}


def miller(files, job, out):
    a, b, c = files
    base = ["mlr", "--csv", "--implicit-csv-header"]
    if job == "a":
        command = base + ["join", "-j", "1", "--lp", "a_", "--rp", "b_", "-f", a, "then", "cut",
                          "-o", "-f", "1,a_2,a_3,b_4,b_5", b]
    elif job == "b":
        command = base + ["join", "--np", "--ul", "-j", "1", "-f", a, b]
    elif job == "c":
        command = base + ["uniq", "-a", c]
    else:
        command = base + ["head", "-n", "1", "-g", "2", c]
    return command, {"stdout": "file"}


def floor(binary, files, job, out):
    a, b, c = files
    return ([binary, job, a, b, out] if job in "ab" else [binary, job, c, out]), {}


# Checks, in a process of its own, that every result file holds the rows of
# the first (header dropped, order aside); prints the number of rows or the
# files that differ. Kept out of this process because a child inherits the
# peak memory of the process that starts it: reading a million rows here
# would be counted in every tool's peak after it.
SAME_ROWS = r"""
import collections, csv, sys
def rows_of(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.reader(f)
        next(reader, None)
        return collections.Counter(hash(tuple(row)) for row in reader)
reference = rows_of(sys.argv[1])
differ = [p for p in sys.argv[2:] if rows_of(p) != reference]
print(" ".join(differ) if differ else sum(reference.values()))
sys.exit(1 if differ else 0)
"""


def install_duckdb(work):
    """A folder where node finds @duckdb/node-api, or None with the reason."""
    folder = os.path.join(work, "node")
    if os.path.isdir(os.path.join(folder, "node_modules", "@duckdb", "node-api")):
        return folder, None
    if not shutil.which("node") or not shutil.which("npm"):
        return None, "node or npm is not installed (apt-get install nodejs npm)"
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run(["npm", "install", "--prefix", folder, "@duckdb/node-api"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        return None, "npm could not install @duckdb/node-api: " + done.stderr.decode()[-300:]
    return folder, None


TOOLS = ["varnel", "varnel-sql", "duckdb", "shell", "pandas", "miller", "floor"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=2, help="best of this many runs per tool")
    parser.add_argument("--jobs", default="abcd")
    parser.add_argument("--tools", default=",".join(TOOLS),
                        help="comma-separated, of: " + ", ".join(TOOLS))
    parser.add_argument("--work", default="/tmp/varnel-text-road")
    parser.add_argument("--varnel-cli", default=os.path.join(TOP, "build", "cli", "varnel-cli"))
    args = parser.parse_args()

    wanted = [t.strip() for t in args.tools.split(",") if t.strip()]
    unknown = [t for t in wanted if t not in TOOLS]
    if unknown or "varnel" not in wanted:
        sys.exit("--tools: varnel and any of %s (not %s)" % (", ".join(TOOLS[1:]),
                                                              ", ".join(unknown) or "without varnel"))
    needs = {"shell": "sqlite3", "miller": "mlr", "floor": "g++"}
    missing = [needs[t] for t in wanted if t in needs and shutil.which(needs[t]) is None]
    if "pandas" in wanted and subprocess.run(["/usr/bin/python3", "-c", "import pandas"],
                                             stderr=subprocess.DEVNULL).returncode != 0:
        missing.append("python3-pandas")
    if missing:
        sys.exit("missing: %s" % ", ".join(missing))
    if not os.access(args.varnel_cli, os.X_OK):
        sys.exit("no varnel-cli at %s: build it first or pass --varnel-cli" % args.varnel_cli)

    os.makedirs(args.work, exist_ok=True)
    a, b = ensure_text_road_files(args.work, args.rows)
    files = (a, b, ensure_dedup_input(args.work, a))
    out_dir = os.path.join(args.work, "peers")
    os.makedirs(out_dir, exist_ok=True)

    tools = [("Varnel", lambda j, o: varnel(args.varnel_cli, files, j, o))]
    if "varnel-sql" in wanted:
        tools.append(("Varnel-sql", lambda j, o: varnel_sql(args.varnel_cli, args.work, files, j, o)))
    if "duckdb" in wanted:
        node_dir, why = install_duckdb(args.work)
        if node_dir:
            tools.append(("DuckDB", lambda j, o: duckdb(node_dir, files, j, o)))
        else:
            print("DuckDB skipped: %s" % why)
    if "shell" in wanted:
        tools.append(("sqlite3 shell", lambda j, o: sqlite_shell(args.work, files, j, o)))
    if "pandas" in wanted:
        tools.append(("pandas", lambda j, o: pandas(files, j, o)))
    if "miller" in wanted:
        tools.append(("Miller", lambda j, o: miller(files, j, o)))
    if "floor" in wanted:
        binary = os.path.join(args.work, "floor")
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", binary,
                        os.path.join(TOP, "bench", "floor", "floor.cpp")], check=True)
        tools.append(("C++ floor", lambda j, o: floor(binary, files, j, o)))
    names = [tool for tool, _ in tools]
    load_before = load_average()
    reference = next(t for t in ("C++ floor", "DuckDB", "Varnel") if t in names)

    best = collections.defaultdict(dict)
    checked = {}
    for job in args.jobs:
        outputs = {}
        for tool, command_of in tools:
            out = os.path.join(out_dir, "%s-%s.csv" % (job, tool.split()[0].lower()))
            if command_of(job, out) is None:
                continue
            times = []
            for _ in range(args.runs):
                command, options = command_of(job, out)
                options = dict(options)
                if os.path.exists(out):
                    os.remove(out)
                start = time.perf_counter()
                if options.get("stdout") == "file":
                    with open(out, "wb") as f:
                        options["stdout"] = f
                        measured(tool, job, command, **options)
                else:
                    measured(tool, job, command, **options)
                times.append(time.perf_counter() - start)
            best[tool][job] = min(times)
            outputs[tool] = out
            print("job %s  %-13s best %7.2f s of %s, peak %d MiB" % (
                job, tool, best[tool][job], ", ".join("%.2f" % t for t in times),
                peak_kib(tool, job) / 1024), flush=True)
        others = [out for tool, out in outputs.items() if tool != reference]
        check = subprocess.run(["/usr/bin/python3", "-c", SAME_ROWS, outputs[reference]] + others,
                               stdout=subprocess.PIPE, text=True)
        if check.returncode != 0:
            sys.exit("job %s: rows differ from %s's in %s" % (job, reference, check.stdout))
        checked[job] = int(check.stdout.strip())
        print("job %s: all results hold the same %d rows as %s's" % (job, checked[job], reference),
              flush=True)
        # The results of a large run take gigabytes: only the last job's stay.
        for out in outputs.values():
            if job != args.jobs[-1] and os.path.exists(out):
                os.remove(out)

    millions = args.rows / 1e6
    print()
    print("%s lines per input file; rows checked equal to %s's; load average %s before, %s after"
          % ("{:,}".format(args.rows), reference, load_before, load_average()))
    print()
    print("| job | rows | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(tools))
    for job in args.jobs:
        cells = []
        for tool in names:
            if job not in best[tool]:
                cells.append("-")
                continue
            seconds = best[tool][job]
            ratio = seconds / best["Varnel"][job]
            cells.append("%.2f s, %.2f s/M (%.2fx, %d MiB)" % (
                seconds, seconds / millions, ratio, peak_kib(tool, job) / 1024))
        print("| %s | %s | %s |" % (job, "{:,}".format(checked[job]), " | ".join(cells)))
    print()
    print("Each cell: best seconds, seconds per million lines, that time / Varnel's, peak memory.")
    if "DuckDB" in names:
        print("Varnel / DuckDB per job, time and peak memory: " + ", ".join(
            "%s %.2fx %.2fx" % (job, best["Varnel"][job] / best["DuckDB"][job],
                                peak_kib("Varnel", job) / peak_kib("DuckDB", job))
            for job in args.jobs))
    if "DuckDB" in names and "Varnel-sql" in names:
        print("Varnel-sql / DuckDB per job, time and peak memory: " + ", ".join(
            "%s %.2fx %.2fx" % (job, best["Varnel-sql"][job] / best["DuckDB"][job],
                                peak_kib("Varnel-sql", job) / peak_kib("DuckDB", job))
            for job in args.jobs if job in best["Varnel-sql"]))
    if "sqlite3 shell" in names:
        print("Varnel / sqlite3 shell per job: " + ", ".join(
            "%s %.2fx" % (job, best["Varnel"][job] / best["sqlite3 shell"][job])
            for job in args.jobs))


if __name__ == "__main__":
    main()
