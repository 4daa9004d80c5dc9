#!/usr/bin/env bash
# Fails when a C++ source file differs from what the committed .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run: clang-format -i $file)"
    bad=1
  fi
done < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.c' '*.cc')
exit $bad
