// A live ladder in a real browser: the devhost pointed at the exchange simulator serves
// a ladder link for one of the simulator's outcomes; the page shows the book's rows with
// depth and the current-price row, and a palette chosen in a second ladder recolours it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, screenshotDir, start, stop, simulatorEnv } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

async function getJson(url) {
  const res = await fetch(url);
  assert.equal(res.status, 200, url);
  return res.json();
}

describe('ladder window in Chromium against the simulator', () => {
  let sim;
  let devhost;
  let browser;
  let base;
  let home;
  let outcome;
  let control;

  before(async () => {
    assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
    sim = start(join(root, 'tools/exchange-sim/start'), ['--seed', '1'], process.env);
    const urls = JSON.parse(await sim.line);
    control = urls.control;

    // An open market with a quoted book, found the way the product finds it: Gamma.
    const events = await getJson(`${urls.gamma}/events?closed=false&limit=50`);
    for (const ev of events) {
      for (const m of ev.markets ?? []) {
        const ids = JSON.parse(m.clobTokenIds ?? '[]');
        if (ids.length !== 2 || m.closed) continue;
        const book = await getJson(`${urls.clob}/book?token_id=${ids[0]}`);
        if ((book.bids ?? []).length && (book.asks ?? []).length) {
          outcome = { token: ids[0], opp: ids[1], cond: m.conditionId, ev: String(ev.id), title: `${ev.title} — ${m.question} · ${JSON.parse(m.outcomes)[0]}` };
          break;
        }
      }
      if (outcome) break;
    }
    assert.ok(outcome, 'the simulator offers a quoted market');

    home = mkdtempSync(join(tmpdir(), 'qv-e2e-ladder-'));
    const env = simulatorEnv(home, urls);
    devhost = start(devhostPath, [], env);
    base = await devhost.line;
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
  });

  after(async () => {
    await browser?.close();
    await stop(devhost?.proc);
    await stop(sim?.proc);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  function ladderLink() {
    const q = new URLSearchParams({
      token: outcome.token,
      popup: 'true',
      title: outcome.title,
      opp: outcome.opp,
      oppLabel: '',
      cond: outcome.cond,
      ev: outcome.ev,
    });
    return new URL(`/ladder?${q}`, base).href;
  }

  async function openLadder(context) {
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    });
    await page.setViewportSize({ width: 300, height: 700 });
    await page.goto(ladderLink());
    await page.waitForSelector('main[data-route="/ladder"] .gt-grid');
    return { page, problems };
  }

  test('live rows with depth, the current-price row marked, and a palette recolouring another ladder', async () => {
    const context = await browser.newContext();
    const first = await context.newPage();
    await first.goto(base); // the session cookie
    await first.close();

    const { page, problems } = await openLadder(context);
    assert.equal(await page.title(), outcome.title);

    // The list opens centred once on the market's first price, not at its top edge (100.00);
    // the rows come from the engine.
    await page.waitForSelector('.gt-row .gt-odd:not(:empty)', { timeout: 30_000 });
    await page.waitForFunction(() => document.querySelector('.gt-body').scrollTop > 0, null, { timeout: 30_000 });

    // Centring brings the inside of the live book into view: depth on both sides, the
    // current-price row marked.
    await page.locator('.gt-head [data-col="odd"]').click();
    await page.waitForFunction(() => document.querySelector('.gt-body').scrollTop > 0, null, { timeout: 30_000 });
    await page.waitForSelector('.gt-back.gt-has .gt-num', { timeout: 30_000 });
    await page.waitForSelector('.gt-lay.gt-has .gt-num', { timeout: 30_000 });
    const depth = await page.locator('.gt-back.gt-has .gt-num').first().innerText();
    assert.match(depth, /^[\d.,]+[KM]?$/, `a depth figure, got ${depth}`);
    const bar = await page.locator('.gt-back.gt-has .gt-depth').first().evaluate((d) => d.style.width);
    assert.match(bar, /^\d+(\.\d+)?%$/, 'a depth bar as wide as its percentage');
    const ltp = page.locator('.gt-odd.gt-ltp');
    await ltp.first().waitFor({ timeout: 30_000 });
    assert.equal(await ltp.count(), 1, 'exactly one current-price row');
    const ltpRow = ltp.locator('xpath=..');
    assert.equal(await ltpRow.locator('.gt-bar').getAttribute('class'), 'gt-cell gt-bar gt-bar-at');
    const odd = Number(await ltp.innerText());
    assert.ok(odd > 1 && odd < 1000, `the odd ${odd} is 1 ÷ a price`);
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/ladder.png` });

    // Live: changes of the exchange's book reach the painted rows.
    const churn = (perSecond) =>
      fetch(`${control}/markets/${outcome.cond}/churn`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ perSecond }) });
    const painted = await page.locator('.gt-body').innerText();
    assert.equal((await churn(40)).status, 200);
    try {
      await page.waitForFunction((was) => document.querySelector('.gt-body').innerText !== was, painted, { timeout: 15_000 });
    } finally {
      await churn(0);
    }

    // A palette picked in another ladder window reaches this one through the shared skin.
    const paper = () => page.locator('.gt-odd:not(.gt-ltp)').first().evaluate((c) => getComputedStyle(c).backgroundColor);
    assert.equal(await paper(), 'rgb(255, 255, 255)');
    const other = await openLadder(context);
    await other.page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          // A bridge client of this page's own view, as the settings panel would call.
          const q = new URLSearchParams({ view: location.pathname + location.search, name: '' });
          const ws = new WebSocket(`ws://${location.host}/bridge?${q}`);
          ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: 'ladder_skin_palette', args: { id: 'escuro' } }));
          ws.onmessage = (e) => {
            const m = JSON.parse(e.data);
            if (m.id !== 1) return;
            ws.close();
            if ('err' in m) reject(new Error(m.err));
            else resolve(m.ok);
          };
          ws.onerror = () => reject(new Error('socket failed'));
        }),
    );
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('.gt-odd:not(.gt-ltp)')).backgroundColor === 'rgb(22, 23, 25)',
      null,
      { timeout: 10_000 },
    );
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--gt-paper')), '#161719');
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/ladder-escuro.png` });

    assert.deepEqual(problems, [], 'no script errors in the first ladder');
    assert.deepEqual(other.problems, [], 'no script errors in the second ladder');
    await context.close();
  });
  test('a Back click places an order at the row\'s price that the exchange\'s book shows', async () => {
    // No key in the vault: the relay places the order for the account it serves.
    const made = await fetch(`${control}/accounts`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ collateral: 1000, relay: true }),
    });
    assert.equal(made.status, 200);
    const account = await made.json();

    const context = await browser.newContext();
    const first = await context.newPage();
    await first.goto(base);
    await first.close();
    const { page, problems } = await openLadder(context);
    await page.waitForSelector('.gt-row .gt-odd:not(:empty)', { timeout: 30_000 });
    await page.locator('.gt-head [data-col="odd"]').click();
    await page.waitForSelector('.gt-back.gt-has .gt-num', { timeout: 30_000 });

    // A row whose Back side already holds bids: a buy there rests in the book.
    const cell = page.locator('.gt-back.gt-has').first();
    const odd = Number(await cell.locator('xpath=..').locator('.gt-odd').innerText());
    await cell.click();

    let orders = [];
    for (let i = 0; i < 100 && orders.length === 0; i++) {
      orders = (await getJson(`${control}/accounts/${account.signer}`)).openOrders;
      if (orders.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(orders.length, 1, 'one order placed by the click');
    const book = await getJson(`${control}/books/${outcome.token}`);
    const level = book.bids.find((b) => Math.abs(1 / Number(b.price) - odd) < 0.01 * odd);
    assert.ok(level, `the book has a bid at odd ${odd}`);
    assert.ok(Number(level.size) >= 10, 'the first stake preset (10 shares) rests at that price');
    assert.deepEqual(problems, [], 'no script errors');
    await context.close();
  });
});
