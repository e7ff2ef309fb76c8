#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest: once in a plain build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for variant in build build-asan; do
  extra=()
  if [ "$variant" = build-asan ]; then extra=(-DKORIMELTA_SANITIZE=ON -DKORIMELTA_BUILD_BENCH=OFF); fi
  echo "== $variant: building"
  bash "$root/scripts/build.sh" "$variant" "${extra[@]}"
  echo "== $variant: testing"
  if ! (cd "$root/$variant" && ctest --output-on-failure -j "$(nproc)" --timeout 600); then
    status=1
  fi
done
exit $status
