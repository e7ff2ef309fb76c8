#!/usr/bin/env bash
# Cue latency on the calling thread against four outputs: SDL's disk driver, a private PulseAudio
# server with a null sink (started here, stopped by its PID on exit), the same server while it
# hangs (stopped with SIGSTOP: the output's opening never gets an answer), and no sound output.
#   bash bench/sound_bench.sh [SOUND_BENCH-BINARY]   (default: build/bench/sound_bench)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${1:-$root/build/bench/sound_bench}
[ -x "$bench" ] || { echo "sound_bench.sh: $bench is not built (bash scripts/build.sh build)"; exit 1; }

echo "== SDL disk driver"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$bench" 2>/dev/null

echo "== no sound output (a driver that does not exist)"
SDL_AUDIODRIVER=no-such-audio-driver "$bench" 2>/dev/null

source "$root/tests/sound/pulse_server.sh"
start_server
echo "== PulseAudio server, null sink"
SDL_AUDIODRIVER=pulseaudio "$bench" 2>/dev/null

echo "== PulseAudio server that does not answer (the run ends when the client library gives up)"
kill -STOP "$server_pid"
SDL_AUDIODRIVER=pulseaudio "$bench" 2>/dev/null
kill -CONT "$server_pid"
