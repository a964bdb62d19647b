#!/usr/bin/env bash
# Practice in the real program under Xvfb, as a newcomer meets it: the simulator in its
# practice mode, the program started with --practice against it and nothing else done. The
# practice wallet must connect itself (the simulator knows its account, with credentials and
# money), the main window must open on the markets with the practice band along its top, the
# practice profile must be written apart while the real preference store is never created,
# and without the simulator's addresses the program must refuse to start.
#   practice.sh QUORVANE_EXECUTABLE SCREENSHOT.png
set -uo pipefail
source "$(dirname "$0")/../../tools/xvfb-session.sh"
exe=$1
shot=$2
start_display
# No secret service: the practice key is armed for the session only. (An X display would
# otherwise autolaunch a session bus whose keyring asks for a password nobody types.)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

# Without the simulator's addresses a practice session would reach the real exchange.
out=$(env -u QUORVANE_CLOB_URL -u QUORVANE_CLOB_WS_URL -u QUORVANE_DATA_URL -u QUORVANE_GAMMA_URL \
  -u QUORVANE_STATUS_URL -u QUORVANE_RELAY_URL timeout 30 "$exe" --practice 2>&1)
refused=$?
if [ "$refused" -eq 0 ] || [ "$refused" -eq 124 ]; then
  fail "started for practice without the simulator's addresses ($refused)"
fi
grep -q "QUORVANE_CLOB_URL" <<<"$out" || fail "the refusal names no missing address: $out"
[ -z "$(window_id_now Quorvane)" ] || fail "a window opened although practice was refused"

start_simulator --practice
real_store="$XDG_DATA_HOME/quorvane/preferences.sqlite"
practice_store="$XDG_DATA_HOME/quorvane/practice/preferences.sqlite"

G_MESSAGES_DEBUG=quorvane "$exe" --practice >"$work/app.log" 2>&1 &
app_pid=$!
session_pids+=("$app_pid")
deadline=$((SECONDS + 60))
until grep -q "practice wallet connected" "$work/app.log" && grep -q "window main loaded" "$work/app.log"; do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its page loaded"
  grep -q "practice: " "$work/app.log" && fail "the practice wallet did not connect"
  [ $SECONDS -lt $deadline ] || fail "the practice wallet or the main page was not ready in time"
  sleep 0.2
done

# The simulator holds the practice account: API credentials derived, money to trade with.
signer=$(sed -n 's/.*practice wallet connected: \(0x[0-9a-fA-F]\{40\}\).*/\1/p' "$work/app.log" | head -n 1)
[ -n "$signer" ] || fail "the program named no practice address"
curl -fsS "$QUORVANE_SIM_CONTROL_URL/accounts/$signer" >"$work/account.json" ||
  fail "the simulator knows no account $signer"
node -e '
const a = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
if (!a.apiKeys.length) { console.error("no API credentials"); process.exit(1); }
if (!(a.collateral > 0)) { console.error("no money"); process.exit(1); }' "$work/account.json" ||
  fail "the practice account is not ready to trade: $(cat "$work/account.json")"

main=$(window_id "Quorvane")
[ -n "$main" ] || fail "no main window"
xdotool windowmove "$main" 0 0
im=$(command -v convert-im6.q16 || command -v convert)
# "r g b" of a point of the main window.
colour() {
  "$im" "$shot" -crop "1x1+$1+$2" -format '%[fx:int(255*u.r)] %[fx:int(255*u.g)] %[fx:int(255*u.b)]' info: 2>/dev/null
}
# The markets list's blue title bar sits under the band once the page has gone there.
deadline=$((SECONDS + 20))
while :; do
  sleep 0.5
  import -display "$DISPLAY" -window "$main" "$shot" 2>/dev/null || fail "no picture of the main window"
  read -r br bg bb < <(colour 60 7)
  read -r tr tg tb < <(colour 400 24)
  band=$((br > 200 && bg < 130 && bb < 60))
  markets=$((tb > tr + 60))
  [ "$band" = 1 ] && [ "$markets" = 1 ] && break
  [ $SECONDS -lt $deadline ] ||
    fail "the main window shows no practice band over the markets (band $br,$bg,$bb; title $tr,$tg,$tb)"
done

[ -f "$practice_store" ] || fail "no practice preference store at $practice_store"
[ ! -e "$real_store" ] || fail "practice wrote the real preference store"
if grep -q "blocked by the content-security policy" "$work/app.log"; then
  fail "a content-security-policy violation was reported"
fi
