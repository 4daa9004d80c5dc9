#!/usr/bin/env bash
# Builds Varnel's Debian package with CPack's DEB generator: installs what is
# missing, builds into build/ (or $VARNEL_BUILD_DIR), runs `cpack -G DEB` there
# and prints the package's path (build/varnel_VERSION_ARCH.deb).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNEL_BUILD_DIR:-$top/build}"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
rm -f "$build"/varnel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/varnel_*.deb
