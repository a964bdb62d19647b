// What the browser tests share: where the programs are, how Chromium runs, and starting
// and stopping the processes they drive.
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
