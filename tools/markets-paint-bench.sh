#!/usr/bin/env bash
# End-to-end figures of the markets list: the real program in WebKitGTK under a virtual
# display, its main window on the markets list of the simulator's large catalogue (2,000
# events). Real keystrokes (xdotool) type searches into the search box and switch
# categories; the page (opened with probe=paint) times each gesture from its event to just
# after the frame that drew the engine's answer.
#   tools/markets-paint-bench.sh [path/to/quorvane] [rounds]
# Prints markets_filter_ms_p50, markets_filter_ms_p99, markets_filter_samples and
# markets_first_paint_ms (program start to the first painted rows of the list; the median
# of three starts), then the way of a gesture split into steps (p50 and p99 of each):
# the page's event to its call sent, on to the engine, the engine's work (its handler
# alone) and its way until the rows are pushed, the push to the page, the page's render,
# the wait for the next frame, and that frame's layout and paint.
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
rounds=${2:-3}
start_display
start_simulator --seed 1 --catalogue large
# The program stamps each call's arrival and end and each push (wall-clock ms).
export QUORVANE_WIRE_PROBE=1

# Starts the program on the markets list; `t0` is its wall-clock start in ms.
launch() {
  local log=$1
  t0=$(date +%s%3N)
  QUORVANE_TEST_MAIN_URL="/markets?probe=paint" G_MESSAGES_DEBUG=quorvane "$exe" >"$log" 2>&1 &
  app_pid=$!
  session_pids+=("$app_pid")
}
# The first-paint stamp (wall-clock ms) the page logged, once it is there.
first_paint_at() {
  local log=$1 deadline=$((SECONDS + 60)) at
  until at=$(grep -oE 'markets_first_paint \{"at":[0-9.]+' "$log" | head -1 | grep -oE '[0-9.]+$'); do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before the list was painted"
    [ $SECONDS -lt $deadline ] || fail "the list was not painted in time"
    sleep 0.1
  done
  echo "${at%.*}"
}
stop_program() {
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  unset 'session_pids[-1]'
}

firsts=()
for i in 1 2 3; do
  launch "$work/start$i.log"
  at=$(first_paint_at "$work/start$i.log")
  firsts+=($((at - t0)))
  [ "$i" = 3 ] || stop_program
done
ln -sf "$work/start3.log" "$work/app.log"
main=$(window_id "Quorvane")
[ -n "$main" ] || fail "no main window"
sleep 3 # every part of the catalogue in
# No window manager: give the window the keyboard; keystrokes then go through XTEST.
xdotool windowfocus "$main"
# A click in the search box (the window sits at the top left; the box in the toolbar).
xdotool windowmove "$main" 0 0 mousemove --window "$main" 650 43 click 1
sleep 0.5

# The search box has the focus (probe mode). Each keystroke is one gesture.
words=(fla pal "lakers" bra "election" sin "vs" "o" "cs2" "bitcoin" "ufc" "total")
for ((r = 0; r < rounds; r++)); do
  for w in "${words[@]}"; do
    xdotool type --delay 120 "$w"
    sleep 0.3
    for ((k = 0; k < ${#w}; k++)); do
      xdotool key BackSpace
      sleep 0.12
    done
    sleep 0.3
  done
  # Categories: from the search box, back over the favourites toggle to the category
  # buttons; each space switches the category.
  xdotool key shift+Tab shift+Tab
  for _ in 1 2 3 4 5 6; do
    xdotool key space
    sleep 0.25
    xdotool key shift+Tab
  done
  xdotool key space
  sleep 0.3
  for _ in 1 2 3 4 5 6 7 8; do xdotool key Tab; done
  sleep 0.3
done
sleep 2

node - "$work/app.log" "${firsts[@]}" <<'JS'
const [file, ...firsts] = process.argv.slice(2);
const text = require('fs').readFileSync(file, 'utf8');
const xs = [];
const splits = [];
for (const m of text.matchAll(/markets_paint (\{[^\n]*\})/g)) {
  try {
    const d = JSON.parse(m[1]);
    xs.push(...(d.ms ?? []));
    splits.push(...(d.split ?? []));
  } catch {}
}
const stamps = (re) => [...text.matchAll(re)].map((m) => Number(m[1])).sort((a, b) => a - b);
const arrivals = stamps(/bridge_probe \{"cmd":"markets_set","at":([0-9.]+)/g);
const ends = stamps(/bridge_probe_done \{"cmd":"markets_set","at":([0-9.]+)/g);
const pushes = stamps(/push_probe \{"topic":"markets_rows","bytes":\d+,"at":([0-9.]+)/g);
const rowBytes = [...text.matchAll(/push_probe \{"topic":"markets_rows","bytes":(\d+)/g)].map((m) => Number(m[1]));
if (!xs.length) {
  console.error('no paint samples: did the gestures reach the list?');
  process.exit(1);
}
xs.sort((a, b) => a - b);
const q = (p) => xs[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
const f = firsts.map(Number).sort((a, b) => a - b);
console.log(`markets_filter_samples ${xs.length}`);
console.log(`markets_filter_ms_p50 ${q(50).toFixed(2)}`);
console.log(`markets_filter_ms_p99 ${q(99).toFixed(2)}`);
console.log(`markets_first_paint_ms ${f[Math.floor(f.length / 2)]}`);

// The engine's stamps that lie between a gesture's call and its rows reaching the page.
const firstIn = (xs, lo, hi) => xs.find((x) => x >= lo && x <= hi);
const lastIn = (xs, lo, hi) => xs.filter((x) => x >= lo && x <= hi).pop();
const steps = {
  event_to_sent: [],
  sent_to_engine: [],
  engine_work: [],
  engine_to_push: [],
  push_to_page: [],
  page_render: [],
  render_to_frame: [],
  frame_to_paint: [],
};
for (const [ev, sent, recv, commit, frame, paint] of splits) {
  steps.event_to_sent.push(sent - ev);
  if (commit !== null && recv !== null) steps.page_render.push(commit - recv);
  if (commit !== null && frame !== null) steps.render_to_frame.push(frame - commit);
  if (frame !== null) steps.frame_to_paint.push(paint - frame);
  if (recv === null) continue;
  const at = firstIn(arrivals, sent - 1, recv);
  if (at === undefined) continue;
  steps.sent_to_engine.push(at - sent);
  const end = firstIn(ends, at, Infinity);
  if (end !== undefined) steps.engine_work.push(end - at);
  // The push that carried the rows: the last one before they reached the page.
  const push = lastIn(pushes, at, recv);
  if (push !== undefined) {
    steps.engine_to_push.push(push - at);
    steps.push_to_page.push(recv - push);
  }
}
const pct = (ys, p) => {
  const s = [...ys].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
for (const [name, ys] of Object.entries(steps)) {
  if (!ys.length) continue;
  console.log(`markets_split_${name}_ms p50 ${pct(ys, 50).toFixed(2)} p99 ${pct(ys, 99).toFixed(2)} (n ${ys.length})`);
}
if (rowBytes.length) console.log(`markets_rows_push_bytes p50 ${pct(rowBytes, 50)} max ${Math.max(...rowBytes)}`);
JS
