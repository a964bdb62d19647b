// A newcomer's journeys in the real program's WebKitGTK windows under Xvfb, against the
// exchange simulator: the first start on the wallet card, a key pasted and connected, the
// market browser, a ladder opened from the list (and found again, not doubled), a Back
// click through XTEST resting an order, a fill moving the position and the P&L, a click on
// the own order cancelling what rests, then an update offered by a local update server:
// refused while its package is tampered with, then downloaded, verified, installed over
// the program's file and restarted into. One program start carries the steps in order.
import { randomBytes } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { machine } from 'node:os';
import { createConnection } from 'node:net';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from '../e2e/harness.mjs';
import { outDir, root, startSession } from './driver.mjs';

const pt = JSON.parse(readFileSync(join(root, 'ui/src/i18n/pt.json'), 'utf8'));

describe('the journeys in the real windows', () => {
  let session;
  let program;
  let main; // the main window
  let ladder; // the ladder window opened from the list
  let outcome; // {token, label, cond}
  let account; // {signer}
  let key;
  let update; // what the update server offers: {manifest, name, good, tampered, appimage, old, restarted}

  const ledger = () => session.control('GET', `/accounts/${account.signer}/ledger?condition=${outcome.cond}`);

  /** A step of the journey; on failure the program's log and a picture of every window. */
  let broken = '';
  function step(name, body) {
    test(name, async () => {
      if (broken) throw new Error(`an earlier step failed: ${broken}`);
      try {
        await body();
      } catch (e) {
        broken = name;
        if (program) {
          console.log(`---- program output ----\n${program.logTail(60)}`);
          if (outDir) {
            const slug = name.replace(/[^a-z0-9]+/gi, '-').toLowerCase().slice(0, 60);
            for (const w of await program.windows().catch(() => [])) {
              await program.window(w.label).screenshot(join(outDir, `journey-fail-${slug}-${w.label}.png`)).catch(() => {});
            }
          }
        }
        throw e;
      }
    });
  }

  before(async () => {
    session = await startSession(['--seed', '1', '--frozen']);
    // A new trader whose key trades from a proxy wallet only the exchange knows.
    key = '0x' + randomBytes(32).toString('hex');
    account = await session.control('POST', '/accounts', { privateKey: key, signatureType: 1, collateral: 1000 });
    update = await releasePackage(session);
    await session.control('POST', '/updates', { manifest: update.manifest, files: { [update.name]: update.tampered.toString('base64') } });
    program = await session.start({
      QUORVANE_UPDATE_URL: `${session.urls.control.replace(/\/$/, '')}/updates/latest.json`,
      QUORVANE_UPDATE_PUBLIC_KEY: update.publicKey,
      APPIMAGE: update.appimage,
    });
  });

  after(async () => {
    await session?.close();
  });

  step('the test control answers requests it cannot serve with an error, and serves on', async () => {
    const conn = createConnection(program.socket);
    const lines = createInterface({ input: conn })[Symbol.asyncIterator]();
    const ask = async (line) => {
      conn.write(`${line}\n`);
      return JSON.parse((await lines.next()).value);
    };
    const main0 = await program.waitForWindow('main');
    for (const [request, error] of [
      ['not json', /not a JSON object/],
      ['[1,2]', /not a JSON object/],
      ['{"id":1,"op":"paint"}', /unknown op/],
      ['{"id":2,"op":"eval","window":"nowhere","js":"return 1"}', /no open window/],
      ['{"id":3,"op":"eval","window":"main","js":"throw new Error(\'boom\')"}', /boom/],
      ['{"id":4,"op":"eval","window":"main","js":"return Promise.reject(new Error(\'later\'))"}', /later/],
      ['{"id":5,"op":"eval","window":"main","js":"return {"}', /./],
    ]) {
      const answer = await ask(request);
      assert.equal(answer.ok, false, request);
      assert.match(answer.error, error, request);
    }
    assert.deepEqual(await ask('{"id":6,"op":"eval","window":"main","js":"return await Promise.resolve([1, \'a\', null])"}'),
      { id: 6, ok: true, value: [1, 'a', null] });
    assert.equal((await ask('{"id":7,"op":"eval","window":"main","js":"return undefined"}')).value, null);
    conn.destroy();
    assert.equal(await main0.evaluate(() => 40 + 2), 42, 'the first connection still serves');
  });

  step('a first start lands on the wallet card; a pasted key connects and the trader enters the markets', async () => {
    main = await program.waitForWindow('main');
    await main.waitForSelector('main[data-route="/settings"][data-face="card"]');
    // As a trader does it: a click in the key field, the key typed, the terms ticked, connect.
    await main.mouseClick('#qv-chave');
    await main.keyboardType(key);
    await main.waitForFunction((k) => document.querySelector('#qv-chave')?.value === k, key);
    assert.equal(await main.evaluate(() => document.querySelector('form.qv-wallet-login button[type="submit"]').disabled), true,
      'connect waits for the terms');
    await main.mouseClick('#qv-terms-check');
    await main.waitForSelector('#qv-terms-check:checked');
    await main.waitForSelector('form.qv-wallet-login button[type="submit"]:not([disabled])');
    await main.mouseClick('form.qv-wallet-login button[type="submit"]');

    await main.waitForSelector('[data-line="carteira"][data-state="ok"]');
    assert.equal((await main.innerText('.qv-funder')).toLowerCase(), account.funder.toLowerCase());
    const seen = await session.control('GET', `/accounts/${account.signer}`);
    assert.equal(seen.apiKeys.length, 1, 'one API key derived for the signer');

    await main.click('button', { hasText: pt.config.carteira.entrar });
    await main.waitForSelector('main[data-route="/markets"]');
    await main.waitForSelector('.mk-row');
  });

  step('a selection in the list opens its ladder in a window of its own; a second click finds it again', async () => {
    // The offered update opened its dialog by itself the first time; the trader puts it
    // off, through the mouse, before reaching the list under it.
    await main.waitForSelector('[data-testid="update-dialog"]', { hasText: update.manifest.version });
    await main.mouseClick('[data-testid="update-later"]');
    await main.waitForSelector('[data-testid="update-dialog"]', { state: 'detached' });
    // The list opens on its leagues: open the closed rows, as a trader does, until a
    // selection shows whose book has bids worth a 10-share order (a dollar at least) to
    // rest beside, and asks.
    const tried = new Set();
    await until('a quoted selection in the list', async () => {
      const listed = await main.evaluate(() => [...document.querySelectorAll('.mk-sel')].map((b) => ({
        token: b.getAttribute('data-token'), label: b.querySelector('.mk-sel-label').textContent.trim(),
      })));
      for (const candidate of listed.filter((c) => !tried.has(c.token))) {
        tried.add(candidate.token);
        const book = await (await fetch(`${session.urls.clob}/book?token_id=${candidate.token}`)).json();
        if ((book.bids ?? []).some((b) => Number(b.price) >= 0.15) && (book.asks ?? []).length) {
          outcome = candidate;
          return true;
        }
      }
      await main.evaluate(() => document.querySelector('.mk-row[aria-expanded="false"]')?.click());
      return false;
    });
    assert.ok(outcome, 'the list offers a quoted selection');
    const sel = `.mk-sel[data-token="${outcome.token}"]`;
    const before = await program.windows();
    // Through the mouse, as a trader opens it (the main window is not yet covered by any ladder).
    await main.mouseClick(sel);
    const opened = await until('a ladder window', async () => (await program.windows()).find((w) => w.url.includes(`token=${outcome.token}`)));
    assert.equal((await program.windows()).length, before.length + 1);
    // Titled by what the list offered: the event and the selection.
    const title = new URL(opened.url).searchParams.get('title');
    await until('the ladder window titled', async () => (await program.windows()).find((w) => w.label === opened.label)?.title === title);
    assert.ok(title.includes(outcome.label), `the title "${title}" names the selection`);
    assert.equal(new URL(opened.url).searchParams.get('popup'), 'true');
    outcome.cond = new URL(opened.url).searchParams.get('cond');
    ladder = program.window(opened.label);
    await ladder.waitForSelector('.gt-row .gt-odd:not(:empty)');
    await ladder.evaluate(() => {
      window.__kept = true;
    });

    // Again from the list: the window showing it is found, not a second one made.
    await main.click(sel);
    await new Promise((r) => setTimeout(r, 1_500));
    const afterSecond = await program.windows();
    assert.equal(afterSecond.length, before.length + 1, 'no second window');
    assert.equal(await ladder.evaluate(() => window.__kept), true, 'the ladder was not loaded again');
  });

  let row; // the grid row index of the Back order
  step('a Back click through the mouse rests an order, in the ladder and on the exchange', async () => {
    await ladder.waitForSelector('.gt-user-ws[data-state="live"]');
    await ladder.click('.gt-head [data-col="odd"]'); // centred on the book
    await ladder.waitForSelector('.gt-back.gt-has .gt-num');
    // A row holding bids (a buy there rests) where 10 shares cost a dollar or more, with
    // rows painted on both sides of it.
    row = await ladder.evaluate(() => {
      for (const cell of document.querySelectorAll('.gt-back.gt-has')) {
        const r = cell.closest('[data-i]');
        const n = Number(r.getAttribute('data-i'));
        const odd = Number(r.querySelector('.gt-odd').textContent.replace(',', '.'));
        const around = [n - 5, n + 5].every((k) => document.querySelector(`.gt-row[data-i="${k}"]`));
        if (odd > 1 && odd <= 1 / 0.15 && around) return n;
      }
      return -1;
    });
    assert.ok(row >= 0, 'a row with bids at 0.15 or more');
    assert.equal(await ladder.innerText(`.gt-row[data-i="${row}"] .gt-pnl`), '', 'no position yet');

    await ladder.mouseClick(`.gt-row[data-i="${row}"] [data-col="back"]`);
    await ladder.waitForFunction((k) => document.querySelector(`.gt-row[data-i="${k}"] .gt-mybets.gt-mine`)?.textContent === '10', row);
    const placed = await until('the order on the exchange', async () => (await ledger()).openOrders[0]);
    assert.equal(placed.tokenId, outcome.token);
    assert.equal(placed.side, 'BUY', 'Back buys');
    assert.equal(Number(placed.size), 10, 'the first stake preset');
  });

  step('a fill on the exchange moves the position and the P&L column', async () => {
    const [placed] = (await ledger()).openOrders;
    const fill = await session.control('POST', `/markets/${outcome.cond}/trade-through`, {
      token: outcome.token, side: 'SELL', price: placed.price, size: 5, account: account.signer,
    });
    assert.equal(Number(fill.matched), 5);
    await ladder.waitForFunction((k) => document.querySelector(`.gt-row[data-i="${k}"] .gt-mybets`)?.textContent === '5', row);
    // Holding 5 bought at this row: closing higher gains, lower loses.
    await ladder.waitForSelector(`.gt-row[data-i="${row + 5}"] .gt-pnl.gt-pnl-up.gt-pnl-click`);
    await ladder.waitForSelector(`.gt-row[data-i="${row - 5}"] .gt-pnl.gt-pnl-down.gt-pnl-click`);
    await ladder.waitForSelector('.gt-close-market');
    const held = (await ledger()).tokens.find((t) => t.tokenId === outcome.token);
    assert.equal(Number(held.shares), 5, 'the exchange holds the 5 shares bought');
  });

  step('a click on the own order cancels what rests; the position stays', async () => {
    await ladder.mouseClick(`.gt-row[data-i="${row}"] [data-col="mybets"]`);
    await ladder.waitForFunction((k) => {
      const r = document.querySelector(`.gt-row[data-i="${k}"]`);
      return r.querySelector('.gt-mybets').textContent === '' && !r.querySelector('.gt-mine');
    }, row);
    await until('no open order on the exchange', async () => (await ledger()).openOrders.length === 0);
    assert.ok((await ladder.count('.gt-pnl-click')) > 0, 'the P&L column still prices the position');
  });

  const unchanged = () => {
    assert.deepEqual(readFileSync(update.appimage), update.old, 'the program\'s file is as it was');
    assert.deepEqual(readdirSync(update.dir), ['Quorvane.AppImage'], 'no file left beside it');
  };

  step('an update is offered in the title bar; its tampered package is refused and nothing is installed', async () => {
    await main.waitForSelector('[data-testid="update-button"]');
    await main.click('[data-testid="update-button"]');
    await main.waitForSelector('[data-testid="update-dialog"]', { hasText: update.manifest.version });
    await main.click('[data-testid="update-download"]');
    await main.waitForSelector('[data-testid="update-dialog"][data-phase="erro"] [data-testid="update-error"]');
    const served = await session.control('GET', '/updates');
    assert.ok(JSON.stringify(served).includes(update.name), 'the package was asked for');
    unchanged();
    await main.waitForSelector('[data-testid="update-restart"]', { state: 'detached' });
  });

  step('the genuine package downloads, verifies, replaces the program\'s file keeping its execute bit, and the program restarts into it', async () => {
    await session.control('POST', '/updates', { manifest: update.manifest, files: { [update.name]: update.good.toString('base64') } });
    await main.click('[data-testid="update-download"]'); // "Tentar de novo"
    await main.waitForSelector('[data-testid="update-dialog"][data-phase="pronto"] [data-testid="update-restart"]');
    unchanged();
    await main.click('[data-testid="update-restart"]');
    // Every window closes and the program ends; what it started again is the new file.
    const code = await Promise.race([program.exited, new Promise((r) => setTimeout(() => r('still running'), 30_000))]);
    assert.equal(code, 0, 'the program ended after starting its new version');
    assert.deepEqual(readFileSync(update.appimage), update.good, 'the package is in place of the program');
    assert.equal(statSync(update.appimage).mode & 0o777, 0o755, 'the execute bit is kept');
    await until('the new version started', async () => {
      try {
        return readFileSync(update.restarted, 'utf8') !== '';
      } catch {
        return false;
      }
    }, 10_000);
    const log = program.logText();
    assert.doesNotMatch(log, /blocked by the content-security policy/);
    assert.doesNotMatch(log, /AddressSanitizer|runtime error:/);
  });
});

/**
 * A release as a publisher makes it: a minisign key pair made by the minisign tool, a
 * package (a small program that notes it was started) signed with it, the manifest naming
 * it, the same package with one byte flipped, and the program's "AppImage" the update
 * replaces (a copy, executable, in a directory of its own).
 */
async function releasePackage(session) {
  const dir = join(session.dir, 'release');
  const installed = join(session.dir, 'installed');
  mkdirSync(dir);
  mkdirSync(installed);
  const run = (args) => {
    const r = spawnSync('minisign', args, { cwd: dir, encoding: 'utf8' });
    assert.equal(r.status, 0, `minisign ${args.join(' ')}: ${r.stderr}`);
  };
  run(['-G', '-p', 'key.pub', '-s', 'key.sec', '-W']);
  const restarted = join(session.dir, 'restarted');
  const good = Buffer.from(`#!/bin/sh\n# the next version\necho started "$@" > '${restarted}'\n`);
  const name = 'quorvane-99.0.0-x86_64.AppImage';
  writeFileSync(join(dir, name), good);
  run(['-S', '-s', 'key.sec', '-m', name, '-t', 'quorvane 99.0.0']);
  const tampered = Buffer.from(good);
  tampered[good.length - 3] ^= 0x01;
  const manifest = {
    version: '99.0.0',
    notes: 'Journeys release',
    pub_date: new Date().toISOString(),
    platforms: {
      [`linux-${machine()}`]: {
        url: `${session.urls.control.replace(/\/$/, '')}/updates/files/${name}`,
        signature: readFileSync(join(dir, `${name}.minisig`)).toString('base64'),
      },
    },
  };
  const appimage = join(installed, 'Quorvane.AppImage');
  const old = Buffer.from('#!/bin/sh\n# the running version\nexit 0\n');
  writeFileSync(appimage, old, { mode: 0o755 });
  return {
    dir: installed, manifest, name, good, tampered, appimage, old, restarted,
    publicKey: readFileSync(join(dir, 'key.pub')).toString('base64'),
  };
}
