#!/usr/bin/env bash
# Opens the real program under Xvfb with a private home: the main window must appear
# titled "Quorvane", its page must render (the screenshot is not blank) without any
# content-security-policy violation, and the process must end by itself once the window
# is closed. Nothing may be written under $HOME without APPIMAGE.
#   smoke.sh QUORVANE_EXECUTABLE SCREENSHOT.png
set -uo pipefail
exe=$1
shot=$2
source "$(dirname "$0")/../../tools/xvfb-session.sh"
start_display
export G_MESSAGES_DEBUG=quorvane QUORVANE_TEST_CLOSE_MAIN_AFTER_MS=4000
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
session_pids+=("$app_pid")

deadline=$((SECONDS + 120))
until grep -q "window main loaded" "$work/app.log"; do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its page loaded"
  [ $SECONDS -lt $deadline ] || fail "the main page did not load in time"
  sleep 0.2
done

tree=$(xwininfo -root -tree 2>/dev/null)
grep -q '"Quorvane"' <<<"$tree" || fail "no window titled Quorvane: $tree"
geometry=$(grep '"Quorvane"' <<<"$tree" | head -n 1 | grep -oE '[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+' | head -n 1)
[ "${geometry%%[+-]*}" = "1280x820" ] || fail "main window is $geometry, not 1280x820"

sleep 1.5  # let the first frame paint
import -display "$DISPLAY" -window root "$shot" 2>/dev/null || fail "no screenshot"
# The window's area must hold a real picture: many colours, not one flat fill.
im=$(command -v convert-im6.q16 || command -v convert)
colours=$("$im" "$shot" -crop "$geometry" +repage -format '%k' info: 2>/dev/null)
[ "${colours:-0}" -gt 16 ] || fail "the window looks blank ($colours colours)"

wait_for_exit "$app_pid"
app_pid_was=$app_pid
app_pid=""
[ -n "$status" ] || { kill "$app_pid_was"; fail "the process did not end after its last window closed"; }
[ "$status" -eq 0 ] || fail "the process ended with status $status"

if grep -q "blocked by the content-security policy" "$work/app.log"; then
  fail "a content-security-policy violation was reported"
fi
if grep -qiE "AddressSanitizer|runtime error:" "$work/app.log"; then
  fail "a sanitizer reported an error"
fi
[ ! -e "$HOME/.local/share/applications" ] || fail "desktop files were written without APPIMAGE"
echo "smoke: window 1280x820 titled Quorvane, $colours colours, clean exit"
