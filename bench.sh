#!/usr/bin/env bash
# Builds the benchmarks (release) and prints one line per headline figure: "name value",
# the unit in the name. Every user counter a benchmark reports is a headline figure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./tools/install-deps.sh >&2
build="$root/build/bench"
# One compiler cache for every checkout of the project on this machine.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >&2
shopt -s nullglob
# Every benchmark program the build made: engine/engine_bench and any <dir>/*_bench.
for exe in "$build"/*/*_bench; do
  [ -x "$exe" ] || continue
  out=$(mktemp)
  "$exe" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >&2
  node "$root/tools/bench-headlines.mjs" "$out"
  rm -f "$out"
done
