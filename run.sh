#!/usr/bin/env bash
# Installs what is missing, builds Quorvane (release) and starts it.
#   ./run.sh               the program against the real exchange
#   ./run.sh --practice    the exchange simulator on loopback, and the program pointed at it
#                          with a practice wallet of its own; the simulator stops with it
# Other arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

practice=0
args=()
for a in "$@"; do
  if [ "$a" = --practice ]; then practice=1; else args+=("$a"); fi
done

./tools/install-deps.sh
build="$root/build/release"
# One compiler cache for every checkout of the project on this machine.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvane
[ "$practice" = 1 ] || exec "$build/host/quorvane" "${args[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-practice-XXXXXX")
sim_pid=""
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_simulator EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$root/tools/exchange-sim/start" --practice >"$work/urls" 2>"$work/sim.log" &
sim_pid=$!
# The first start may build the simulator; later ones print their addresses in a second.
for _ in $(seq 1 1200); do
  grep -q '}' "$work/urls" 2>/dev/null && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run.sh: the exchange simulator stopped:" >&2
    cat "$work/sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '}' "$work/urls" || { echo "run.sh: the exchange simulator printed no addresses" >&2; exit 1; }

# The simulator's one JSON line of base URLs → the program's endpoint variables.
eval "$(node -e '
const u = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").split("\n")[0]);
const vars = { CLOB: u.clob, CLOB_WS: u.clobWs, DATA: u.data, GAMMA: u.gamma, STATUS: u.status,
               RELAY: u.relay };
for (const [k, v] of Object.entries(vars)) {
  if (typeof v !== "string" || !v) { console.error(`run.sh: the simulator gave no ${k} address`); process.exit(1); }
  console.log(`export QUORVANE_${k}_URL=${JSON.stringify(v)}`);
}
' "$work/urls")"
echo "Practice: the exchange simulator runs at $QUORVANE_CLOB_URL; it stops when Quorvane closes." >&2
"$build/host/quorvane" --practice "${args[@]}"
