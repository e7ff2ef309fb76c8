#!/usr/bin/env bash
# Configures and builds korimelta into the folder given as $1 (default: build), passing any further
# arguments to CMake. A folder that is configured already is configured again only when arguments
# are given: otherwise the build alone runs, and ninja re-runs CMake itself when a CMakeLists.txt
# changed. CMake's and ninja's progress is shown. KORIMELTA_BUILD_TARGET, when set, builds only that
# target (the run command builds the program alone, not the tests and benchmarks).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-build}
shift || true
if (($#)) || [ ! -f "$root/$dir/build.ninja" ]; then
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
target=()
if [ -n "${KORIMELTA_BUILD_TARGET:-}" ]; then target=(--target "$KORIMELTA_BUILD_TARGET"); fi
cmake --build "$root/$dir" -j "$(nproc)" "${target[@]}"
