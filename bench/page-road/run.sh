#!/usr/bin/env bash
# A user's wait on the comparison pages: the Excel road on two 65,536-row
# sheets and the text road on two 1,000,000-line files, each first as the
# page's operations one by one, then click by click through the page; then
# the reconciliation page on the same files, beside varnel-cli doing the
# same reconciliation.
#   bench/page-road/run.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "writing two 65,536 x 10 sheets with xlwt ..."
/usr/bin/python3 "$here/../excel-road/make_sheets.py" "$work"
"$build/bench/page-road/page-road-bench" excel "$work/one.xls" "$work/two.xls" "$work"
echo
# The text road's files (made once, kept in /tmp/varnel-text-road).
text="/tmp/varnel-text-road"
/usr/bin/python3 - "$here/../text-road/run.py" "$text" <<'PY'
import importlib.util, os, sys
spec = importlib.util.spec_from_file_location("text_road", sys.argv[1])
road = importlib.util.module_from_spec(spec)
spec.loader.exec_module(road)
os.makedirs(sys.argv[2], exist_ok=True)
road.ensure_data(sys.argv[2], 1_000_000)
PY
"$build/bench/page-road/page-road-bench" text "$text/a.csv" "$text/b.csv" "$work"

# The reconciliation page against the command line, on the same files.
reconcile() {
  "$build/bench/page-road/page-road-bench" reconcile "$1" "$2" "$work"
  echo "varnel-cli reconcile, the same work:"
  /usr/bin/time -f "  %e s, peak %M KB" "$build/cli/varnel-cli" reconcile "$1" "$2" \
    --key1 F1 --key2 F1 -o "$work/cli.xlsx" --force >/dev/null
}
echo
reconcile "$work/one.xls" "$work/two.xls"
echo
reconcile "$text/a.csv" "$text/b.csv"
