#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
"$root/scripts/install-deps.sh"
# Clang warns where GCC does not: its warnings do not stop the fuzzing.
export CCACHE_BASEDIR="$root" CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$root/build-fuzz" -DGRUSK_FUZZ=ON -DGRUSK_SANITIZE=ON -DGRUSK_WERROR=OFF \
  -DGRUSK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the fuzz targets: the LV2 module itself is not linked against clang's sanitizer runtime.
targets=$(sed -n 's/^ *grusk_fuzz(\([a-z_]*\).*/\1/p' "$root/tests/fuzz/CMakeLists.txt")
ninja -C "$root/build-fuzz" -j"$(nproc)" $targets
for f in "$root"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work="$root/build-fuzz/fuzz-corpus/$name"
  mkdir -p "$work"
  echo "== $name ($secs s)"
  "$f" -max_total_time="$secs" -max_len=65536 "$work" "$root/tests/fuzz/corpus/$name"
done
