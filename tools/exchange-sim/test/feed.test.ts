import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, Inbox, call } from './helpers.js';
import { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';
import { bookSnapshot } from '../src/wire.js';

const json = { 'content-type': 'application/json' };
const HEX40 = /^[0-9a-f]{40}$/;
const tick = () => new Promise((r) => setTimeout(r, 30));

async function frameWhere(ws: Inbox, pred: (f: any) => boolean, ms = 3000): Promise<any> {
  const until = Date.now() + ms;
  for (;;) {
    const f = ws.frames.find(pred);
    if (f !== undefined) return f;
    if (Date.now() > until) throw new Error('no matching frame; got ' + JSON.stringify(ws.frames).slice(0, 800));
    await tick();
  }
}

describe('market channel as Polymarket writes it', () => {
  let sim: Sim;
  let urls: Urls;
  const ctl = (p: string, body: unknown) => call(urls.control + p, { method: 'POST', headers: json, body: JSON.stringify(body) });
  const subscribe = async (tokens: string[], extra: object = {}) => {
    const ws = await Inbox.open(urls.clobWs + '/ws/market');
    ws.send({ assets_ids: tokens, type: 'market', ...extra });
    await frameWhere(ws, (f) => Array.isArray(f) && f[0]?.event_type === 'book');
    return ws;
  };

  before(async () => {
    ({ sim, urls } = await startSim(41));
  });
  after(() => sim.stop());

  it('answers a subscription with a list of books that carry no tick size or last price, unless the legacy form is asked for', async () => {
    const m = sim.ex.catalogue.markets[0];
    const rest = (await call(`${urls.clob}/book?token_id=${m.tokens[0]}`)).body;
    // The REST book is where tick size and last price come from.
    assert.equal(rest.tick_size, m.tickSize);
    assert.ok(Number(rest.last_trade_price) > 0);
    const base = ['asks', 'asset_id', 'bids', 'event_type', 'hash', 'market', 'timestamp'];
    const cases: [boolean, string[]][] = [
      [false, base],
      [true, [...base, 'last_trade_price', 'min_order_size', 'neg_risk', 'tick_size']],
    ];
    for (const [legacyBook, keys] of cases) {
      assert.equal((await ctl('/feed', { legacyBook })).body.legacyBook, legacyBook);
      const ws = await subscribe([m.tokens[0], m.tokens[1]]);
      try {
        const frame = ws.frames[0];
        assert.ok(Array.isArray(frame) && frame.length === 2, 'both books in one list');
        const book = frame.find((b: any) => b.asset_id === m.tokens[0]);
        assert.deepEqual(Object.keys(book).sort(), keys.sort(), `legacyBook ${legacyBook}`);
        assert.match(book.hash, HEX40);
        assert.equal(book.hash, rest.hash, 'the same book has the same hash');
        assert.deepEqual([book.bids, book.asks], [rest.bids, rest.asks]);
        if (legacyBook) assert.deepEqual([book.tick_size, book.last_trade_price], [rest.tick_size, rest.last_trade_price]);
      } finally {
        ws.close();
      }
    }
    await ctl('/feed', { legacyBook: false });
    assert.equal((await ctl('/feed', { bestBidAsk: 'sometimes' })).status, 400);
  });

  describe('on a book built by hand', () => {
    let m: Market;
    const place = (side: 'BUY' | 'SELL', price: number, size: number, who = sim.maker.quoter) =>
      sim.ex.place(who, { market: m, tokenId: m.tokens[0], side, price: Math.round(price * 1e6), size: size * 1e6 });
    before(() => {
      sim.reset(42, false);
      m = sim.ex.catalogue.markets.find((x) => x.tickSize === '0.01')!;
    });

    it('sends one frame per turn: a lone change as an object, a trade as its prints, level changes and fresh book together', async () => {
      const ws = await subscribe([m.tokens[0]]);
      try {
        place('SELL', 0.6, 20);
        const lone = await frameWhere(ws, (f) => !Array.isArray(f) && f.event_type === 'price_change');
        assert.equal(lone.market, m.conditionId);
        const [entry] = lone.price_changes;
        assert.deepEqual(Object.keys(entry).sort(), ['asset_id', 'best_ask', 'best_bid', 'hash', 'price', 'side', 'size']);
        assert.deepEqual([entry.asset_id, entry.side, entry.price, entry.size], [m.tokens[0], 'SELL', '0.6', '20']);
        assert.match(entry.hash, HEX40);
        assert.deepEqual([entry.best_bid, entry.best_ask], ['', '0.6'], 'an empty side has an empty best price');

        place('BUY', 0.6, 8, sim.maker.flow);
        const frame = await frameWhere(ws, (f) => Array.isArray(f) && f.some((e: any) => e.event_type === 'last_trade_price'));
        assert.deepEqual(frame.map((e: any) => e.event_type), ['last_trade_price', 'price_change', 'book']);
        const [print, change, book] = frame;
        assert.deepEqual(Object.keys(print).sort(), ['asset_id', 'event_type', 'fee_rate_bps', 'market', 'price', 'side', 'size', 'timestamp']);
        assert.deepEqual([print.price, print.size, print.side], ['0.6', '8', 'BUY']);
        assert.deepEqual([change.price_changes[0].size, change.price_changes[0].best_bid], ['12', '']);
        assert.deepEqual([book.bids, book.asks], [[], [{ price: '0.6', size: '12' }]]);
        assert.equal(book.tick_size, undefined);
      } finally {
        ws.close();
      }
    });

    it('sends best_bid_ask on a change of the top only where it is asked for', async () => {
      const cases: [string, boolean, boolean][] = [
        ['subscribed', false, false],
        ['subscribed', true, true],
        ['always', false, true],
        ['never', true, false],
      ];
      let bid = 0.1;
      for (const [bestBidAsk, custom, expected] of cases) {
        await ctl('/feed', { bestBidAsk });
        const ws = await subscribe([m.tokens[0]], custom ? { custom_feature_enabled: true } : {});
        try {
          bid += 0.01;
          place('BUY', bid, 5);
          await frameWhere(ws, (f) => JSON.stringify(f).includes('price_change'));
          await tick();
          const got = ws.msgs.filter((x) => x.event_type === 'best_bid_ask');
          const label = `${bestBidAsk}, custom ${custom}`;
          if (!expected) {
            assert.deepEqual(got, [], label);
            continue;
          }
          assert.equal(got.length, 1, label);
          const { timestamp, ...rest } = got[0];
          assert.match(timestamp, /^\d+$/);
          const b = Math.round(bid * 100) / 100;
          assert.deepEqual(rest, {
            event_type: 'best_bid_ask',
            market: m.conditionId,
            asset_id: m.tokens[0],
            best_bid: String(b),
            best_ask: '0.6',
            spread: String(Math.round((0.6 - b) * 100) / 100),
          });
        } finally {
          ws.close();
        }
      }
      await ctl('/feed', { bestBidAsk: 'subscribed' });
    });

    it('sends no fresh book after a tick size change', async () => {
      const ws = await subscribe([m.tokens[0], m.tokens[1]]);
      try {
        assert.equal((await ctl(`/markets/${m.conditionId}/tick-size`, { tick: '0.001' })).status, 200);
        place('BUY', 0.305, 5);
        await frameWhere(ws, (f) => JSON.stringify(f).includes('"0.305"'));
        const after = ws.msgs.slice(2);
        const ticks = after.filter((x) => x.event_type === 'tick_size_change');
        assert.deepEqual(ticks.map((t) => t.asset_id).sort(), [...m.tokens].sort());
        assert.deepEqual(Object.keys(ticks[0]).sort(), ['asset_id', 'event_type', 'market', 'new_tick_size', 'old_tick_size', 'timestamp']);
        assert.deepEqual([ticks[0].old_tick_size, ticks[0].new_tick_size], ['0.01', '0.001']);
        assert.ok(!after.some((x) => x.event_type === 'book'), 'the next change is a level change, not a book');
      } finally {
        ws.close();
      }
    });
  });

  it('reads books without drawing from the seeded stream', () => {
    const a = new Sim({ seed: 43 });
    const b = new Sim({ seed: 43 });
    const tok = a.ex.catalogue.markets[0].tokens[0];
    const hashes = new Set<string>();
    for (let i = 0; i < 5; i++) hashes.add(bookSnapshot(a.ex, tok)!.hash);
    assert.equal(hashes.size, 1);
    assert.equal(bookSnapshot(b.ex, tok)!.hash, [...hashes][0]);
    assert.equal(a.ex.newOrderId(), b.ex.newOrderId(), 'ids after the reads are those of a run without them');
  });
});
