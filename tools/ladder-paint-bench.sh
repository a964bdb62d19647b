#!/usr/bin/env bash
# End-to-end paint figure of the ladder: the real program in WebKitGTK under a virtual
# display, one ladder window centred on the inside of a simulator market that changes its
# book 200 times a second. The page (opened with probe=paint) times each frame that carried
# changed rows: from the market message's arrival in the engine (the push's `at`; else
# from the push reaching the page) to just after that frame painted.
#   tools/ladder-paint-bench.sh [path/to/quorvane] [seconds]
# Prints ladder_paint_p50_ms, ladder_paint_p99_ms, ladder_paint_within_frame_pct, and the
# CPU used while the book changes: the program's main thread (GTK and the engine), the
# whole program, and its web processes, each in percent of one core.
set -uo pipefail
source "$(dirname "$0")/xvfb-session.sh"
exe=$(find_program "${1:-}") || exit 1
seconds=${2:-20}
rate=${LADDER_PAINT_RATE:-200}
start_display
start_simulator --seed 1 --frozen
read -r token cond link < <(pick_outcome "&probe=paint") || fail "no quoted market in the simulator"
start_program "$exe" "$link"

title=$(node -e 'console.log(new URLSearchParams(process.argv[1].split("?")[1]).get("title"))' "$link")
ladder=$(window_id "$title")
[ -n "$ladder" ] || fail "no ladder window titled $title"
xdotool windowmove "$ladder" 1300 0
sleep 3
centre_ladder "$ladder"
sleep 1

ctl() { curl -fsS -X POST -H 'content-type: application/json' -d "$2" "$QUORVANE_SIM_CONTROL_URL$1" >/dev/null; }
# CPU ticks: the main thread, the whole program, and the web processes it started.
cpu_ticks() {
  local main all=0 web=0 f t c
  main=$(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$app_pid/task/$app_pid/stat")
  all=$(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$app_pid/stat")
  for c in $(pgrep -P "$app_pid"); do
    f=$(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$c/stat" 2>/dev/null) || continue
    web=$((web + f))
  done
  t=$(date +%s%N)
  echo "$t $main $all $web"
}

ctl "/markets/$cond/churn" "{\"perSecond\": $rate}" || fail "the simulator refused the churn"
sleep 2 # the first frames after the churn starts
read -r t0 main0 all0 web0 < <(cpu_ticks)
sleep "$seconds"
read -r t1 main1 all1 web1 < <(cpu_ticks)
ctl "/markets/$cond/churn" '{"perSecond": 0}'
sleep 2

node - "$work/app.log" <<'JS'
const text = require('fs').readFileSync(process.argv[2], 'utf8');
let ms = [], e2e = [];
for (const m of text.matchAll(/ladder_paint (\{[^\n]*\})/g)) {
  try {
    const d = JSON.parse(m[1]);
    ms.push(...(d.ms ?? []));
    e2e.push(...(d.e2e ?? []));
  } catch {}
}
// The engine's arrival stamp is the honest start; without it, the push's arrival.
const xs = (e2e.length === ms.length && e2e.length ? e2e : ms).slice().sort((a, b) => a - b);
if (!xs.length) {
  console.error('no paint samples: did the rows change in view?');
  process.exit(1);
}
const q = (p) => xs[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
const within = (100 * xs.filter((v) => v <= 16.7).length) / xs.length;
console.log(`ladder_paint_samples ${xs.length}`);
console.log(`ladder_paint_from ${e2e.length === ms.length && e2e.length ? 'engine_arrival' : 'page_receipt'}`);
console.log(`ladder_paint_p50_ms ${q(50).toFixed(2)}`);
console.log(`ladder_paint_p99_ms ${q(99).toFixed(2)}`);
console.log(`ladder_paint_within_frame_pct ${within.toFixed(1)}`);
JS
node -e '
const [t0, t1, hz, ...ticks] = process.argv.slice(1).map(Number);
const pct = (a, b) => ((100 * (b - a)) / hz / ((t1 - t0) / 1e9)).toFixed(1);
console.log(`ladder_ui_thread_cpu_pct ${pct(ticks[0], ticks[1])}`);
console.log(`ladder_program_cpu_pct ${pct(ticks[2], ticks[3])}`);
console.log(`ladder_web_cpu_pct ${pct(ticks[4], ticks[5])}`);' \
  "$t0" "$t1" "$(getconf CLK_TCK)" "$main0" "$main1" "$all0" "$all1" "$web0" "$web1"
