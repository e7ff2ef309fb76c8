#!/usr/bin/env bash
# korimelta started without DBUS_SESSION_BUS_ADDRESS, on a real X server with openbox.
#
# With no session bus at all, the D-Bus library would auto-launch one through dbus-launch on the X
# display, and that bus and its launcher would stay after the program ended: the program must start
# none. With the user's bus socket ($XDG_RUNTIME_DIR/bus) the input-method request still goes out,
# to the stand-in of fcitx5's controller (fake_fcitx5_controller.py, a fake of the framework, which
# does not run in the test environment).
#
# usage: session_bus_e2e.sh PATH/TO/korimelta
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

program=${1:?usage: session_bus_e2e.sh PATH/TO/korimelta}

# The view, a point inside it: a click there gives the focus back to the input field.
VIEW_X=200 VIEW_Y=200

unset DBUS_SESSION_BUS_ADDRESS
# A runtime folder of the test's own, without a bus socket in it for now.
export XDG_RUNTIME_DIR=$E2E_TMP/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

start_x || { fail "X server"; e2e_finish; exit 1; }
start_openbox || { fail "window manager"; e2e_finish; exit 1; }

# The PIDs of the D-Bus daemons and launchers that run on this test's X display.
bus_processes_on_display() {
  local dir comm
  for dir in /proc/[0-9]*; do
    comm=$(cat "$dir/comm" 2>/dev/null) || continue
    [[ $comm == dbus-daemon || $comm == dbus-launch ]] || continue
    if tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY"; then echo "${dir#/proc/}"; fi
  done | sort -n
}

# ------------------------------------------------------------- no session bus anywhere

# The field takes the focus at the start and again after a click on the view; the program then
# closes with its X button.
before=$(bus_processes_on_display)
start_program "$program"
if wait_for_window && wait_until "$E2E_TIMEOUT" program_idle; then
  click_at "$VIEW_X" "$VIEW_Y"
  wait_until "$E2E_TIMEOUT" program_idle
  click_at 454 120
  wait_for_exit
  expect_eq "no session bus: the program closes with exit code 0" 0 "$PROGRAM_RC"
else
  fail "no session bus: the window appears"
fi
stop_program
left=$(comm -13 <(echo "$before") <(bus_processes_on_display) | grep . || true)
expect_eq "no session bus: no D-Bus daemon or launcher was started" "" "$(echo "$left" | tr '\n' ' ' | sed 's/ $//')"
# Whatever the program left behind is ended here.
for pid in $left; do kill -TERM "$pid" 2>/dev/null || true; done
said=$(program_output | grep -iE 'd-?bus|fcitx|controller|activate|input ?method' || true)
expect_eq "no session bus: nothing is printed about it" "" "$said"

# ------------------------------------------------------------- the user's bus socket

# A bus listening on $XDG_RUNTIME_DIR/bus, the stand-in on it, and no address in the program's
# environment: the request at the start reaches the stand-in.
RECORD=$E2E_TMP/record
: >"$RECORD"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
  >"$E2E_TMP/bus.log" 2>&1 &
e2e_remember $!
if wait_until "$E2E_TIMEOUT" test -S "$XDG_RUNTIME_DIR/bus"; then
  DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus" /usr/bin/python3 "$here/fake_fcitx5_controller.py" \
    --record "$RECORD" --ready-file "$E2E_TMP/ready" --ready-after 1 >"$E2E_TMP/standin.log" 2>&1 &
  e2e_remember $!
  if wait_until "$E2E_TIMEOUT" test -s "$E2E_TMP/ready"; then
    start_program "$program"
    if wait_for_window && wait_until "$E2E_TIMEOUT" grep -q '^State' "$RECORD"; then
      expect_eq "user's bus socket: the input method is switched on at the start" \
        "$(printf 'Activate pid=%s\nState pid=%s -> 2' "$PROGRAM_PID" "$PROGRAM_PID")" "$(cat "$RECORD")"
    else
      fail "user's bus socket: the request reaches the stand-in (record: $(cat "$RECORD"))"
    fi
    stop_program
  else
    fail "the stand-in starts"; cat "$E2E_TMP/standin.log"
  fi
else
  fail "the bus on the user's socket starts"; cat "$E2E_TMP/bus.log"
fi

e2e_finish
