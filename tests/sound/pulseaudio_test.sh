#!/usr/bin/env bash
# Plays the Enter sound through a real PulseAudio server and checks what came out of it.
#   pulseaudio_test.sh PLAYER ASSETS-FOLDER
# The script starts its own server (null sink, no rewinds) with its own runtime folder and socket,
# records the sink's monitor with parec while the player sounds one cue with SDL's pulseaudio
# driver, and stops both by their PIDs on every way out. The server runs in real time on a machine
# that may be busy, so the check is loose: a sound is there, about as long and as high as made.
set -euo pipefail
player=$1
assets=$2
for tool in pulseaudio pactl parec python3; do
  command -v "$tool" >/dev/null || { echo "pulseaudio_test: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

tmp=$(mktemp -d /tmp/korimelta-pulse-XXXXXX)
chmod 0755 "$tmp"
server_pid=""
recorder_pid=""
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop_pid "$recorder_pid"
  stop_pid "$server_pid"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$tmp/run" "$tmp/home" "$tmp/chat"
export XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" PULSE_RUNTIME_PATH="$tmp/run/pulse"
socket="$tmp/run/native"
export PULSE_SERVER="unix:$socket"
unset DISPLAY  # no X11 autolaunch of a bus for the server

start_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=korimelta_test norewinds=1 rate=44100 channels=2" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    --log-target=file:"$tmp/server.log" &
  server_pid=$!
  for _ in $(seq 300); do
    if pactl info >/dev/null 2>&1; then return 0; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "pulseaudio_test: the server did not start"; cat "$tmp/server.log" || true
  exit 1
}
start_server

parec -d korimelta_test.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 \
  >"$tmp/recording.raw" &
recorder_pid=$!
for _ in $(seq 300); do
  if [ -n "$(pactl list short source-outputs)" ]; then break; fi
  sleep 0.1
done

cp "$assets/typewriter-return-1.wav" "$tmp/chat/"
SDL_AUDIODRIVER=pulseaudio "$player" "$tmp/chat" typewriter-return-1.wav 1500
sleep 0.3
stop_pid "$recorder_pid"
recorder_pid=""

python3 - "$tmp/recording.raw" <<'PY'
import math, struct, sys
data = open(sys.argv[1], 'rb').read()
samples = struct.unpack('<%dh' % (len(data) // 2), data[: len(data) // 2 * 2])
rate, window = 44100, 441  # 10 ms windows
rms = [math.sqrt(sum(x * x for x in samples[i:i + window]) / window)
       for i in range(0, len(samples) - window + 1, window)]
loud = [i for i, r in enumerate(rms) if r > 328]  # above -40 dBFS; the null sink's floor is 0
failures = []
if not loud:
    failures.append('no sound in %.2f s of recording' % (len(samples) / rate))
else:
    duration = (loud[-1] - loud[0] + 1) * window / rate
    print('sound for %.3f s, peak window rms %.0f' % (duration, max(rms)))
    if not 0.2 <= duration <= 1.0:
        failures.append('sound lasted %.3f s, made for 0.4 s' % duration)
    # The strongest tone in the first 100 ms of sound (made as a 2 kHz bell).
    start = loud[0] * window
    part = samples[start:start + 4410]
    def power(freq):
        k = 2 * math.cos(2 * math.pi * freq / rate)
        s1 = s2 = 0.0
        for x in part:
            s1, s2 = x + k * s1 - s2, s1
        return s1 * s1 + s2 * s2 - k * s1 * s2
    peak = max(range(500, 8001, 50), key=power)
    print('strongest tone %d Hz' % peak)
    if not 1800 <= peak <= 2200:
        failures.append('strongest tone %d Hz, made at 2000 Hz' % peak)
for f in failures:
    print('FAIL: ' + f)
print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
PY
