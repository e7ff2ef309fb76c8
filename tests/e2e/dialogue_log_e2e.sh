#!/usr/bin/env bash
# korimelta's dialogue log on a real X server with openbox:
#  - two runs in one folder: the conversation typed in the first is in the view of the second (its
#    close writes it back before the second run's own lines); Alt+F4 ends each with exit code 0
#    after the 1.5 s pause;
#  - SIGTERM after a typed line: the log is written and the program ends with exit code 0 at once;
#  - kill -9 trials: the real program killed at random moments of a close with a large view (at
#    least 200 times, a few programs at a time): the log is always exactly the former one or the
#    new one, and once a later run has saved, no temporary file is left.
#
# usage: dialogue_log_e2e.sh PATH/TO/korimelta [TRIALS]
# The last line is "N passed, N failed"; the exit code is non-zero when anything failed.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

program=${1:?usage: dialogue_log_e2e.sh PATH/TO/korimelta [TRIALS]}
trials=${2:-200}
BOM=$'\xEF\xBB\xBF'
LEARNED='……… 学習しました。'

# type_line TEXT: the window active, TEXT and Enter typed into its field; waits until it is idle.
type_line() {
  xdotool windowactivate --sync "$PROGRAM_WID" 2>/dev/null
  bind_characters "$1"
  type_bound "$1"
  xdotool key Return
  wait_until "$E2E_TIMEOUT" program_idle
}

# alt_f4_and_wait WHAT: Alt+F4 through openbox; the program must end with exit code 0, not before
# the pause.
alt_f4_and_wait() {
  xdotool windowactivate --sync "$PROGRAM_WID" 2>/dev/null
  local start=$EPOCHREALTIME
  xdotool key alt+F4
  wait_for_exit
  local took
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%d", (b - a) * 1000}')
  expect_eq "$1: Alt+F4 ends the program with exit code 0" 0 "$PROGRAM_RC"
  if ((took >= 1500)); then pass "$1: the program ends after the 1.5 s pause ($took ms)"; else
    fail "$1: the program ended $took ms after Alt+F4, before the pause was over"; fi
}

# expect_log DESCRIPTION FOLDER BYTES: the folder's log holds exactly BYTES.
expect_log() {
  printf '%s' "$3" >"$E2E_TMP/expected.log"
  if cmp -s "$2/daialogs.log" "$E2E_TMP/expected.log"; then pass "$1"; else
    fail "$1: got $(od -c "$2/daialogs.log" 2>&1 | tail -n 4)"; fi
}

start_session_bus || exit 1
start_x || exit 1
start_openbox || exit 1

# ------------------------------------------------------------- two runs in one folder

folder=$E2E_TMP/two-runs
mkdir -m 0777 "$folder"
first=$'\u3042\u306a\u305f:hello \u732b\r\n\u30b3\u30ea\u30e1:\r\n'
start_program "$program" "$folder"
if wait_for_window; then
  type_line 'hello 猫'
  alt_f4_and_wait "first run"
  expect_log "first run: the log holds its conversation (UTF-8 code page: with the BOM)" "$folder" "$BOM$first"
else
  fail "first run: the window appears"
  stop_program
fi

start_program "$program" "$folder"
if wait_for_window; then
  type_line 'bye'
  alt_f4_and_wait "second run"
  second="$BOM$first"$'\u3042\u306a\u305f:bye\r\n\u30b3\u30ea\u30e1:'"$LEARNED"$'\r\n'
  expect_log "second run: its view held the first run's conversation, then its own" "$folder" "$second"
else
  fail "second run: the window appears"
  stop_program
fi

# ------------------------------------------------------------- the end of the session

start_program "$program" "$folder"
if wait_for_window; then
  type_line 'term'
  start=$EPOCHREALTIME
  kill -TERM "$PROGRAM_PID"
  wait_for_exit
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%d", (b - a) * 1000}')
  expect_eq "SIGTERM after a typed line: exit code 0" 0 "$PROGRAM_RC"
  expect_log "SIGTERM after a typed line: the log holds the line" "$folder" \
    "${second:-}"$'\u3042\u306a\u305f:term\r\n\u30b3\u30ea\u30e1:'"$LEARNED"$'\r\n'
  if ((took < 1500)); then pass "SIGTERM: no pause ($took ms)"; else fail "SIGTERM: took $took ms"; fi
else
  fail "SIGTERM run: the window appears"
  stop_program
fi

# ------------------------------------------------------------- kill -9 during a close

# The former log: about 1 MB (20000 lines) in LF-only lines, no BOM; the new one is what a close writes of it
# (the UTF-8 code page's BOM, CR LF), so any cut or mix of the two is neither.
former=$E2E_TMP/former.log
new=$E2E_TMP/new.log
awk 'BEGIN { for (i = 0; i < 10000; i++) printf "あなた:%06d 猫がすき、犬もすき。\nコリメ:%06d ……… 学習しました。\n", i, i }' >"$former"
{ printf '%s' "$BOM"; sed 's/$/\r/' "$former"; } >"$new"

parallel=8
pids=() dirs=()
kept_former=0 got_new=0 other=0 temp_left=0 no_window=0

# wait_for_new_log FOLDER: until the log is the new one.
new_log_in() { cmp -s "$1/daialogs.log" "$new"; }

# Calibration: how long a close takes from the request to the new log in place (the shortest of
# three); the kills are spread over that time (a close started in a busier moment of the program
# takes less, so they land before, during and after the save).
save_ms=""
for _ in 1 2 3; do
  calibration=$(mktemp -d "$E2E_TMP/calibrate.XXXXXX")
  cp "$former" "$calibration/daialogs.log"
  start_program "$program" "$calibration"
  if wait_for_window; then
    start=$EPOCHREALTIME
    wmctrl -i -c "$PROGRAM_WID"
    until new_log_in "$calibration" || program_ended; do sleep 0.005; done
    took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%d", (b - a) * 1000}')
    if [ -z "$save_ms" ] || ((took < save_ms)); then save_ms=$took; fi
    wait_for_exit
  fi
  stop_program
done
save_ms=${save_ms:-200}
spread_ms=$((save_ms + 20))
echo "a close with the large view puts the new log in place after about $save_ms ms;" \
  "kills spread over the first $spread_ms ms, short delays the likelier"

# One trial: the former log in a fresh folder, the program's window up, a close request (as the
# window manager sends it), SIGKILL after a random delay, then a look at the log and the folder.
trial_start() {
  local slot=$1
  dirs[slot]=$(mktemp -d "$E2E_TMP/kill.XXXXXX")
  cp "$former" "${dirs[slot]}/daialogs.log"
  start_program "$program" "${dirs[slot]}"
  pids[slot]=$PROGRAM_PID
}
trial_finish() {
  local slot=$1
  local dir=${dirs[slot]} pid=${pids[slot]} delay
  PROGRAM_PID=$pid
  if ! wait_until "$E2E_TIMEOUT" find_main_window; then
    no_window=$((no_window + 1))
    kill -KILL "$pid" 2>/dev/null
  else
    # Short delays are the likelier: a program that has settled saves much sooner than the
    # calibration's close, taken just after its window appeared.
    delay=$((RANDOM % (1 + RANDOM % spread_ms)))
    wmctrl -i -c "$PROGRAM_WID"
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  e2e_forget "$pid"
  if cmp -s "$dir/daialogs.log" "$former"; then kept_former=$((kept_former + 1))
  elif cmp -s "$dir/daialogs.log" "$new"; then got_new=$((got_new + 1))
  else other=$((other + 1)); cp "$dir/daialogs.log" "$E2E_OUT/dialogue-log-kill-bad.log"; fi
  if compgen -G "$dir/daialogs.log.saving-*" >/dev/null; then temp_left=$((temp_left + 1)); last_left=$dir; fi
  [ "$dir" = "${last_left:-}" ] || rm -rf "$dir" "$dir.out"
}

started=$SECONDS
done_trials=0
while ((done_trials < trials)); do
  n=$((trials - done_trials < parallel ? trials - done_trials : parallel))
  for ((s = 0; s < n; s++)); do trial_start "$s"; done
  for ((s = 0; s < n; s++)); do trial_finish "$s"; done
  done_trials=$((done_trials + n))
done
echo "kill -9 trials: $trials in $((SECONDS - started)) s: former log $kept_former, new log $got_new," \
  "neither $other, temporary file left $temp_left, no window $no_window"
expect_eq "kill -9 during a close: the log is always the former one or the new one" 0 "$other"
expect_eq "kill -9 trials: every program showed its window" 0 "$no_window"
# The trials are worth something only when some kills stopped a close before its rename.
if ((temp_left + kept_former > 0 && got_new > 0)); then
  pass "kill -9 trials stopped closes before the new log was in place, and after"
else
  fail "kill -9 trials did not hit both sides of the rename (former $kept_former, new $got_new, mid-save $temp_left)"
fi

# A later run's save removes what a killed save left.
if [ -n "${last_left:-}" ]; then
  start_program "$program" "$last_left"
  if wait_for_window; then
    wmctrl -i -c "$PROGRAM_WID"
    wait_for_exit
    expect_eq "the run after a killed save ends with exit code 0" 0 "$PROGRAM_RC"
    if compgen -G "$last_left/daialogs.log.saving-*" >/dev/null; then
      fail "a temporary file is still there after the next save: $(ls "$last_left")"
    else
      pass "the next save removed the temporary file of the killed save"
    fi
    if cmp -s "$last_left/daialogs.log" "$new"; then pass "and wrote the new log"; else fail "the next save's log"; fi
  else
    fail "the run after a killed save: the window appears"
    stop_program
  fi
fi

e2e_finish
