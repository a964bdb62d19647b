// Orders and fills through a live ladder, for a trader connected with a key of their own:
// the devhost (its vault in memory) pointed at the exchange simulator, Chromium clicking
// the rows. A Back click rests in the MIN column, a fill moves the position and the P&L
// column, a click on the resting order cancels it; two windows of the account share one
// signed read of its open orders.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, screenshotDir, simulatorControl, start, stop, simulatorEnv, until as untilTrue } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const waitMs = 30_000;

describe('orders and fills from a ladder in Chromium against the simulator', () => {
  let sim;
  let urls;
  let devhost;
  let browser;
  let base;
  let home;
  let outcome;
  let account; // {signer, funder}
  let context;

  const control = simulatorControl(() => urls.control);
  const until = (what, check, timeout = waitMs) => untilTrue(what, check, timeout);

  const ledger = () => control('GET', `/accounts/${account.signer}/ledger?condition=${outcome.cond}`);
  const reads = async () => (await control('GET', `/accounts/${account.signer}`)).openOrderReads;

  before(async () => {
    assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
    // Frozen: no market-maker move meets the trader's order or shifts the rows.
    sim = start(join(root, 'tools/exchange-sim/start'), ['--seed', '1', '--frozen'], process.env);
    urls = JSON.parse(await sim.line);

    const events = await (await fetch(`${urls.gamma}/events?closed=false&limit=50`)).json();
    for (const ev of events) {
      for (const m of ev.markets ?? []) {
        const ids = JSON.parse(m.clobTokenIds ?? '[]');
        if (ids.length !== 2 || m.closed) continue;
        const book = await (await fetch(`${urls.clob}/book?token_id=${ids[0]}`)).json();
        // Bids worth a 10-share order (1 dollar at least) to rest beside.
        if ((book.bids ?? []).some((b) => Number(b.price) >= 0.15) && (book.asks ?? []).length) {
          const [yes, no] = JSON.parse(m.outcomes);
          outcome = { token: ids[0], opp: ids[1], cond: m.conditionId, ev: String(ev.id), title: `${ev.title} — ${m.question}`, yes, no };
          break;
        }
      }
      if (outcome) break;
    }
    assert.ok(outcome, 'the simulator offers a quoted market');

    // A trader whose key trades from a proxy wallet the exchange knows.
    const key = '0x' + randomBytes(32).toString('hex');
    account = await control('POST', '/accounts', { privateKey: key, signatureType: 1, collateral: 1000 });

    home = mkdtempSync(join(tmpdir(), 'qv-e2e-orders-'));
    const env = simulatorEnv(home, urls);
    // No Secret Service: the key lives in the devhost's memory, nothing reaches a keyring.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.DISPLAY;
    devhost = start(devhostPath, [], env);
    base = await devhost.line;
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });

    // Connect with the key (not remembered) on the settings card.
    context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(waitMs);
    await page.goto(base);
    await page.waitForSelector('main[data-route="/settings"][data-face="card"]');
    await page.fill('#qv-chave', key);
    await page.check('#qv-terms-check');
    await page.getByRole('button', { name: 'Conectar' }).click();
    await page.waitForSelector('[data-line="carteira"][data-state="ok"]');
    await page.close();
  });

  after(async () => {
    await browser?.close();
    await stop(devhost?.proc);
    await stop(sim?.proc);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  function ladderLink(token, opp, label) {
    const q = new URLSearchParams({ token, popup: 'true', title: `${outcome.title} · ${label}`, opp, oppLabel: '', cond: outcome.cond, ev: outcome.ev });
    return new URL(`/ladder?${q}`, base).href;
  }

  /** A ladder window with its rows painted and its user stream live. */
  async function openLadder(token, opp, label) {
    const page = await context.newPage();
    page.setDefaultTimeout(waitMs);
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    });
    await page.setViewportSize({ width: 300, height: 700 });
    await page.goto(ladderLink(token, opp, label));
    await page.waitForSelector('.gt-row .gt-odd:not(:empty)');
    await page.waitForSelector('.gt-user-ws[data-state="live"]');
    return { page, problems };
  }

  test('a Back order rests in the MIN column, a fill moves the P&L, a click on it cancels it', async () => {
    const { page, problems } = await openLadder(outcome.token, outcome.opp, outcome.yes);
    await page.locator('.gt-head [data-col="odd"]').click();
    await page.waitForSelector('.gt-back.gt-has .gt-num');

    // A row holding bids (so a buy there rests) at a price where 10 shares cost a dollar or
    // more, with rows on both sides of it painted.
    const i = await page.evaluate(() => {
      for (const cell of document.querySelectorAll('.gt-back.gt-has')) {
        const row = cell.closest('[data-i]');
        const n = Number(row.getAttribute('data-i'));
        const odd = Number(row.querySelector('.gt-odd').textContent);
        const around = [n - 5, n + 5].every((k) => document.querySelector(`.gt-row[data-i="${k}"]`));
        if (odd > 1 && odd <= 1 / 0.15 && around) return n;
      }
      return -1;
    });
    assert.ok(i >= 0, 'a row with bids at 0.15 or more');
    const row = (k) => page.locator(`.gt-row[data-i="${k}"]`);
    const mybets = row(i).locator('[data-col="mybets"]');
    assert.equal(await row(i).locator('.gt-pnl').innerText(), '', 'no position yet');

    await row(i).locator('[data-col="back"]').click();
    await page.waitForSelector(`.gt-row[data-i="${i}"] .gt-mybets.gt-mybets-back.gt-mine`);
    await page.waitForFunction((k) => document.querySelector(`.gt-row[data-i="${k}"] .gt-mybets`).textContent === '10', i);
    const placed = await until('the order on the exchange', async () => (await ledger()).openOrders[0]);
    assert.equal(placed.tokenId, outcome.token);
    assert.equal(placed.side, 'BUY');
    assert.equal(Number(placed.size), 10, 'the first stake preset');
    const odd = 1 / Number(placed.price);
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/orders-resting.png` });

    // A counterparty sells into it: half fills, the rest keeps resting.
    const fill = await control('POST', `/markets/${outcome.cond}/trade-through`, {
      token: outcome.token, side: 'SELL', price: placed.price, size: 5, account: account.signer,
    });
    assert.equal(Number(fill.matched), 5);
    await page.waitForFunction((k) => document.querySelector(`.gt-row[data-i="${k}"] .gt-mybets`).textContent === '5', i);
    // Holding 5 bought at this row: closing higher gains, lower loses, here only the fee.
    await page.waitForSelector(`.gt-row[data-i="${i + 5}"] .gt-pnl.gt-pnl-up.gt-pnl-click`);
    await page.waitForSelector(`.gt-row[data-i="${i - 5}"] .gt-pnl.gt-pnl-down.gt-pnl-click`);
    const pnl = async (k) => Number((await row(k).locator('.gt-pnl').innerText()).replace(',', '.'));
    const [below, here, above] = [await pnl(i - 5), await pnl(i), await pnl(i + 5)];
    assert.ok(below < here && here < above, `P&L rises with the closing price: ${below}, ${here}, ${above}`);
    const priceAbove = 1 / Number((await row(i + 5).locator('.gt-odd').innerText()).replace(',', '.'));
    const perShare = priceAbove - Number(placed.price);
    assert.ok(Math.abs(above - here - 5 * perShare) < 0.02, `a position of 5 shares: ${above - here} over ${perShare} a share`);
    const held = (await ledger()).tokens.find((t) => t.tokenId === outcome.token);
    assert.equal(Number(held.shares), 5, 'the exchange holds the 5 shares bought');
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/orders-filled.png` });

    // A click on the row's own order cancels what rests there; the row is plain again.
    await mybets.click();
    await page.waitForFunction((k) => {
      const r = document.querySelector(`.gt-row[data-i="${k}"]`);
      return r.querySelector('.gt-mybets').textContent === '' && !r.querySelector('.gt-mine');
    }, i);
    await until('no open order on the exchange', async () => (await ledger()).openOrders.length === 0);
    assert.ok(Math.abs(Number(await row(i).locator('.gt-odd').innerText()) - odd) < 0.01 * odd, 'the odd is shown again');
    // The position stays: the P&L column still prices it.
    assert.equal(await page.locator('.gt-pnl-click').count() > 0, true);
    assert.deepEqual(problems, [], 'no script errors');
    await page.close();
  });

  test('two ladder windows of the account share one signed read of its open orders', async () => {
    const yes = await openLadder(outcome.token, outcome.opp, outcome.yes);
    const no = await openLadder(outcome.opp, outcome.token, outcome.no);

    // The reconnect read takes results up to 2 seconds old: wait until the last read is
    // older than that (the reconnect itself takes a second), so one window has to read.
    let last = await reads();
    let since = Date.now();
    await until('the reads to settle', async () => {
      const now = await reads();
      if (now !== last) {
        last = now;
        since = Date.now();
      }
      return Date.now() - since > 1_200;
    });

    // Both user streams cut at once: each window reconnects within a second and a bit and
    // asks for the account's orders.
    // (The stream runs on the exchange's socket or on the relay's, as the transport goes.)
    let dropped = 0;
    for (const kind of ['user', 'relayUser']) dropped += (await control('POST', '/sockets/drop', { kind })).dropped;
    assert.equal(dropped, 2, 'one user stream per window');
    await until('the shared read', async () => (await reads()) > last);
    // The cut is shown long before a reconnect, so live here means reconnected.
    for (const w of [yes, no]) await w.page.waitForSelector('.gt-user-ws[data-state="live"]');
    // The other window takes that read's result instead of reading again.
    await new Promise((r) => setTimeout(r, 1_000));
    assert.equal(await reads(), last + 1, 'one signed read of /data/orders for both windows');

    assert.deepEqual([...yes.problems, ...no.problems], [], 'no script errors');
    await yes.page.close();
    await no.page.close();
  });
});
