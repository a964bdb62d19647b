#!/usr/bin/env bash
# Makes the README's pictures again: the real program in WebKitGTK under a virtual display,
# pointed at the exchange simulator, with its main window and one ladder window.
#   tools/screenshots.sh [path/to/quorvane]
#     → docs/screenshot-main.png, docs/screenshot-ladder.png, docs/screenshot-ladder-sem-book.png
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
start_display
start_simulator --seed 1
read -r token _ link < <(pick_outcome) || fail "no quoted market in the simulator"
# The main window on the markets list; the probe puts the focus in its search box.
export QUORVANE_TEST_MAIN_URL="/markets?probe=paint"
start_program "$exe" "$link"

title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
main=$(window_id "Quorvane")
ladder=$(window_id "$title")
[ -n "$main" ] || fail "no main window"
[ -n "$ladder" ] || fail "no ladder window titled $title"

# No window manager here: put the ladder beside the main window, then centre its grid on
# the current price with a click on the ODD header, as a trader would.
xdotool windowmove "$ladder" 1300 0
sleep 3 # the book arrives and the rows fill
centre_ladder "$ladder"
sleep 2

# A search of two letters opens every sport and league, and the games when few are left.
xdotool windowfocus "$main"
# A click in the search box (the window sits at the top left; the box in the toolbar).
xdotool windowmove "$main" 0 0 mousemove --window "$main" 650 43 click 1
sleep 0.5
xdotool type --delay 150 "vs"
sleep 2

mkdir -p "$root/docs"
import -display "$DISPLAY" -window "$main" "$root/docs/screenshot-main.png" 2>/dev/null || fail "no picture of the main window"
import -display "$DISPLAY" -window "$ladder" "$root/docs/screenshot-ladder.png" 2>/dev/null || fail "no picture of the ladder"

# The same ladder with its book socket gone: the relay's book socket cut and refused from
# now on, so the badge stays on "SEM BOOK" over the last book received.
sim_post() {
  curl -fsS -X POST -H 'content-type: application/json' -d "$2" "$QUORVANE_SIM_CONTROL_URL$1" >/dev/null
}
sim_post /faults '{"service":"relay","path":"/ws/orderbook","kind":"ws-never-open"}' || fail "the simulator took no fault"
sim_post /sockets/drop '{"kind":"relayBook"}' || fail "the simulator dropped no socket"
sleep 3
import -display "$DISPLAY" -window "$ladder" "$root/docs/screenshot-ladder-sem-book.png" 2>/dev/null || fail "no picture of the ladder without its book"
if grep -q "blocked by the content-security policy" "$work/app.log"; then
  fail "a content-security-policy violation was reported"
fi
echo "screenshots: docs/screenshot-main.png docs/screenshot-ladder.png docs/screenshot-ladder-sem-book.png (token ${token:0:12}…)"
