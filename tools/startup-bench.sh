#!/usr/bin/env bash
# Start-up as a new user meets it: the real program started again and again under a virtual
# display, each time with a fresh home (no preferences, no remembered key), against the
# exchange simulator; once without a session bus, once with a private session bus and an
# unlocked keyring on it. Without a bus, the first start on the display has GLib launch
# one bound to the display (dbus-launch), which the later starts find: the median is that
# of a desktop whose bus came up with it.
#
# First meaningful paint: the page is opened with `probe=startup`; once a view with its
# content is in the document (a routed view, not a busy placeholder: for a new user the
# wallet's connect card), the page waits for the frame that shows it to be painted and
# logs that moment in wall-clock milliseconds. Window visible: the host logs when the main
# window was mapped. Both are measured from just before the program was started.
#   tools/startup-bench.sh [path/to/quorvane] [starts]
# Prints, for each setting (`nobus`, `keyring`), startup_window_visible_ms and
# startup_first_paint_ms (medians), and those of the keyring setting again without a
# suffix as the headline figures. With STARTUP_BENCH_TRACE=1 it also prints the median
# of each step of the way (host and page marks) against the start.
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
starts=${2:-5}
start_display
start_simulator --seed 1
base_home=$HOME
# On a machine busy with other work, STARTUP_BENCH_NICE (e.g. -10, needs the privilege)
# gives the program the processor first, nearer to a new user's idle machine.
launcher=""
[ -z "${STARTUP_BENCH_NICE:-}" ] || launcher="nice -n $STARTUP_BENCH_NICE"

bus_pid="" keyring_pid=""
stop_bus() {
  local p
  for p in $keyring_pid $bus_pid; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  bus_pid="" keyring_pid=""
  unset DBUS_SESSION_BUS_ADDRESS
}
trap 'stop_bus; session_cleanup' EXIT

# A private session bus and an unlocked keyring (a login keyring made on the spot) for the
# home in $HOME.
start_bus() {
  local dir=$1
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$XDG_RUNTIME_DIR</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=1 >"$dir/bus.address" 2>/dev/null &
  bus_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$dir/bus.address" ] && break
    sleep 0.05
  done
  [ -s "$dir/bus.address" ] || fail "no session bus"
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$dir/bus.address")
  printf 'quorvane-bench' | gnome-keyring-daemon --foreground --components=secrets --unlock \
    >/dev/null 2>&1 &
  keyring_pid=$!
  for _ in $(seq 1 200); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true' && return 0
    sleep 0.05
  done
  fail "the keyring did not come up"
}

# One start in a fresh home; prints "visible painted" in ms after the start, then the marks.
one_start() {
  local setting=$1 n=$2 dir="$work/$1-$2"
  mkdir -p "$dir"
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
  export XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  [ "$setting" != keyring ] || start_bus "$dir"
  local log="$dir/app.log"
  ln -sf "$log" "$work/app.log"
  local t0
  t0=$(date +%s%3N)
  QUORVANE_TEST_MAIN_URL="/?probe=startup" G_MESSAGES_DEBUG=quorvane $launcher "$exe" >"$log" 2>&1 &
  app_pid=$!
  session_pids+=("$app_pid")
  local deadline=$((SECONDS + 60))
  until grep -q "startup_first_paint {" "$log" 2>/dev/null; do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its first page was painted"
    [ $SECONDS -lt $deadline ] || fail "the first page was not painted in time"
    sleep 0.05
  done
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  unset 'session_pids[-1]'
  [ "$setting" != keyring ] || stop_bus
  node - "$log" "$t0" <<'JS'
const [file, t0] = [process.argv[2], Number(process.argv[3])];
const text = require('fs').readFileSync(file, 'utf8');
const marks = {};
for (const m of text.matchAll(/startup (\S+) at (\d+)/g)) marks[m[1]] ??= Number(m[2]) - t0;
for (const m of text.matchAll(/serving quorvane:\/\/app(\S+) at (\d+)/g)) marks[`serve ${m[1]}`] ??= Number(m[2]) - t0;
const visible = text.match(/window main visible at (\d+)/);
const page = JSON.parse(text.match(/startup_first_paint (\{[^\n]*?\})/)[1]);
for (const [k, v] of Object.entries(page)) marks[`page ${k}`] = v - t0;
console.log(`${visible ? Number(visible[1]) - t0 : -1} ${page.painted - t0} ${JSON.stringify(marks)}`);
JS
}

declare -A visible painted traces
for setting in nobus keyring; do
  for ((i = 1; i <= starts; i++)); do
    one_start "$setting" "$i" >"$work/figures" || fail "no figures from start $i ($setting)"
    read -r v p marks <"$work/figures"
    visible[$setting]+="$v "
    painted[$setting]+="$p "
    traces[$setting]+="$marks"$'\n'
    [ -z "${STARTUP_BENCH_VERBOSE:-}" ] || echo "$setting start $i: visible $v ms, painted $p ms" >&2
  done
done
export HOME=$base_home

node - "${visible[nobus]}" "${painted[nobus]}" "${visible[keyring]}" "${painted[keyring]}" \
  "${traces[nobus]}" "${traces[keyring]}" "${STARTUP_BENCH_TRACE:-}" <<'JS'
const [vn, pn, vk, pk, tn, tk, trace] = process.argv.slice(2);
const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : Math.round((s[s.length / 2 - 1] + s[s.length / 2]) / 2);
};
const nums = (t) => t.trim().split(/\s+/).map(Number);
console.log(`startup_window_visible_ms_nobus ${median(nums(vn))}`);
console.log(`startup_first_paint_ms_nobus ${median(nums(pn))}`);
console.log(`startup_window_visible_ms_keyring ${median(nums(vk))}`);
console.log(`startup_first_paint_ms_keyring ${median(nums(pk))}`);
console.log(`startup_window_visible_ms ${median(nums(vk))}`);
console.log(`startup_first_paint_ms ${median(nums(pk))}`);
if (trace) {
  for (const [name, t] of [['nobus', tn], ['keyring', tk]]) {
    const runs = t.trim().split('\n').map((l) => JSON.parse(l));
    const keys = [...new Set(runs.flatMap((r) => Object.keys(r)))];
    const rows = keys.map((k) => [k, median(runs.filter((r) => k in r).map((r) => r[k]))]);
    rows.sort((a, b) => a[1] - b[1]);
    console.error(`-- ${name}: median ms after the start`);
    for (const [k, v] of rows) console.error(`   ${String(v).padStart(6)}  ${k}`);
  }
}
JS
