#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DGRUSK_FUZZ=ON -DGRUSK_SANITIZE=ON \
  -DGRUSK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
for f in "$root"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work="$root/build-fuzz/fuzz-corpus/$name"
  mkdir -p "$work"
  echo "== $name ($secs s)"
  "$f" -max_total_time="$secs" -max_len=65536 "$work" "$root/tests/fuzz/corpus/$name"
done
