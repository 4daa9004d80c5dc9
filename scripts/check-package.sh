#!/usr/bin/env bash
# Checks Varnel's Debian package (scripts/package.sh makes it).
#
#   scripts/check-package.sh [--install] [PACKAGE.deb]
#
# Without --install it unpacks the package into a scratch root and checks it
# there: the control fields and dependencies, the file list, the desktop entry
# and the software-centre entry (desktop-file-validate, appstreamcli), the
# manual pages, the bash completion, lintian (no errors), the command-line
# program, and that the window program keeps its work files in the user's
# cache and never in its own folder. Nothing outside the scratch root changes.
#
# With --install (as root, on a machine without Varnel installed) it then
# installs the package with apt, checks the installed programs, manual page
# and entries, purges the package and checks that no file of it is left and
# that no other package came or went: the machine is as before.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
install=0
if [ "${1:-}" = "--install" ]; then
  install=1
  shift
fi
deb="${1:-$(ls "${VARNEL_BUILD_DIR:-$top/build}"/varnel_*.deb)}"
deb="$(realpath "$deb")"
version="$(sed -n 's/^project(Varnel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
scratch="$(mktemp -d)"
varnel_pid=""
cleanup() {
  if [ -n "$varnel_pid" ]; then kill "$varnel_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# --- the control fields -----------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = varnel ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), project version $version"
depends="$(field Depends)"
for want in libqt6widgets6 libqt6gui6 libqt6core6 libsqlite3-0 libgsf-1-114 libzip4 libexpat1 \
            zlib1g libstdc++6 fonts-dejavu-extra fonts-arphic-uming fonts-arphic-ukai; do
  grep -q "\b$want\b" <<<"$depends" || fail "Depends lacks $want: $depends"
done
ok "control fields: varnel $version, Depends: $depends"

# --- the files ----------------------------------------------------------------
expected=(
  ./usr/bin/varnel
  ./usr/bin/varnel-cli
  ./usr/share/applications/varnel.desktop
  ./usr/share/metainfo/org.example.varnel.metainfo.xml
  ./usr/share/man/man1/varnel.1.gz
  ./usr/share/man/man1/varnel-cli.1.gz
  ./usr/share/bash-completion/completions/varnel-cli
  ./usr/share/doc/varnel/copyright
  ./usr/share/doc/varnel/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/varnel.png")
done
listing="$(dpkg-deb -c "$deb")"
files="$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | sort)"
[ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "the package's files differ from the expected ones:
$(diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$files") || true)"
if awk '{print $2}' <<<"$listing" | grep -qv '^root/root$'; then fail "files not owned by root/root"; fi
ok "$(wc -l <<<"$files") files, all in /usr, owned by root"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# --- the entries, manual pages and completion -------------------------------
desktop-file-validate "$root/usr/share/applications/varnel.desktop" || fail "desktop-file-validate"
grep -q '^MimeType=.*application/vnd.ms-excel;.*application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;.*text/csv;.*text/plain;' \
  "$root/usr/share/applications/varnel.desktop" || fail "the desktop entry does not offer .xls, .xlsx, .csv and .txt"
metainfo="$root/usr/share/metainfo/org.example.varnel.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$scratch/appstream.log")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
ok "desktop entry and metainfo valid"
for page in varnel varnel-cli; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" \
    >"$scratch/$page.txt" 2>"$scratch/$page.err" || fail "man $page"
  if [ -s "$scratch/$page.err" ]; then fail "man $page warns: $(cat "$scratch/$page.err")"; fi
done
for command in compare dedup sheets sql; do
  grep -q "^       $command" "$scratch/varnel-cli.txt" || fail "the manual page lacks $command"
done
bash -n "$root/usr/share/bash-completion/completions/varnel-cli" || fail "bash completion syntax"
ok "manual pages and bash completion"

if command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$scratch/lintian.log")"
  ok "lintian: no errors ($(grep -c '^W:' "$scratch/lintian.log" || true) warnings)"
else
  fail "lintian is not installed"
fi

# --- the programs, run from the scratch root ----------------------------------
cli="$root/usr/bin/varnel-cli"
help="$("$cli" help)" || fail "varnel-cli help"
for command in compare dedup sheets sql; do
  grep -q "$command" <<<"$help" || fail "varnel-cli help lacks $command"
  grep -qw "$command" "$root/usr/share/bash-completion/completions/varnel-cli" ||
    fail "bash completion lacks $command"
done
if shown="$("$cli" --version 2>/dev/null)"; then
  grep -qF "$version" <<<"$shown" || fail "varnel-cli --version says '$shown', not $version"
  ok "varnel-cli --version: $shown"
fi
printf 'a\r\nb\r\na\r\n' >"$scratch/in.csv"
"$cli" dedup "$scratch/in.csv" -o "$scratch/out.csv" 2>/dev/null || fail "varnel-cli dedup"
[ "$(tail -c +4 "$scratch/out.csv" | tr -d '\r')" = "$(printf 'F1\na\nb')" ] ||
  fail "varnel-cli dedup wrote: $(cat "$scratch/out.csv")"
ok "varnel-cli runs from the package"

# The window program in the scratch root is an installed one: it takes its
# run folder in $HOME/.cache/varnel, also when its own folder is writable.
home="$scratch/home"
mkdir -p "$home"
HOME="$home" XDG_CACHE_HOME="" QT_QPA_PLATFORM=offscreen "$root/usr/bin/varnel" \
  >"$scratch/varnel.log" 2>&1 &
varnel_pid=$!
for _ in $(seq 50); do
  [ -e "$home/.cache/varnel/.varnel.lock" ] && break
  sleep 0.2
done
kill "$varnel_pid" 2>/dev/null || true
wait "$varnel_pid" 2>/dev/null || true
varnel_pid=""
[ -e "$home/.cache/varnel/.varnel.lock" ] || fail "varnel took no run folder in ~/.cache/varnel: $(cat "$scratch/varnel.log")"
[ "$(ls -A "$root/usr/bin")" = "$(printf 'varnel\nvarnel-cli')" ] ||
  fail "varnel wrote into its own folder: $(ls -A "$root/usr/bin")"
ok "varnel keeps its work files in ~/.cache/varnel"

# --- installed for real, then purged -------------------------------------------
if [ $install -eq 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "--install needs root" >&2; exit 1; }
  if dpkg-query -W -f='${Status}' varnel 2>/dev/null | grep -q installed; then
    echo "varnel is installed already; remove it first" >&2
    exit 1
  fi
  dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort >"$scratch/before"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
    fail "apt-get install: $(tail -20 "$scratch/apt.log")"
  dpkg-query -L varnel | sort >"$scratch/installed"
  [ "$(command -v varnel-cli)" = /usr/bin/varnel-cli ] || fail "varnel-cli is not /usr/bin/varnel-cli"
  varnel-cli help >/dev/null || fail "installed varnel-cli help"
  if shown="$(varnel-cli --version 2>/dev/null)"; then
    grep -qF "$version" <<<"$shown" || fail "installed varnel-cli --version says '$shown'"
  fi
  [ "$(man -w varnel-cli)" = /usr/share/man/man1/varnel-cli.1.gz ] || fail "man -w varnel-cli: $(man -w varnel-cli)"
  LC_ALL=C.UTF-8 MANWIDTH=80 man varnel-cli 2>/dev/null | grep -q 'varnel-cli compare' || fail "man varnel-cli"
  desktop-file-validate /usr/share/applications/varnel.desktop || fail "installed desktop entry"
  appstreamcli validate --no-net /usr/share/metainfo/org.example.varnel.metainfo.xml >/dev/null ||
    fail "installed metainfo"
  ok "installed: varnel-cli, man varnel-cli, desktop entry and metainfo"
  # Root may write into /usr/bin; the installed program still does not.
  HOME="$home" XDG_CACHE_HOME="" QT_QPA_PLATFORM=offscreen /usr/bin/varnel >/dev/null 2>&1 &
  varnel_pid=$!
  sleep 3
  kill "$varnel_pid" 2>/dev/null || true
  wait "$varnel_pid" 2>/dev/null || true
  varnel_pid=""
  for leftover in /usr/bin/.varnel.lock /usr/bin/结果表.mdb /usr/bin/去重复.mdb; do
    if [ -e "$leftover" ]; then
      fail "the installed varnel wrote $leftover"
      rm -f "$leftover"
    fi
  done
  apt-get purge -y varnel >>"$scratch/apt.log" 2>&1 || fail "apt-get purge: $(tail -20 "$scratch/apt.log")"
  while read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then continue; fi  # folders shared with other packages
    if [ -e "$path" ] || [ -L "$path" ]; then fail "left behind after purge: $path"; fi
  done <"$scratch/installed"
  if [ -e /usr/share/doc/varnel ]; then fail "left behind after purge: /usr/share/doc/varnel"; fi
  dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort >"$scratch/after"
  cmp -s "$scratch/before" "$scratch/after" ||
    fail "the installed packages differ after purge: $(diff "$scratch/before" "$scratch/after")"
  ok "purged: no file of the package left, the same packages as before"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the package checks passed"
