#!/usr/bin/env bash
# A trader's short journey in the real program under Xvfb against the exchange simulator:
# the key connected on the main window's card, a ladder window, a Back click (through
# XTEST, as a mouse makes it) that rests an order on the exchange and shows it in the row's
# own-order cell, and a click on that cell that cancels it and clears the cell.
#   ladder_journey.sh QUORVANE_EXECUTABLE SCREENSHOT.png
set -uo pipefail
source "$(dirname "$0")/../../tools/xvfb-session.sh"
exe=$1
shot=$2
cc -O2 -o "$work/xtest-click" "$root/tools/xtest-click.c" -lXtst -lX11 || fail "no XTEST click helper"
start_display
start_simulator --seed 1 --frozen
new_trader 1000
read -r _ _ link < <(pick_outcome) || fail "no quoted market in the simulator"
start_program "$exe" "$link"
arm_wallet

title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
xdotool windowmove "$ladder" 1300 0
sleep 3
centre_ladder "$ladder"
sleep 1

read -r back_x mine_x click_y < <(ladder_cells "$ladder")
im=$(command -v convert-im6.q16 || command -v convert)
# The colour of one screen point.
pixel() {
  import -display "$DISPLAY" -window root "$work/px.png" 2>/dev/null &&
    "$im" "$work/px.png" -crop "1x1+$1+$2" -format '%[hex:u.p{0,0}]' info: 2>/dev/null
}
open_orders() {
  curl -fsS "$QUORVANE_SIM_CONTROL_URL/accounts/$signer" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).openOrders.length))'
}
# Waits up to 20 s for a shell condition.
within() {
  local what=$1 deadline=$((SECONDS + 20))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what"
    sleep 0.2
  done
}

orders_are() { [ "$(open_orders)" = "$1" ]; }
cell_is() { [ "$(pixel "$mine_x" "$click_y")" = "$plain" ]; }
cell_changed() { ! cell_is; }

plain=$(pixel "$mine_x" "$click_y")
[ -n "$plain" ] || fail "no picture of the screen"
[ "$(open_orders)" = 0 ] || fail "orders before any click"

"$work/xtest-click" "$back_x" "$click_y" >/dev/null || fail "the XTEST click failed"
within "the Back click put no order on the exchange" orders_are 1
within "the own order was not drawn in its row" cell_changed
import -display "$DISPLAY" -window "$ladder" "$shot" 2>/dev/null || fail "no picture of the ladder"

"$work/xtest-click" "$mine_x" "$click_y" >/dev/null || fail "the XTEST click failed"
within "the click on the own order did not cancel it" orders_are 0
within "the cancelled order stayed drawn" cell_is

if grep -q "blocked by the content-security policy" "$work/app.log"; then
  fail "a content-security-policy violation was reported"
fi
if grep -qiE "AddressSanitizer|runtime error:" "$work/app.log"; then
  fail "a sanitizer reported an error"
fi
echo "ladder journey: a Back click rested an order, shown in its row; a click on it cancelled it"
