#!/usr/bin/env bash
# The input method of korimelta's input field, on a real X server with openbox and a private
# session bus:
# - with Debian's fcitx5 and its Japanese engine (anthy), headless, with a profile in a temporary
#   home: the field's own request switches the engine on; romaji typed through it, converted and
#   confirmed, is what the field shows, sends, learns and plays a key sound for; the Return that
#   confirms never sends a line;
# - with a stand-in for fcitx5's D-Bus controller (fake_fcitx5_controller.py, a fake of the
#   framework) for what the real one cannot be made to do: an input context that appears only after
#   a few requests, or never, and the exact calls made meanwhile;
# - with no framework at all.
#
# usage: input_method_e2e.sh PATH/TO/korimelta
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

program=${1:?usage: input_method_e2e.sh PATH/TO/korimelta}

KEY=typewriter-key-1.wav
RETURN=typewriter-return-1.wav
LEARNED="……… 学習しました。"

start_session_bus || { fail "session bus"; e2e_finish; exit 1; }
start_x || { fail "X server"; e2e_finish; exit 1; }
start_openbox || { fail "window manager"; e2e_finish; exit 1; }

bus_name_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
bus_name_free() { ! bus_name_owned "$1"; }

# ------------------------------------------------------------- fcitx5 with anthy

# A home of the test's own holds fcitx5's profile: one group with the US keyboard (the inactive
# state) and anthy (the active one). Only the addons needed here are loaded: the X connection, the
# keyboard, the D-Bus controller, the D-Bus front end that Qt's input module talks to, and anthy.
export HOME=$E2E_TMP/home XDG_CONFIG_HOME=$E2E_TMP/home/.config
export XDG_DATA_HOME=$E2E_TMP/home/.local/share XDG_CACHE_HOME=$E2E_TMP/home/.cache
FCITX_PID=""

start_fcitx5() {
  mkdir -p "$XDG_CONFIG_HOME/fcitx5"
  cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=anthy

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=anthy
Layout=

[GroupOrder]
0=Default
PROFILE
  fcitx5 --disable=all --enable=xcb,keyboard,dbus,dbusfrontend,anthy >"$E2E_TMP/fcitx5.log" 2>&1 &
  FCITX_PID=$!
  e2e_remember "$FCITX_PID"
  # Asked by name only: a call to fcitx5 before it owns its name would have the bus start another
  # fcitx5 from its service file, with the user's settings and every addon.
  if ! wait_until "$E2E_TIMEOUT" bus_name_owned org.fcitx.Fcitx5 || [ "$(name_owner_pid org.fcitx.Fcitx5)" != "$FCITX_PID" ] ||
    ! wait_until "$E2E_TIMEOUT" controller CurrentInputMethod; then
    echo "fcitx5 did not start:"; cat "$E2E_TMP/fcitx5.log"
    return 1
  fi
}

name_owner_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '{print $2}'
}

stop_fcitx5() {
  kill -TERM "$FCITX_PID" 2>/dev/null
  wait "$FCITX_PID" 2>/dev/null
  e2e_forget "$FCITX_PID"
  wait_until "$E2E_TIMEOUT" bus_name_free org.fcitx.Fcitx5
}

# controller METHOD: calls a method of fcitx5's controller and prints its answer's value. Only while
# the test's fcitx5 owns the name (dbus-send always lets the bus start a service).
controller() {
  dbus-send --session --print-reply=literal --reply-timeout=5000 --dest=org.fcitx.Fcitx5 /controller \
    "org.fcitx.Fcitx.Controller1.$1" 2>/dev/null | sed -e 's/^ *//' -e 's/^int32 //'
}
# The state of the input context that had the focus last: 0 none, 1 inactive, 2 active.
im_state_is() { [ "$(controller State)" = "$1" ]; }
engine_on() { im_state_is 2 && [ "$(controller CurrentInputMethod)" = anthy ]; }

# Waits until the program has taken what it was sent and the framework has answered it: the
# program idle twice with a pause between (the framework's answer wakes it in between).
settle() { wait_until "$E2E_TIMEOUT" program_idle; sleep 0.5; wait_until "$E2E_TIMEOUT" program_idle; }

dictionary_lines() { [ -f "$1" ] && grep -c '' "$1" || echo 0; }
utf16_units() { echo $(($(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | wc -c) / 2)); }

# Kana and kanji only, at least one: what a Japanese engine commits for a romaji reading.
is_japanese() {
  /usr/bin/python3 -c '
import sys, unicodedata
t = sys.argv[1]
sys.exit(0 if t and all(c in "々ー" or unicodedata.name(c, "").startswith(
    ("HIRAGANA", "KATAKANA", "CJK UNIFIED IDEOGRAPH")) for c in t) else 1)' "$1"
}

# The lines of the dictionary (CR LF removed), one a line.
dictionary_text() { tr -d '\r' <"$1"; }

if start_fcitx5; then
  pass "fcitx5 starts headless with anthy"
  expect_eq "before korimelta runs, no input context has the focus" 0 "$(controller State)"

  QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx PROGRAM_SOUNDS=yes start_program "$program"
  if wait_for_window; then
    dictionary=$PROGRAM_DIR/korimeltaa.dic
    # The window's opening plays the Enter sound once: the counts of the Enter sound below start
    # from it.
    wait_until "$E2E_TIMEOUT" openings_reach "$RETURN" 1

    # At the start the field takes the focus and asks the framework to switch on: the engine is
    # on with no key pressed.
    if wait_until "$E2E_TIMEOUT" engine_on; then
      pass "the field's request switches anthy on at the start, with no key pressed"
    else
      fail "the field's request switches anthy on at the start: state $(controller State), input method '$(controller CurrentInputMethod)'"
      echo "fcitx5's log:"; cat "$E2E_TMP/fcitx5.log"
    fi

    # Romaji, converted with Space: the engine composes, the field receives nothing yet.
    xdotool key --delay 50 k y o u h a space
    settle
    expect_eq "keys the input method takes while composing play no sound and send nothing" \
      "0 1 no" "$(openings_of "$KEY") $(openings_of "$RETURN") $([ -e "$dictionary" ] && echo yes || echo no)"

    # Return confirms the conversion: the committed text goes into the field with a key sound for
    # each of its units, and no line is sent.
    mark=$(audio_mark)
    xdotool key Return
    wait_until "$E2E_TIMEOUT" openings_reach "$KEY" 1
    settle
    expect_eq "the Return that confirms the conversion sends no line and plays no Enter sound" \
      "1 no" "$(openings_of "$RETURN") $([ -e "$dictionary" ] && echo yes || echo no)"
    confirmed_keys=$(openings_of "$KEY")
    if wait_until "$E2E_TIMEOUT" cues_heard_reach "$KEY" "$mark" 1; then
      pass "the key sound is heard when the conversion is confirmed"
    else
      fail "the key sound is heard when the conversion is confirmed (no start of it from byte $mark)"
    fi

    # Return again: the line is sent.
    mark=$(audio_mark)
    xdotool key Return
    wait_until "$E2E_TIMEOUT" test -s "$dictionary"
    settle
    line=$(dictionary_text "$dictionary")
    expect_eq "the second Return sends one line: the dictionary holds exactly one line" 1 "$(dictionary_lines "$dictionary")"
    if is_japanese "$line" && [ "$(tail -c 2 "$dictionary" | od -An -c | tr -d ' ')" = '\r\n' ]; then
      pass "the engine's conversion of kyouha ($line) is what is learned, with CR LF"
    else
      fail "the engine's conversion of kyouha is what is learned: got [$(bytes_of "$dictionary")]"
    fi
    expect_eq "the key sound played once for each committed UTF-16 unit of '$line'" \
      "$(utf16_units "$line") $(utf16_units "$line")" "$confirmed_keys $(openings_of "$KEY")"
    expect_eq "the sending Return plays the Enter sound once (after the opening's)" 2 "$(openings_of "$RETURN")"
    if wait_until "$E2E_TIMEOUT" cues_heard_reach "$RETURN" "$mark" 1; then
      pass "the Enter sound is heard when the line is sent"
    else
      fail "the Enter sound is heard when the line is sent (no start of it from byte $mark)"
    fi
    view=$(view_text; echo .)
    expect_eq "the view shows the converted line and the empty reply" "あなた:$line"$'\n'"コリメ:"$'\n'"." "$view"

    # Switched off by the framework's own controller, the engine stays off through Tab and
    # Shift+Tab (the focus stays in the field: no new request) and is on again once a click on the
    # view has given the field the focus back.
    controller Deactivate >/dev/null
    wait_until "$E2E_TIMEOUT" im_state_is 1
    xdotool key Tab shift+Tab
    settle
    expect_eq "after Tab and Shift+Tab the engine switched off by the controller stays off" 1 "$(controller State)"
    click_at "$VIEW_X" "$VIEW_Y"
    if wait_until "$E2E_TIMEOUT" engine_on; then
      pass "a click on the view gives the field the focus and its request switches anthy on again"
    else
      fail "a click on the view switches anthy on again: state $(controller State)"
    fi

    # On again, the engine turns romaji into kana: Return confirms the kana as they stand.
    xdotool key --delay 50 n e k o
    settle
    xdotool key Return
    wait_until "$E2E_TIMEOUT" openings_reach "$KEY" $((confirmed_keys + 2))
    settle
    expect_eq "the Return that confirms ねこ sends no line" 1 "$(dictionary_lines "$dictionary")"
    xdotool key Return
    wait_until "$E2E_TIMEOUT" bash -c '(( $(grep -c "" "$1") >= 2 ))' _ "$dictionary"
    settle
    expect_eq "the kana confirmed and sent are learned as the second line" \
      "$line"$'\n'"ねこ" "$(dictionary_text "$dictionary")"
    expect_eq "ねこ: two key sounds, one Enter sound" \
      "$((confirmed_keys + 2)) 3" "$(openings_of "$KEY") $(openings_of "$RETURN")"
    view=$(view_text; echo .)
    expect_eq "the view shows both lines and their replies" \
      "あなた:$line"$'\n'"コリメ:"$'\n'"あなた:ねこ"$'\n'"コリメ:$LEARNED"$'\n'"." "$view"

    click_at 454 120
    wait_for_exit
    expect_eq "with fcitx5: the program closes with exit code 0" 0 "$PROGRAM_RC"
    if [ "$PROGRAM_RC" != 0 ]; then program_output; fi
  else
    fail "the window appears with fcitx5 running"
  fi
  stop_program
else
  fail "fcitx5 starts headless with anthy"
fi
stop_fcitx5

# ------------------------------------------------------------- the stand-in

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
  wait_until "$E2E_TIMEOUT" bus_name_free org.fcitx.Fcitx5
}

record_lines() { wc -l <"$RECORD"; }
record_has_lines() { (($(record_lines) >= $1)); }

# The calls that one round of requests makes when the input context appears at the Nth request.
expected_round() {
  local n=$1 i
  for ((i = 1; i < n; i++)); do printf 'Activate pid=%s\nState pid=%s -> 0\n' "$PROGRAM_PID" "$PROGRAM_PID"; done
  printf 'Activate pid=%s\nState pid=%s -> 2\n' "$PROGRAM_PID" "$PROGRAM_PID"
}

# ------------------------------------------------------------- the input context appears late

# What fcitx5 itself cannot be made to do: create the field's input context only at the third
# request. At the start the field takes the focus, and the requests go on until the framework
# reports the input method active, then stop. Tab and Shift+Tab leave the focus in the field and do
# not set the input method again. A click on the view gives the field the focus again, which
# switches the input method on again. The X server hands the program the keys before the click, so
# a round that the keys started wrongly would stand in the record before the click's round.
ready_after=3
if start_standin "$ready_after"; then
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
else
  fail "stand-in (ready at request $ready_after)"
fi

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
