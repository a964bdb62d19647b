import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, signOrder, postOrder, signedGet, call, Creds, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';

let sim: Sim;
let urls: Urls;

describe('paging', () => {
  before(async () => {
    ({ sim, urls } = await startSim(8));
    sim.reset(8, false);
  });
  after(() => sim.stop());

  it('pages open orders by next_cursor and ends with "LTE="', async () => {
    const w = newWallet();
    const { cred } = sim.createAccount({ privateKey: w.privateKey, collateral: 500, apiKey: true });
    const c: Creds = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
    const m = sim.ex.catalogue.markets[0];
    const placed = new Set<string>();
    for (let i = 0; i < 5; i++) {
      const res = await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price: 0.1 + i * 0.01, size: 10 }));
      placed.add(res.body.orderID);
    }
    sim.ordersPageSize = 2;
    const seen: string[] = [];
    let cursor = '';
    let pages = 0;
    for (;;) {
      const res = await signedGet(urls, w, c, '/data/orders' + (cursor ? `?next_cursor=${encodeURIComponent(cursor)}` : ''));
      assert.equal(res.status, 200);
      pages++;
      seen.push(...res.body.data.map((o: any) => o.id));
      cursor = res.body.next_cursor;
      if (cursor === 'LTE=') break;
      assert.ok(pages < 10, 'paging ends');
    }
    assert.equal(pages, 3);
    assert.deepEqual(new Set(seen), placed);
    assert.equal(seen.length, 5);
    // Tests count the trader's reads, not its pages.
    const reads = async () => (await call(`${urls.control}/accounts/${w.address}`)).body.openOrderReads;
    assert.equal(await reads(), 1);
    await signedGet(urls, w, c, '/data/orders');
    assert.equal(await reads(), 2);
  });

  it('pages the data API by cursor until the cursor is empty', async () => {
    sim.reset(8, true);
    for (let i = 0; i < 25; i++) sim.maker.step();
    const all = sim.ex.trades.length;
    assert.ok(all > 20, `market maker printed trades (${all})`);
    const rows: any[] = [];
    let cursor = '';
    let pages = 0;
    do {
      const res = await call(`${urls.data}/v2/trades?taker_only=true&limit=7${cursor ? `&cursor=${cursor}` : ''}`);
      rows.push(...res.body.data);
      cursor = res.body.pagination.next_cursor;
      pages++;
    } while (cursor && pages < 100);
    assert.equal(rows.length, all);
    assert.equal(pages, Math.ceil(all / 7));
    const ts = rows.map((r) => r.timestamp);
    assert.deepEqual(ts, [...ts].sort((a, b) => b - a), 'newest first');
  });
});
