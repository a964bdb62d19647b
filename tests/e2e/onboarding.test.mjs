// A new trader's first run, for real: the devhost with its vault on a private D-Bus session
// holding gnome-keyring, Chromium, and the exchange simulator. The trader pastes a fresh
// key, accepts the terms, asks to be remembered and connects; the simulator checks the
// level-1 signatures; the view lands on the markets. After a restart the root goes
// straight to the markets; forgetting the wallet clears the terms acceptance.
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, firstLine, screenshotDir, stop, until } from './harness.mjs';

const simStart = resolve(import.meta.dirname, '../../tools/exchange-sim/start');
const waitMs = 60_000;

/** A private session bus, a keyring unlocked on it, and private XDG folders. */
async function privateSession(dir) {
  const home = join(dir, 'home');
  const run = join(dir, 'run');
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  mkdirSync(run, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(dir, 'bus.conf'),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${run}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n`,
  );
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'), XDG_RUNTIME_DIR: run };
  delete env.DISPLAY; // no X11 autolaunch of some other bus
  const bus = spawn('dbus-daemon', [`--config-file=${join(dir, 'bus.conf')}`, '--nofork', '--print-address=1'],
    { env, stdio: ['ignore', 'pipe', 'ignore'] });
  env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus, 'dbus-daemon');

  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--components=secrets', '--unlock'],
    { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('quorvane-test'); // the password of the login keyring it creates
  const deadline = Date.now() + 20_000;
  for (;;) {
    const r = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env });
    if (String(r.stdout).includes('boolean true')) break;
    if (Date.now() > deadline) throw new Error('the keyring did not come up on the private bus');
    await new Promise((r2) => setTimeout(r2, 100));
  }
  return { env, procs: [keyring, bus] };
}

/** Opens the first closed rows of the list until a selection button shows, and gives it. */
async function firstSelection(page) {
  await page.waitForSelector('.mk-row', { timeout: waitMs });
  const selection = page.locator('.mk-sel').first();
  for (let i = 0; i < 12 && (await selection.count()) === 0; i++) {
    const closed = page.locator('.mk-row[aria-expanded="false"]').first();
    if ((await closed.count()) > 0) await closed.click();
    await page.waitForTimeout(250);
  }
  await selection.waitFor({ timeout: waitMs });
  return selection;
}

async function startSimulator() {
  const proc = spawn(simStart, ['--seed', '1', '--frozen'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const urls = JSON.parse(await firstLine(proc, 'the simulator'));
  return { proc, urls };
}

describe('onboarding in Chromium against the simulator', () => {
  let dir;
  let session;
  let sim;
  let browser;
  let devhost;
  let env;
  const prefsFile = () => join(dir, 'prefs.sqlite');

  async function startDevhost() {
    assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
    const proc = spawn(devhostPath, ['--prefs', prefsFile()], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const url = await firstLine(proc, 'the devhost');
    return { proc, url };
  }

  async function control(method, path, body) {
    const res = await fetch(new URL(path, sim.urls.control), {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, body: await res.json() };
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-onboarding-'));
    session = await privateSession(dir);
    sim = await startSimulator();
    env = {
      ...session.env,
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
      QUORVANE_CLOB_URL: sim.urls.clob,
      QUORVANE_CLOB_WS_URL: sim.urls.clobWs,
      QUORVANE_DATA_URL: sim.urls.data,
      QUORVANE_GAMMA_URL: sim.urls.gamma,
      QUORVANE_STATUS_URL: sim.urls.status,
      QUORVANE_RELAY_URL: sim.urls.relay,
    };
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
  });

  after(async () => {
    await browser?.close();
    await stop(devhost?.proc);
    await stop(sim?.proc);
    for (const p of session?.procs ?? []) await stop(p);
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function openPage(url) {
    const context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(waitMs);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    return { context, page, errors };
  }

  test('a new trader connects, lands on the markets, and is remembered after a restart', async () => {
    // A fresh key whose trading wallet (a proxy) only the exchange knows, with some funds.
    const key = '0x' + randomBytes(32).toString('hex');
    const made = await control('POST', '/accounts', { privateKey: key, signatureType: 1, collateral: 250 });
    assert.equal(made.status, 200);
    const { signer, funder } = made.body;
    assert.notEqual(funder.toLowerCase(), signer.toLowerCase());
    assert.equal(made.body.apiKeys.length, 0, 'no credentials before connecting');

    devhost = await startDevhost();
    const { context, page, errors } = await openPage(devhost.url);
    await page.waitForSelector('main[data-route="/settings"][data-face="card"]');
    assert.equal(new URL(page.url()).pathname, '/settings');

    const connect = page.getByRole('button', { name: 'Conectar' });
    await page.fill('#qv-chave', `  ${key.slice(2)}  `); // blanks and no 0x are accepted
    assert.equal(await connect.isDisabled(), true, 'connect waits for the terms');
    await page.getByText('Aceite os termos para continuar.').waitFor();

    // Read the terms in Spanish, accept from the dialog; the interface stays Portuguese.
    await page.getByRole('button', { name: 'termos de uso' }).click();
    await page.getByRole('button', { name: 'ES' }).click();
    await page.getByRole('heading', { name: 'Términos de uso' }).waitFor();
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/terms-es.png` });
    await page.getByRole('button', { name: 'He leído y acepto' }).click();
    await page.waitForSelector('#qv-terms-check:checked');
    await page.getByText('Aceptado el').waitFor();
    await page.waitForSelector('form.qv-wallet-login button[type="submit"]:not([disabled])');

    await page.getByText('Lembrar deste PC').click();
    await connect.click();

    // The ready form on the card, with the wallet the exchange found for this signer.
    await page.waitForSelector('main[data-face="card"] .qv-funder');
    await page.waitForSelector('[data-line="carteira"][data-state="ok"]');
    const shortFunder = `${funder.slice(0, 6)}…${funder.slice(-4)}`;
    assert.match(await page.locator('[data-line="carteira"]').innerText(), new RegExp(shortFunder.replace('…', '.')));
    assert.equal((await page.locator('.qv-funder').innerText()).toLowerCase(), funder.toLowerCase());
    assert.equal(await page.locator('#qv-chave').count(), 0, 'the key field is gone');
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/onboarding-ready.png` });

    // The exchange saw level-1-signed derivation (it verifies the signature) for this signer.
    const seen = await control('GET', `/accounts/${signer}`);
    assert.equal(seen.body.apiKeys.length, 1, 'one API key derived for the signer');
    assert.ok(seen.body.accountLookups >= 1, 'the relay was asked which wallet the signer trades from');

    await page.fill('#qv-nickname', 'Trader de Teste');
    await page.getByRole('button', { name: 'Entrar no Quorvane' }).click();
    await page.waitForSelector('main[data-route="/markets"]');
    assert.equal(new URL(page.url()).pathname, '/markets');
    // The simulator's games are listed; opening a league and a game shows its selections,
    // and one opens its ladder in a window of its own while this one stays on the markets.
    const outcome = await firstSelection(page);
    const token = await outcome.getAttribute('data-token');
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/markets.png` });
    const [ladder] = await Promise.all([context.waitForEvent('page'), outcome.click()]);
    await ladder.waitForURL(/\/ladder\?/);
    const link = new URL(ladder.url());
    assert.equal(link.searchParams.get('token'), token);
    assert.equal(link.searchParams.get('popup'), 'true');
    assert.equal(new URL(page.url()).pathname, '/markets');
    assert.deepEqual(errors, []);
    await context.close();

    // Restart: the key and credentials come back from the keyring, the terms from the prefs.
    await stop(devhost.proc);
    devhost = await startDevhost();
    const again = await openPage(devhost.url);
    await again.page.waitForSelector('main[data-route="/markets"]');
    assert.equal(new URL(again.page.url()).pathname, '/markets');
    assert.deepEqual(again.errors, []);
    await again.context.close();
  });

  test('forgetting the wallet unticks the terms and the root sends the trader to settings', async () => {
    assert.ok(devhost, 'runs after the connect');
    const { context, page, errors } = await openPage(devhost.url); // the token sets the cookie
    await page.waitForSelector('main[data-route="/markets"]');
    await page.goto(new URL('/settings', devhost.url).href);
    await page.waitForSelector('main[data-face="tabs"] [data-tab="appearance"][aria-selected="true"]');
    // The other tabs work against the engine: ladder palettes, the transport mode.
    await page.locator('[data-tab="ladder"]').click();
    await page.locator('.lcfg-tab[data-tab="skin"]').click();
    await until('the four ladder palettes', async () => (await page.locator('[data-palette]').count()) === 4);
    await page.getByRole('button', { name: /^Escuro/ }).click();
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/settings-ladder.png` });
    await page.locator('[data-tab="connection"]').click();
    await page.getByRole('button', { name: /^Direto/ }).click();
    await page.locator('.toast', { hasText: 'Modo Direto.' }).waitFor();

    await page.locator('[data-tab="wallet"]').click();
    await page.getByRole('button', { name: 'Esquecer' }).click();
    // Forgetting starts over on the connect card, with the terms to accept again.
    await page.waitForSelector('main[data-face="card"] #qv-terms-check:not(:checked)');
    await page.getByText('Carteira esquecida').waitFor();
    await context.close();

    // Nothing is left in the keyring: a restart starts over.
    await stop(devhost.proc);
    devhost = await startDevhost();
    const again = await openPage(devhost.url);
    await again.page.waitForSelector('main[data-route="/settings"][data-face="card"]');
    assert.deepEqual([...errors, ...again.errors], []);
    await again.context.close();
  });
});
