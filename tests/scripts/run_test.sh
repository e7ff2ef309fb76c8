#!/usr/bin/env bash
# scripts/run.sh where there is no display: the set-up and the build are checked (both are done
# already), the sounds are copied into the working folder, and the program says in one line that
# there is no display, with exit code 1.
#
# usage: run_test.sh SOURCE_FOLDER (whose build folder holds the built program)
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"

root=${1:?usage: run_test.sh SOURCE_FOLDER}

data=$E2E_TMP/data
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$data" \
  bash "$root/scripts/run.sh" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null
rc=$?
expect_eq "exit code" 1 "$rc"
expect_eq "standard error: the program's one line" \
  "korimelta: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" \
  "$(cat "$E2E_TMP/err")"
if grep -qxF "korimelta: working folder $data/korimelta" "$E2E_TMP/out"; then
  pass "the working folder is named"
else
  fail "the working folder is named: $(cat "$E2E_TMP/out")"
fi
for s in typewriter-key-1.wav typewriter-return-1.wav; do
  if cmp -s "$root/assets/$s" "$data/korimelta/$s"; then pass "$s is in the working folder"; else fail "$s is in the working folder"; fi
done

e2e_finish
