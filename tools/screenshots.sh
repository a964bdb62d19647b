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
read -r lx ly lw < <(xwininfo -id "$ladder" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} END{print x, y, w}')
odd_x=$(node -e '
// The ODD header cell: tracks of the default columns over the inner width (1 px border each side).
const w = Number(process.argv[1]) - 2, fr = [0.9, 1.1, 1, 1.05, 1.3, 1.05, 0.8];
const unit = (w - 8) / fr.reduce((a, b) => a + b);
console.log(Math.round(1 + unit * (0.9 + 1.1 + 1 + 1.05 + 1.3 / 2)));' "$lw")
# Below the frame (28 px) and the status strip (20 px), the middle of the 18 px header.
xdotool mousemove $((lx + odd_x)) $((ly + 28 + 20 + 9)) click 1
xdotool mousemove 10 990 # no hover frame in the picture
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
