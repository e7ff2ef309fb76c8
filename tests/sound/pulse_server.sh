# A private PulseAudio server for the sound checks and the sound benchmark; source it from bash.
# It makes a fresh folder ($tmp) with the server's runtime folder and socket, points PULSE_SERVER at
# it, and on every way out of the sourcing script stops what was started (by PID) and removes the
# folder. The server has one null sink, "korimelta_test" (44.1 kHz stereo, no rewinds); its
# monitor source is "korimelta_test.monitor". Works as root and as an ordinary user.
#   start_server         starts the server and waits until it answers ($server_pid)
#   stop_pid PID         ends one process started here, TERM first, KILL after five seconds
#   wait_until WHAT CMD  polls CMD for up to 60 s; exits the script when it never succeeds
#   stop_on_exit PID     adds a PID to what the exit handler stops; forget_pid PID takes it out

for tool in pulseaudio pactl parec python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/korimelta-pulse-XXXXXX)
chmod 0755 "$tmp"
server_pid=""
started_pids=()
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  kill -CONT "$pid" 2>/dev/null || true  # a stopped process acts on TERM only once it runs
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  forget_pid "$pid"
}
# Drops an ended process from what the exit handler stops, so that it never signals a process
# that later got the same PID.
forget_pid() {
  local kept=() p
  for p in "${started_pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  started_pids=("${kept[@]}")
}
stop_on_exit() { started_pids+=("$1"); }
cleanup_pulse() {
  local pid
  for pid in "${started_pids[@]}"; do stop_pid "$pid"; done
  rm -rf "$tmp"
}
trap cleanup_pulse EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$tmp/run" "$tmp/home"
export XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" PULSE_RUNTIME_PATH="$tmp/run/pulse"
socket="$tmp/run/native"
export PULSE_SERVER="unix:$socket"
unset DISPLAY  # no X11 autolaunch of a bus for the server

wait_until() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "$0: $what did not happen"
  exit 1
}
start_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=korimelta_test norewinds=1 rate=44100 channels=2" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    --log-target=file:"$tmp/server.log" &
  server_pid=$!
  stop_on_exit "$server_pid"
  wait_until "the sound server's start" pactl info
}
