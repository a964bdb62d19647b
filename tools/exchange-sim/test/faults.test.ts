import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startSim, Inbox, call } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

const json = { 'content-type': 'application/json' };
const pause = (ms = 40) => new Promise((r) => setTimeout(r, ms));

describe('fault controls a browser test drives', () => {
  let sim: Sim;
  let urls: Urls;
  let m: Market;
  const ctl = (p: string, body: unknown, method = 'POST') => call(urls.control + p, { method, headers: json, body: JSON.stringify(body) });
  const subscribe = async (tokens: string[]) => {
    const ws = await Inbox.open(urls.clobWs + '/ws/market');
    ws.send({ assets_ids: tokens, type: 'market' });
    await ws.next((x) => x.event_type === 'book');
    return ws;
  };
  /** More size at a market's best bid, so its book changes. */
  const nudge = (mk: Market) => {
    const b = sim.ex.books.get(mk.conditionId)!;
    sim.ex.place(sim.maker.quoter, { market: mk, tokenId: mk.tokens[0], side: 'BUY', price: b.bids[0].aPrice, size: 10e6 });
  };

  before(async () => {
    ({ sim, urls } = await startSim(51));
    m = sim.ex.catalogue.markets.find((x) => x.tickSize === '0.01' && x.acceptingOrders)!;
  });
  after(() => sim.stop());
  afterEach(async () => {
    await call(urls.control + '/faults', { method: 'DELETE' });
    await ctl('/sockets/mute', { muted: false });
  });

  it('makes a book route answer an error, a CDN page or a cut-off body, on Polymarket and on the relay', async () => {
    const tok = m.tokens[0];
    const clobBook = `${urls.clob}/book?token_id=${tok}`;
    const relayBook = `${urls.relay}/order/book/${tok}`;
    const cases: { fault: object; url: string; status: number; type: RegExp; body: RegExp }[] = [
      { fault: { service: 'clob', path: '/book', kind: 'status', status: 503 }, url: clobBook, status: 503, type: /json/, body: /^\{"error":"Service Unavailable"\}$/ },
      { fault: { service: 'clob', path: '/book', kind: 'page', status: 200 }, url: clobBook, status: 200, type: /text\/html/, body: /<html[\s\S]*Just a moment/ },
      { fault: { service: 'clob', path: '/book', kind: 'page', status: 403 }, url: clobBook, status: 403, type: /text\/html/, body: /you have been blocked/ },
      { fault: { service: 'clob', path: '/book', kind: 'page', status: 429 }, url: clobBook, status: 429, type: /text\/html/, body: /Too Many Requests/ },
      { fault: { service: 'clob', path: '/book', kind: 'garbage' }, url: clobBook, status: 200, type: /json/, body: /^\{"market":"0x[0-9a-f]*/ },
      { fault: { service: 'relay', path: '/api/order/book', kind: 'status', status: 502 }, url: relayBook, status: 502, type: /json/, body: /^\{"detail":"Bad Gateway"\}$/ },
      { fault: { service: 'relay', path: '/api/order/book', kind: 'page', status: 403 }, url: relayBook, status: 403, type: /text\/html/, body: /you have been blocked/ },
    ];
    for (const c of cases) {
      const label = JSON.stringify(c.fault);
      assert.equal((await ctl('/faults', { ...c.fault, times: 1 })).status, 200, label);
      const res = await fetch(c.url);
      const text = await res.text();
      assert.equal(res.status, c.status, label);
      assert.match(res.headers.get('content-type') ?? '', c.type, label);
      assert.match(text, c.body, label);
      if (c.status === 200) assert.throws(() => JSON.parse(text), label);
      const again = await fetch(c.url);
      assert.equal(again.status, 200, `${label}: used up`);
      assert.ok(Array.isArray((await again.json()).bids));
    }
    assert.equal((await ctl('/faults', { service: 'clob', kind: 'page', status: 99 })).status, 400);
  });

  it('refuses a socket upgrade with an HTTP page when a status is given', async () => {
    await ctl('/faults', { service: 'clob', path: '/ws/market', kind: 'ws-never-open', status: 403, times: 1 });
    const ws = new WebSocket(urls.clobWs + '/ws/market');
    ws.on('error', () => {});
    const status = await new Promise<number>((resolve, reject) => {
      ws.once('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
      ws.once('open', () => reject(new Error('opened')));
    });
    ws.terminate();
    assert.equal(status, 403);
  });

  it('closes market sockets with a close code, only those of a token when one is named', async () => {
    const other = sim.ex.catalogue.markets.find((x) => x !== m)!;
    const a = await subscribe([m.tokens[0]]);
    const b = await subscribe([other.tokens[0]]);
    const closed = (ws: Inbox) => new Promise<[number, string]>((r) => ws.ws.once('close', (code, reason) => r([code, reason.toString()])));
    const aClosed = closed(a);
    const first = await ctl('/sockets/drop', { kind: 'market', token: m.tokens[0], code: 4000, reason: 'feed closed' });
    assert.equal(first.body.dropped, 1);
    assert.deepEqual(await aClosed, [4000, 'feed closed']);
    b.send('PING');
    await b.next((x) => x === 'PONG');
    const bClosed = closed(b);
    assert.equal((await ctl('/sockets/drop', { kind: 'market' })).body.dropped, 1);
    assert.equal((await bClosed)[0], 1006, 'cut without a close frame');
    assert.equal((await ctl('/sockets/drop', { kind: 'nope' })).status, 400);
    assert.equal((await ctl('/sockets/drop', { code: 1006 })).status, 400);
  });

  it('mutes the feed of a token while PING is still answered, then lets it flow again', async () => {
    const other = sim.ex.catalogue.markets.find((x) => x !== m && x.tickSize === '0.01' && x.acceptingOrders)!;
    const muted = await subscribe([m.tokens[0]]);
    const live = await subscribe([other.tokens[0]]);
    const relay = await Inbox.open(`${urls.relayWs}/ws/orderbook?token_id=${m.tokens[0]}`);
    try {
      await relay.next((x) => x.events?.[0]?.snapshot === true);
      const mutes = (await ctl('/sockets/mute', { token: m.tokens[0] })).body.mutes;
      assert.deepEqual(mutes, [{ token: m.tokens[0] }]);
      const before = [muted.msgs.length, relay.msgs.length];
      nudge(m);
      nudge(other);
      await live.next((x) => x.event_type === 'price_change');
      muted.send('PING');
      relay.send({ action: 'ping' });
      await muted.next((x) => x === 'PONG');
      await relay.next((x) => x.action === 'pong');
      await pause();
      assert.deepEqual(muted.msgs.slice(before[0]), ['PONG'], 'nothing but the keep-alive answer');
      assert.deepEqual(relay.msgs.slice(before[1]), [{ action: 'pong' }]);

      await ctl('/sockets/mute', { muted: false });
      nudge(m);
      await muted.next((x) => x.event_type === 'price_change');
      await relay.next((x) => x.events?.[0]?.type === 'orderbook_update' && !x.events[0].snapshot);
    } finally {
      muted.close();
      live.close();
      relay.close();
    }
  });

  it('crosses a book on the stream only or in the exchange itself, and uncrosses it', async () => {
    const book = async (tok: string) => (await call(`${urls.control}/books/${tok}`)).body;
    const crossedOn = (ws: Inbox, price: string) =>
      ws.next((x) => x.event_type === 'price_change' && x.price_changes.some((e: any) => e.side === 'BUY' && e.price === price));
    const ws = await subscribe([m.tokens[0], m.tokens[1]]);
    try {
      const bestAsk = Number((await book(m.tokens[0])).bestAsk);
      const feedOnly = (await ctl(`/markets/${m.conditionId}/crossed`, { streamOnly: true })).body;
      assert.ok(Number(feedOnly.price) > bestAsk);
      const pushed = await crossedOn(ws, feedOnly.price);
      const entry = pushed.price_changes.find((e: any) => e.price === feedOnly.price);
      assert.ok(Number(entry.best_bid) >= Number(entry.best_ask), 'the pushed best prices are crossed too');
      assert.equal((await book(m.tokens[0])).crossed, false, 'the exchange book stays clean');
      const rest = (await call(`${urls.clob}/book?token_id=${m.tokens[0]}`)).body;
      assert.ok(Number(rest.bids.at(-1).price) < Number(rest.asks.at(-1).price), 'so a fresh REST snapshot cures it');

      // Crossing the other outcome crosses both: they are one book seen from two sides.
      const real = (await ctl(`/markets/${m.conditionId}/crossed`, { token: m.tokens[1], size: 20 })).body;
      await crossedOn(ws, real.price);
      for (const t of m.tokens) assert.equal((await book(t)).crossed, true, t);
      const rest2 = (await call(`${urls.clob}/book?token_id=${m.tokens[1]}`)).body;
      assert.ok(Number(rest2.bids.at(-1).price) > Number(rest2.asks.at(-1).price));
      assert.deepEqual((await ctl(`/markets/${m.conditionId}/crossed`, {}, 'DELETE')).body, { canceled: 1 });
      for (const t of m.tokens) assert.equal((await book(t)).crossed, false, t);
      assert.equal((await ctl(`/markets/${m.conditionId}/crossed`, { token: 'nope' })).status, 400);
    } finally {
      ws.close();
    }
  });

  it("reads one token's book level by level, best first, as the REST book holds it", async () => {
    const [yes, no] = await Promise.all(m.tokens.map(async (t) => (await call(`${urls.control}/books/${t}`)).body));
    const rest = (await call(`${urls.clob}/book?token_id=${m.tokens[0]}`)).body;
    assert.deepEqual(yes.bids, [...rest.bids].reverse());
    assert.deepEqual(yes.asks, [...rest.asks].reverse());
    assert.equal(yes.bestBid, yes.bids[0].price);
    assert.equal(yes.bestAsk, yes.asks[0].price);
    assert.deepEqual(
      [yes.tickSize, yes.lastTradePrice, yes.conditionId],
      [m.tickSize, rest.last_trade_price, m.conditionId],
    );
    assert.deepEqual(
      no.bids.map((l: any) => [Math.round((1 - Number(l.price)) * 1e6) / 1e6, l.size]),
      yes.asks.map((l: any) => [Number(l.price), l.size]),
      'the other outcome is the mirror',
    );
    assert.equal((await call(`${urls.control}/books/123`)).status, 404);
  });

  it("refuses orders with Polymarket's texts while the exchange is paused, cancels too unless cancel-only", async () => {
    const { acct } = sim.createAccount({ collateral: 50 });
    sim.relayAccount = acct;
    const buy = () =>
      call(`${urls.relay}/order/buy`, { method: 'POST', headers: json, body: JSON.stringify({ token_id: m.tokens[0], price: 0.05, size: 10, side: 'buy' }) });
    const placed = await buy();
    assert.equal(placed.status, 200);
    const id = placed.body.orderID;
    const cancel = () => call(`${urls.relay}/order/${id}`, { method: 'DELETE' });
    const cases: [object, RegExp, boolean][] = [
      [{ down: true }, /^Trading is currently disabled\. Check polymarket\.com for updates$/, false],
      [{ down: true, mode: 'cancel-only' }, /^Trading is currently cancel-only\./, true],
    ];
    for (const [body, text, cancels] of cases) {
      assert.equal((await ctl('/exchange', body)).status, 200);
      const refused = await buy();
      assert.equal(refused.status, 503);
      assert.match(refused.body.detail, text);
      const c = (await cancel()).body;
      if (cancels) assert.deepEqual(c.canceled, [id]);
      else assert.match(c.not_canceled[id], text);
    }
    await ctl('/exchange', { down: false });
    assert.equal((await buy()).status, 200);
    assert.equal((await ctl('/exchange', { down: true, mode: 'sleepy' })).status, 400);
  });
});
