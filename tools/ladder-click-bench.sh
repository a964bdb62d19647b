#!/usr/bin/env bash
# Click-to-wire figure of the ladder: the real program in WebKitGTK under a virtual display
# against the exchange simulator, a trader's key connected on the main window, one ladder
# window centred on a quoted market. Each round is a left click on a Back cell near the
# middle of the grid, made through XTEST as a mouse makes it; the figure runs from the
# moment the button went down at the X server to the moment the order request's body had
# been written to its socket (the program's HTTP layer stamps it when QUORVANE_WIRE_PROBE
# is set). Orders rest or fill in the simulator; nothing else is clicked.
#   tools/ladder-click-bench.sh [path/to/quorvane] [rounds]
# Prints ladder_click_to_wire_ms_p50, ladder_click_to_wire_ms_p99, ladder_click_samples and
# the request path the orders took.
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
rounds=${2:-60}
cc -O2 -o "$work/xtest-click" "$root/tools/xtest-click.c" -lXtst -lX11 || fail "no XTEST click helper"
start_display
start_simulator --seed 1 --frozen
new_trader 100000
read -r token cond link < <(pick_outcome) || fail "no quoted market in the simulator"
export QUORVANE_WIRE_PROBE=1
start_program "$exe" "$link"
arm_wallet

title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
xdotool windowmove "$ladder" 1300 0
sleep 3
centre_ladder "$ladder"
sleep 1

read -r click_x _ click_y < <(ladder_cells "$ladder")

# The wire stamp of the first order request written after `$1` (ms); waits up to 5 s.
wire_after() {
  local since=$1 deadline=$((SECONDS + 5)) at
  while :; do
    at=$(grep -oE 'wire_probe \{"method":"POST","path":"[^"]*","at":[0-9.]+\}' "$work/app.log" |
      grep -E '"path":"[^"]*(/order|/relay)[^"]*"' |
      awk -v s="$since" -F'"at":' '{v = $2 + 0; if (v >= s) {print v; exit}}')
    [ -n "$at" ] && { echo "$at"; return 0; }
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.02
  done
}

samples=()
for ((r = 0; r < rounds; r++)); do
  down=$("$work/xtest-click" "$click_x" "$click_y") || fail "the XTEST click failed"
  wired=$(wire_after "$down") || fail "no order request left after click $((r + 1)) at $click_x,$click_y"
  samples+=("$(node -e 'console.log((process.argv[2] - process.argv[1]).toFixed(3))' "$down" "$wired")")
  sleep 0.4 # the answer, the user stream and the repaint settle before the next click
done
xdotool mousemove 10 990
path=$(grep -oE 'wire_probe \{"method":"POST","path":"[^"]*(/order|/relay)[^"]*"' "$work/app.log" | head -1 | grep -oE '"path":"[^"]*"' | cut -d'"' -f4)

node - "$path" "${samples[@]}" <<'JS'
const [path, ...raw] = process.argv.slice(2);
const xs = raw.map(Number).sort((a, b) => a - b);
const q = (p) => xs[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
console.log(`ladder_click_samples ${xs.length}`);
console.log(`ladder_click_request_path ${path}`);
console.log(`ladder_click_to_wire_ms_p50 ${q(50).toFixed(2)}`);
console.log(`ladder_click_to_wire_ms_p99 ${q(99).toFixed(2)}`);
console.log(`ladder_click_to_wire_ms_max ${xs[xs.length - 1].toFixed(2)}`);
JS
