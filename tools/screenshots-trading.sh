#!/usr/bin/env bash
# Makes the README's trading pictures again: the real program in WebKitGTK under a virtual
# display against the exchange simulator, with a connected trader whose ladder holds a
# resting order and a position (an order filled in part), its orders panel open, and the
# main window on the settings view.
#   tools/screenshots-trading.sh [path/to/quorvane]
#     → docs/screenshot-ladder-trading.png, docs/screenshot-settings.png
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
cc -O2 -o "$work/xtest-click" "$root/tools/xtest-click.c" -lXtst -lX11 || fail "no XTEST click helper"
start_display
start_simulator --seed 1 --frozen
new_trader 1000
read -r token cond link < <(pick_outcome) || fail "no quoted market in the simulator"
start_program "$exe" "$link"
main=$(window_id "Quorvane")
arm_wallet

title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
xdotool windowmove "$ladder" 1300 0
sleep 3
centre_ladder "$ladder"
sleep 1

open_orders() {
  curl -fsS "$QUORVANE_SIM_CONTROL_URL/accounts/$signer/ledger?condition=$cond" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const o=JSON.parse(s).openOrders;console.log(o.length?`${o[0].id} ${o[0].price} ${o[0].tokenId}`:"")})'
}
# Two Backs a few rows under the price rest on the exchange.
read -r back_x _ click_y < <(ladder_cells "$ladder")
"$work/xtest-click" "$back_x" "$click_y" >/dev/null || fail "the XTEST click failed"
"$work/xtest-click" "$back_x" $((click_y + 36)) >/dev/null || fail "the XTEST click failed"
deadline=$((SECONDS + 20))
until [ -n "$(open_orders)" ]; do
  [ $SECONDS -lt $deadline ] || fail "the Back click put no order on the exchange"
  sleep 0.2
done
sleep 1
# A seller trades through the first one in part: 5 shares held, 5 still resting.
read -r _ price tok < <(open_orders)
sim_control "/markets/$cond/trade-through" "{\"token\":\"$tok\",\"side\":\"SELL\",\"price\":$price,\"size\":5,\"account\":\"$signer\"}" >/dev/null ||
  fail "the simulator traded nothing through the order ($cond $tok $price)"
sleep 3
# The orders panel opens from its bar at the window's foot ("Show" at its right end).
read -r lx ly lw < <(window_geometry "$ladder")
lh=$(xwininfo -id "$ladder" | awk '/Height/{print $NF}')
"$work/xtest-click" $((lx + lw - 22)) $((ly + lh - 9)) >/dev/null
sleep 2
xdotool mousemove --window "$ladder" 150 430
sleep 1

# The main window: into the markets list from the wallet card, then its settings (the gear
# at the title bar's right end) on the first tab.
xdotool windowfocus "$main"
"$work/xtest-click" 640 598 >/dev/null
sleep 2
"$work/xtest-click" 1240 14 >/dev/null
sleep 2
xdotool mousemove 10 990

mkdir -p "$root/docs"
import -display "$DISPLAY" -window "$ladder" "$root/docs/screenshot-ladder-trading.png" 2>/dev/null || fail "no picture of the ladder"
import -display "$DISPLAY" -window "$main" "$root/docs/screenshot-settings.png" 2>/dev/null || fail "no picture of the main window"
echo "screenshots: docs/screenshot-ladder-trading.png docs/screenshot-settings.png (token ${token:0:12}…)"
