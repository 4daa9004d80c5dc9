#!/usr/bin/env bash
# Takes the user guide's pictures again: builds the window test that walks
# every page with the tables of docs/screenshots and runs it on Qt's offscreen
# platform, which writes docs/images/*.png. Look at each picture before you
# commit it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNEL_BUILD_DIR:-$top/build}"
"$top/scripts/install-deps.sh"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target guide_pictures
mkdir -p "$top/docs/images"
QT_QPA_PLATFORM=offscreen "$build/docs/screenshots/guide_pictures" "$top/docs/images"
ls "$top/docs/images"
