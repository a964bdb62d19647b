#!/usr/bin/env bash
# Builds the Release program as ./run.sh does and packs it into a Debian package;
# prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./tools/install-deps.sh >&2
build="$root/build/release"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvane >&2
rm -f "$build"/quorvane_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/quorvane_*.deb)
echo "$deb"
