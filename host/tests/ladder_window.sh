#!/usr/bin/env bash
# The real program under Xvfb against the exchange simulator opens a ladder from its main
# window the way a trader's click does, twice: exactly one ladder window may appear, titled
# from the link, and it must draw the live book (many colours, not a flat page), without a
# content-security-policy violation or a sanitizer report.
#   ladder_window.sh QUORVANE_EXECUTABLE SCREENSHOT.png
set -uo pipefail
source "$(dirname "$0")/../../tools/xvfb-session.sh"
exe=$1
shot=$2
start_display
start_simulator --seed 1 --frozen
read -r _ _ link < <(pick_outcome) || fail "no quoted market in the simulator"
start_program "$exe" "$link"

grep -q "test ladder open: created" "$work/app.log" || fail "the first open made no window"
grep -q "test ladder open: focused" "$work/app.log" || fail "the second open did not find the first window"
title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
count=$(xwininfo -root -tree | grep -cF "\"$title\":")
[ "$count" -eq 1 ] || fail "$count windows titled $title"
labels=$(grep -oE "window ladder-[^ ]+ loaded" "$work/app.log" | sort -u | wc -l)
[ "$labels" -eq 1 ] || fail "$labels ladder pages loaded"

sleep 3 # the book arrives and the rows fill
import -display "$DISPLAY" -window "$ladder" "$shot" 2>/dev/null || fail "no picture of the ladder"
im=$(command -v convert-im6.q16 || command -v convert)
colours=$("$im" "$shot" -format '%k' info: 2>/dev/null)
[ "${colours:-0}" -gt 16 ] || fail "the ladder looks blank ($colours colours)"
if grep -q "blocked by the content-security policy" "$work/app.log"; then
  fail "a content-security-policy violation was reported"
fi
if grep -qiE "AddressSanitizer|runtime error:" "$work/app.log"; then
  fail "a sanitizer reported an error"
fi
echo "ladder window: one window titled from its link, $colours colours"
