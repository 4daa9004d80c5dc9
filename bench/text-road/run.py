#!/usr/bin/python3
"""Times Varnel's whole text road against other tools doing the same job.

The job: two headerless 8-column CSV files of 1,000,000 lines each (Chinese
text and numbers; the key column shares about 70% of its values between the
files, and about 5% of the rows repeat a key) are read in, both key columns
are indexed, the rows whose keys match are joined keeping five columns
(left F1, F2, F3 and right F4, F5), and the result is written as a CSV file.

Varnel does it as one `varnel-cli compare` process, which runs the operations
the text comparison page runs (the two imports, the key indexes, the
intersection, the text export) and then its reconciliation summary. The
others: the sqlite3 shell, pandas, Miller, and a plain C++ hash join that this
script compiles (bench/floor). Every result is checked to hold the same rows
before any time is printed; the peak memory (maximum resident set) of each tool is printed too.

    /usr/bin/python3 bench/text-road/run.py [--rows N] [--runs R] [--varnel-cli PATH]

Needs the Debian packages sqlite3, python3-pandas, miller and g++. Not part
of the test suite: it takes minutes and several hundred MB in --work.
"""

import argparse
import collections
import csv
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
SEED = 20240501

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华玉萍红娥玲芬燕彬鹏辉建国志宏晓东雪梅丹"
CITIES = ["北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "重庆", "武汉", "西安",
          "天津", "苏州", "长沙", "郑州", "青岛", "沈阳", "宁波", "东莞", "无锡", "厦门"]
NOTES = ["按时付款", "需要发票", "老客户", "新客户，首单", "已电话确认", "周末送货",
         "地址变更", "请勿折叠", "加急处理", "货到付款", "说明：\"重要\"", "退货，已退款",
         "备注无", "门卫代收", "分两批发货"]


def generate(path, rng, rows, first_id):
    """One file: keys first_id .. first_id+rows-1 shuffled, 5% replaced by
    another row's key so some keys repeat."""
    ids = list(range(first_id, first_id + rows))
    rng.shuffle(ids)
    for i in rng.sample(range(rows), rows // 20):
        ids[i] = ids[rng.randrange(rows)]
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\r\n")
        for key in ids:
            name = rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.randint(1, 2)))
            out.writerow([
                "K%07d" % key,
                name,
                str(rng.randint(1, 99999)),
                "%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99)),
                rng.choice(CITIES),
                "2023-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
                rng.choice(NOTES),
                "%d" % rng.randint(13000000000, 18999999999),
            ])


def ensure_data(work, rows):
    stamp = os.path.join(work, "data.stamp")
    wanted = "seed=%d rows=%d\n" % (SEED, rows)
    a, b = os.path.join(work, "a.csv"), os.path.join(work, "b.csv")
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return a, b
    print("generating %d + %d lines (seed %d) ..." % (rows, rows, SEED), flush=True)
    rng = random.Random(SEED)
    generate(a, rng, rows, 0)
    generate(b, rng, rows, int(rows * 0.3))
    with open(stamp, "w") as f:
        f.write(wanted)
    return a, b


PEAK_KIB = {}


def measured(name, command, **kwargs):
    """Runs a command to its end, keeping the highest peak memory it reached."""
    stdin = kwargs.pop("input", None)
    process = subprocess.Popen(command, stdin=subprocess.PIPE if stdin is not None else None,
                               **kwargs)
    if stdin is not None:
        process.stdin.write(stdin)
        process.stdin.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed with exit code %d" % (name, process.returncode))
    PEAK_KIB[name] = max(PEAK_KIB.get(name, 0), usage.ru_maxrss)


def varnel_job(cli, work, out):
    command = [cli, "compare", os.path.join(work, "a.csv"), os.path.join(work, "b.csv"),
               "--count1", "8", "--count2", "8", "--key1", "F1", "--key2", "F1",
               "--mode", "common", "--columns", "表一.F1,表一.F2,表一.F3,表二.F4,表二.F5",
               "-o", out, "--force"]

    def run():
        measured("Varnel", command, stderr=subprocess.DEVNULL)

    return None, run


def sqlite_job(work, out):
    db = os.path.join(work, "sqlite.db")
    cols = ", ".join("F%d TEXT" % i for i in range(1, 9))
    script = "\n".join([
        "PRAGMA journal_mode=MEMORY;",
        "PRAGMA synchronous=OFF;",
        "CREATE TABLE a(%s);" % cols,
        "CREATE TABLE b(%s);" % cols,
        ".mode csv",
        ".import '%s' a" % os.path.join(work, "a.csv"),
        ".import '%s' b" % os.path.join(work, "b.csv"),
        "CREATE INDEX idx1 ON a(F1);",
        "CREATE INDEX idx2 ON b(F1);",
        "CREATE TABLE r AS SELECT a.F1 AS F1, a.F2 AS F2, a.F3 AS F3, b.F4 AS F4, b.F5 AS F5 "
        "FROM a, b WHERE a.F1 = b.F1;",
        ".headers on",
        ".output '%s'" % out,
        "SELECT * FROM r;",
        ".output stdout",
    ]) + "\n"

    def prepare():
        if os.path.exists(db):
            os.remove(db)

    def run():
        measured("sqlite3 shell", ["sqlite3", "-batch", db], input=script.encode(),
                 stdout=subprocess.DEVNULL)

    return prepare, run


PANDAS_SCRIPT = """
import sys, pandas as pd
names = ["F%d" % i for i in range(1, 9)]
a = pd.read_csv(sys.argv[1], header=None, names=names, dtype=str, keep_default_na=False)
b = pd.read_csv(sys.argv[2], header=None, names=names, dtype=str, keep_default_na=False)
r = a[["F1", "F2", "F3"]].merge(b[["F1", "F4", "F5"]], on="F1")
r.to_csv(sys.argv[3], index=False, encoding="utf-8-sig")
"""


def pandas_job(work, out):
    def run():
        measured("pandas", ["/usr/bin/python3", "-c", PANDAS_SCRIPT, os.path.join(work, "a.csv"),
                            os.path.join(work, "b.csv"), out])
    return None, run


def miller_job(work, out):
    def run():
        with open(out, "wb") as f:
            measured("Miller", ["mlr", "--csv", "--implicit-csv-header", "join", "-j", "1",
                                "--lp", "a_", "--rp", "b_", "-f", os.path.join(work, "a.csv"),
                                "then", "cut", "-o", "-f", "1,a_2,a_3,b_4,b_5",
                                os.path.join(work, "b.csv")], stdout=f)
    return None, run


def hash_join_job(work, out):
    binary = os.path.join(work, "floor")
    subprocess.run(["g++", "-std=c++20", "-O2", "-o", binary,
                    os.path.join(TOP, "bench", "floor", "floor.cpp")], check=True)

    def run():
        measured("C++ hash join",
                 [binary, "a", os.path.join(work, "a.csv"), os.path.join(work, "b.csv"), out])
    return None, run


def rows_of(path):
    """The result's rows (header dropped) as a multiset of hashes."""
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.reader(f)
        next(reader, None)
        return collections.Counter(hash(tuple(row)) for row in reader)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3, help="best of this many runs per tool")
    parser.add_argument("--work", default="/tmp/varnel-text-road")
    parser.add_argument("--varnel-cli", default=os.path.join(TOP, "build", "cli", "varnel-cli"))
    args = parser.parse_args()

    missing = [tool for tool in ("sqlite3", "mlr", "g++") if shutil.which(tool) is None]
    try:
        subprocess.run(["/usr/bin/python3", "-c", "import pandas"], check=True,
                       stderr=subprocess.DEVNULL)
    except subprocess.CalledProcessError:
        missing.append("python3-pandas")
    if missing:
        sys.exit("missing: %s (apt-get install -y --no-install-recommends sqlite3 "
                 "python3-pandas miller g++)" % ", ".join(missing))
    if not os.access(args.varnel_cli, os.X_OK):
        sys.exit("no varnel-cli at %s: build it first or pass --varnel-cli" % args.varnel_cli)

    os.makedirs(args.work, exist_ok=True)
    ensure_data(args.work, args.rows)
    outputs = os.path.join(args.work, "out")
    os.makedirs(outputs, exist_ok=True)

    jobs = [
        ("Varnel", varnel_job(args.varnel_cli, args.work, os.path.join(outputs, "varnel.csv")),
         "varnel.csv"),
        ("sqlite3 shell", sqlite_job(args.work, os.path.join(outputs, "sqlite.csv")), "sqlite.csv"),
        ("pandas", pandas_job(args.work, os.path.join(outputs, "pandas.csv")), "pandas.csv"),
        ("Miller", miller_job(args.work, os.path.join(outputs, "miller.csv")), "miller.csv"),
        ("C++ hash join", hash_join_job(args.work, os.path.join(outputs, "hash.csv")), "hash.csv"),
    ]
    best = {}
    for name, (prepare, run), _ in jobs:
        times = []
        for _ in range(args.runs):
            if prepare:
                prepare()
            start = time.perf_counter()
            run()
            times.append(time.perf_counter() - start)
        best[name] = min(times)
        print("%-14s best %.2f s of %s" % (name, best[name],
                                           ", ".join("%.2f" % t for t in times)), flush=True)

    reference = rows_of(os.path.join(outputs, "hash.csv"))
    for name, _, output in jobs:
        if rows_of(os.path.join(outputs, output)) != reference:
            sys.exit("%s's result differs from the hash join's" % name)
    print("all five results hold the same %d rows" % sum(reference.values()))

    varnel = best["Varnel"]
    print()
    print("%-14s %8s  %-20s %s" % ("tool", "seconds", "its time / Varnel's", "peak MiB"))
    for name, _, _ in jobs:
        print("%-14s %8.2f  %-20.2f %.0f" % (name, best[name], best[name] / varnel,
                                             PEAK_KIB.get(name, 0) / 1024))
    slower = [name for name, _, _ in jobs[1:4] if best[name] <= varnel]
    ratio = varnel / best["C++ hash join"]
    print()
    print("Varnel / hash join: %.2fx (target: at most 2x)" % ratio)
    print("faster than sqlite3 shell, pandas and Miller: %s" %
          ("yes" if not slower else "no (not faster than %s)" % ", ".join(slower)))


if __name__ == "__main__":
    main()
