#!/usr/bin/env bash
# Typing sounds through a real PulseAudio server, while one player process keeps running:
#   1. a cue while no server runs is silent; once the server has come up, the first cue after
#      the output's retry pause of 3 s starts opening the output again without waiting for it (so
#      it is silent too), and the next cue is heard: the Enter sound, about as long and as high as
#      made;
#   2. the server goes away under the open output and a new one comes up at the same place: the
#      next cue is heard on the new one (the lost output is noticed and opened again, and the cue
#      waits for that);
#   3. the server hangs (stopped) while a fresh player's first cue opens the output: the cue
#      returns while the server still hangs, rather than after the client library's 30 s timeout;
#      once the server answers again, the opening that the cue started ends well, and the next cue
#      is heard.
#   pulseaudio_test.sh PLAYER ASSETS-FOLDER
# The script starts its own server (null sink, no rewinds; pulse_server.sh) and records the sink's
# monitor with parec while the player sounds its cues with SDL's pulseaudio driver, and stops
# every process it started by its PID on every way out. The server runs in real time on a machine
# that may be busy, so the checks are loose.
set -euo pipefail
player=$1
assets=$2
source "$(dirname "${BASH_SOURCE[0]}")/pulse_server.sh"
mkdir -p "$tmp/chat"

recorder_connected() { [ -n "$(pactl list short source-outputs)" ]; }
start_recorder() {  # start_recorder FILE
  parec -d korimelta_test.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 \
    >"$1" &
  recorder_pid=$!
  stop_on_exit "$recorder_pid"
  wait_until "the recorder's start" recorder_connected
}

cat >"$tmp/check.py" <<'PY'
import math, struct, sys
data = open(sys.argv[1], 'rb').read()
samples = struct.unpack('<%dh' % (len(data) // 2), data[: len(data) // 2 * 2])
rate, window = 44100, 441  # 10 ms windows
rms = [math.sqrt(sum(x * x for x in samples[i:i + window]) / window)
       for i in range(0, len(samples) - window + 1, window)]
loud = [i for i, r in enumerate(rms) if r > 328]  # above -40 dBFS; the null sink's floor is 0
if not loud:
    sys.exit('no sound in %.2f s of recording' % (len(samples) / rate))
duration = (loud[-1] - loud[0] + 1) * window / rate
start = loud[0] * window
part = samples[start:start + 4410]  # the first 100 ms of sound
def power(freq):  # Goertzel
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in part:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2
peak = max(range(500, 8001, 50), key=power)
print('sound for %.3f s, strongest tone %d Hz' % (duration, peak))
if not 0.2 <= duration <= 1.0:
    sys.exit('the sound lasted %.3f s; it was made for 0.4 s' % duration)
if not 1800 <= peak <= 2200:
    sys.exit('the strongest tone is at %d Hz; the bell was made at 2000 Hz' % peak)
PY

passed=0
failed=0
check() {  # check WHAT RECORDING
  if python3 "$tmp/check.py" "$2"; then passed=$((passed + 1)); else echo "FAIL: $1"; failed=$((failed + 1)); fi
}

cp "$assets/typewriter-return-1.wav" "$tmp/chat/"
SDL_AUDIODRIVER=pulseaudio "$player" "$tmp/chat" 1500 \
  typewriter-return-1.wav typewriter-return-1.wav typewriter-return-1.wav typewriter-return-1.wav &
player_pid=$!
stop_on_exit "$player_pid"
wait_until "the cue without a server" test -e "$tmp/chat/played-1"

start_server
start_recorder "$tmp/first.raw"
sleep 3  # the output tries again only 3 s after a failure; waiting longer is always safe
touch "$tmp/chat/go-2"
wait_until "the cue that opens the output again" test -e "$tmp/chat/played-2"
touch "$tmp/chat/go-3"
wait_until "the first cue on the server" test -e "$tmp/chat/played-3"
stop_pid "$recorder_pid"
check "the Enter sound once the server is there" "$tmp/first.raw"

# The server goes away under the open output, and a new one comes up at the same place.
stop_pid "$server_pid"
start_server
start_recorder "$tmp/second.raw"
touch "$tmp/chat/go-4"
wait_until "the cue on the new server" test -e "$tmp/chat/played-4"
stop_pid "$recorder_pid"
check "the next cue on a new server" "$tmp/second.raw"
player_done() {  # player_done PID: waits for a player and counts a bad exit status as a failure
  local status=0
  wait "$1" || status=$?
  forget_pid "$1"
  if [ "$status" -ne 0 ]; then echo "FAIL: the player ended with status $status"; failed=$((failed + 1)); fi
}
player_done "$player_pid"

mkdir "$tmp/hang"
cp "$assets/typewriter-return-1.wav" "$tmp/hang/"
kill -STOP "$server_pid"
SDL_AUDIODRIVER=pulseaudio "$player" "$tmp/hang" 1500 typewriter-return-1.wav typewriter-return-1.wav &
player_pid=$!
stop_on_exit "$player_pid"
wait_until "the cue while the server hangs" test -e "$tmp/hang/played-1"
# Only an opening still waiting for the server gets its stream made once the server answers.
kill -CONT "$server_pid"
stream_made() { [ -n "$(pactl list short sink-inputs)" ]; }
wait_until "the output's stream on the server that answers again" stream_made
start_recorder "$tmp/third.raw"
touch "$tmp/hang/go-2"
wait_until "the cue after the server answered again" test -e "$tmp/hang/played-2"
stop_pid "$recorder_pid"
check "the next cue once the hung server answers again" "$tmp/third.raw"
player_done "$player_pid"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
