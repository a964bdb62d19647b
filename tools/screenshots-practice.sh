#!/usr/bin/env bash
# Makes the README's picture of practice: the real program started with --practice against
# the simulator's practice mode, as ./run.sh --practice starts it, with one ladder window.
#   tools/screenshots-practice.sh [path/to/quorvane]   → docs/screenshot-practice.png
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
start_display
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" # no keyring to ask for a password
start_simulator --practice
read -r _ _ link < <(pick_outcome) || fail "no quoted market in the simulator"

QUORVANE_TEST_OPEN_LADDER="$link" G_MESSAGES_DEBUG=quorvane "$exe" --practice >"$work/app.log" 2>&1 &
app_pid=$!
session_pids+=("$app_pid")
deadline=$((SECONDS + 120))
until grep -q "practice wallet connected" "$work/app.log" && grep -qE "window ladder-[^ ]+ loaded" "$work/app.log"; do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its pages loaded"
  [ $SECONDS -lt $deadline ] || fail "the practice wallet or the ladder was not ready in time"
  sleep 0.2
done

title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
xdotool windowmove "$ladder" 1300 0
sleep 3 # the book arrives and the rows fill
centre_ladder "$ladder"
sleep 3 # a few of the practice exchange's trades go through

mkdir -p "$root/docs"
import -display "$DISPLAY" -window "$ladder" "$root/docs/screenshot-practice.png" 2>/dev/null ||
  fail "no picture of the practice ladder"
echo "screenshot: docs/screenshot-practice.png"
