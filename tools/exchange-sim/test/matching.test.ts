import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { Exchange, MICRO } from '../src/exchange.js';
import { Rng } from '../src/rng.js';

// Random order flow on one market, checked after every step against what must always
// hold: pairs are only minted or merged (so both outcomes' supplies move together and
// collateral moves against them), nobody goes below zero, and the book never rests crossed.
describe('matching engine invariants', () => {
  it('hold over a long random session with both outcomes, partial fills and cancels', () => {
    const ex = new Exchange(77);
    const m = ex.catalogue.markets.find((x) => x.tickSize === '0.01' && !x.negRisk)!;
    const rng = new Rng(1234);
    const accts = Array.from({ length: 6 }, (_, i) => {
      const a = ex.addAccount({ signer: '0x' + String(i + 1).padStart(40, '0'), collateral: 500 * MICRO });
      ex.fund(a, 0, { [m.tokens[0]]: 200 * MICRO, [m.tokens[1]]: 200 * MICRO });
      return a;
    });
    const supply = (t: string) => accts.reduce((s, a) => s + (a.positions.get(t) ?? 0), 0);
    // Fees leave the traders' cash; counted back in, cash is conserved.
    const cash = () => accts.reduce((s, a) => s + a.collateral + a.fills.reduce((f, x) => f + x.fee, 0), 0);
    const start = { a: supply(m.tokens[0]), b: supply(m.tokens[1]), cash: cash() };
    let fills = 0;
    let refusals = 0;
    let merged = 0;
    for (let step = 0; step < 3000; step++) {
      const a = rng.pick(accts);
      const live = a.orders.filter((o) => o.status === 'LIVE');
      if (live.length && rng.next() < 0.15) {
        ex.cancel(a, rng.pick(live).id);
      } else if (rng.next() < 0.03) {
        // Funds leave behind the exchange's back (as a merge does): resting orders lose cover.
        const pairs = Math.min(a.positions.get(m.tokens[0]) ?? 0, a.positions.get(m.tokens[1]) ?? 0);
        const n = Math.floor(pairs / 2);
        for (const t of m.tokens) a.positions.set(t, (a.positions.get(t) ?? 0) - n);
        a.collateral += n;
        merged += n;
      } else {
        const outcome = rng.int(0, 1);
        const res = ex.place(a, {
          market: m,
          tokenId: m.tokens[outcome],
          side: rng.next() < 0.5 ? 'BUY' : 'SELL',
          price: rng.int(30, 70) * 10_000,
          size: rng.int(5, 40) * MICRO,
        });
        if (res.ok) fills += res.tradeIds.length;
        else refusals++;
      }
      const da = supply(m.tokens[0]) - start.a + merged;
      const db = supply(m.tokens[1]) - start.b + merged;
      assert.equal(da, db, `step ${step}: outcome supplies moved apart`);
      // Each minted pair took exactly one dollar; each merged pair gave one back (cash rounds per fill).
      assert.ok(Math.abs(cash() - merged - start.cash + da) <= 2 * fills + 2, `step ${step}: collateral not conserved`);
      for (const x of accts) {
        assert.ok(x.collateral >= 0, `step ${step}: negative cash`);
        for (const t of m.tokens) assert.ok((x.positions.get(t) ?? 0) >= 0, `step ${step}: negative shares`);
      }
      const book = ex.books.get(m.conditionId)!;
      if (book.bids.length && book.asks.length) assert.ok(book.bids[0].aPrice < book.asks[0].aPrice, `step ${step}: book rests crossed`);
      for (const o of [...book.bids, ...book.asks]) assert.ok(o.status === 'LIVE' && o.matched < o.original);
    }
    assert.ok(fills > 50, `the session traded (${fills} trades)`);
    assert.ok(refusals > 0, 'some orders were refused (balance, self-cross)');
    ex.stop();
  });
});
