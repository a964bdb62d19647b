#!/usr/bin/env bash
# Opens the real program under Xvfb with a private home: the main window must appear
# titled "Quorvane", its page must render (the screenshot is not blank) without any
# content-security-policy violation, and the process must end by itself once the window
# is closed. Nothing may be written under $HOME without APPIMAGE.
#   smoke.sh QUORVANE_EXECUTABLE SCREENSHOT.png
set -uo pipefail
exe=$1
shot=$2
work=$(mktemp -d /tmp/qv-smoke-XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${KEEP_SMOKE:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "---- program output ----"
  cat "$work/app.log" 2>/dev/null | tail -n 60
  exit 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset APPIMAGE DBUS_SESSION_BUS_ADDRESS

# A display of our own: the first free number from 90 on.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
      if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
      sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
done
[ -n "$display" ] || fail "no X display could be started"
export DISPLAY=$display

# Only for this test: WebKit's sandbox cannot start as root in a container, and the X
# server has no GPU.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 LIBGL_ALWAYS_SOFTWARE=1 QUORVANE_SOFTWARE_RENDERING=1
export G_MESSAGES_DEBUG=quorvane QUORVANE_TEST_CLOSE_MAIN_AFTER_MS=4000
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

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
import -display "$display" -window root "$shot" 2>/dev/null || fail "no screenshot"
# The window's area must hold a real picture: many colours, not one flat fill.
im=$(command -v convert-im6.q16 || command -v convert)
colours=$("$im" "$shot" -crop "$geometry" +repage -format '%k' info: 2>/dev/null)
[ "${colours:-0}" -gt 16 ] || fail "the window looks blank ($colours colours)"

status=""
for _ in $(seq 1 300); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    status=$?
    break
  fi
  sleep 0.2
done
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
