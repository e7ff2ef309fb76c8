#!/usr/bin/env bash
# korimelta started where there is no display to open its window on: one line of its own on
# standard error and exit code 1, before Qt is asked. Where another platform is chosen (offscreen,
# as the tests use), it starts as usual and ends on SIGTERM with exit code 0.
#
# usage: no_display_test.sh PATH/TO/korimelta
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"

program=${1:?usage: no_display_test.sh PATH/TO/korimelta}

message="korimelta: there is no display to open the window on"

# Each row: what, the environment (KEY=VALUE, or -KEY to unset; "," between), the program's
# arguments, and the one line expected on standard error. DISPLAY, WAYLAND_DISPLAY and
# QT_QPA_PLATFORM are unset unless the row sets them.
while IFS='|' read -r what settings args expected; do
  envargs=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  IFS=',' read -ra pairs <<<"$settings"
  for p in "${pairs[@]}"; do [ -n "$p" ] && envargs+=("$p"); done
  read -ra argv <<<"$args"
  dir=$(mktemp -d "$E2E_TMP/work.XXXXXX")
  (cd "$dir" && env "${envargs[@]}" SDL_AUDIODRIVER=dummy "$program" "${argv[@]}") >"$dir.out" 2>"$dir.err"
  rc=$?
  expect_eq "$what: exit code" 1 "$rc"
  expect_eq "$what: standard error" "$message ($expected)" "$(cat "$dir.err")"
  expect_eq "$what: standard output" "" "$(cat "$dir.out")"
done <<'ROWS'
default platform, no display of either kind|||neither DISPLAY nor WAYLAND_DISPLAY is set
default platform, DISPLAY empty|DISPLAY=||neither DISPLAY nor WAYLAND_DISPLAY is set
xcb named by QT_QPA_PLATFORM|QT_QPA_PLATFORM=xcb||DISPLAY is not set
xcb with options named by QT_QPA_PLATFORM, a Wayland display there|QT_QPA_PLATFORM=xcb:nograb,WAYLAND_DISPLAY=wayland-0||DISPLAY is not set
xcb named by -platform over an offscreen QT_QPA_PLATFORM|QT_QPA_PLATFORM=offscreen|-platform xcb|DISPLAY is not set
xcb named by --platform||--platform xcb|DISPLAY is not set
ROWS

# Each row: what, the environment, the arguments. The program starts without a display, runs
# until it is asked to end, ends with exit code 0 and says nothing about a display.
while IFS='|' read -r what settings args; do
  envargs=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  IFS=',' read -ra pairs <<<"$settings"
  for p in "${pairs[@]}"; do [ -n "$p" ] && envargs+=("$p"); done
  read -ra argv <<<"$args"
  PROGRAM_DIR=$(mktemp -d "$E2E_TMP/work.XXXXXX")
  (cd "$PROGRAM_DIR" && exec env "${envargs[@]}" SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$here/../e2e/asan.supp" "$program" "${argv[@]}") \
    >"$PROGRAM_DIR.out" 2>&1 &
  PROGRAM_PID=$!
  e2e_remember "$PROGRAM_PID"
  if wait_until "$E2E_TIMEOUT" program_idle; then
    kill -TERM "$PROGRAM_PID"
    wait_for_exit
    expect_eq "$what: ends on SIGTERM with exit code 0" 0 "$PROGRAM_RC"
  else
    fail "$what: the program starts and waits for events"
  fi
  stop_program
  said=$(grep -F "no display" "$PROGRAM_DIR.out" || true)
  expect_eq "$what: nothing is said about a display" "" "$said"
done <<'ROWS'
offscreen named by QT_QPA_PLATFORM|QT_QPA_PLATFORM=offscreen|
offscreen named by -platform||-platform offscreen
ROWS

e2e_finish
