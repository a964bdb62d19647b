// The simulator's faults driven at a live ladder in Chromium: for each, the badge or message
// the trader must see, and after recovery the painted depth equal to the exchange's book.
// The page records every badge, feed age and message it paints (a mutation observer), so
// a badge that shows only for a moment is still seen, and the times below are measured from
// the fault to its first paint.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, start, stop, simulatorEnv } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The texts the trader reads (the default language).
const SEM_BOOK = 'SEM BOOK';
const RESSINCRONIZANDO = 'RESSINCRONIZANDO';
const BOOK_CRUZADO = 'BOOK CRUZADO';
const FORA_DO_AR = 'POLYMARKET FORA DO AR';
const DESCONECTADO = 'Book desconectado';

/** Book amounts as the ladder writes them (pt-BR): compact from 10,000, else grouped. */
function bookAmount(x) {
  if (x >= 10_000) return x >= 1_000_000 ? `${(x / 1_000_000).toFixed(1)}M` : `${(x / 1_000).toFixed(1)}K`;
  return Math.round(x).toLocaleString('pt-BR');
}

/**
 * The ladder's rows for a tick size, top first, with grouping on (the default layout):
 * one row per tick at the edges, one per cent (r ticks) between.
 */
function ladderRows(tick) {
  const n = Math.max(1, Math.round(1 / tick));
  const r = Math.max(1, Math.round(n / 100));
  const low = Math.min(r - 1, n - 1);
  const high = Math.min(99 * r, n - 1);
  const rows = [];
  for (let k = 1; k <= low; k++) rows.push({ k, span: 1 });
  for (let k = r; k < high; k += r) rows.push({ k, span: r });
  for (let k = high; k <= n - 1; k++) rows.push({ k, span: 1 });
  return rows.map(({ k, span }) => ({ k, span, n, price: k / n, decimals: n > 100 && span === 1 ? 3 : 2 }));
}

/**
 * The Back and Lay texts the ladder must paint on `row` for the exchange's book: bids on
 * the Back side below the best offer, asks on the Lay side above the best bid.
 */
function expectedCells(book, row) {
  const inRow = (p) => {
    const k = Math.round(Number(p) * row.n);
    return k >= row.k && k < row.k + row.span;
  };
  const sum = (levels) => levels.filter((l) => inRow(l.price)).reduce((s, l) => s + Number(l.size), 0);
  const bid = Number(book.bestBid);
  const ask = Number(book.bestAsk);
  const crossed = bid > 0 && ask > 0 && ask <= bid;
  let back = sum(book.bids);
  let lay = sum(book.asks);
  if (!crossed && ask > 0 && row.price >= ask) back = 0;
  if (!crossed && bid > 0 && row.price <= bid) lay = 0;
  return { back: back > 0 ? bookAmount(back) : '', lay: lay > 0 ? bookAmount(lay) : '' };
}

describe('faults at a live ladder in Chromium', () => {
  let sim;
  let devhost;
  let browser;
  let context;
  let base;
  let home;
  let urls;
  let outcome;
  let trader;
  const measured = [];

  async function control(method, path, body) {
    const res = await fetch(new URL(path, urls.control), {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    assert.ok(res.ok, `${method} ${path} → ${res.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }
  const simBook = () => control('GET', `/books/${outcome.token}`);

  /**
   * The one raw bridge call of this suite: a preference written as the settings panel
   * writes it. Kept here alone so that a renamed command changes one place.
   */
  async function setPref(key, value) {
    const page = await context.newPage();
    await page.goto(base);
    await page.evaluate(
      ({ key, value }) =>
        new Promise((resolve, reject) => {
          const q = new URLSearchParams({ view: location.pathname + location.search, name: '' });
          const ws = new WebSocket(`ws://${location.host}/bridge?${q}`);
          ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: 'prefs_set', args: { key, value } }));
          ws.onmessage = (e) => {
            const m = JSON.parse(e.data);
            if (m.id !== 1) return;
            ws.close();
            if ('err' in m) reject(new Error(m.err));
            else resolve(m.ok);
          };
          ws.onerror = () => reject(new Error('socket failed'));
        }),
      { key, value },
    );
    await page.close();
  }

  before(async () => {
    assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
    // The market maker stays still: the book changes only when a scenario changes it.
    sim = start(join(root, 'tools/exchange-sim/start'), ['--seed', '1', '--frozen'], process.env);
    urls = JSON.parse(await sim.line);
    const events = await (await fetch(`${urls.gamma}/events?closed=false&limit=50`)).json();
    for (const ev of events) {
      for (const m of ev.markets ?? []) {
        const ids = JSON.parse(m.clobTokenIds ?? '[]');
        if (ids.length !== 2 || m.closed) continue;
        const book = await (await fetch(`${urls.clob}/book?token_id=${ids[0]}`)).json();
        if ((book.bids ?? []).length > 2 && (book.asks ?? []).length > 2) {
          outcome = { token: ids[0], opp: ids[1], cond: m.conditionId, ev: String(ev.id), title: `${ev.title} · ${JSON.parse(m.outcomes)[0]}` };
          break;
        }
      }
      if (outcome) break;
    }
    assert.ok(outcome, 'the simulator offers a quoted market');
    // Trades come from a second account: the market maker may not trade with itself.
    const acct = await (await fetch(new URL('/accounts', urls.control), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ collateral: 100_000, approvals: { collateral: true, positions: true, adapter: true } }),
    })).json();
    trader = acct.funder ?? acct.signer;

    home = mkdtempSync(join(tmpdir(), 'qv-e2e-faults-'));
    const env = simulatorEnv(home, urls);
    devhost = start(devhostPath, ['--prefs', join(home, 'prefs.sqlite')], env);
    base = await devhost.line;
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
    context = await browser.newContext();
    const first = await context.newPage();
    await first.goto(base); // the session cookie
    await first.close();
  });

  after(async () => {
    if (measured.length) console.log(`measured (ms from fault):\n${measured.map((m) => JSON.stringify(m)).join('\n')}`);
    await browser?.close();
    await stop(devhost?.proc);
    await stop(sim?.proc);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  function ladderLink() {
    const q = new URLSearchParams({ token: outcome.token, popup: 'true', title: outcome.title, opp: outcome.opp, oppLabel: '', cond: outcome.cond, ev: outcome.ev });
    return new URL(`/ladder?${q}`, base).href;
  }

  /** A ladder on `transport`, live and centred, recording what its status strips paint. */
  async function openLadder(transport) {
    await setPref('quorvane_transport', transport);
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    const sent = watchBookClicks(page);
    await page.addInitScript(() => {
      const seen = [];
      window.__strip = seen;
      let last = '';
      const sample = () => {
        const badge = document.querySelector('.gt-badge')?.textContent ?? null;
        const age = document.querySelector('.gt-feed-age')?.textContent ?? null;
        const message = document.querySelector('.gt-message-title')?.textContent ?? null;
        const key = JSON.stringify([badge, age, message]);
        if (key !== last) {
          last = key;
          seen.push({ t: Date.now(), badge, age, message });
        }
      };
      new MutationObserver(sample).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await page.setViewportSize({ width: 300, height: 900 });
    await page.goto(ladderLink());
    await page.waitForSelector('.gt-back.gt-has .gt-num', { state: 'attached', timeout: 30_000 });
    await centre(page);
    await waitBookEqual(page, 'opening', 25_000);
    return { page, problems, sent };
  }

  /**
   * The book clicks the page sends to the engine, read off its bridge socket as sent (the
   * one place that knows the command's name and arguments).
   */
  function watchBookClicks(page) {
    const clicks = [];
    page.on('websocket', (ws) => {
      if (!ws.url().includes('/bridge')) return;
      ws.on('framesent', (f) => {
        try {
          const m = JSON.parse(typeof f.payload === 'string' ? f.payload : f.payload.toString());
          // A press on a Back or Lay cell is what places an order.
          if (m.cmd === 'ladder_gesture' && m.args.press && (m.args.col === 'back' || m.args.col === 'lay')) clicks.push(m.args);
        } catch {}
      });
    });
    return clicks;
  }

  /**
   * A trader's click on a Back cell while the book is marked: it reaches the engine with
   * the badge that was on screen, which is what lets it act on a stale book.
   */
  async function clickWhileMarked(page, clicks) {
    const onScreen = await page.locator('.gt-badge').getAttribute('data-badge', { timeout: 1000 });
    assert.ok(onScreen, 'a badge is on screen');
    const before = clicks.length;
    await page.locator('.gt-back.gt-has').first().click();
    const deadline = Date.now() + 5000;
    while (clicks.length === before && Date.now() < deadline) await sleep(50);
    assert.equal(clicks.length, before + 1, 'the click reached the engine');
    assert.equal(clicks.at(-1).badge, onScreen, 'the click carries the badge on screen');
  }

  async function centre(page) {
    await page.locator('.gt-head [data-col="odd"]').click();
    await page.waitForSelector('.gt-back.gt-has .gt-num', { timeout: 30_000 });
    await page.waitForSelector('.gt-lay.gt-has .gt-num', { timeout: 30_000 });
  }

  /** The painted rows (all the rows the list has built: the viewport and its overscan). */
  function paintedRows(page) {
    return page.evaluate(() =>
      [...document.querySelectorAll('.gt-body .gt-row[data-i]')].map((r) => ({
        i: Number(r.getAttribute('data-i')),
        odd: r.querySelector('.gt-odd')?.textContent ?? '',
        // A row holding the trader's own order shows its size where the odd would be.
        mine: /gt-mine-/.test(r.querySelector('.gt-odd')?.className ?? ''),
        back: r.querySelector('.gt-back .gt-num')?.textContent ?? '',
        lay: r.querySelector('.gt-lay .gt-num')?.textContent ?? '',
      })),
    );
  }

  /** Differences between the painted rows and the exchange's book, level by level. */
  async function bookDiff(page) {
    const book = await simBook();
    const grid = ladderRows(Number(book.tickSize));
    const rows = await paintedRows(page);
    const diffs = [];
    if (rows.length < 10) diffs.push(`only ${rows.length} rows painted`);
    for (const row of rows) {
      const want = grid[row.i];
      if (!want) {
        diffs.push(`row ${row.i} beyond the ${grid.length} rows of tick ${book.tickSize}`);
        continue;
      }
      // The odd tells which price the row is: the grid of the exchange's tick, or not (a
      // half in the last digit may round either way).
      const odd = 1 / want.price;
      const digits = row.odd.split('.')[1]?.length ?? 0;
      if (!row.mine && (digits !== want.decimals || Math.abs(Number(row.odd) - odd) > 0.5 * 10 ** -want.decimals + 1e-9)) {
        diffs.push(`row ${row.i}: odd ${row.odd}, at tick ${book.tickSize} ${odd.toFixed(want.decimals)}`);
      }
      const cells = expectedCells(book, want);
      if (row.back !== cells.back || row.lay !== cells.lay) {
        diffs.push(`${want.price}: painted ${row.back || '·'}|${row.lay || '·'}, exchange ${cells.back || '·'}|${cells.lay || '·'}`);
      }
    }
    // The inside of the book must be among the painted rows, or the comparison says little.
    for (const p of [book.bids[0]?.price, book.asks[0]?.price].filter(Boolean)) {
      const k = Math.round(Number(p) * grid[0].n);
      if (!rows.some((r) => grid[r.i] && k >= grid[r.i].k && k < grid[r.i].k + grid[r.i].span)) diffs.push(`the inside ${p} is not painted`);
    }
    return diffs;
  }

  /** Waits until the ladder's depth equals the exchange's book; the milliseconds taken. */
  async function waitBookEqual(page, what, timeoutMs = 12_000) {
    const from = Date.now();
    let diffs = [];
    while (Date.now() - from < timeoutMs) {
      diffs = await bookDiff(page);
      if (!diffs.length) return Date.now() - from;
      await sleep(250);
    }
    assert.fail(`${what}: the ladder's depth still differs from the exchange's book after ${timeoutMs} ms:\n${diffs.slice(0, 12).join('\n')}`);
  }

  /** The first paint at or after `since` where `field` reads `text`; ms from `since`. */
  async function waitPainted(page, field, text, since, timeoutMs) {
    const handle = await page
      .waitForFunction(
        ({ field, text, since }) => window.__strip.find((s) => s.t >= since && (text instanceof RegExp ? text.test(s[field] ?? '') : s[field] === text))?.t,
        { field, text, since },
        { timeout: timeoutMs, polling: 100 },
      )
      .catch(async () => {
        const log = await page.evaluate((since) => window.__strip.filter((s) => s.t >= since - 2000), since);
        assert.fail(`no ${field} "${text}" within ${timeoutMs} ms; painted:\n${log.map((s) => JSON.stringify({ ...s, t: s.t - since })).join('\n')}`);
      });
    return (await handle.jsonValue()) - since;
  }

  /** Until the badge is gone (or reads something else than `text`). */
  async function waitBadgeGone(page, text, timeoutMs = 20_000) {
    await page.waitForFunction((text) => document.querySelector('.gt-badge')?.textContent !== text, text, { timeout: timeoutMs, polling: 100 });
  }

  /** A resting order placed by hand a few ticks off the inside: a change of the exchange's book. */
  async function changeBook(side, ticksOff, size) {
    const book = await simBook();
    const tick = Number(book.tickSize);
    const price = side === 'BUY' ? Number(book.bestBid) - ticksOff * tick : Number(book.bestAsk) + ticksOff * tick;
    if (price <= 0 || price >= 1) return;
    await control('POST', '/orders', { tokenId: outcome.token, side, price: price.toFixed(4), size: String(size) });
  }

  async function clearFaults() {
    await control('DELETE', '/faults');
    await control('POST', '/sockets/mute', { muted: false });
    await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 0 });
    await control('DELETE', `/markets/${outcome.cond}/crossed`);
    await control('POST', '/exchange', { down: false });
    await control('POST', '/status', { status: 'UP', incidents: [] });
  }

  // Each case: its transport, the fault, the paint it must bring and within how long (the
  // engine's own timings plus painting), and the recovery.
  const scenarios = [
    {
      name: 'the market socket cut and refused (direct)',
      transport: 'direct',
      async fault() {
        await control('POST', '/faults', { service: 'clob', path: '/ws/market', kind: 'ws-never-open' });
        await control('POST', '/sockets/drop', { kind: 'market' });
        await changeBook('BUY', 2, 321);
      },
      stale: true,
      click: true,
      // Back-off 500 + 1000 + 2000 ms (+ up to 250 ms each) before the fourth failure.
      expect: [
        ['badge', SEM_BOOK, 2_000],
        ['message', DESCONECTADO, 6_000],
      ],
      async recover() {
        await control('DELETE', '/faults');
      },
    },
    {
      name: 'the relay book socket closed by the server (relay)',
      transport: 'indirect',
      async fault() {
        await control('POST', '/sockets/drop', { kind: 'relayBook', code: 1001, reason: 'going away' });
        await changeBook('SELL', 2, 432);
      },
      expect: [['badge', SEM_BOOK, 2_000]],
      async recover() {},
    },
    {
      name: 'the market socket silent (direct)',
      transport: 'direct',
      async before() {
        await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 8 });
        await sleep(1500);
      },
      async fault() {
        await control('POST', '/sockets/mute', { kind: 'market' });
      },
      // The feed's age shows once it has been quiet for 3 s; the watchdog's longer steps stay.
      expect: [['age', /^\d+ s$/, 6_000]],
      async recover(page) {
        await control('POST', '/sockets/mute', { muted: false });
        await page.waitForFunction(() => !document.querySelector('.gt-feed-age'), null, { timeout: 10_000 });
        await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 0 });
      },
      // What the quiet socket missed is never sent again: the first message after the quiet
      // spell has the book checked against a fresh snapshot.
    },
    {
      name: 'the relay book socket silent (relay)',
      transport: 'indirect',
      async before() {
        await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 8 });
        await sleep(1500);
      },
      async fault() {
        await control('POST', '/sockets/mute', { kind: 'relayBook' });
      },
      expect: [['age', /^\d+ s$/, 6_000]],
      async recover(page) {
        await control('POST', '/sockets/mute', { muted: false });
        await page.waitForFunction(() => !document.querySelector('.gt-feed-age'), null, { timeout: 10_000 });
        await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 0 });
      },
    },
    {
      name: '5xx on /book while a crossed stream asks for a fresh book (direct)',
      transport: 'direct',
      async fault() {
        await control('POST', '/faults', { service: 'clob', method: 'GET', path: '/book', kind: 'status', status: 503 });
        await control('POST', `/markets/${outcome.cond}/crossed`, { token: outcome.token, streamOnly: true });
      },
      // The crossed stream asks for a fresh book 1.2 s later.
      expect: [['badge', RESSINCRONIZANDO, 4_000]],
      async recover() {
        await control('DELETE', '/faults');
      },
    },
    {
      name: 'garbage on the relay\'s /book while a crossed stream asks for a fresh book (relay)',
      transport: 'indirect',
      async fault() {
        await control('POST', '/faults', { service: 'relay', method: 'GET', path: '/api/order/book', kind: 'garbage' });
        await control('POST', `/markets/${outcome.cond}/crossed`, { token: outcome.token, streamOnly: true });
      },
      expect: [['badge', RESSINCRONIZANDO, 4_000]],
      async recover() {
        await control('DELETE', '/faults');
      },
    },
    {
      name: 'a book crossed at the exchange itself (direct)',
      transport: 'direct',
      async fault() {
        await control('POST', `/markets/${outcome.cond}/crossed`, { token: outcome.token });
      },
      // Crossed live → fresh book 1.2 s later, itself crossed.
      expect: [
        ['badge', RESSINCRONIZANDO, 4_000],
        ['badge', BOOK_CRUZADO, 5_000],
      ],
      click: true,
      async recover(page) {
        await control('DELETE', `/markets/${outcome.cond}/crossed`);
        await waitBadgeGone(page, BOOK_CRUZADO);
      },
    },
    {
      name: 'the exchange down, reported by its status page (relay)',
      transport: 'indirect',
      async fault(page) {
        await control('POST', '/exchange', { down: true });
        await control('POST', '/status', { status: 'HASISSUES', incidents: [{ name: 'Trading halted', impact: 'majorOutage' }] });
        // The status page is polled each minute and when a view starts: a ladder opened now.
        await page.reload();
        await page.waitForSelector('.gt-back.gt-has .gt-num', { timeout: 30_000 });
        await centre(page);
      },
      expect: [['badge', FORA_DO_AR, 10_000]],
      async recover(page) {
        await control('POST', '/exchange', { down: false });
        await control('POST', '/status', { status: 'UP', incidents: [] });
        await page.reload();
        await page.waitForSelector('.gt-back.gt-has .gt-num', { timeout: 30_000 });
        await centre(page);
        await waitBadgeGone(page, FORA_DO_AR);
      },
    },
    {
      name: 'the relay refusing its API and its book socket (relay)',
      transport: 'indirect',
      async fault() {
        await control('POST', '/faults', { service: 'relay', path: '/api', kind: 'status', status: 502 });
        await control('POST', '/faults', { service: 'relay', path: '/ws/orderbook', kind: 'ws-never-open', status: 502 });
        await control('POST', '/sockets/drop', { kind: 'relayBook' });
        await changeBook('BUY', 3, 543);
      },
      stale: true,
      click: true,
      expect: [
        ['badge', SEM_BOOK, 2_000],
        ['message', DESCONECTADO, 6_000],
      ],
      async recover() {
        await control('DELETE', '/faults');
      },
    },
    {
      name: 'a tick-size change (direct)',
      transport: 'direct',
      async fault() {
        await control('POST', `/markets/${outcome.cond}/tick-size`, { tick: '0.001' });
      },
      // The book is emptied and a fresh one fetched at the new tick; an empty book carries
      // no badge, so none may show while it refills.
      expect: [],
      noBadge: true,
      async recover(page) {
        await centre(page);
      },
      async cleanup() {
        await control('POST', `/markets/${outcome.cond}/tick-size`, { tick: '0.01' });
      },
    },
  ];

  for (const s of scenarios) {
    test(s.name, { todo: s.knownFault }, async () => {
      const { page, problems, sent } = await openLadder(s.transport);
      try {
        await s.before?.();
        const since = Date.now();
        await s.fault(page);
        const times = { scenario: s.name };
        for (const [field, text, within] of s.expect) {
          times[text instanceof RegExp ? field : text] = await waitPainted(page, field, text, since, within);
        }
        if (s.click) await clickWhileMarked(page, sent);
        if (s.stale) {
          const diffs = await bookDiff(page);
          assert.notDeepEqual(diffs, [], 'the change made during the fault is not on the ladder yet');
        }
        const recovered = Date.now();
        await s.recover(page);
        await waitBookEqual(page, s.name, s.equalWithin);
        times.bookEqual = Date.now() - recovered;
        if (s.noBadge) {
          const badges = await page.evaluate((since) => window.__strip.filter((e) => e.t >= since && e.badge), since);
          assert.deepEqual(badges, [], 'no badge painted');
        }
        measured.push(times);
        assert.deepEqual(problems, [], 'no script errors');
      } finally {
        await clearFaults();
        await s.cleanup?.();
        await page.close();
      }
    });
  }

  /** A small seeded generator (mulberry32): the same seed, the same run. */
  function random(seed) {
    let a = seed >>> 0;
    return () => {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  // Faults and book changes interleaved; at the end every fault is lifted and the books compared.
  for (const [seed, transport] of [[11, 'direct'], [23, 'indirect'], [37, 'direct'], [41, 'indirect']]) {
    test(`faults and book changes interleaved, seed ${seed}`, async () => {
      const rnd = random(seed);
      const pick = (list) => list[Math.floor(rnd() * list.length)];
      const kind = transport === 'direct' ? 'market' : 'relayBook';
      const actions = {
        order: () => changeBook(pick(['BUY', 'SELL']), 1 + Math.floor(rnd() * 4), 50 + Math.floor(rnd() * 750)),
        async trade() {
          const book = await simBook();
          await control('POST', '/orders', { tokenId: outcome.token, side: 'BUY', price: book.bestAsk, size: String(5 + Math.floor(rnd() * 20)), account: trader });
        },
        async churn() {
          await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 15 });
          await sleep(300 + rnd() * 500);
          await control('POST', `/markets/${outcome.cond}/churn`, { perSecond: 0 });
        },
        drop: () => control('POST', '/sockets/drop', rnd() < 0.5 ? { kind } : { kind, code: 1001, reason: 'going away' }),
        async mute() {
          await control('POST', '/sockets/mute', { kind });
          await actions.order();
          await sleep(500 + rnd() * 1000);
          await control('POST', '/sockets/mute', { muted: false });
        },
        crossed: () => control('POST', `/markets/${outcome.cond}/crossed`, { token: outcome.token, streamOnly: true }),
        async badBook() {
          const fault = transport === 'direct'
            ? { service: 'clob', method: 'GET', path: '/book', kind: pick(['status', 'garbage']), times: 1 }
            : { service: 'relay', method: 'GET', path: '/api/order/book', kind: pick(['status', 'garbage']), times: 1 };
          await control('POST', '/faults', fault);
          await actions.crossed();
        },
        async socketDrops() {
          const path = transport === 'direct' ? '/ws/market' : '/ws/orderbook';
          await control('POST', '/faults', { service: transport === 'direct' ? 'clob' : 'relay', path, kind: 'ws-drop', delayMs: 400, times: 1 });
          await actions.drop();
        },
      };
      const names = Object.keys(actions);
      const { page, problems } = await openLadder(transport);
      const steps = [];
      try {
        for (let i = 0; i < 10; i++) {
          const name = pick(names);
          steps.push(name);
          await actions[name]();
          await sleep(100 + rnd() * 700);
        }
        await clearFaults();
        const recovered = Date.now();
        await waitBookEqual(page, `seed ${seed} after ${steps.join(', ')}`);
        measured.push({ scenario: `seed ${seed} (${transport}): ${steps.join(', ')}`, bookEqual: Date.now() - recovered });
        assert.deepEqual(problems, [], 'no script errors');
      } finally {
        await clearFaults();
        await page.close();
      }
    });
  }
});
