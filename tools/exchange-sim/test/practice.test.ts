import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import type { BaseWallet } from 'ethers';
import { startSim, l1Headers, call, newWallet, signOrder, postOrder, signedGet, Creds } from './helpers.js';
import { PRACTICE_FUNDS, type Sim, type Urls } from '../src/sim.js';
import { Exchange, MICRO, type Order } from '../src/exchange.js';
import type { Market } from '../src/catalogue.js';

const json = { 'content-type': 'application/json' };

/** Markets the practice maker quotes. */
function quoted(sim: Sim): Market[] {
  return sim.ex.catalogue.markets.filter((m) => sim.maker.fairOf(m) !== null);
}

/** Aggregated levels of a token, best first, in shares and dollars. */
function levels(sim: Sim, token: string) {
  const b = sim.ex.tokenBook(token)!;
  const f = ([p, s]: [number, number]) => ({ price: p / MICRO, size: s / MICRO });
  return { bids: b.bids.map(f).reverse(), asks: b.asks.map(f).reverse() };
}

/** A fresh key that signs in once (which funds it on a practice exchange) and its credentials. */
async function trader(urls: Urls): Promise<{ w: BaseWallet; c: Creds }> {
  const w = newWallet();
  const res = await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) });
  assert.equal(res.status, 200);
  return { w, c: { key: res.body.apiKey, secret: res.body.secret, passphrase: res.body.passphrase } };
}

describe('practice exchange', () => {
  let sim: Sim;
  let urls: Urls;
  before(async () => {
    ({ sim, urls } = await startSim(23, true));
  });
  after(() => sim.stop());

  it('quotes every open market deep on both outcomes, with sizes that grow away from the touch', () => {
    const markets = quoted(sim);
    assert.equal(markets.length, sim.ex.catalogue.markets.filter((m) => !m.closed && m.acceptingOrders).length);
    const near: number[] = [];
    const far: number[] = [];
    for (const m of markets) {
      for (const t of m.tokens) {
        const { bids, asks } = levels(sim, t);
        for (const side of [bids, asks]) {
          assert.ok(side.length >= 10, `${m.question}: ${side.length} levels`);
          for (const l of side) assert.ok(l.size >= 100 && l.size <= 15_000, `${m.question}: ${l.size} shares at ${l.price}`);
          assert.ok(new Set(side.map((l) => l.size)).size >= side.length / 2, `${m.question}: sizes vary`);
          near.push(...side.slice(0, 3).map((l) => l.size));
          far.push(...side.slice(-3).map((l) => l.size));
        }
        assert.ok(bids[0].price < asks[0].price);
        assert.ok(asks[0].price - bids[0].price <= 2 * Number(m.tickSize) + 1e-9, `${m.question}: spread`);
      }
    }
    const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;
    assert.ok(mean(far) > 4 * mean(near), `far ${mean(far)} vs near ${mean(near)}`);
  });

  it('trades every market every few seconds while prices drift, and keeps the books deep and uncrossed', () => {
    const markets = quoted(sim);
    const start = new Map(markets.map((m) => [m.conditionId, sim.maker.fairOf(m)!]));
    const trades = new Map<string, Set<string>>();
    // Per market, the simulated time of its last trade and the longest wait between two.
    const last = new Map<string, number>();
    const longest = new Map<string, number>();
    let now = 0;
    const onTrade = (t: { id: string; market: Market; status: string }) => {
      if (t.status !== 'MATCHED') return;
      const id = t.market.conditionId;
      if (!trades.has(id)) trades.set(id, new Set());
      trades.get(id)!.add(t.id);
      longest.set(id, Math.max(longest.get(id) ?? 0, now - (last.get(id) ?? 0)));
      last.set(id, now);
    };
    sim.ex.on('trade', onTrade);
    const seconds = 60;
    try {
      for (let step = 1; step <= seconds * 10; step++) {
        now = step * 100;
        sim.maker.practiceStep(100);
        if (step % 100) continue;
        for (const m of markets) {
          const tick = Number(m.tickSize);
          const fair = sim.maker.fairOf(m)! / MICRO;
          assert.ok(fair > tick && fair < 1 - tick);
          for (const t of m.tokens) {
            const { bids, asks } = levels(sim, t);
            assert.ok(bids.length >= 10 && asks.length >= 10, `${m.question} at ${step / 10}s: ${bids.length}/${asks.length} levels`);
            assert.ok(bids[0].price < asks[0].price, `${m.question} crossed`);
          }
        }
      }
    } finally {
      sim.ex.off('trade', onTrade);
    }
    const total = markets.reduce((s, m) => s + (trades.get(m.conditionId)?.size ?? 0), 0);
    assert.ok(total / seconds >= 5, `${total / seconds} trades a second across the catalogue`);
    for (const m of markets) {
      const quiet = Math.max(longest.get(m.conditionId) ?? 0, seconds * 1000 - (last.get(m.conditionId) ?? 0));
      assert.ok(quiet <= 7000, `${m.question} went ${quiet / 1000}s without a trade`);
    }
    const moved = markets.map((m) => Math.abs(sim.maker.fairOf(m)! - start.get(m.conditionId)!) / (Number(m.tickSize) * MICRO));
    assert.ok(moved.filter((d) => d >= 1).length > markets.length / 2, 'most fair prices moved a tick or more');
    assert.ok(moved.some((d) => d >= 3), 'some moved several ticks');
  });

  it('fills a crossing order from the levels it meets at their prices; what is left rests at its limit', async () => {
    const cases = [
      { name: 'part of the third level', rest: false },
      { name: 'all up to the limit and more', rest: true },
    ];
    // Markets whose first three offers a fresh account can afford, one per case.
    const candidates = quoted(sim).filter((m) => {
      const asks = levels(sim, m.tokens[0]).asks.slice(0, 3);
      return m.tickSize === '0.01' && !m.fd && asks.reduce((s, l) => s + l.size * l.price, 0) + 25 < 0.9 * PRACTICE_FUNDS;
    });
    for (const [i, k] of cases.entries()) {
      const { w, c } = await trader(urls);
      const acct = sim.ex.accounts.get(w.address.toLowerCase())!;
      const m = candidates[i];
      const asks = levels(sim, m.tokens[0]).asks.slice(0, 3);
      const upToLimit = asks.reduce((s, l) => s + l.size, 0);
      const size = k.rest ? upToLimit + 25 : asks[0].size + asks[1].size + 10;
      const res = await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price: asks[2].price, size }));
      assert.equal(res.status, 200, JSON.stringify(res.body));
      assert.equal(res.body.status, 'matched', k.name);
      const byPrice = new Map<number, number>();
      for (const f of acct.fills.filter((x) => x.conditionId === m.conditionId)) {
        assert.equal(f.taker, true);
        byPrice.set(f.price / MICRO, (byPrice.get(f.price / MICRO) ?? 0) + f.size / MICRO);
      }
      const third = k.rest ? asks[2].size : 10;
      assert.deepEqual([...byPrice].sort((a, b) => a[0] - b[0]), [[asks[0].price, asks[0].size], [asks[1].price, asks[1].size], [asks[2].price, third]], k.name);
      const after = levels(sim, m.tokens[0]);
      const left = after.asks.filter((l) => l.price <= asks[2].price);
      assert.deepEqual(left, k.rest ? [] : [{ price: asks[2].price, size: asks[2].size - 10 }], k.name);
      const mine = acct.orders.find((o) => o.id === res.body.orderID)!;
      assert.equal(mine.status, k.rest ? 'LIVE' : 'MATCHED', k.name);
      if (k.rest) assert.deepEqual(after.bids[0], { price: asks[2].price, size: 25 }, k.name);
    }
  });

  it('fills a resting bid at the touch only when the flow sells through it, after the orders ahead of it', async () => {
    const { w, c } = await trader(urls);
    const m = quoted(sim).find((x) => x.tickSize === '0.01' && !x.fd && !x.negRisk)!;
    const price = levels(sim, m.tokens[0]).bids[0].price;
    const res = await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price, size: 40 }));
    assert.equal(res.body.status, 'live');
    const mine = sim.ex.orders.get(res.body.orderID)!;
    const book = sim.ex.books.get(m.conditionId)!;
    const ahead = book.bids.filter((o) => o.aPrice === mine.aPrice && o.seq < mine.seq);
    assert.ok(ahead.length > 0, 'the maker was there first');
    for (let step = 0; step < 6000 && mine.status === 'LIVE'; step++) {
      const before = mine.matched;
      sim.maker.practiceStep(100);
      if (before === 0 && mine.matched > 0) {
        for (const o of ahead) assert.notEqual(o.status, 'LIVE', 'an order ahead was still waiting at the first fill');
      }
    }
    assert.equal(mine.status, 'MATCHED', 'the flow traded through the bid in ten simulated minutes');
    const fills = sim.ex.accounts.get(w.address.toLowerCase())!.fills;
    assert.ok(fills.length > 0);
    for (const f of fills) assert.deepEqual([f.price, f.taker], [mine.price, false], 'a resting bid fills at its own price, as maker');
  });
});

describe('queue position at one price', () => {
  // One bid level of three orders (maker A, trader T, maker B), then sells that meet it.
  const cases: { name: string; replace: boolean; sells: number[]; want: Record<string, number> }[] = [
    { name: 'the first order fills first', replace: false, sells: [30], want: { A: 30, T: 0, B: 0 } },
    { name: 'the trader fills once the order ahead is done', replace: false, sells: [20, 15], want: { A: 30, T: 5, B: 0 } },
    { name: "a maker's replaced quote goes behind the trader", replace: true, sells: [10], want: { A: 0, T: 10, B: 0 } },
    { name: 'then behind the maker who was already there', replace: true, sells: [45], want: { A: 0, T: 20, B: 25 } },
    { name: 'a better price comes first', replace: false, sells: [5], want: { A: 0, T: 0, B: 0, better: 5 } },
  ];
  for (const k of cases) {
    it(k.name, () => {
      const ex = new Exchange(5);
      const m = ex.catalogue.markets.find((x) => x.tickSize === '0.01' && !x.negRisk && !x.fd)!;
      const maker = ex.addAccount({ signer: '0x' + 'a'.repeat(40), internal: true });
      const flow = ex.addAccount({ signer: '0x' + 'f'.repeat(40), internal: true });
      const t = ex.addAccount({ signer: '0x' + '1'.repeat(40), collateral: 100 * MICRO });
      const bid = (who: typeof t, size: number, price = 0.4) => {
        const r = ex.place(who, { market: m, tokenId: m.tokens[0], side: 'BUY', price: price * MICRO, size: size * MICRO });
        assert.ok(r.ok);
        return r.order;
      };
      const orders: Record<string, Order> = { A: bid(maker, 30), T: bid(t, 20), B: bid(maker, 30) };
      if (k.want.better !== undefined) orders.better = bid(maker, 5, 0.41);
      if (k.replace) {
        ex.cancel(maker, orders.A.id);
        orders.A = bid(maker, 30);
      }
      for (const s of k.sells) {
        const r = ex.place(flow, { market: m, tokenId: m.tokens[0], side: 'SELL', price: 0.38 * MICRO, size: s * MICRO, orderType: 'FAK' });
        assert.ok(r.ok);
      }
      const got = Object.fromEntries(Object.keys(k.want).map((n) => [n, orders[n].matched / MICRO]));
      assert.deepEqual(got, k.want);
      ex.stop();
    });
  }

  it('puts an order that waited out a matching delay behind the bids that rested meanwhile', async () => {
    const ex = new Exchange(5);
    const m = ex.catalogue.markets.find((x) => x.tickSize === '0.01' && !x.negRisk && !x.fd)!;
    const maker = ex.addAccount({ signer: '0x' + 'a'.repeat(40), internal: true });
    const flow = ex.addAccount({ signer: '0x' + 'f'.repeat(40), internal: true });
    const t = ex.addAccount({ signer: '0x' + '1'.repeat(40), collateral: 100 * MICRO });
    const order = (who: typeof t, side: 'BUY' | 'SELL', size: number, orderType = 'GTC') =>
      ex.place(who, { market: m, tokenId: m.tokens[0], side, price: 0.4 * MICRO, size: size * MICRO, orderType });
    const ask = order(maker, 'SELL', 5);
    ex.matchDelays.set(m.conditionId, 30);
    const mine = order(t, 'BUY', 20);
    assert.ok(mine.ok && mine.status === 'delayed');
    // While it waits the offer goes and another bid rests at its price.
    assert.ok(ask.ok);
    ex.cancel(maker, ask.order.id);
    const other = order(maker, 'BUY', 30);
    assert.ok(other.ok && other.status === 'live');
    await new Promise((r) => setTimeout(r, 80));
    assert.equal(mine.order.status, 'LIVE');
    ex.matchDelays.delete(m.conditionId);
    assert.ok(order(flow, 'SELL', 10, 'FAK').ok);
    assert.deepEqual([other.order.matched, mine.order.matched], [10 * MICRO, 0]);
    ex.stop();
  });
});

describe('signing in to a practice exchange', () => {
  let sim: Sim;
  let urls: Urls;
  before(async () => {
    ({ sim, urls } = await startSim(29, true));
  });
  after(() => sim.stop());

  const routes: [string, (w: BaseWallet, urls: Urls) => Promise<unknown>][] = [
    ['creating a key on the CLOB', async (w, u) => call(u.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) })],
    ['deriving a key on the CLOB', async (w, u) => call(u.clob + '/auth/derive-api-key', { headers: await l1Headers(w) })],
    [
      'creating a key through the relay',
      async (w, u) =>
        call(u.relay + '/auth/derive-l2', { method: 'POST', headers: json, body: JSON.stringify({ mode: 'create', headers: await l1Headers(w) }) }),
    ],
    ['looking up the account', async (w, u) => call(`${u.relay}/order/account-context?signer=${w.address.toLowerCase()}`)],
  ];

  it('funds and approves an unknown account on its first call, once', async () => {
    for (const [name, first] of routes) {
      const w = newWallet();
      await first(w, urls);
      const acct = sim.ex.accounts.get(w.address.toLowerCase());
      assert.ok(acct, name);
      assert.equal(acct.collateral, PRACTICE_FUNDS * MICRO, name);
      assert.deepEqual(acct.approvals, { collateral: true, positions: true, adapter: true }, name);
      // Signing in again (creating the key when the first call did not) adds nothing.
      await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) });
      assert.equal(sim.ex.accounts.get(w.address.toLowerCase())!.collateral, PRACTICE_FUNDS * MICRO, name);
    }
  });

  it('lets a fresh key trade at once and shows the funds where the program reads them', async () => {
    const { w, c } = await trader(urls);
    const ctx = await call(`${urls.relay}/order/account-context?signer=${w.address}`);
    assert.deepEqual(ctx.body, { funder: w.address, signature_type: 0, detected: true, candidates: [w.address] });
    const bal = await signedGet(urls, w, c, '/balance-allowance?asset_type=COLLATERAL&signature_type=0');
    assert.equal(bal.body.balance, String(PRACTICE_FUNDS * MICRO));
    for (const v of Object.values(bal.body.allowances)) assert.notEqual(v, '0');
    const m = quoted(sim).find((x) => !x.negRisk && x.tickSize === '0.01')!;
    const ask = levels(sim, m.tokens[0]).asks[0];
    const res = await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price: ask.price, size: 10 }));
    assert.equal(res.body.status, 'matched');
  });

  it('leaves unknown accounts empty when not practising', async () => {
    const plain = await startSim(29);
    try {
      const w = newWallet();
      await call(plain.urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) });
      assert.equal(plain.sim.ex.accounts.get(w.address.toLowerCase())!.collateral, 0);
      const ctx = await call(`${plain.urls.relay}/order/account-context?signer=${newWallet().address}`);
      assert.equal(ctx.body.detected, false);
    } finally {
      await plain.sim.stop();
    }
  });
});

describe('started for practice from the command line', () => {
  it('prints only the URLs, runs the market and funds a new key', async () => {
    const here = path.dirname(fileURLToPath(import.meta.url));
    const proc = spawn(process.execPath, [path.resolve(here, '../sim.mjs'), '--practice', '--seed', '7'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const lines: string[] = [];
    const rl = createInterface({ input: proc.stdout! });
    const first = new Promise<string>((resolve, reject) => {
      rl.on('line', (l) => {
        lines.push(l);
        if (lines.length === 1) resolve(l);
      });
      proc.once('exit', (code) => reject(new Error(`exited ${code}`)));
    });
    try {
      const urls: Urls = JSON.parse(await first);
      const w = newWallet();
      const res = await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) });
      const c = { key: res.body.apiKey, secret: res.body.secret, passphrase: res.body.passphrase };
      const bal = await signedGet(urls, w, c, '/balance-allowance?asset_type=COLLATERAL&signature_type=0');
      assert.equal(bal.body.balance, String(PRACTICE_FUNDS * MICRO));
      const state = async () => (await call(urls.control + '/state')).body;
      const before = await state();
      assert.equal(before.activity, true, 'the market maker runs');
      const book = (await call(`${urls.control}/books/${before.markets[0].tokens[0]}`)).body;
      assert.ok(book.bids.length >= 10 && book.asks.length >= 10);
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok((await state()).trades > before.trades, 'trades print');
      assert.equal(lines.length, 1, 'stdout holds the one line of URLs');
    } finally {
      const exited = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGTERM');
      await exited;
    }
  });
});
