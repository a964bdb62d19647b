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
read -r token cond link < <(pick_outcome "&probe=click") || fail "no quoted market in the simulator"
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

# The stamp of the first line of log `$2` at or after `$1` (ms) that matches the extended
# regular expression `$3` (with its `queued` stamp before it when it has one); waits up to
# 5 s.
stamp_after() {
  local since=$1 kind=$2 pattern=$3 deadline=$((SECONDS + 5)) at
  while :; do
    at=$(grep -E "$kind .*$pattern" "$work/app.log" | grep -oE '("queued":[0-9.]+,)?"at":[0-9.]+' |
      tr -c '0-9.\n' ' ' | awk -v s="$since" '{if ($NF + 0 >= s + 0) {print $1, $NF; exit}}')
    [ -n "$at" ] && { echo "$at"; return 0; }
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.02
  done
}
# An order request: a POST of /order, straight or carried by the relay.
order='"method":"POST","path":"[^"]*(/order|/order/buy[^"]*)","carries":"|"carries":"/order"'

downs=() pages=() engines=() queues=() wires=()
for ((r = 0; r < rounds; r++)); do
  down=$("$work/xtest-click" "$click_x" "$click_y") || fail "the XTEST click failed"
  # The answer, the user stream and the repaint settle before the stamps are read: reading
  # the log meanwhile would take the processor from the program while it is being timed.
  sleep 0.4
  read -r queued wire < <(stamp_after "$down" wire_probe "$order") || fail "no order request left after click $((r + 1)) at $click_x,$click_y"
  read -r page _ < <(stamp_after "$down" ladder_click '') || page=""
  read -r engine _ < <(stamp_after "$down" bridge_probe '"cmd":"ladder_gesture"') || engine=""
  downs+=("$down") pages+=("${page:--}") engines+=("${engine:--}") queues+=("$queued") wires+=("$wire")
done
xdotool mousemove 10 990
path=$(grep -E "wire_probe .*($order)" "$work/app.log" | head -1 | grep -oE '"path":"[^"]*"' | cut -d'"' -f4)

node - "$path" "${downs[*]}" "${pages[*]}" "${engines[*]}" "${queues[*]}" "${wires[*]}" <<'JS'
const [path, ...cols] = process.argv.slice(2);
const [downs, pages, engines, queues, wires] = cols.map((c) => c.split(' ').map((v) => (v === '-' ? NaN : Number(v))));
const stats = (name, xs) => {
  xs = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!xs.length) return;
  const q = (p) => xs[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
  console.log(`${name}_p50 ${q(50).toFixed(2)}`);
  console.log(`${name}_p99 ${q(99).toFixed(2)}`);
};
console.log(`ladder_click_samples ${wires.length}`);
console.log(`ladder_click_request_path ${path}`);
stats('ladder_click_to_wire_ms', wires.map((w, i) => w - downs[i]));
// The split: the X server to the page's handler, the handler to the engine's receipt of the
// gesture, the engine's work until it hands the request to the HTTP layer, and the HTTP
// layer until the bytes are on the socket.
stats('ladder_click_x_to_page_ms', pages.map((p, i) => p - downs[i]));
stats('ladder_click_page_to_engine_ms', engines.map((e, i) => e - pages[i]));
stats('ladder_click_engine_ms', queues.map((q, i) => q - engines[i]));
stats('ladder_click_http_ms', wires.map((w, i) => w - queues[i]));
JS
