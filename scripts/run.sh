#!/usr/bin/env bash
# Sets up, builds and starts korimelta in its working folder, which holds the two typing sounds,
# the learning dictionary and the dialogue log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
# Quiet when the build succeeds; ninja prints a compiler's errors on standard output, so they are
# shown when it fails.
if ! log=$(bash "$root/scripts/build.sh" build 2>&1); then
  printf '%s\n' "$log" >&2
  echo "korimelta: the build failed" >&2
  exit 1
fi
workdir=${XDG_DATA_HOME:-$HOME/.local/share}/korimelta
mkdir -p "$workdir"
for s in typewriter-key-1.wav typewriter-return-1.wav; do
  if [ -f "$root/assets/$s" ] && [ ! -e "$workdir/$s" ]; then cp "$root/assets/$s" "$workdir/$s"; fi
done
cd "$workdir"
if [ -x "$root/build/src/korimelta" ]; then
  echo "korimelta: working folder $workdir"
  exec "$root/build/src/korimelta"
fi
echo "korimelta: the window is not built yet; only the reply engine and its tests exist so far."
