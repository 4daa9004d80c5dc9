#!/usr/bin/env bash
# Times the Excel comparison road of Varnel against pandas on the same two
# 65,536-row sheets, in the same run, and prints the ratio.
#   bench/excel-road/run.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-query -W python3-pandas >/dev/null 2>&1 || { echo "needs python3-pandas (apt-get install python3-pandas)"; exit 1; }
echo "writing two 65,536 x 10 sheets with xlwt ..."
/usr/bin/python3 "$here/make_sheets.py" "$work"
echo "== Varnel"
"$build/bench/excel-road/excel-road-bench" "$work/one.xls" "$work/two.xls" "$work/varnel" | tee "$work/varnel.txt"
echo "== pandas + xlrd + xlwt"
/usr/bin/python3 "$here/pandas_road.py" "$work/one.xls" "$work/two.xls" "$work" | tee "$work/pandas.txt"
v=$(awk '/whole road/ {print $(NF-1)}' "$work/varnel.txt" | tail -1)
p=$(awk '/pandas whole road/ {print $(NF-1)}' "$work/pandas.txt")
awk -v v="$v" -v p="$p" 'BEGIN { printf "Varnel %.2f s, pandas %.2f s: Varnel is %.1fx faster\n", v, p, p / v }'

# The command line as one more contestant: one `varnel-cli compare` process
# (both sheets read, the intersection written as a new workbook, the
# reconciliation summary) beside pandas doing the same job; rows checked.
echo "== varnel-cli compare, intersection into a new workbook"
start=$(date +%s.%N)
"$build/cli/varnel-cli" compare "$work/one.xls" "$work/two.xls" --key1 F1 --key2 F1 \
  --mode common --columns 表一.F1,表一.F2,表一.F3,表二.F4,表二.F5 -o "$work/cli.xls" 2>/dev/null
c=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
/usr/bin/python3 "$here/pandas_intersection.py" "$work/one.xls" "$work/two.xls" "$work/pandas-cli.xls" \
  | tee "$work/pandas-cli.txt"
/usr/bin/python3 "$here/../dedup-road/same_rows.py" "$work/cli.xls" "$work/pandas-cli.xls" any-order
pc=$(awk '/pandas intersection/ {print $(NF-1)}' "$work/pandas-cli.txt")
awk -v v="$c" -v p="$pc" 'BEGIN { printf "varnel-cli %.2f s, pandas %.2f s: varnel-cli is %.1fx faster\n", v, p, p / v }'
