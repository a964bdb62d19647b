import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, Inbox, call } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

const json = { 'content-type': 'application/json' };

describe('book churn for load measurements', () => {
  let sim: Sim;
  let urls: Urls;
  let m: Market;
  before(async () => {
    ({ sim, urls } = await startSim(5));
    m = sim.ex.catalogue.markets.find((x) => x.acceptingOrders)!;
  });
  after(() => sim.stop());

  const churn = (id: string, body: unknown) =>
    call(`${urls.control}/markets/${id}/churn`, { method: 'POST', headers: json, body: JSON.stringify(body) });

  it('each step is one price change on the market channel and keeps the book uncrossed', async () => {
    const ws = await Inbox.open(urls.clobWs + '/ws/market');
    try {
      ws.send({ assets_ids: [m.tokens[0]], type: 'market' });
      await ws.next((x) => x.event_type === 'book');
      for (let i = 0; i < 200; i++) sim.maker.churnStep(m);
      const book = sim.ex.books.get(m.conditionId)!;
      assert.ok(book.bids[0].aPrice < book.asks[0].aPrice, 'the inside stays open');
      await ws.next(() => ws.msgs.filter((y) => y.event_type === 'price_change').length >= 200);
      const changes = ws.msgs.filter((x) => x.event_type === 'price_change');
      assert.equal(changes.length, 200);
    } finally {
      ws.close();
    }
  });

  it('runs at the asked rate until told 0; unknown markets are refused', async () => {
    assert.equal((await churn('0xnope', { perSecond: 10 })).status, 400);
    const ws = await Inbox.open(urls.clobWs + '/ws/market');
    try {
      ws.send({ assets_ids: [m.tokens[0]], type: 'market' });
      await ws.next((x) => x.event_type === 'book');
      const started = await churn(m.conditionId, { perSecond: 200 });
      assert.deepEqual(started.body, { conditionId: m.conditionId, perSecond: 200 });
      await ws.next(() => ws.msgs.filter((y) => y.event_type === 'price_change').length >= 50, 5000);
      await churn(m.conditionId, { perSecond: 0 });
      await new Promise((r) => setTimeout(r, 50));
      const stopped = ws.msgs.length;
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(ws.msgs.length, stopped, 'nothing after the stop');
    } finally {
      ws.close();
    }
  });
});
