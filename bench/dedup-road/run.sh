#!/usr/bin/env bash
# Times both removals of the de-duplication page against pandas on the same
# 65,536 x 20 sheet (30% repeated rows), in the same run, checks that both
# wrote the same rows, and prints the ratios and peak memory.
#   bench/dedup-road/run.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-query -W python3-pandas >/dev/null 2>&1 || { echo "needs python3-pandas (apt-get install python3-pandas)"; exit 1; }
echo "writing a 65,536 x 20 sheet with xlwt ..."
/usr/bin/python3 "$here/make_sheet.py" "$work/sheet.xls"
mkdir -p "$work/varnel" "$work/pandas"
"$build/bench/dedup-road/dedup-road-bench" "$work/sheet.xls" "$work/varnel" | tee "$work/varnel.txt"
/usr/bin/python3 "$here/pandas_dedup.py" "$work/sheet.xls" "$work/pandas" | tee "$work/pandas.txt"
/usr/bin/python3 "$here/same_rows.py" "$work/varnel/exact.xls" "$work/pandas/exact.xls"
/usr/bin/python3 "$here/same_rows.py" "$work/varnel/chosen.xls" "$work/pandas/chosen.xls"
for job in "rows equal in every column" "rows repeating F2"; do
  v=$(grep "Varnel $job" "$work/varnel.txt" | awk '{for (i = 1; i <= NF; ++i) if ($i == "s") print $(i-1)}' | head -1)
  p=$(grep "pandas $job" "$work/pandas.txt" | awk '{print $(NF-1)}')
  awk -v v="$v" -v p="$p" -v j="$job" 'BEGIN { printf "%-28s Varnel %.2f s, pandas %.2f s: %.1fx\n", j, v, p, p / v }'
done
