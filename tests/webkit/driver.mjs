// Drives the real program in its WebKitGTK windows under Xvfb: a private home and display,
// the exchange simulator, and the program started with its test control socket. Each
// window is a small page-like object (evaluate, waitForFunction, waitForSelector, click,
// fill, …) named like Playwright's page methods, so journey steps read the same in both
// worlds. Clicks are DOM events in the page unless asked for as the mouse makes them
// (XTEST through xdotool, on the window raised to the top).
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { firstLine, simulatorControl, simulatorEnv, stop, until } from '../e2e/harness.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const programPath = process.env.QV_PROGRAM;
export const outDir = process.env.QV_JOURNEYS_OUT;
const waitMs = 30_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * A free X display with Xvfb on it; resolves with {display, proc}. The server picks the
 * number itself and writes it once it listens, so tests side by side never share one.
 */
async function startDisplay(dir) {
  const log = openSync(join(dir, 'xvfb.log'), 'w');
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', log, log, 'pipe'] });
  closeSync(log);
  let text = '';
  const number = await new Promise((resolveNumber, reject) => {
    const timer = setTimeout(() => reject(new Error('no X display could be started')), 10_000);
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolveNumber(text.trim()); }
    });
    proc.once('exit', () => { clearTimeout(timer); reject(new Error('no X display could be started')); });
  }).catch(async (e) => { await stop(proc); throw e; });
  return { display: `:${number}`, proc };
}

/**
 * A session: a private directory (mode 0700) holding the home and the control socket, a
 * display, and the simulator started with `simArgs`. `session.start(env)` starts the
 * program; `session.close()` ends everything.
 */
export async function startSession(simArgs = ['--seed', '1', '--frozen']) {
  if (!programPath) throw new Error('QV_PROGRAM names the quorvane executable');
  const dir = mkdtempSync(join(tmpdir(), 'qv-journeys-'));
  const procs = [];
  const session = { dir, programs: [] };
  try {
    const x = await startDisplay(dir);
    procs.push(x.proc);
    const sim = spawn(join(root, 'tools/exchange-sim/start'), simArgs, { stdio: ['ignore', 'pipe', 'inherit'] });
    procs.push(sim);
    const urls = JSON.parse(await firstLine(sim, 'the simulator'));
    const home = join(dir, 'home');
    const run = join(dir, 'run');
    for (const d of [home, run]) mkdirSync(d, { recursive: true, mode: 0o700 });
    const env = simulatorEnv(home, urls);
    // Nothing of the machine's own session: no bus (the vault keeps keys in memory), no AppImage.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.APPIMAGE;
    Object.assign(env, {
      DISPLAY: x.display,
      XDG_RUNTIME_DIR: run,
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1',
      LIBGL_ALWAYS_SOFTWARE: '1',
      QUORVANE_SOFTWARE_RENDERING: '1',
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
      G_MESSAGES_DEBUG: 'quorvane',
      QUORVANE_SIM_CONTROL_URL: urls.control,
    });
    Object.assign(session, {
      display: x.display,
      urls,
      env,
      control: simulatorControl(() => urls.control),
      /** Starts the program with extra environment; resolves once its control answers. */
      async start(extra = {}) {
        const program = await Program.start({ ...env, ...extra }, dir, session.programs.length);
        session.programs.push(program);
        return program;
      },
      async close() {
        for (const p of session.programs) await p.stop();
        for (const p of procs.reverse()) await stop(p);
        if (!process.env.QV_KEEP_SESSION) rmSync(dir, { recursive: true, force: true });
      },
    });
    return session;
  } catch (e) {
    for (const p of procs.reverse()) await stop(p);
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

/** The program with its control socket: requests and answers, one JSON line each. */
export class Program {
  static async start(env, dir, n) {
    const socket = join(dir, `control-${n}.sock`);
    const logPath = join(dir, `program-${n}.log`);
    const log = openSync(logPath, 'w');
    const proc = spawn(programPath, [], { env: { ...env, QUORVANE_TEST_CONTROL: socket }, stdio: ['ignore', log, log] });
    closeSync(log);
    const program = new Program(proc, logPath, env);
    program.socket = socket;
    const exited = new Promise((r) => proc.once('exit', r));
    await until('the program\'s test control', async () => {
      if (proc.exitCode !== null || proc.signalCode !== null) throw new Error(`the program ended:\n${program.logTail()}`);
      return existsSync(socket) && program.connect(socket).then(() => true, () => false);
    }, 60_000);
    program.exited = exited;
    return program;
  }

  constructor(proc, logPath, env) {
    this.proc = proc;
    this.logPath = logPath;
    this.env = env;
    this.pending = new Map();
    this.next = 1;
  }

  connect(path) {
    return new Promise((resolveConnect, reject) => {
      const conn = createConnection(path);
      conn.once('error', reject);
      conn.once('connect', () => {
        conn.off('error', reject);
        conn.on('error', () => {});
        conn.on('close', () => {
          for (const { reject: r } of this.pending.values()) r(new Error('the program\'s control closed'));
          this.pending.clear();
        });
        createInterface({ input: conn }).on('line', (line) => {
          const answer = JSON.parse(line);
          const waiting = this.pending.get(answer.id);
          if (!waiting) return;
          this.pending.delete(answer.id);
          if (answer.ok) waiting.resolve(answer.value);
          else waiting.reject(new Error(answer.error));
        });
        this.conn = conn;
        resolveConnect();
      });
    });
  }

  request(op, fields = {}) {
    const id = this.next++;
    return new Promise((resolveAnswer, reject) => {
      this.pending.set(id, { resolve: resolveAnswer, reject });
      this.conn.write(`${JSON.stringify({ id, op, ...fields })}\n`);
    });
  }

  logText() {
    return existsSync(this.logPath) ? readFileSync(this.logPath, 'utf8') : '';
  }

  logTail(lines = 40) {
    return this.logText().split('\n').slice(-lines).join('\n');
  }

  /** [{label, title, url, page: {x, y, width, height}, xid}] of the open windows. */
  windows() {
    return this.request('windows');
  }

  /** The window whose label or title is `match` (or for which `match(entry)` holds). */
  async waitForWindow(match, timeout = waitMs) {
    const test = typeof match === 'function' ? match : (w) => w.label === match || w.title === match;
    const entry = await until(`a window ${typeof match === 'function' ? '' : match}`, async () => (await this.windows()).find(test), timeout);
    return new Window(this, entry.label);
  }

  window(label) {
    return new Window(this, label);
  }

  async stop() {
    this.conn?.destroy();
    await stop(this.proc);
  }
}

/** One window of the program, page-like. */
export class Window {
  constructor(program, label) {
    this.program = program;
    this.label = label;
  }

  async entry() {
    const w = (await this.program.windows()).find((e) => e.label === this.label);
    if (!w) throw new Error(`the window ${this.label} is not open`);
    return w;
  }

  /** Runs `fn(arg)` in the page (awaited); its result must be JSON. */
  evaluate(fn, arg) {
    const js = `return await (${fn.toString()})(${arg === undefined ? '' : JSON.stringify(arg)});`;
    return this.program.request('eval', { window: this.label, js });
  }

  /** Resolves with the first truthy result of `fn(arg)` in the page. */
  async waitForFunction(fn, arg, timeout = waitMs) {
    const deadline = Date.now() + timeout;
    // Polled inside the page in slices, so a reload between slices only costs a retry.
    const poll = (slice) => `const f = (${fn.toString()}); const a = ${arg === undefined ? 'undefined' : JSON.stringify(arg)};
      const end = Date.now() + ${slice};
      for (;;) {
        const v = await f(a);
        if (v) return { v };
        if (Date.now() > end) return null;
        await new Promise((r) => setTimeout(r, 40));
      }`;
    for (;;) {
      const left = deadline - Date.now();
      let got = null;
      let failed = '';
      try {
        got = await this.program.request('eval', { window: this.label, js: poll(Math.max(0, Math.min(left, 3_000))) });
      } catch (e) {
        failed = ` (last: ${e.message})`; // a page between loads answers nothing; tried again
      }
      if (got) return got.v;
      if (Date.now() > deadline) throw new Error(`timed out in ${this.label} waiting for ${fn.toString().slice(0, 200)} ${JSON.stringify(arg) ?? ''}${failed}`);
      await sleep(50);
    }
  }

  /** Waits for an element matching `selector` (holding `hasText` when given), or for none with {state: 'detached'}. */
  waitForSelector(selector, { state = 'attached', hasText, timeout } = {}) {
    return this.waitForFunction(({ selector: s, state: st, hasText: t }) => {
      const found = [...document.querySelectorAll(s)].some((el) => t === undefined || el.textContent.includes(t));
      return st === 'detached' ? !found : found;
    }, { selector, state, hasText }, timeout);
  }

  async count(selector) {
    return this.evaluate((s) => document.querySelectorAll(s).length, selector);
  }

  async innerText(selector) {
    return this.evaluate((s) => document.querySelector(s)?.innerText ?? null, selector);
  }

  /**
   * A click as DOM events on the first element matching `selector` (holding `hasText`):
   * pointer and mouse down and up, then click, at its middle.
   */
  async click(selector, { hasText } = {}) {
    await this.waitForSelector(selector, { hasText });
    const done = await this.evaluate(({ selector: s, hasText: t }) => {
      const el = [...document.querySelectorAll(s)].find((e) => t === undefined || e.textContent.includes(t));
      if (!el) return false;
      el.scrollIntoView({ block: 'nearest' });
      const r = el.getBoundingClientRect();
      const at = { bubbles: true, cancelable: true, composed: true, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2, button: 0, view: window };
      el.dispatchEvent(new PointerEvent('pointerdown', { ...at, buttons: 1, pointerId: 1, isPrimary: true }));
      el.dispatchEvent(new MouseEvent('mousedown', { ...at, buttons: 1 }));
      if (typeof el.focus === 'function') el.focus();
      el.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0, pointerId: 1, isPrimary: true }));
      el.dispatchEvent(new MouseEvent('mouseup', { ...at, buttons: 0 }));
      el.dispatchEvent(new MouseEvent('click', { ...at, buttons: 0, detail: 1 }));
      return true;
    }, { selector, hasText });
    if (!done) throw new Error(`nothing to click at ${selector} in ${this.label}`);
  }

  /** The screen point at the middle of the first element matching `selector`. */
  async screenPoint(selector) {
    await this.waitForSelector(selector);
    const r = await this.evaluate((s) => {
      const el = document.querySelector(s);
      el.scrollIntoView({ block: 'nearest' });
      const b = el.getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    }, selector);
    const { page } = await this.entry();
    return { x: Math.round(page.x + r.x), y: Math.round(page.y + r.y) };
  }

  /** Raises the window and gives it the keyboard (there is no window manager). */
  async raise() {
    const { xid } = await this.entry();
    xdotool(this.program.env, ['windowraise', String(xid)]);
    xdotool(this.program.env, ['windowfocus', '--sync', String(xid)]);
  }

  /** A left click through XTEST at the middle of the element, as a mouse makes it. */
  async mouseClick(selector) {
    await this.raise();
    const { x, y } = await this.screenPoint(selector);
    // The pointer rests first, so the hover it causes is done before the press.
    xdotool(this.program.env, ['mousemove', '--sync', String(x), String(y)]);
    await sleep(150);
    xdotool(this.program.env, ['click', '1']);
  }

  /** Text typed through XTEST into the window holding the keyboard. */
  async keyboardType(text) {
    await this.raise();
    xdotool(this.program.env, ['type', '--delay', '5', text]);
  }

  /** Sets an input's value as typing does (an input event the view listens to). */
  async fill(selector, text) {
    await this.waitForSelector(selector);
    await this.evaluate(({ selector: s, text: t }) => {
      const el = document.querySelector(s);
      el.focus();
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, t);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, { selector, text });
  }

  /** A picture of the window, for a failed step. */
  async screenshot(path) {
    const { xid } = await this.entry();
    spawnSync('import', ['-window', String(xid), path], { env: this.program.env, stdio: 'ignore' });
  }
}

function xdotool(env, args) {
  const r = spawnSync('xdotool', args, { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
}
