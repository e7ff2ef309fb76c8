#!/usr/bin/env bash
# Times one reply search against `grep -c -F` with the same four keywords on a 1M-line (~50 MB) UTF-8
# dictionary, side by side in one run, and shows the search's peak memory on dictionaries of 100k and
# 1M lines. Builds the driver first when needed (Release, in build-bench or $BUILD_DIR).
#   bash bench/compare_with_grep.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${1:-15}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target reply_probe >/dev/null
probe="$build/bench/reply_probe"

work=$(mktemp -d /tmp/korimelta-grep-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/1m" "$work/100k"
"$probe" generate 1000000 "$work/1m/korimeltaa.dic"
"$probe" generate 100000 "$work/100k/korimeltaa.dic"
echo "dictionary: 1000000 lines, $(stat -c %s "$work/1m/korimeltaa.dic") bytes"
cat "$work/1m/korimeltaa.dic" >/dev/null  # both sides start with the file in the page cache

"$probe" compare "$work/1m" "$runs"
echo "memory, 100k lines ($(stat -c %s "$work/100k/korimeltaa.dic") bytes): $("$probe" memory "$work/100k")"
echo "memory, 1M lines ($(stat -c %s "$work/1m/korimeltaa.dic") bytes): $("$probe" memory "$work/1m")"
