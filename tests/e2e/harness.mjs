// What the browser tests share: where the programs are, how Chromium runs, and starting
// and stopping the processes they drive.
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const devhostPath = process.env.QV_DEVHOST;
export const chromiumPath = process.env.QV_CHROMIUM ?? '/usr/bin/chromium';
export const screenshotDir = process.env.QV_E2E_OUT;

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Resolves with the first line a process prints, rejects when it ends first. */
export function firstLine(proc, what) {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: proc.stdout });
    lines.once('line', (line) => resolveLine(line.trim()));
    proc.once('exit', (code) => reject(new Error(`${what} exited early (${code})`)));
  });
}

/** Starts a program whose first stdout line says where it listens. */
export function start(cmd, args, env = process.env) {
  const proc = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'], env });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return { proc, exited, line: firstLine(proc, cmd) };
}

/** SIGTERM, and wait for the process to be gone; nothing to do when it already is. */
export function stop(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  const gone = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  return gone;
}

/**
 * The environment of a program under test: a private home (nothing of the machine's own
 * settings or keyring) and every endpoint pointed at the simulator's `urls`.
 */
export function simulatorEnv(home, urls) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    QUORVANE_CLOB_URL: urls.clob,
    QUORVANE_CLOB_WS_URL: urls.clobWs,
    QUORVANE_DATA_URL: urls.data,
    QUORVANE_GAMMA_URL: urls.gamma,
    QUORVANE_STATUS_URL: urls.status,
    QUORVANE_RELAY_URL: urls.relay,
  };
}

/**
 * A caller of the simulator's control API at `controlUrl` (a function, so it can be made
 * before the simulator prints its URLs): `control(method, path, body)` answers the parsed
 * body and throws unless the status is 200.
 */
export function simulatorControl(controlUrl) {
  return async function control(method, path, body) {
    const res = await fetch(new URL(path, controlUrl()), {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json();
    if (res.status !== 200) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(answer)}`);
    return answer;
  };
}

/** Polls until `check` gives something truthy, and gives it; throws after `timeout` ms. */
export async function until(what, check, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
