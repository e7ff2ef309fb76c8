#!/usr/bin/env bash
# Makes the two typing sounds with sox: 44.1 kHz, 16-bit, mono wave files.
#   typewriter-key-1.wav     a key strike, about 80 ms: a sharp noise click over a short low thump
#   typewriter-return-1.wav  the carriage-return bell, about 400 ms: a 2 kHz bell tone with a soft
#                            overtone, dying away after a short metallic strike
# -R keeps sox's noise the same from run to run, so the files come out alike each time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fmt=(-r 44100 -b 16 -c 1)

sox -R -n "${fmt[@]}" "$tmp/click.wav" synth 0.08 whitenoise gain -12 highpass 1500 fade q 0.001 0.08 0.075 gain -n -6
sox -R -n "${fmt[@]}" "$tmp/thump.wav" synth 0.08 sine 160 fade q 0.002 0.08 0.07 gain -n -10
sox -R -m "$tmp/click.wav" "$tmp/thump.wav" "${fmt[@]}" typewriter-key-1.wav gain -n -3

sox -R -n "${fmt[@]}" "$tmp/tone.wav" synth 0.4 sine 2000 gain -n -3
sox -R -n "${fmt[@]}" "$tmp/overtone.wav" synth 0.4 sine 5300 gain -n -18
sox -R -n "${fmt[@]}" "$tmp/strike.wav" synth 0.4 whitenoise gain -12 highpass 2000 fade q 0.001 0.4 0.39 gain -n -24
sox -R -m "$tmp/tone.wav" "$tmp/overtone.wav" "$tmp/strike.wav" "${fmt[@]}" typewriter-return-1.wav \
  fade t 0.002 0.4 0.33 gain -n -3
