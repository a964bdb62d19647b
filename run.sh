#!/usr/bin/env bash
# Installs what is missing, builds Quorvane (release) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./tools/install-deps.sh
build="$root/build/release"
# One compiler cache for every checkout of the project on this machine.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvane
exec "$build/host/quorvane" "$@"
