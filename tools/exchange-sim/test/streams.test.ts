import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, signOrder, postOrder, Creds, Inbox, call, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

let sim: Sim;
let urls: Urls;

function trader(opts: { collateral?: number; positions?: Record<string, number> } = {}) {
  const w = newWallet();
  const { acct, cred } = sim.createAccount({ privateKey: w.privateKey, collateral: opts.collateral ?? 100, positions: opts.positions, apiKey: true });
  const c: Creds = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
  return { w, c, acct };
}

async function userSocket(c: Creds, markets: string[] = []): Promise<Inbox> {
  const inbox = await Inbox.open(urls.clobWs + '/ws/user');
  inbox.send({ auth: { apiKey: c.key, secret: c.secret, passphrase: c.passphrase }, markets, type: 'user' });
  // The subscription is read before anything else on the socket; a PONG proves it was seen.
  inbox.send('PING');
  await inbox.next((m) => m === 'PONG');
  return inbox;
}

describe('user channel', () => {
  let m: Market;
  before(async () => {
    ({ sim, urls } = await startSim(31));
    sim.reset(31, false);
    sim.ex.settlement = { minedMs: 40, confirmedMs: 90 };
    m = sim.ex.catalogue.markets.find((x) => !x.negRisk)!;
  });
  after(() => sim.stop());

  it('reports a trade MATCHED, MINED, then CONFIRMED to the taker and the maker, with the order events', async () => {
    const maker = trader({ positions: { [m.tokens[0]]: 30 } });
    const taker = trader();
    const makerWs = await userSocket(maker.c);
    const takerWs = await userSocket(taker.c, [m.conditionId]);
    try {
      const rest = await postOrder(urls, maker.w, maker.c, await signOrder(maker.w, { market: m, side: 'SELL', price: 0.45, size: 20 }));
      const placement = await makerWs.next((x) => x.event_type === 'order' && x.type === 'PLACEMENT');
      assert.equal(placement.id, rest.body.orderID);
      assert.equal(placement.status, 'LIVE');
      assert.equal(placement.original_size, '20');

      const take = await postOrder(urls, taker.w, taker.c, await signOrder(taker.w, { market: m, side: 'BUY', price: 0.45, size: 12 }));
      const tradeId = take.body.tradeIDs[0];
      const statuses: string[] = [];
      await takerWs.next((x) => {
        if (x.event_type === 'trade' && x.id === tradeId) statuses.push(x.status);
        return x.event_type === 'trade' && x.status === 'CONFIRMED';
      });
      assert.deepEqual(statuses, ['MATCHED', 'MINED', 'CONFIRMED']);
      const confirmed = takerWs.msgs.find((x) => x.status === 'CONFIRMED');
      assert.equal(confirmed.trader_side, 'TAKER');
      assert.equal(confirmed.taker_order_id, take.body.orderID);
      assert.equal(confirmed.size, '12');
      assert.match(confirmed.transaction_hash, /^0x[0-9a-f]{64}$/);
      assert.deepEqual(
        confirmed.maker_orders.map((x: any) => [x.order_id, x.matched_amount, x.price, x.side]),
        [[rest.body.orderID, '12', '0.45', 'SELL']],
      );

      const makerSide = await makerWs.next((x) => x.event_type === 'trade' && x.status === 'CONFIRMED');
      assert.equal(makerSide.trader_side, 'MAKER');
      const update = await makerWs.next((x) => x.event_type === 'order' && x.type === 'UPDATE');
      assert.equal(update.size_matched, '12');
    } finally {
      makerWs.close();
      takerWs.close();
    }
  });

  it('turns a trade FAILED and gives back what it moved', async () => {
    const m = sim.ex.catalogue.markets.filter((x) => !x.negRisk)[1];
    const maker = trader({ positions: { [m.tokens[1]]: 30 } });
    const taker = trader({ collateral: 10 });
    const ws = await userSocket(taker.c);
    try {
      sim.ex.failNextTrades = 1;
      // The background flow trades among the simulator's own accounts; it must not use the fault up.
      const [seller, buyer] = ['0x00000000000000000000000000000000000000b1', '0x00000000000000000000000000000000000000b2'].map((signer) =>
        sim.ex.addAccount({ signer, internal: true, collateral: 100 * 1e6 }),
      );
      sim.ex.fund(seller, 0, { [m.tokens[0]]: 100 * 1e6 });
      const before = sim.ex.trades.length;
      sim.ex.place(seller, { market: m, tokenId: m.tokens[0], side: 'SELL', price: 0.97 * 1e6, size: 5 * 1e6 });
      sim.ex.place(buyer, { market: m, tokenId: m.tokens[0], side: 'BUY', price: 0.97 * 1e6, size: 5 * 1e6 });
      assert.ok(sim.ex.trades.length > before, 'the background flow traded');
      assert.equal(sim.ex.failNextTrades, 1);
      await postOrder(urls, maker.w, maker.c, await signOrder(maker.w, { market: m, outcome: 1, side: 'SELL', price: 0.5, size: 10 }));
      const take = await postOrder(urls, taker.w, taker.c, await signOrder(taker.w, { market: m, outcome: 1, side: 'BUY', price: 0.5, size: 10 }));
      assert.equal(take.body.takingAmount, '10');
      await ws.next((x) => x.event_type === 'trade' && x.status === 'MATCHED');
      const failed = await ws.next((x) => x.event_type === 'trade' && x.status === 'FAILED');
      assert.equal(failed.trader_side, 'TAKER');
      assert.ok(!ws.msgs.some((x) => x.status === 'CONFIRMED'));
      assert.equal(taker.acct.positions.get(m.tokens[1]), 0);
      assert.equal(taker.acct.collateral, 10_000_000);
      assert.equal(maker.acct.positions.get(m.tokens[1]), 30_000_000);
    } finally {
      ws.close();
    }
  });

  it('sends a CANCELLATION and nothing of other accounts', async () => {
    const m = sim.ex.catalogue.markets.filter((x) => !x.negRisk)[2];
    const a = trader();
    const b = trader();
    const wsA = await userSocket(a.c);
    try {
      const placed = await postOrder(urls, b.w, b.c, await signOrder(b.w, { market: m, side: 'BUY', price: 0.11, size: 10 }));
      const mine = await postOrder(urls, a.w, a.c, await signOrder(a.w, { market: m, side: 'BUY', price: 0.12, size: 10 }));
      sim.ex.cancel(a.acct, mine.body.orderID);
      const cancel = await wsA.next((x) => x.type === 'CANCELLATION');
      assert.equal(cancel.id, mine.body.orderID);
      assert.equal(cancel.status, 'CANCELED');
      assert.ok(!wsA.msgs.some((x) => x.id === placed.body.orderID));
    } finally {
      wsA.close();
    }
  });

  it('closes a socket whose credentials are wrong', async () => {
    const a = trader();
    const inbox = await Inbox.open(urls.clobWs + '/ws/user');
    const closed = new Promise<number>((r) => inbox.ws.once('close', (code) => r(code)));
    inbox.send({ auth: { apiKey: a.c.key, secret: a.c.secret, passphrase: 'wrong' }, type: 'user' });
    assert.equal(await closed, 4001);
  });
});

describe('market channel', () => {
  let m: Market;
  before(async () => {
    ({ sim, urls } = await startSim(32));
    m = sim.ex.catalogue.markets.find((x) => !x.negRisk && x.tickSize === '0.01')!;
  });
  after(() => sim.stop());

  it('sends books, mirrored price changes, trades, tick changes and PONG', async () => {
    const ws = await Inbox.open(urls.clobWs + '/ws/market');
    try {
      ws.send({ assets_ids: [m.tokens[0], m.tokens[1]], type: 'market' });
      const book0 = await ws.next((x) => x.event_type === 'book' && x.asset_id === m.tokens[0]);
      const book1 = await ws.next((x) => x.event_type === 'book' && x.asset_id === m.tokens[1]);
      const rest = await call(`${urls.clob}/book?token_id=${m.tokens[0]}`);
      assert.deepEqual(book0.bids, rest.body.bids);
      // The other outcome's bids are this outcome's offers at 1 − p.
      assert.deepEqual(
        book1.bids.map((l: any) => l.price),
        rest.body.asks.map((l: any) => String(Math.round((1 - Number(l.price)) * 100) / 100)),
      );

      ws.send('PING');
      await ws.next((x) => x === 'PONG');

      const bestAsk = Number(book0.asks.at(-1).price);
      const t = newWallet();
      const { cred } = sim.createAccount({ privateKey: t.privateKey, collateral: 100, apiKey: true });
      const c = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
      const res = await postOrder(urls, t, c, await signOrder(t, { market: m, side: 'BUY', price: bestAsk, size: 5 }));
      assert.equal(res.body.status, 'matched');
      const print = await ws.next((x) => x.event_type === 'last_trade_price');
      assert.deepEqual([print.asset_id, print.price, print.size, print.side], [m.tokens[0], String(bestAsk), '5', 'BUY']);
      const change = await ws.next((x) => x.event_type === 'price_change');
      const byAsset = Object.fromEntries(change.price_changes.map((e: any) => [e.asset_id, e]));
      assert.equal(byAsset[m.tokens[0]].side, 'SELL');
      assert.equal(byAsset[m.tokens[0]].price, String(bestAsk));
      assert.equal(byAsset[m.tokens[1]].side, 'BUY');
      assert.equal(Number(byAsset[m.tokens[1]].price), Math.round((1 - bestAsk) * 100) / 100);

      sim.ex.setTickSize(m, '0.001');
      const tick = await ws.next((x) => x.event_type === 'tick_size_change' && x.asset_id === m.tokens[0]);
      assert.deepEqual([tick.old_tick_size, tick.new_tick_size], ['0.01', '0.001']);
    } finally {
      ws.close();
    }
  });

  it('relays the same data as normalised events on the relay order-book socket', async () => {
    const ws = await Inbox.open(`${urls.relayWs}/ws/orderbook?token_id=${m.tokens[1]}`);
    try {
      const snap = await ws.next((x) => x.events?.[0]?.snapshot === true);
      assert.ok(snap.events[0].bids.length > 0);
      sim.maker.step();
      const isDelta = (x: any) => x.events?.[0]?.type === 'orderbook_update' && !x.events[0].snapshot;
      // Only this market's changes reach the socket; step until the maker touches it.
      for (let i = 0; i < 400 && !ws.msgs.some(isDelta); i++) {
        sim.maker.step();
        await new Promise((r) => setImmediate(r));
      }
      const delta = await ws.next(isDelta);
      for (const l of [...(delta.events[0].bids ?? []), ...(delta.events[0].asks ?? [])]) assert.match(l.price, /^0\.\d+$/);
      ws.send({ action: 'ping' });
      await ws.next((x) => x.action === 'pong');
    } finally {
      ws.close();
    }
  });
});
