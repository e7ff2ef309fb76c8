# shellcheck shell=bash disable=SC2034
# Shared helpers of the end-to-end scripts; sourced, not run.
#
# They start a real X server (Xvfb, 1920x1080x24) and openbox as the window manager, run korimelta
# in a fresh temporary working folder, drive it with xdotool and look at it with xwininfo and
# ImageMagick. Every process they start is remembered by its PID and ended on every exit path.
# Waiting is always polling against a generous deadline, never a fixed sleep.

set -u

E2E_PASSED=0
E2E_FAILED=0
E2E_PIDS=()
E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_TMP=$(mktemp -d /tmp/korimelta-e2e.XXXXXX)
chmod 0777 "$E2E_TMP"
# The test's own folder (CTest's working directory): what a person should look at stays here.
E2E_OUT=$PWD
# Real ImageMagick (a stand-in named convert may sit earlier on PATH).
E2E_CONVERT=/usr/bin/convert
# Generous deadlines: sanitizer builds on a 2-core machine are slow.
E2E_TIMEOUT=${E2E_TIMEOUT:-60}
E2E_ASSETS=$(cd "$E2E_HERE/../../assets" && pwd)

# What the programs started here see is the script's own choice, never the caller's desktop: no
# input method unless a script starts one, the sound output chosen by start_program, a UTF-8 locale
# (the text files' code page follows the locale) and a runtime folder of the test's own.
unset QT_IM_MODULE XMODIFIERS GTK_IM_MODULE SDL_AUDIODRIVER SDL_DISKAUDIOFILE
export LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR=$E2E_TMP/xdg-runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

e2e_cleanup() {
  local i pid
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[i]}
    kill -TERM "$pid" 2>/dev/null || true
  done
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[i]}
    local n=0
    while kill -0 "$pid" 2>/dev/null && ! e2e_is_zombie "$pid" && ((n < 100)); do
      sleep 0.1
      n=$((n + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  E2E_PIDS=()
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM HUP

e2e_remember() { E2E_PIDS+=("$1"); }

e2e_forget() {
  local keep=() p
  for p in "${E2E_PIDS[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  E2E_PIDS=("${keep[@]+"${keep[@]}"}")
}

e2e_is_zombie() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ -z $stat || $stat == Z* ]]
}

pass() { E2E_PASSED=$((E2E_PASSED + 1)); echo "PASS: $*"; }
fail() { E2E_FAILED=$((E2E_FAILED + 1)); echo "FAIL: $*"; }

# expect_eq DESCRIPTION EXPECTED ACTUAL
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# Prints the closing line and returns non-zero when anything failed.
e2e_finish() {
  echo "$E2E_PASSED passed, $E2E_FAILED failed"
  [ "$E2E_FAILED" -eq 0 ] && [ "$E2E_PASSED" -gt 0 ]
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; fails at the deadline.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# ---------------------------------------------------------------- private session bus

# A session bus of the test's own, so that nothing reaches (or comes from) a desktop's bus.
start_session_bus() {
  local addrfile=$E2E_TMP/bus-address
  : >"$addrfile"
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$addrfile" >"$E2E_TMP/bus.log" 2>&1 &
  e2e_remember $!
  if ! wait_until "$E2E_TIMEOUT" grep -q . "$addrfile"; then
    echo "dbus-daemon did not start:"; cat "$E2E_TMP/bus.log"
    return 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$addrfile")
  export DBUS_SESSION_BUS_ADDRESS
}

# ---------------------------------------------------------------- X server and window manager

start_x() {
  local fdfile=$E2E_TMP/display
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" >"$E2E_TMP/xvfb.log" 2>&1 &
  e2e_remember $!
  if ! wait_until "$E2E_TIMEOUT" grep -q '[0-9]' "$fdfile"; then
    echo "Xvfb did not start:"; cat "$E2E_TMP/xvfb.log"
    return 1
  fi
  DISPLAY=":$(tr -dc '0-9' <"$fdfile")"
  export DISPLAY
  unset WAYLAND_DISPLAY
  wait_until "$E2E_TIMEOUT" xdpyinfo >/dev/null 2>&1
}

wm_answers() { wmctrl -m 2>/dev/null | grep -q '^Name: Openbox'; }

start_openbox() {
  # The distribution's default configuration, never a user's own.
  mkdir -p "$E2E_TMP/xdg-config"
  XDG_CONFIG_HOME=$E2E_TMP/xdg-config openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml \
    >"$E2E_TMP/openbox.log" 2>&1 &
  e2e_remember $!
  if ! wait_until "$E2E_TIMEOUT" wm_answers; then
    echo "openbox did not answer:"; cat "$E2E_TMP/openbox.log"
    return 1
  fi
}

# ---------------------------------------------------------------- the program

PROGRAM_PID=""
PROGRAM_WID=""
PROGRAM_RC=""
PROGRAM_DIR=""
# With PROGRAM_SOUNDS=yes (given for one call: PROGRAM_SOUNDS=yes start_program ...) the program
# plays its typing sounds: see start_program.
PROGRAM_SOUNDS=""
PROGRAM_AUDIO=""
PROGRAM_OPENINGS=""

# start_program BINARY [FOLDER]: runs it in a fresh working folder, or in FOLDER (kept across runs,
# its output added to FOLDER.out), with its output kept in files.
# Without sounds the program has SDL's silent dummy output and no sound files. With
# PROGRAM_SOUNDS=yes the working folder holds the two typing sounds, SDL's disk driver writes what
# the program plays to PROGRAM_AUDIO (raw samples in real time, silence included, from the first
# sound on) and every opening and closing of a file in the working folder is noted in
# PROGRAM_OPENINGS (inotify), one a line: each sound cue reads its wave file anew, so the openings
# of a wave file count the cues of that sound.
start_program() {
  if [ -n "${2:-}" ]; then
    PROGRAM_DIR=$2
  else
    PROGRAM_DIR=$(mktemp -d "$E2E_TMP/work.XXXXXX")
    chmod 0777 "$PROGRAM_DIR"
  fi
  PROGRAM_WID=""
  PROGRAM_RC=""
  PROGRAM_AUDIO=""
  PROGRAM_OPENINGS=""
  local audio=(SDL_AUDIODRIVER=dummy)
  if [ "${PROGRAM_SOUNDS:-}" = yes ]; then
    cp "$E2E_ASSETS/typewriter-key-1.wav" "$E2E_ASSETS/typewriter-return-1.wav" "$PROGRAM_DIR/"
    PROGRAM_AUDIO=$PROGRAM_DIR.audio
    audio=(SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$PROGRAM_AUDIO")
    watch_openings || return 1
  fi
  (cd "$PROGRAM_DIR" && exec env "${audio[@]}" QT_QPA_PLATFORM=xcb \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$E2E_HERE/asan.supp" "$1") \
    >>"$PROGRAM_DIR.out" 2>&1 &
  PROGRAM_PID=$!
  e2e_remember "$PROGRAM_PID"
}

watch_openings() {
  PROGRAM_OPENINGS=$PROGRAM_DIR.openings
  : >"$PROGRAM_OPENINGS"
  # The closings are watched too: the kernel merges an event into the one before it when the two
  # are alike and the earlier one has not been read yet, so a quick run of openings alone could be
  # counted as one; with each closing between them no two events in a row are alike.
  inotifywait -m -e open -e close --format '%e %f' "$PROGRAM_DIR" >"$PROGRAM_OPENINGS" 2>"$PROGRAM_OPENINGS.log" &
  e2e_remember $!
  if ! wait_until "$E2E_TIMEOUT" grep -q 'Watches established' "$PROGRAM_OPENINGS.log"; then
    echo "inotifywait did not start:"; cat "$PROGRAM_OPENINGS.log"
    return 1
  fi
}

program_output() { cat "$PROGRAM_DIR.out" 2>/dev/null; }

find_main_window() {
  local wid
  wid=$(xdotool search --all --onlyvisible --pid "$PROGRAM_PID" --name '^Form2$' 2>/dev/null | head -n1)
  [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' && PROGRAM_WID=$wid
}

# Waits for the main window to be visible; sets PROGRAM_WID.
wait_for_window() {
  if ! wait_until "$E2E_TIMEOUT" find_main_window; then
    echo "no visible window 'Form2' of pid $PROGRAM_PID; program output:"; program_output
    return 1
  fi
}

# Prints "X Y W H" of the window's client area on the screen (the window is undecorated, so its
# frame adds nothing around it).
window_geometry() {
  xwininfo -id "$PROGRAM_WID" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2}
    END {print x, y, w, h}'
}

window_position() { window_geometry | awk '{print $1, $2}'; }

window_is_at() { [ "$(window_position)" = "$1 $2" ]; }

program_running() { kill -0 "$PROGRAM_PID" 2>/dev/null && ! e2e_is_zombie "$PROGRAM_PID"; }
program_ended() { ! program_running; }

# Waits for the program to end; sets PROGRAM_RC to its exit code ("timeout" when it did not end).
# Runs in the main shell (never inside $(...)), since only the parent can reap the process.
wait_for_exit() {
  if wait_until "${1:-$E2E_TIMEOUT}" program_ended; then
    wait "$PROGRAM_PID"
    PROGRAM_RC=$?
    e2e_forget "$PROGRAM_PID"
  else
    PROGRAM_RC=timeout
  fi
}

# Ends a program that is still running (SIGTERM, then SIGKILL) and forgets it.
stop_program() {
  [ -n "$PROGRAM_PID" ] || return 0
  if program_running; then
    kill -TERM "$PROGRAM_PID" 2>/dev/null
    wait_for_exit
    if [ "$PROGRAM_RC" = timeout ]; then kill -KILL "$PROGRAM_PID" 2>/dev/null; wait_for_exit 10; fi
  else
    wait "$PROGRAM_PID" 2>/dev/null
    e2e_forget "$PROGRAM_PID"
  fi
}

# ---------------------------------------------------------------- mouse

# pointer_to X Y: puts the pointer at a point of the screen and waits until it is there
# (`mousemove --sync` alone would wait for a move that never comes when it is there already).
pointer_to() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  if [ "$X $Y" != "$1 $2" ]; then xdotool mousemove --sync "$1" "$2"; fi
}

# click_at WINDOW_X WINDOW_Y: a left click at a point given in the window's own coordinates.
click_at() {
  local wx wy
  read -r wx wy < <(window_position)
  pointer_to $((wx + $1)) $((wy + $2))
  xdotool click 1
}

# The pointer goes from its place by DX, DY in steps of at most 4 pixels on each axis.
move_pointer_in_steps() {
  local dx=$1 dy=$2 done_x=0 done_y=0 sx sy
  while ((done_x != dx || done_y != dy)); do
    sx=$((dx - done_x)); ((sx > 4)) && sx=4; ((sx < -4)) && sx=-4
    sy=$((dy - done_y)); ((sy > 4)) && sy=4; ((sy < -4)) && sy=-4
    xdotool mousemove_relative --sync -- "$sx" "$sy"
    done_x=$((done_x + sx)); done_y=$((done_y + sy))
  done
}

# A small jiggle that leaves the pointer where it was: it gives a move that began late one more
# motion to follow.
jiggle_pointer() {
  xdotool mousemove_relative --sync -- 1 0
  xdotool mousemove_relative --sync -- -1 0
}

window_follows() {
  window_is_at "$1" "$2" && return 0
  jiggle_pointer
  return 1
}

# drag WINDOW_X WINDOW_Y DX DY MOVES: presses the left button at a point of the window, moves the
# pointer by DX, DY in small steps and releases it. With MOVES=yes the window is expected to
# follow: before the release the pointer is held until the window has arrived (or the deadline has
# passed). Returns non-zero when the window did not arrive.
drag() {
  local px=$1 py=$2 dx=$3 dy=$4 moves=$5 wx wy ok=0
  read -r wx wy < <(window_position)
  pointer_to $((wx + px)) $((wy + py))
  xdotool mousedown 1
  move_pointer_in_steps "$dx" "$dy"
  if [ "$moves" = yes ]; then
    wait_until 15 window_follows $((wx + dx)) $((wy + dy)) || ok=1
  fi
  xdotool mouseup 1
  return $ok
}

# drag_while_busy WINDOW_X WINDOW_Y DX DY EARLY: like a drag that moves the window, but the program
# is stopped (SIGSTOP) while the button goes down and the pointer makes its first EARLY pixels of
# the way on each axis; it then goes on (SIGCONT) and finds the press already behind the pointer.
drag_while_busy() {
  local px=$1 py=$2 dx=$3 dy=$4 early=$5 wx wy ex ey ok=0
  read -r wx wy < <(window_position)
  ex=$(( dx < 0 ? -early : early )) ey=$(( dy < 0 ? -early : early ))
  pointer_to $((wx + px)) $((wy + py))
  kill -STOP "$PROGRAM_PID"
  xdotool mousedown 1
  move_pointer_in_steps "$ex" "$ey"
  kill -CONT "$PROGRAM_PID"
  move_pointer_in_steps $((dx - ex)) $((dy - ey))
  wait_until 15 window_follows $((wx + dx)) $((wy + dy)) || ok=1
  xdotool mouseup 1
  return $ok
}

# program_idle: the program sleeps in its event loop, three looks in a row 0.1 s apart (it has
# taken every event the X server has sent it so far). Where the kernel does not say what a process
# waits in, sleeping is enough.
program_waits() {
  local state wchan
  state=$(awk '{print $3}' "/proc/$PROGRAM_PID/stat" 2>/dev/null)
  wchan=$(cat "/proc/$PROGRAM_PID/wchan" 2>/dev/null)
  [ "$state" = S ] && [[ -z $wchan || $wchan == 0 || $wchan == *poll* || $wchan == *select* ]]
}
program_idle() { program_waits && sleep 0.1 && program_waits && sleep 0.1 && program_waits; }

# click_while_busy WINDOW_X WINDOW_Y: a left click (button down and up, the pointer still) while the
# program is stopped; it then goes on and takes both at once. Waits until it is idle again.
click_while_busy() {
  local wx wy
  read -r wx wy < <(window_position)
  pointer_to $((wx + $1)) $((wy + $2))
  kill -STOP "$PROGRAM_PID"
  xdotool click 1
  kill -CONT "$PROGRAM_PID"
  wait_until "$E2E_TIMEOUT" program_idle
}

# ---------------------------------------------------------------- keyboard

# Typing text that the keyboard map does not hold (Japanese) with xdotool alone races: xdotool
# rebinds a spare keycode for each character while the program may still be reading the previous
# map. bind_characters binds every distinct non-ASCII character of its argument to a spare keycode
# of its own with xmodmap, and waits until the server's map shows each binding; after that,
# type_bound sends the characters with `xdotool key` by keysym name, so the map no longer changes
# while keys are being pressed.
BOUND_KEYSYMS=""

spare_keycodes() { xmodmap -pke | awk 'NF == 3 && $1 == "keycode" {print $2}'; }

keysym_of() { local LC_ALL=C.UTF-8; printf 'U%04X' "'$1"; }

bind_characters() {
  local LC_ALL=C.UTF-8
  local text=$1 ch sym i codes=() next=0
  mapfile -t codes < <(spare_keycodes)
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    [[ $ch == [[:ascii:]] ]] && continue
    sym=$(keysym_of "$ch")
    [[ " $BOUND_KEYSYMS " == *" $sym "* ]] && continue
    if ((next >= ${#codes[@]})); then echo "no spare keycode left for $ch"; return 1; fi
    xmodmap -e "keycode ${codes[next]} = $sym $sym"
    wait_until 10 keymap_holds "${codes[next]}" "$sym" || return 1
    BOUND_KEYSYMS+=" $sym"
    next=$((next + 1))
  done
}

keymap_holds() { xmodmap -pke | grep -qE "^keycode +$1 = $2( |\$)"; }

# type_bound TEXT: presses one key per character; ASCII by its keysym, the rest as bound above.
type_bound() {
  local LC_ALL=C.UTF-8
  local text=$1 ch i keys=()
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    case $ch in
      ' ') keys+=(space) ;;
      [A-Za-z0-9]) keys+=("$ch") ;;
      *) if [[ $ch == [[:ascii:]] ]]; then keys+=("$(printf '0x%x' "'$ch")"); else keys+=("$(keysym_of "$ch")"); fi ;;
    esac
  done
  xdotool key --delay 20 "${keys[@]}"
}

# ---------------------------------------------------------------- sounds and files

# openings_of NAME: how often the program has opened the file NAME of its working folder.
openings_of() { grep -cxF -- "OPEN $1" "$PROGRAM_OPENINGS"; }
openings_reach() { (($(openings_of "$1") >= $2)); }

# audio_mark: the bytes that the disk driver has written so far (0 before the first sound).
audio_mark() {
  local size
  size=$(stat -c %s "$PROGRAM_AUDIO" 2>/dev/null) || size=0
  echo $((size / 4 * 4))
}

# cues_heard SOUND FROM: how many plays of the wave file SOUND (typewriter-key-1.wav or
# typewriter-return-1.wav) begin in what the program played after byte FROM of its output: places
# where the output is that sound's own samples (see sound_cues.py).
cues_heard() {
  /usr/bin/python3 "$E2E_HERE/sound_cues.py" "$PROGRAM_AUDIO" "$2" "$E2E_ASSETS/$1"
}
cues_heard_reach() { (($(cues_heard "$1" "$2") >= $3)); }

# file_is FILE EXPECTED_FILE: FILE exists and holds exactly the bytes of EXPECTED_FILE.
file_is() { [ -f "$1" ] && cmp -s "$1" "$2"; }

# Prints a file's bytes for a failure message ("missing" when there is none).
bytes_of() { if [ -e "$1" ]; then od -An -c "$1" | tr -s ' ' | tr '\n' ' '; else echo missing; fi; }

# ---------------------------------------------------------------- the conversation view

# view_text: prints the text of the conversation view as a person copies it: a press in the view
# that is released outside it leaves the focus in the view, Ctrl+A and Ctrl+C copy its whole text,
# and xclip reads the clipboard (CR removed). A click on the view then gives the focus back to the
# input field.
VIEW_X=200 VIEW_Y=200
view_text() {
  drag "$VIEW_X" "$VIEW_Y" 0 75 no
  xdotool key ctrl+a ctrl+c
  wait_until "$E2E_TIMEOUT" program_idle
  timeout 10 xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
  click_at "$VIEW_X" "$VIEW_Y"
  wait_until "$E2E_TIMEOUT" program_idle
}

# ---------------------------------------------------------------- screenshots

# rgb_at FILE X Y: "r,g,b" of one pixel, 0..255 each.
rgb_at() {
  "$E2E_CONVERT" "$1" -format \
    "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

# region_spread FILE W H X Y: the standard deviation (0..1) of a rectangle's pixels.
region_spread() {
  "$E2E_CONVERT" "$1" -crop "$2x$3+$4+$5" +repage -format '%[fx:standard_deviation]' info:
}
