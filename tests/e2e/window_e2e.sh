#!/usr/bin/env bash
# korimelta's window on a real X server: where it first shows, how it looks, what taskbars see of
# it, which parts of it drag it (with no window manager, where the window moves itself, and under
# openbox, which moves it; also when the program takes the press late), and the three ways it ends.
#
# usage: window_e2e.sh PATH/TO/korimelta
# Leaves korimelta-window.png (a screenshot of the whole screen) in the current folder.
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

program=${1:?usage: window_e2e.sh PATH/TO/korimelta}
screenshot=$E2E_OUT/korimelta-window.png

# The window's layout, in its own coordinates.
WIDTH=465 HEIGHT=321
BANNER_W=463 BANNER_H=113
NAVY=0,0,128
BLACK=0,0,0

# ------------------------------------------------------------- helpers of this script

# show_checks HOW: the window appears, named Form2, centred on the 1920x1080 screen at its size:
# left 960-232, top 540-160. Returns non-zero when it did not appear.
show_checks() {
  if ! wait_for_window; then
    fail "$1: the window 'Form2' appears"
    return 1
  fi
  wait_until 10 window_is_at 728 380
  expect_eq "$1: the window 'Form2' first shows centred at 728,380 with 465x321" \
    "728 380 $WIDTH $HEIGHT" "$(window_geometry)"
}

# drag_checks HOW: the drags, in words that say which move is at work (HOW).
drag_checks() {
  local how=$1 what x y dx dy wx wy
  # A drag from the window's own surface moves the window by exactly the pointer's way.
  while read -r what x y dx dy; do
    read -r wx wy < <(window_position)
    if drag "$x" "$y" "$dx" "$dy" yes; then
      pass "$how: a drag from the $what moves the window by $dx,$dy"
    else
      fail "$how: a drag from the $what moves the window by $dx,$dy: from $wx,$wy it went to $(window_position)"
    fi
  done <<'EOF'
banner 200 50 37 23
label 330 313 -41 -17
right-strip 464 60 -26 31
strip-under-banner 100 124 33 -29
strip-left-of-view 10 200 -8 14
EOF

  # The same when the program is busy at the press and takes it only after the pointer has gone
  # part of the way: the window still ends where the pointer's whole way puts it.
  read -r wx wy < <(window_position)
  if drag_while_busy 200 50 -30 22 4; then
    pass "$how: a drag begun while the program is busy moves the window by -30,22"
  else
    fail "$how: a drag begun while the program is busy moves the window by -30,22: from $wx,$wy it went to $(window_position)"
  fi

  # A click on the banner that the program takes only once the button is up again starts no move
  # that would go on without the button: the pointer then goes its way, and a drag that follows
  # moves the window by its own way alone.
  read -r wx wy < <(window_position)
  click_while_busy 200 50
  move_pointer_in_steps 40 30
  drag 150 40 11 7 yes
  expect_eq "$how: a click on the banner taken while the program was busy leaves the window in place" \
    "$((wx + 11)) $((wy + 7))" "$(window_position)"

  # A drag from a control does not move the window. The banner drag that follows each one is the
  # proof that the program has handled the first drag: the window must then stand exactly where the
  # banner drag alone puts it. The press on the X button is released outside it: no close.
  while read -r what x y dx dy; do
    read -r wx wy < <(window_position)
    drag "$x" "$y" "$dx" "$dy" no
    drag 200 50 11 7 yes
    expect_eq "$how: a drag from the $what leaves the window in place" "$((wx + 11)) $((wy + 7))" "$(window_position)"
    if program_running; then pass "$how: the program runs on after a drag from the $what"; else fail "$how: the program ended after a drag from the $what"; fi
  done <<'EOF'
field 200 293 40 -60
view 200 200 -35 30
view-scroll-bar 433 200 -30 -20
X-button 454 120 -40 -40
EOF
}

painted() {
  import -window root "$screenshot" 2>/dev/null || return 1
  local wx wy
  read -r wx wy < <(window_position)
  [ "$(rgb_at "$screenshot" $((wx + 464)) $((wy + 60)))" = "$NAVY" ] &&
    [ "$(rgb_at "$screenshot" $((wx + 200)) $((wy + 200)))" = "$BLACK" ]
}

# look_checks: a screenshot of the freshly shown window, sampled.
look_checks() {
  local wx wy what x y spread
  wait_until 20 painted
  read -r wx wy < <(window_position)

  # Navy where the window draws only its own surface (the label is transparent: past the end of its
  # caption its rectangle shows the surface).
  while read -r what x y; do
    expect_eq "navy surface: $what ($x,$y)" "$NAVY" "$(rgb_at "$screenshot" $((wx + x)) $((wy + y)))"
  done <<'EOF'
right-strip 463 5
right-strip 464 60
right-strip 464 100
strip-under-banner 100 124
strip-left-of-view 10 200
strip-right-of-view 452 200
bottom-left 5 315
label-past-its-caption 450 310
EOF

  # Black inside the view and the field (away from their edges and the field's caret).
  while read -r what x y; do
    expect_eq "black inside the $what ($x,$y)" "$BLACK" "$(rgb_at "$screenshot" $((wx + x)) $((wy + y)))"
  done <<'EOF'
view 100 160
view 300 240
field 200 293
field 400 293
EOF

  # The banner shows a picture: its rectangle is not one flat colour.
  spread=$(region_spread "$screenshot" "$BANNER_W" "$BANNER_H" "$wx" "$wy")
  if awk -v s="$spread" 'BEGIN {exit !(s > 0.02)}'; then
    pass "the banner rectangle holds a picture (spread $spread)"
  else
    fail "the banner rectangle holds a picture: it is flat (spread $spread)"
  fi
  # The label's caption is drawn in white over the navy surface.
  local brightest
  brightest=$("$E2E_CONVERT" "$screenshot" -crop "147x13+$((wx + 310))+$((wy + 307))" +repage \
    -format '%[fx:maxima.r]' info:)
  if awk -v b="$brightest" 'BEGIN {exit !(b > 0.8)}'; then
    pass "the label shows its caption in white (brightest red $brightest)"
  else
    fail "the label shows its caption in white: brightest red $brightest"
  fi
  echo "screenshot: $screenshot"
}

# taskbar_checks: the window is one that taskbars and the task switcher list, under the text Form2:
# the window manager has it among its clients, it is a normal window owned by no other, and it asks
# to be left out of neither the taskbar nor the pager.
taskbar_checks() {
  local hex props
  printf -v hex '0x%x' "$PROGRAM_WID"
  if xprop -root _NET_CLIENT_LIST | grep -qiE "(# |, )$hex(,|\$)"; then
    pass "taskbar: the window manager lists the window among its clients"
  else
    fail "taskbar: the window manager lists the window among its clients: $(xprop -root _NET_CLIENT_LIST)"
  fi
  props=$(xprop -id "$PROGRAM_WID" _NET_WM_NAME _NET_WM_STATE _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR 2>&1)
  expect_eq "taskbar: the window's text is Form2" '_NET_WM_NAME(UTF8_STRING) = "Form2"' \
    "$(grep '^_NET_WM_NAME' <<<"$props")"
  if grep -q '_NET_WM_WINDOW_TYPE_NORMAL' <<<"$props"; then pass "taskbar: a normal window"; else fail "taskbar: a normal window: $props"; fi
  if grep -qE 'SKIP_TASKBAR|SKIP_PAGER' <<<"$props"; then fail "taskbar: not left out of taskbar and pager: $props"; else pass "taskbar: not left out of taskbar and pager"; fi
  if grep -q 'WM_TRANSIENT_FOR: *not found' <<<"$props"; then pass "taskbar: owned by no other window"; else fail "taskbar: owned by no other window: $props"; fi
}

expect_exit() {
  wait_for_exit
  expect_eq "$1 ends the program with exit code 0" 0 "$PROGRAM_RC"
  if [ "$PROGRAM_RC" != 0 ]; then
    echo "program output:"; program_output | tail -n 40
    stop_program
  fi
}

# ------------------------------------------------------------- no window manager

start_session_bus || { fail "session bus"; e2e_finish; exit 1; }
start_x || { fail "X server"; e2e_finish; exit 1; }

# The system's move is refused: the window moves itself with the pointer.
start_program "$program"
show_checks "no window manager" && drag_checks "no window manager"
stop_program

# ------------------------------------------------------------- under openbox

start_openbox || { fail "window manager"; e2e_finish; exit 1; }

start_program "$program"
if show_checks "openbox"; then
  look_checks
  taskbar_checks
  drag_checks "openbox"
  xdotool windowactivate --sync "$PROGRAM_WID" 2>/dev/null
  wait_until 10 bash -c '[ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]' _ "$PROGRAM_WID"
  xdotool key alt+F4
  expect_exit "Alt+F4"
fi
stop_program

start_program "$program"
if show_checks "X-button run"; then
  click_at 454 120
  expect_exit "a click on the X button"
fi
stop_program

start_program "$program"
if show_checks "SIGTERM run"; then
  kill -TERM "$PROGRAM_PID"
  expect_exit "SIGTERM"
fi
stop_program

e2e_finish
