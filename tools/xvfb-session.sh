# Sourced by the scripts that drive the real program under Xvfb (screenshots, paint
# measurement, the host window tests): a private home, a virtual display, the exchange
# simulator, and the real program opening one ladder window on a quoted outcome of the
# simulator. Everything started here stops on exit.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d /tmp/qv-session-XXXXXX)
session_pids=()

session_cleanup() {
  local i
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    kill "${session_pids[i]}" 2>/dev/null
    wait "${session_pids[i]}" 2>/dev/null
  done
  [ -n "${KEEP_SESSION:-}" ] || rm -rf "$work"
}
trap session_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- program output ----" >&2
  tail -n 40 "$work/app.log" 2>/dev/null >&2
  exit 1
}

# The program: the first argument, else a build of ./test.sh, else a fresh build here.
find_program() {
  local exe=${1:-}
  if [ -z "$exe" ]; then
    for d in "$root/build/test" "$root/build/screenshots"; do
      [ -x "$d/host/quorvane" ] && exe="$d/host/quorvane" && break
    done
  fi
  if [ -z "$exe" ]; then
    cmake -S "$root" -B "$root/build/screenshots" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$root/build/screenshots" -j2 --target quorvane >&2
    exe="$root/build/screenshots/host/quorvane"
  fi
  [ -x "$exe" ] || fail "no program at $exe"
  echo "$exe"
}

start_display() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset APPIMAGE DBUS_SESSION_BUS_ADDRESS
  # The server picks a free display itself and writes its number once it listens: tests
  # running side by side must never pick the same number and share (or kill) one server.
  local pid
  display=""
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
  pid=$!
  session_pids+=("$pid")
  for _ in $(seq 1 200); do
    # A whole line: the number is written with its newline once the server listens.
    [ "$(wc -l <"$work/display" 2>/dev/null)" -ge 1 ] && display=":$(head -n 1 "$work/display")" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$display" ] || fail "no X display could be started: $(cat "$work/xvfb.log")"
  export DISPLAY=$display
  # WebKit's sandbox cannot start as root in a container, and the X server has no GPU.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 LIBGL_ALWAYS_SOFTWARE=1 QUORVANE_SOFTWARE_RENDERING=1
}

# Starts the simulator and exports the endpoint variables from the URLs it prints.
start_simulator() {
  "$root/tools/exchange-sim/start" "$@" >"$work/sim.urls" 2>"$work/sim.log" &
  session_pids+=("$!")
  for _ in $(seq 1 1200); do
    grep -q '}' "$work/sim.urls" 2>/dev/null && break
    kill -0 "${session_pids[-1]}" 2>/dev/null || fail "the simulator stopped: $(cat "$work/sim.log")"
    sleep 0.1
  done
  grep -q '}' "$work/sim.urls" || fail "the simulator printed no URLs"
  eval "$(node -e '
const u = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").split("\n")[0]);
const vars = { CLOB: u.clob, CLOB_WS: u.clobWs, DATA: u.data, GAMMA: u.gamma, STATUS: u.status,
               RELAY: u.relay, SIM_CONTROL: u.control, UPDATE: u.control + "/updates/latest.json" };
for (const [k, v] of Object.entries(vars)) console.log(`export QUORVANE_${k}_URL=${JSON.stringify(v)}`);
' "$work/sim.urls")"
}

# Prints "token condition link" for the first open market with a two-sided book, found
# through Gamma as the product finds markets. Extra query text is appended to the link.
pick_outcome() {
  node - "$QUORVANE_GAMMA_URL" "$QUORVANE_CLOB_URL" "${1:-}" <<'JS'
const [gamma, clob, extra] = process.argv.slice(2);
const get = async (u) => (await fetch(u)).json();
for (const ev of await get(`${gamma}/events?closed=false&limit=50`)) {
  for (const m of ev.markets ?? []) {
    const ids = JSON.parse(m.clobTokenIds ?? '[]');
    if (ids.length !== 2 || m.closed) continue;
    const book = await get(`${clob}/book?token_id=${ids[0]}`);
    if (!(book.bids ?? []).length || !(book.asks ?? []).length) continue;
    const q = new URLSearchParams({ token: ids[0], popup: 'true',
      title: `${ev.title} — ${m.question} · ${JSON.parse(m.outcomes)[0]}`,
      opp: ids[1], oppLabel: JSON.parse(m.outcomes)[1] ?? '', cond: m.conditionId, ev: String(ev.id) });
    console.log(`${ids[0]} ${m.conditionId} /ladder?${q}${extra}`);
    process.exit(0);
  }
}
process.exit(1);
JS
}

# Starts the program, which opens the link's ladder window from its main window; waits for
# both pages.
start_program() {
  local exe=$1 link=$2
  QUORVANE_TEST_OPEN_LADDER="$link" G_MESSAGES_DEBUG=quorvane "$exe" >"$work/app.log" 2>&1 &
  app_pid=$!
  session_pids+=("$app_pid")
  local deadline=$((SECONDS + 180))
  until grep -q "window main loaded" "$work/app.log" && grep -qE "window ladder-[^ ]+ loaded" "$work/app.log"; do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its pages loaded"
    [ $SECONDS -lt $deadline ] || fail "the pages did not load in time"
    sleep 0.2
  done
}

# The X window id of the window with this exact title (waits up to 15 s for it).
window_id() {
  local id=""
  for _ in $(seq 1 75); do
    id=$(window_id_now "$1")
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}

window_id_now() {
  xwininfo -root -tree 2>/dev/null | awk -v want="\"$1\":" '$1 ~ /^0x/ && index($0, want) > 0 && index($0, want) == index($0, "\"") { print $1; exit }'
}

# "x y width" of an X window on the screen.
window_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} END{print x, y, w}'
}

# Centres a ladder window on the inside as a trader does, with its shortcut key C (the
# window given the keyboard: there is no window manager), then moves the pointer away so
# that no hover shows in pictures.
centre_ladder() {
  xdotool windowfocus "$1"
  sleep 0.2
  xdotool key c
  xdotool mousemove 10 990
}

# Waits up to 60 s for the started program (a child of this shell, so not in a subshell)
# to end; sets `status` to its exit status, or to nothing while it still runs.
wait_for_exit() {
  status=""
  for _ in $(seq 1 300); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return 0
    fi
    sleep 0.2
  done
}

# POSTs JSON to the simulator's control API; prints the answer.
sim_control() {
  curl -fsS -X POST -H 'content-type: application/json' -d "$2" "$QUORVANE_SIM_CONTROL_URL$1"
}

# A trader of the simulator with a fresh key trading from a proxy wallet; sets `key` and
# `signer`.
new_trader() {
  key=0x$(openssl rand -hex 32)
  signer=$(sim_control /accounts "{\"privateKey\":\"$key\",\"signatureType\":1,\"collateral\":${1:-100000}}" |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).signer))')
  [ -n "$signer" ] || fail "the simulator made no account"
}

# Connects the trader's key on the main window's first-run card as a trader does: a click
# in the key field (the card sits in the middle of the 1280 × 820 window placed at the top
# left), the key typed, the terms ticked from the keyboard, Enter. Waits until the program
# has its API credentials from the exchange.
arm_wallet() {
  local main deadline
  main=$(window_id "Quorvane")
  [ -n "$main" ] || fail "no main window"
  xdotool windowmove "$main" 0 0
  sleep 1
  xdotool windowfocus "$main"
  xdotool mousemove --window "$main" 640 453 click 1
  sleep 0.3
  xdotool type --delay 5 "$key"
  # The remember box, then the terms box (ticked), back to the key field, and submit.
  xdotool key Tab Tab space
  sleep 0.3
  xdotool key shift+Tab shift+Tab Return
  deadline=$((SECONDS + 30))
  until curl -fsS "$QUORVANE_SIM_CONTROL_URL/accounts/$signer" | grep -q '"apiKey"'; do
    [ $SECONDS -lt $deadline ] || fail "the wallet did not connect on the main window's card"
    sleep 0.2
  done
  xdotool mousemove 10 990
}

# "backX ownOrdersX y" on the screen for a centred ladder window: the middles of the Back
# and the own-orders (MIN) columns, from the grid's default column widths, and a row five
# rows (of 18 px) above the window's vertical middle, where the centred grid shows prices a
# few ticks under the current one: a Back there rests in the book.
ladder_cells() {
  local lx ly lw lh
  read -r lx ly lw < <(window_geometry "$1")
  lh=$(xwininfo -id "$1" | awk '/Height/{print $NF}')
  node -e '
const [lx, ly, lw, lh] = process.argv.slice(1).map(Number);
const w = lw - 2, fr = [0.9, 1.1, 1, 1.05, 1.3, 1.05, 0.8];
const unit = (w - 8) / fr.reduce((a, b) => a + b);
const middle = (k) => Math.round(lx + 1 + unit * (fr.slice(0, k).reduce((a, b) => a + b, 0) + fr[k] / 2));
console.log(middle(5), middle(2), Math.round(ly + lh / 2 - 5 * 18));' "$lx" "$ly" "$lw" "$lh"
}
