#!/usr/bin/env bash
# The reply search against `grep -c -F` with the same keywords, whole processes: for each row a
# dictionary of 1,000,000 lines (~50 MB) is made (then dropped from the page cache and read once, so
# that both sides find it cached as a file read from disk is), then a fresh process answers the row's input
# (reply_probe reply) and a fresh grep counts the lines holding a keyword, in turn, RUNS times after a
# warm-up; on all cores and on two (taskset -c 0,1). Prints one table: the medians of the wall times,
# the median ratio FindReply / grep (with the lowest and highest pair), and the peak memory of each.
# Before timing, each row's reply is checked against the line-by-line search. Builds the driver first
# (Release, in build-bench or $BUILD_DIR).
#   bash bench/compare_with_grep.sh [RUNS] [ROW-NAME-PART]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${1:-21}
only=${2:-}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target reply_probe >/dev/null
probe="$build/bench/reply_probe"

work=$(mktemp -d /tmp/korimelta-grep-XXXXXX)
trap 'rm -rf "$work"' EXIT

printf '%-45s %-6s %10s %10s %6s %12s %10s %10s\n' row cores "FindReply" grep ratio "(low-high)" "mem KiB" "grep KiB"
n=0
while IFS= read -r row; do
  n=$((n + 1))
  if [ -n "$only" ] && [[ "$row" != *"$only"* ]]; then continue; fi
  dir="$work/$n"
  mkdir "$dir"
  "$probe" generate "$row" "$dir"
  "$probe" check "$row" "$dir" >&2
  # grep reads UTF-8 rows in the C.UTF-8 locale, the Shift_JIS row byte by byte (the probe sets its
  # own code page).
  locale=C.UTF-8
  case "$row" in Shift_JIS*) locale=C ;; esac
  # Both sides start with the file in the page cache, as read from disk (the generator dropped it
  # from the cache after writing it).
  cat "$dir/korimeltaa.dic" >/dev/null
  for cores in all 2; do
    pin=()
    if [ "$cores" = 2 ]; then pin=(taskset -c 0,1); fi
    read -r ta tb ratio low high ma mb < <(LC_ALL=$locale "${pin[@]}" "$probe" race "$runs" \
      -- "$probe" reply "$row" "$dir" \
      -- grep -c -F -f "$dir/patterns" "$dir/korimeltaa.dic")
    printf '%-45s %-6s %8s ms %8s ms %6s %12s %10s %10s\n' "$row" "$cores" "$ta" "$tb" "$ratio" "($low-$high)" "$ma" "$mb"
  done
  rm -rf "$dir"
done < <("$probe" rows)
