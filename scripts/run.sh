#!/usr/bin/env bash
# Sets up, builds and starts korimelta in its working folder, which holds the two typing sounds,
# the learning dictionary and the dialogue log. The set-up and the build show what they do; when
# nothing changed since the last run, both are quick checks.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
if [ ! -x "$root/build/src/korimelta" ]; then
  echo "korimelta: building (the first build takes a few minutes)"
fi
if ! KORIMELTA_BUILD_TARGET=korimelta bash "$root/scripts/build.sh" build; then
  echo "korimelta: the build failed" >&2
  exit 1
fi
workdir=${XDG_DATA_HOME:-$HOME/.local/share}/korimelta
mkdir -p "$workdir"
for s in typewriter-key-1.wav typewriter-return-1.wav; do
  if [ -f "$root/assets/$s" ] && [ ! -e "$workdir/$s" ]; then cp "$root/assets/$s" "$workdir/$s"; fi
done
cd "$workdir"
echo "korimelta: working folder $workdir"
exec "$root/build/src/korimelta"
