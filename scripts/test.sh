#!/usr/bin/env bash
# Every test on a fresh machine: install what is needed, check the formatting, build, run the whole
# suite, then build everything again with AddressSanitizer + UndefinedBehaviorSanitizer and run the
# suite once more (the plugin in its host included; the window tests are left to the first pass).
# Set GRUSK_SKIP_SANITIZE=1 to skip the sanitizer pass.
# The sanitizer build turns warnings into errors (GRUSK_WERROR, on by default there); while the
# folders being rewritten settle it stays off here unless GRUSK_WERROR=ON is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j2)

if [ "${GRUSK_SKIP_SANITIZE:-0}" != "1" ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DGRUSK_SANITIZE=ON -DGRUSK_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRUSK_WERROR="${GRUSK_WERROR:-OFF}"
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j2)
fi
