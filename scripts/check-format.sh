#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format says. Hand-aligned tables are kept
# between "// clang-format off" and "// clang-format on".
# Usage: scripts/check-format.sh [--fix]   (--fix formats the files in place instead)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Debian 12's clang-format; another version may format differently.
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "check-format: clang-format not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# Tracked sources only: build trees, generated files and anything untracked are not ours to check.
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found (not a git checkout?)" >&2
  exit 1
fi

if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i -style=file "${files[@]}"
  exit 0
fi

if "$formatter" --dry-run -Werror -style=file "${files[@]}" 2> /tmp/grusk-format.$$; then
  rm -f /tmp/grusk-format.$$
  echo "check-format: ${#files[@]} files formatted"
else
  grep -E '^[^ ].*: error:' /tmp/grusk-format.$$ | cut -d: -f1 | sort -u | sed 's/^/  not formatted: /' >&2
  echo "check-format: run scripts/check-format.sh --fix (or clang-format -i on the files above)" >&2
  rm -f /tmp/grusk-format.$$
  exit 1
fi
