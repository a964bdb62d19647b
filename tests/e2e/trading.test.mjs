// Trading from a ladder as a new trader does it: the devhost (its vault in memory) pointed
// at the exchange simulator, Chromium clicking. The trader connects a key, opens a ladder,
// Backs and Lays, sees the own orders in the grid and in the orders panel, sees the
// position and the P&L move as a counterparty fills them, cancels by clicking an order and
// from the panel, sees the pairs merge, exits from the P&L column, closes the market with "Fechar" and its
// confirming second click, and changes the ladder columns and the transport mode in the
// settings view while the ladder stays open. The steps run in order on one ladder.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, screenshotDir, simulatorControl, simulatorEnv, start, stop, until } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const waitMs = 30_000;
const pt = JSON.parse(readFileSync(join(root, 'ui/src/i18n/pt.json'), 'utf8'));
const number = (text) => Number(String(text).replace(/[^0-9,.-]/g, '').replace(',', '.'));
const near = (a, b, tol = 0.005) => Math.abs(a - b) <= tol;

describe('trading from a ladder in Chromium against the simulator', () => {
  let sim;
  let urls;
  let devhost;
  let browser;
  let context;
  let base;
  let home;
  let outcome; // {token, opp, cond, ev, title, yes, no}
  let account; // {signer, funder}
  let ladder; // the ladder window's page
  let main; // the main window's page
  const problems = [];
  const consoleLog = [];
  const control = simulatorControl(() => urls.control);

  const ledger = () => control('GET', `/accounts/${account.signer}/ledger?condition=${outcome.cond}`);
  const shares = async (token) => Number((await ledger()).tokens.find((t) => t.tokenId === token)?.shares ?? 0);
  const openOrders = async () => (await ledger()).openOrders;

  /** A step of the journey; on failure every window is kept as a picture. */
  function step(name, body) {
    test(name, async () => {
      try {
        await body();
      } catch (e) {
        if (consoleLog.length) console.log(`console of the windows:\n${consoleLog.join('\n')}`);
        if (screenshotDir && context) {
          const slug = name.replace(/[^a-z0-9]+/gi, '-').toLowerCase();
          let n = 0;
          for (const p of context.pages()) await p.screenshot({ path: `${screenshotDir}/trading-fail-${slug}-${n++}.png` }).catch(() => {});
        }
        throw e;
      }
    });
  }

  function watch(p) {
    p.setDefaultTimeout(waitMs);
    p.on('pageerror', (e) => problems.push(`${p.url()}: ${e.message}`));
    p.on('console', (m) => {
      if (m.type() === 'warning' || m.type() === 'error') consoleLog.push(`${m.type()}: ${m.text()}`);
    });
  }

  // The grid, by row index.
  const row = (i) => ladder.locator(`.gt-row[data-i="${i}"]`);
  const rowPrice = async (i) => 1 / number(await row(i).locator('.gt-odd').innerText());
  const mybets = (i) => ladder.waitForFunction((k) => document.querySelector(`.gt-row[data-i="${k}"] .gt-mybets`)?.textContent ?? '', i);
  const panelRows = (column) => ladder.locator(`.gt-orders .gt-${column} .gt-order-row`);
  /** The message strip's next message with this title. */
  const message = (title) => ladder.locator('.gt-messages .gt-message-title', { hasText: title }).first().waitFor();

  /** Rows of the centred grid: the best bid's and the best ask's (by the book's cells). */
  async function bookRows() {
    return ladder.evaluate(() => {
      const rows = [...document.querySelectorAll('.gt-row[data-i]')];
      const index = (el) => Number(el.getAttribute('data-i'));
      // Bids are Back cells, asks Lay cells: the best bid is the highest-priced row with
      // bids, the best ask the lowest-priced row with asks. Odds fall as the index grows.
      const bids = rows.filter((r) => r.querySelector('.gt-back.gt-has')).map(index);
      const asks = rows.filter((r) => r.querySelector('.gt-lay.gt-has')).map(index);
      return { bid: Math.max(...bids), ask: Math.min(...asks) };
    });
  }

  before(async () => {
    assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
    // Frozen: no market-maker move meets the trader's orders or shifts the rows.
    sim = start(join(root, 'tools/exchange-sim/start'), ['--seed', '1', '--frozen'], process.env);
    urls = JSON.parse(await sim.line);

    const events = await (await fetch(`${urls.gamma}/events?closed=false&limit=50`)).json();
    for (const ev of events) {
      for (const m of ev.markets ?? []) {
        const ids = JSON.parse(m.clobTokenIds ?? '[]');
        if (ids.length !== 2 || m.closed) continue;
        const book = await (await fetch(`${urls.clob}/book?token_id=${ids[0]}`)).json();
        // A book quoted around the middle, so that 10 shares cost more than a dollar on
        // both sides.
        const bid = Math.max(...(book.bids ?? []).map((b) => Number(b.price)));
        const ask = Math.min(...(book.asks ?? []).map((a) => Number(a.price)));
        if (bid >= 0.25 && ask <= 0.75) {
          const [yes, no] = JSON.parse(m.outcomes);
          outcome = { token: ids[0], opp: ids[1], cond: m.conditionId, ev: String(ev.id), title: `${ev.title} — ${m.question}`, yes, no };
          break;
        }
      }
      if (outcome) break;
    }
    assert.ok(outcome, 'the simulator offers a market quoted around the middle');

    const key = '0x' + randomBytes(32).toString('hex');
    // A deposit wallet: the kind whose pairs the relayer merges.
    account = await control('POST', '/accounts', { privateKey: key, signatureType: 3, collateral: 1000 });

    home = mkdtempSync(join(tmpdir(), 'qv-e2e-trading-'));
    const env = simulatorEnv(home, urls);
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.DISPLAY;
    devhost = start(devhostPath, [], env);
    base = await devhost.line;
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
    context = await browser.newContext();
    context.on('page', watch);

    // Connect with the key (not remembered) on the first-run card, and enter.
    main = await context.newPage();
    await main.setViewportSize({ width: 1100, height: 900 });
    await main.goto(base);
    await main.waitForSelector('main[data-route="/settings"][data-face="card"]');
    await main.fill('#qv-chave', key);
    await main.check('#qv-terms-check');
    await main.getByRole('button', { name: pt.config.carteira.conectar }).click();
    await main.waitForSelector('[data-line="carteira"][data-state="ok"]');
  });

  after(async () => {
    await browser?.close();
    await stop(devhost?.proc);
    await stop(sim?.proc);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  step('a ladder opens on the market, not on its top edge', async () => {
    ladder = await context.newPage();
    await ladder.setViewportSize({ width: 320, height: 820 });
    const q = new URLSearchParams({ token: outcome.token, popup: 'true', title: `${outcome.title} · ${outcome.yes}`, opp: outcome.opp, oppLabel: outcome.no, cond: outcome.cond, ev: outcome.ev });
    await ladder.goto(new URL(`/ladder?${q}`, base).href);
    await ladder.waitForSelector('.gt-user-ws[data-state="live"]');
    // Centred once on the first price: the book's rows are in view without a click.
    await ladder.waitForSelector('.gt-back.gt-has .gt-num');
    await ladder.waitForSelector('.gt-lay.gt-has .gt-num');
    // The selection header names the outcome; no position yet.
    assert.notEqual((await ladder.locator('.gt-selection .gt-name').first().innerText()).trim(), '');
    assert.equal(await ladder.locator('.gt-close-market').count(), 0, 'no "Fechar" without a position');
  });

  let backRow;
  let layRow;
  step('a Back and a Lay rest as own orders in the grid and in the orders panel', async () => {
    const { bid, ask } = await bookRows();
    // Back on the best bid (a buy that rests); Lay on the best ask (a buy of the other
    // outcome at 1 − that price, which rests opposite the asks).
    backRow = bid;
    layRow = ask;
    // Read before the clicks: a row's own order shows in place of its odd.
    const backPrice = await rowPrice(backRow);
    const layPrice = await rowPrice(layRow);
    const panelShown = await ladder.locator('.gt-orders.gt-orders-hidden').count();
    if (panelShown) await ladder.locator('.gt-orders-toggle').click();

    await row(backRow).locator('[data-col="back"]').click();
    await ladder.waitForSelector(`.gt-row[data-i="${backRow}"] .gt-mybets.gt-mine`);
    await row(layRow).locator('[data-col="lay"]').click();
    await ladder.waitForSelector(`.gt-row[data-i="${layRow}"] .gt-mybets.gt-mine`);

    const orders = await until('both orders on the exchange', async () => {
      const o = await openOrders();
      return o.length === 2 && o;
    });
    const back = orders.find((o) => o.tokenId === outcome.token);
    const lay = orders.find((o) => o.tokenId === outcome.opp);
    assert.equal(back?.side, 'BUY', 'Back buys this outcome');
    assert.equal(lay?.side, 'BUY', 'Lay buys the other outcome');
    assert.ok(near(Number(back.price), backPrice, 0.006), `Back at its row (${back.price} for ${backPrice})`);
    assert.ok(near(Number(lay.price), 1 - layPrice, 0.006), `Lay at 1 − its row (${lay.price} for ${layPrice})`);
    assert.equal(Number(back.size), 10, 'the first stake preset');

    // The panel lists both as unmatched, each with the grid's size.
    await until('two unmatched rows in the panel', async () => (await panelRows('unmatched').count()) === 2);
    for (const text of await panelRows('unmatched').allInnerTexts()) assert.match(text, /10/);
    if (screenshotDir) await ladder.screenshot({ path: `${screenshotDir}/trading-resting.png` });
  });

  step('a fill moves the position, the P&L column and the money row', async () => {
    const before = await ladder.locator('.gt-money-row .gt-wins').innerText();
    const back = (await openOrders()).find((o) => o.tokenId === outcome.token);
    const fill = await control('POST', `/markets/${outcome.cond}/trade-through`, { token: back.tokenId, side: 'SELL', price: back.price, size: 5, account: account.signer });
    assert.equal(Number(fill.matched), 5);
    await until('5 shares held', async () => (await shares(outcome.token)) === 5);
    assert.ok((await openOrders()).some((o) => o.tokenId === outcome.token), 'the rest of the Back still rests on the exchange');
    // The grid shows what still rests (a rest under 5 shares would not show); the panel the
    // matched part.
    await ladder.waitForFunction((k) => document.querySelector(`.gt-row[data-i="${k}"] .gt-mybets`)?.textContent === '5', backRow);
    await until('a matched row in the panel', async () => (await panelRows('matched').count()) >= 1);
    // The position prices the rows of the P&L column, and the money row moved.
    await ladder.waitForSelector('.gt-pnl.gt-pnl-click');
    await ladder.waitForFunction((t) => document.querySelector('.gt-money-row .gt-wins')?.textContent !== t, before);
    await ladder.waitForSelector('.gt-close-market');
    if (screenshotDir) await ladder.screenshot({ path: `${screenshotDir}/trading-filled.png` });
  });

  step('a click on an own order in the grid cancels it', async () => {
    await row(backRow).locator('[data-col="mybets"]').click();
    await ladder.waitForFunction((k) => {
      const r = document.querySelector(`.gt-row[data-i="${k}"]`);
      return r.querySelector('.gt-mybets').textContent === '' && !r.querySelector('.gt-mine');
    }, backRow);
    await until('the Back order gone from the exchange', async () => (await openOrders()).every((o) => o.tokenId !== outcome.token));
    await until('one unmatched row left in the panel', async () => (await panelRows('unmatched').count()) === 1);
  });

  step('pairs from a filled Lay merge back into collateral on their own', async () => {
    const lay = (await openOrders()).find((o) => o.tokenId === outcome.opp);
    const fill = await control('POST', `/markets/${outcome.cond}/trade-through`, { token: lay.tokenId, side: 'SELL', price: lay.price, size: 5, account: account.signer });
    assert.equal(Number(fill.matched), 5);
    // Read after the fill paid for its shares; the merge waits for three steady readings.
    const cash = Number((await control('GET', `/accounts/${account.signer}`)).collateral);
    // 5 of each side are 5 pairs: the automatic merge (on by default) watches them stay
    // put, then turns them into $5 through the relayer.
    await until('the pairs merged on the exchange', async () => (await shares(outcome.token)) === 0 && (await shares(outcome.opp)) === 0, 60_000);
    const after = Number((await control('GET', `/accounts/${account.signer}`)).collateral);
    assert.ok(near(after - cash, 5, 0.001), `5 pairs give back $5 (${after - cash})`);
    await ladder.locator('.gt-close-market').waitFor({ state: 'detached' });

    // The Lay's rest is cancelled from the orders panel.
    await panelRows('unmatched').first().locator('.gt-order-cancel').click();
    await until('no open order on the exchange', async () => (await openOrders()).length === 0);
    await until('no unmatched row', async () => (await panelRows('unmatched').count()) === 0);
    await ladder.waitForFunction((k) => !document.querySelector(`.gt-row[data-i="${k}"] .gt-mine`), layRow);
  });

  step('an exit from the P&L column rests a sale at that row', async () => {
    // Buy at the best ask: it fills at once.
    const { ask } = await bookRows();
    const price = await rowPrice(ask + 2);
    await row(ask).locator('[data-col="back"]').click();
    await until('10 shares held', async () => (await shares(outcome.token)) === 10);
    await ladder.waitForSelector('.gt-close-market');

    // A click on the P&L cell two ticks dearer than the ask rests a sale of the 10 there.
    const exitRow = ask + 2;
    await ladder.waitForSelector(`.gt-row[data-i="${exitRow}"] .gt-pnl.gt-pnl-click`);
    await row(exitRow).locator('[data-col="pnl"]').click();
    const sale = await until('the exit resting on the exchange', async () => (await openOrders()).find((o) => o.side === 'SELL'));
    assert.equal(sale.tokenId, outcome.token);
    assert.equal(Number(sale.size), 10);
    assert.ok(near(Number(sale.price), price, 0.006), 'the sale sits at the clicked row');
    await ladder.waitForSelector(`.gt-row[data-i="${exitRow}"] .gt-mybets.gt-mine`);
  });

  step('"Fechar" asks first; its second click cancels the exit and sells at market', async () => {
    const close = ladder.locator('.gt-close-market');
    await close.click();
    await message('Confirmar saída a mercado?');
    await ladder.waitForSelector('.gt-close-market.gt-armed');
    assert.equal((await openOrders()).length, 1, 'the first click sends nothing');
    await close.click();
    await until('the position closed on the exchange', async () => (await shares(outcome.token)) === 0 && (await openOrders()).length === 0);
    await ladder.locator('.gt-close-market').waitFor({ state: 'detached' });
  });

  step('the settings view changes the columns of the open ladder', async () => {
    assert.equal(await ladder.locator('.gt-head [data-col="vol"]').count(), 1);
    await main.getByRole('button', { name: pt.config.carteira.entrar }).click();
    await main.waitForSelector('main[data-route="/markets"]');
    await main.locator('.mk-settings').click();
    await main.waitForSelector('main[data-route="/settings"][data-face="tabs"]');
    await main.locator('.qv-tab[data-tab="ladder"]').click();
    // The grid tab of the ladder panel: the volume chip's eye hides the column.
    await main.locator('.lcfg-tab[data-tab="grid"]').click();
    await main.locator('.lcfg-chip[data-col="vol"] [data-eye="vol"]').click();
    await main.waitForSelector('.lcfg-chip.lcfg-chip-hidden[data-col="vol"]');
    await ladder.locator('.gt-head [data-col="vol"]').waitFor({ state: 'detached' });
  });

  step('the transport mode chosen in the settings view carries the next order of the open ladder', async () => {
    await main.locator('.qv-tab[data-tab="connection"]').click();
    await main.locator('.qv-option', { hasText: pt.config.conexao.opcoes.direct.titulo }).click();
    await main.waitForSelector(`.qv-option.qv-option-on:has-text("${pt.config.conexao.opcoes.direct.titulo}")`);
    // The relay now refuses to carry orders: a Back that still reaches the exchange went
    // straight to it.
    await control('POST', '/faults', { service: 'relay', method: 'POST', path: '/clob\\/relay/', kind: 'status', status: 503 });
    try {
      const { bid } = await bookRows();
      await row(bid).locator('[data-col="back"]').click();
      await until('the order on the exchange, sent straight', async () => (await openOrders()).length === 1);
    } finally {
      await control('DELETE', '/faults');
    }
    assert.deepEqual(problems, [], 'no script errors');
  });
});
