#!/usr/bin/env bash
# A long test: the real program keeps a ladder window on a moving simulator book open for
# two minutes. The web engine tears down its own objects tens of seconds after start, which
# the quick window tests never reach; through all of it the process must stay alive without
# a sanitizer report, the ladder must still follow the book at the end, and once the trader
# closes the ladder and the main window closes, the process must end with status 0.
#   ladder_window_long.sh QUORVANE_EXECUTABLE [SECONDS]
set -uo pipefail
source "$(dirname "$0")/../../tools/xvfb-session.sh"
exe=$1
hold=${2:-120}

sanitizer_report() { grep -qiE "AddressSanitizer|runtime error:|LeakSanitizer" "$work/app.log"; }

start_display
start_simulator --seed 1
read -r _ cond link < <(pick_outcome) || fail "no quoted market in the simulator"
# The main window closes by itself a little after the hold; the trader closes the ladder.
export QUORVANE_TEST_CLOSE_MAIN_AFTER_MS=$(((hold + 10) * 1000))
start_program "$exe" "$link"
title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
sleep 2
centre_ladder "$ladder"
churn() {
  curl -fsS -X POST -H 'content-type: application/json' -d "{\"perSecond\": $1}" \
    "$QUORVANE_SIM_CONTROL_URL/markets/$cond/churn" >/dev/null || fail "the simulator refused the churn"
}

# Each minute a long quiet spell, then a burst of book changes, as a market trades: the
# web engine frees its script machinery in the quiet after start.
start=$SECONDS
rate=""
while [ $((SECONDS - start)) -lt "$hold" ]; do
  want=0
  [ $(((SECONDS - start) % 60)) -ge 50 ] && want=20
  [ "$want" = "$rate" ] || { churn "$want"; rate=$want; }
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    fail "the program ended with status $? after $((SECONDS - start)) s of the hold"
  fi
  sanitizer_report && fail "a sanitizer reported an error after $((SECONDS - start)) s of the hold"
  sleep 1
done

# Still drawing the live book: two pictures a few seconds apart differ.
churn 20
import -display "$DISPLAY" -window "$ladder" "$work/a.png" 2>/dev/null || fail "no picture of the ladder"
sleep 3
import -display "$DISPLAY" -window "$ladder" "$work/b.png" 2>/dev/null || fail "no picture of the ladder"
cmp=$(command -v compare-im6.q16 || command -v compare)
changed=$("$cmp" -metric AE "$work/a.png" "$work/b.png" null: 2>&1)
[[ "$changed" =~ ^[1-9] ]] || fail "the ladder stopped following the book ($changed)"

# The trader's click on the ladder's close button.
read -r lx ly lw < <(window_geometry "$ladder")
xdotool mousemove $((lx + lw - 12)) $((ly + 15)) click 1
for _ in $(seq 1 50); do
  [ -z "$(window_id_now "$title")" ] && break
  sleep 0.2
done
[ -z "$(window_id_now "$title")" ] || fail "the ladder's close button left the window open"

wait_for_exit "$app_pid"
[ -n "$status" ] || fail "the process did not end after its last window closed"
[ "$status" -eq 0 ] || fail "the process ended with status $status"
sanitizer_report && fail "a sanitizer reported an error"
echo "ladder window long: alive for ${hold} s on a moving book, closed cleanly"
