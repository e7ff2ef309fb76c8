#!/usr/bin/env bash
# The input-method switch of korimelta's input field, on a real X server with openbox, against a
# stand-in for fcitx5's D-Bus controller (fake_fcitx5_controller.py: a fake of the input method
# framework, which is not what is tested here and does not run in the test environment).
#
# usage: input_method_e2e.sh PATH/TO/korimelta
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

program=${1:?usage: input_method_e2e.sh PATH/TO/korimelta}

# The view, a point inside it: a click there gives the focus back to the input field.
VIEW_X=200 VIEW_Y=200

start_session_bus || { fail "session bus"; e2e_finish; exit 1; }
start_x || { fail "X server"; e2e_finish; exit 1; }
start_openbox || { fail "window manager"; e2e_finish; exit 1; }

STANDIN_PID=""
RECORD=""

# start_standin READY_AFTER: the stand-in reports the input method active once it has been asked
# to activate READY_AFTER times (0: never).
start_standin() {
  RECORD=$E2E_TMP/record.$1
  : >"$RECORD"
  rm -f "$E2E_TMP/ready"
  /usr/bin/python3 "$here/fake_fcitx5_controller.py" --record "$RECORD" \
    --ready-file "$E2E_TMP/ready" --ready-after "$1" >"$E2E_TMP/standin.log" 2>&1 &
  STANDIN_PID=$!
  e2e_remember "$STANDIN_PID"
  if ! wait_until "$E2E_TIMEOUT" test -s "$E2E_TMP/ready"; then
    echo "the stand-in did not start:"; cat "$E2E_TMP/standin.log"
    return 1
  fi
}

stop_standin() {
  kill -TERM "$STANDIN_PID" 2>/dev/null
  wait "$STANDIN_PID" 2>/dev/null
  e2e_forget "$STANDIN_PID"
  # The name must be free again before the next case.
  wait_until "$E2E_TIMEOUT" bash -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 | grep -q true'
}

record_lines() { wc -l <"$RECORD"; }
record_has_lines() { (($(record_lines) >= $1)); }

# The calls that one round of requests makes when the input context appears at the Nth request.
expected_round() {
  local n=$1 i
  for ((i = 1; i < n; i++)); do printf 'Activate pid=%s\nState pid=%s -> 0\n' "$PROGRAM_PID" "$PROGRAM_PID"; done
  printf 'Activate pid=%s\nState pid=%s -> 2\n' "$PROGRAM_PID" "$PROGRAM_PID"
}

# ------------------------------------------------------------- the framework answers

# Each row: after how many requests the input context exists. At the start the field takes the
# focus, and the requests go on until the framework reports the input method active, then stop.
# Tab and Shift+Tab leave the focus in the field and do not set the input method again. A click on
# the view gives the field the focus again, which switches the input method on again. The X server
# hands the program the keys before the click, so a round that the keys started wrongly would
# stand in the record before the click's round.
while read -r ready_after; do
  start_standin "$ready_after" || { fail "stand-in ($ready_after)"; continue; }
  start_program "$program"
  if wait_for_window; then
    start_lines=$((2 * ready_after))
    if wait_until "$E2E_TIMEOUT" record_has_lines "$start_lines"; then
      xdotool key Tab shift+Tab
      click_at "$VIEW_X" "$VIEW_Y"
      wait_until "$E2E_TIMEOUT" record_has_lines $((start_lines + 2))
    fi
    stop_program
    expected="$(expected_round "$ready_after")"$'\n'"$(expected_round 1)"
    expect_eq "input context ready at request $ready_after: the calls at start, after Tab and Shift+Tab, and after a click on the view" \
      "$expected" "$(cat "$RECORD")"
  else
    fail "the window appears (input context ready at request $ready_after)"
    stop_program
  fi
  stop_standin
done <<'EOF'
1
3
EOF

# ------------------------------------------------------------- the input context never appears

record_quiet_for_2s() {
  local before
  before=$(record_lines)
  local deadline=$((SECONDS + 2))
  while ((SECONDS < deadline)); do
    sleep 0.2
    [ "$(record_lines)" = "$before" ] || return 1
  done
  (($(record_lines) > 0))
}

start_standin 0 || fail "stand-in (never ready)"
start_program "$program"
if wait_for_window && wait_until "$E2E_TIMEOUT" record_quiet_for_2s; then
  activations=$(grep -c '^Activate' "$RECORD")
  if ((activations >= 2 && activations <= 10)); then
    pass "with no input context the request is repeated a few times, then given up ($activations requests)"
  else
    fail "with no input context the request is repeated a few times, then given up: $activations requests"
  fi
  if program_running; then pass "the program runs on when the input method never becomes active"; else fail "the program ended"; fi
  before=$(grep -c '^Activate' "$RECORD")
  click_at "$VIEW_X" "$VIEW_Y"
  if wait_until "$E2E_TIMEOUT" bash -c '(( $(grep -c "^Activate" "$1") > $2 ))' _ "$RECORD" "$before"; then
    pass "a new focus of the field asks again after the earlier requests were given up"
  else
    fail "a new focus of the field asks again after the earlier requests were given up"
  fi
else
  fail "the requests stop when the input context never appears (record: $(record_lines) lines)"
fi
stop_program
stop_standin

# ------------------------------------------------------------- no framework

# Each row: a session bus without the controller, and a bus address where no bus listens. The
# program starts and works as usual, the field's focus changes, it closes with its X button, and it
# prints nothing about the missing framework.
while read -r what address; do
  if [ "$address" = "-" ]; then address=$DBUS_SESSION_BUS_ADDRESS; else address=${address//@TMP@/$E2E_TMP}; fi
  DBUS_SESSION_BUS_ADDRESS=$address start_program "$program"
  if wait_for_window && wait_until 10 window_is_at 728 380; then
    click_at "$VIEW_X" "$VIEW_Y"
    click_at 454 120
    wait_for_exit
    expect_eq "$what: the program closes with exit code 0" 0 "$PROGRAM_RC"
    said=$(program_output | grep -iE 'd-?bus|fcitx|controller|activate|input ?method' || true)
    expect_eq "$what: nothing is printed about it" "" "$said"
  else
    fail "$what: the window appears"
  fi
  stop_program
done <<'EOF'
bus-without-framework -
no-bus-at-all unix:path=@TMP@/no-bus-here
EOF

e2e_finish
