#!/usr/bin/env bash
# Installs what is missing, builds everything once (ASan + UBSan) and runs every test
# suite (C++, host smoke under Xvfb, simulator, UI, browser end-to-end) through CTest.
# Ends with one line: "N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./tools/install-deps.sh

build="$root/build/test"
# One compiler cache for every checkout of the project on this machine.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
  -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

log="$build/ctest.log"
set +e
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 600 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
if [ -n "$line" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  echo "$((total - failed)) passed, $failed failed"
else
  echo "0 passed, 1 failed"
  rc=1
fi
exit "$rc"
