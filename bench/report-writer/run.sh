#!/usr/bin/env bash
# Writes the same N-row reconciliation report sheet with Varnel's
# ReportWorkbook and with openpyxl's write-only mode, in the same run,
# checks that both workbooks hold the same cells, and prints times, the
# ratio and peak memory.
#   bench/report-writer/run.sh [BUILD_DIR] [ROWS]   (ROWS: 1000000 by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
rows="${2:-1000000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/report-writer/report-writer-bench" "$rows" "$work/varnel.xlsx" | tee "$work/varnel.txt"
"$build/bench/report-writer/report-writer-bench" "$rows" "$work/varnel.xls"
(cd "$here" && /usr/bin/python3 openpyxl_report.py "$rows" "$work/openpyxl.xlsx") | tee "$work/openpyxl.txt"
/usr/bin/python3 "$here/same_cells.py" "$work/varnel.xlsx" "$work/openpyxl.xlsx"
v=$(awk '{for (i = 1; i <= NF; ++i) if ($i == "s") print $(i-1)}' "$work/varnel.txt" | head -1)
p=$(awk '{for (i = 1; i <= NF; ++i) if ($i == "s") print $(i-1)}' "$work/openpyxl.txt" | head -1)
ls -l "$work"/*.xlsx "$work"/*.xls 2>/dev/null | awk '{printf "%-40s %6.1f MiB\n", $NF, $5 / 1048576}' | sed "s|$work/||"
awk -v v="$v" -v p="$p" 'BEGIN { printf ".xlsx: Varnel %.2f s, openpyxl write_only %.2f s: Varnel is %.1fx faster\n", v, p, p / v }'
