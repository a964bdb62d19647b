import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, signOrder, postOrder, signedGet, Creds, call, l2Headers, orderBody, EXCHANGES, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

let sim: Sim;
let urls: Urls;

function trader(opts: { collateral?: number; signatureType?: number; positions?: Record<string, number> } = {}) {
  const w = newWallet();
  const funder = opts.signatureType ? newWallet().address : undefined;
  const { acct, cred } = sim.createAccount({
    privateKey: w.privateKey,
    signatureType: opts.signatureType ?? 0,
    funder,
    collateral: opts.collateral ?? 100,
    positions: opts.positions,
    apiKey: true,
  });
  const c: Creds = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
  return { w: w, c, acct, funder: acct.funder };
}

function market(pred: (m: Market) => boolean): Market {
  const m = sim.ex.catalogue.markets.find(pred);
  assert.ok(m, 'catalogue has such a market');
  return m;
}

const stdMarket = () => market((m) => !m.negRisk && m.version === 'v1' && m.tickSize === '0.01' && !m.fd);

describe('signed orders', () => {
  before(async () => {
    ({ sim, urls } = await startSim(21));
  });
  after(() => sim.stop());

  it('accepts a correctly signed buy and fills it at once against a resting sell', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const seller = trader({ positions: { [m.tokens[0]]: 50 } });
    const buyer = trader({ collateral: 20 });
    const ask = await postOrder(urls, seller.w, seller.c, await signOrder(seller.w, { market: m, side: 'SELL', price: 0.53, size: 20 }));
    assert.equal(ask.status, 200, JSON.stringify(ask.body));
    assert.equal(ask.body.status, 'live');

    const res = await postOrder(urls, buyer.w, buyer.c, await signOrder(buyer.w, { market: m, side: 'BUY', price: 0.55, size: 10 }));
    assert.equal(res.status, 200, JSON.stringify(res.body));
    assert.equal(res.body.success, true);
    assert.equal(res.body.status, 'matched');
    assert.match(res.body.orderID, /^0x[0-9a-f]{64}$/);
    // Filled at the resting price: 10 shares for 5.30 dollars.
    assert.equal(res.body.makingAmount, '5.3');
    assert.equal(res.body.takingAmount, '10');
    assert.equal(res.body.tradeIDs.length, 1);
    assert.equal(buyer.acct.collateral, 14_700_000);
    assert.equal(buyer.acct.positions.get(m.tokens[0]), 10_000_000);
    assert.equal(seller.acct.positions.get(m.tokens[0]), 40_000_000);
    assert.equal(seller.acct.collateral, 100_000_000 + 5_300_000);
  });

  it('meets a buy of one outcome at p with a buy of the other at 1 − p, and rests what is left', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const a = trader();
    const b = trader();
    const first = await postOrder(urls, a.w, a.c, await signOrder(a.w, { market: m, outcome: 0, side: 'BUY', price: 0.6, size: 10 }));
    assert.equal(first.body.status, 'live');
    const second = await postOrder(urls, b.w, b.c, await signOrder(b.w, { market: m, outcome: 1, side: 'BUY', price: 0.4, size: 15 }));
    assert.equal(second.body.status, 'matched');
    assert.equal(second.body.takingAmount, '10');
    assert.equal(second.body.makingAmount, '4');
    // Both now hold their outcome; 5 shares of the second buy rest on the book.
    assert.equal(a.acct.positions.get(m.tokens[0]), 10_000_000);
    assert.equal(b.acct.positions.get(m.tokens[1]), 10_000_000);
    const open = await signedGet(urls, b.w, b.c, '/data/orders');
    assert.equal(open.body.data.length, 1);
    assert.equal(open.body.data[0].size_matched, '10');
    assert.equal(open.body.data[0].original_size, '15');
    const book = await call(`${urls.clob}/book?token_id=${m.tokens[1]}`);
    assert.deepEqual(book.body.bids.at(-1), { price: '0.4', size: '5' });
    const mirror = await call(`${urls.clob}/book?token_id=${m.tokens[0]}`);
    assert.deepEqual(mirror.body.asks.at(-1), { price: '0.6', size: '5' });
  });

  it('fills across price levels in price-time priority', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const early = trader({ positions: { [m.tokens[0]]: 50 } });
    const late = trader({ positions: { [m.tokens[0]]: 50 } });
    const cheap = trader({ positions: { [m.tokens[0]]: 50 } });
    await postOrder(urls, early.w, early.c, await signOrder(early.w, { market: m, side: 'SELL', price: 0.5, size: 6 }));
    await postOrder(urls, late.w, late.c, await signOrder(late.w, { market: m, side: 'SELL', price: 0.5, size: 6 }));
    await postOrder(urls, cheap.w, cheap.c, await signOrder(cheap.w, { market: m, side: 'SELL', price: 0.48, size: 5 }));
    const buyer = trader();
    const res = await postOrder(urls, buyer.w, buyer.c, await signOrder(buyer.w, { market: m, side: 'BUY', price: 0.5, size: 8 }));
    assert.equal(res.body.takingAmount, '8');
    assert.equal(res.body.makingAmount, String(5 * 0.48 + 3 * 0.5));
    assert.equal(early.acct.positions.get(m.tokens[0]), 47_000_000);
    assert.equal(late.acct.positions.get(m.tokens[0]), 50_000_000);
  });

  it('accepts proxy-wallet and deposit-wallet orders signed in their own forms', async () => {
    sim.reset(21, false);
    for (const [signatureType, m] of [
      [1, stdMarket()],
      [2, market((x) => x.negRisk)],
      [3, market((x) => x.version === 'v2')],
      [3, stdMarket()],
    ] as const) {
      const t = trader({ signatureType });
      // A deposit wallet trades on the newer exchange once its approvals batch ran.
      if (signatureType === 3) Object.assign(t.acct.approvals, { collateral: true, positions: true });
      const o = await signOrder(t.w, { market: m, side: 'BUY', price: 0.05, size: 20, signatureType, funder: t.funder });
      if (signatureType === 3) assert.equal((o.signature.length - 2) / 2, 65 + 32 + 32 + 186 + 2);
      const res = await postOrder(urls, t.w, t.c, o);
      assert.equal(res.status, 200, `type ${signatureType}: ${JSON.stringify(res.body)}`);
      assert.equal(res.body.status, 'live');
    }
  });

  it('refuses tampered orders', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const neg = market((x) => x.negRisk && x.version === 'v1');
    const t = trader();
    const other = newWallet();
    const cases: [string, () => Promise<object>, RegExp][] = [
      [
        'amount changed after signing',
        async () => ({ ...(await signOrder(t.w, { market: m, side: 'BUY', price: 0.3, size: 10 })), makerAmount: '2000000' }),
        /invalid signature/,
      ],
      [
        'signed by another key',
        async () => ({ ...(await signOrder(other, { market: m, side: 'BUY', price: 0.3, size: 10 })), maker: t.w.address, signer: t.w.address }),
        /invalid signature/,
      ],
      ['wrong domain version', () => signOrder(t.w, { market: m, side: 'BUY', price: 0.3, size: 10, domainVersion: '3' }), /invalid signature/],
      ['standard contract for a negative-risk market', () => signOrder(t.w, { market: neg, side: 'BUY', price: 0.3, size: 10, contract: EXCHANGES.v2Standard }), /invalid signature/],
      [
        'deposit-wallet form with a tampered struct hash',
        async () => {
          const d = trader({ signatureType: 3 });
          const o = await signOrder(d.w, { market: m, side: 'BUY', price: 0.3, size: 10, signatureType: 3, funder: d.funder });
          // Flip one byte inside the appended struct hash.
          const hex = o.signature.slice(2);
          const at = 2 * (65 + 32) + 10;
          const flipped = hex.slice(0, at) + (hex[at] === '0' ? '1' : '0') + hex.slice(at + 1);
          return { ...o, signature: '0x' + flipped, __as: d };
        },
        /invalid signature/,
      ],
      ['signer that is not the key of the credentials', () => signOrder(other, { market: m, side: 'BUY', price: 0.3, size: 10 }), /signer address has to be/],
    ];
    for (const [name, make, want] of cases) {
      const o: any = await make();
      const who = o.__as ?? t;
      delete o.__as;
      const res = await postOrder(urls, who.w, who.c, o);
      assert.equal(res.status, 400, name);
      assert.match(res.body.error, want, name);
    }
    assert.equal(t.acct.orders.length, 0, 'nothing rested');
  });

  it('refuses with the texts the client classifies', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const fine = market((x) => x.tickSize === '0.001');
    const closed = market((x) => x !== m && x !== fine && !x.negRisk);
    closed.acceptingOrders = false;
    const t = trader({ collateral: 3 });
    const resting = await postOrder(urls, t.w, t.c, await signOrder(t.w, { market: m, side: 'BUY', price: 0.2, size: 10 }));
    assert.equal(resting.body.status, 'live');
    const holder = trader({ positions: { [m.tokens[0]]: 100 } });
    const cases: [string, () => Promise<{ who: typeof t; o: object }>, number, RegExp][] = [
      ['below the minimum size', async () => ({ who: t, o: await signOrder(t.w, { market: m, side: 'BUY', price: 0.1, size: 4.99 }) }), 400, /Size \(4\.99\) lower than the minimum: 5/],
      ['off the tick', async () => ({ who: t, o: await signOrder(t.w, { market: m, side: 'BUY', price: 0.125, size: 8 }) }), 400, /minimum tick size rule: 0\.01/],
      ['duplicate of a resting order', async () => ({ who: t, o: await signOrder(t.w, { market: m, side: 'BUY', price: 0.2, size: 10 }) }), 400, /Duplicated/],
      [
        'crossing own order',
        async () => {
          // A buy of the other outcome at 0.35 would meet the holder's own bid at 0.66.
          await postOrder(urls, holder.w, holder.c, await signOrder(holder.w, { market: m, side: 'BUY', price: 0.66, size: 10 }));
          return { who: holder, o: await signOrder(holder.w, { market: m, outcome: 1, side: 'BUY', price: 0.35, size: 10 }) };
        },
        400,
        /crosses the book/,
      ],
      [
        'not enough balance, with the figures',
        async () => ({ who: t, o: await signOrder(t.w, { market: fine, side: 'BUY', price: 0.25, size: 6 }) }),
        400,
        /not enough balance.*balance: 3000000, sum of active orders: 2000000, order amount: 1500000/,
      ],
      ['market not accepting orders', async () => ({ who: t, o: await signOrder(t.w, { market: closed, side: 'BUY', price: 0.1, size: 10 }) }), 400, /market is not accepting orders/],
    ];
    for (const [name, make, status, want] of cases) {
      const { who, o } = await make();
      const res = await postOrder(urls, who.w, who.c, o);
      assert.equal(res.status, status, `${name}: ${JSON.stringify(res.body)}`);
      assert.match(res.body.error, want, name);
    }
    sim.refusalForm = 'success-false';
    const inBody = await postOrder(urls, t.w, t.c, await signOrder(t.w, { market: m, side: 'BUY', price: 0.1, size: 4 }));
    sim.refusalForm = 'error';
    assert.equal(inBody.status, 200);
    assert.equal(inBody.body.success, false);
    assert.match(inBody.body.errorMsg, /lower than the minimum/);

    sim.ex.down = { status: 503, text: 'Trading is currently disabled. Check polymarket.com for updates', cancelOnly: false };
    const down = await postOrder(urls, t.w, t.c, await signOrder(t.w, { market: m, side: 'BUY', price: 0.1, size: 10 }));
    sim.ex.down = null;
    assert.equal(down.status, 503);
  });

  it('cancels, reads back and reports the balance', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const t = trader({ collateral: 10 });
    const placed = await postOrder(urls, t.w, t.c, await signOrder(t.w, { market: m, side: 'BUY', price: 0.3, size: 10 }));
    const id = placed.body.orderID;
    const bal = await signedGet(urls, t.w, t.c, '/balance-allowance?asset_type=COLLATERAL&signature_type=0');
    assert.equal(bal.body.balance, '10000000');
    const one = await signedGet(urls, t.w, t.c, `/data/order/${id}`);
    assert.equal(one.body.status, 'LIVE');
    const cancelBody = JSON.stringify({ orderID: id });
    const del = () =>
      call(urls.clob + '/order', { method: 'DELETE', headers: l2Headers(t.c, t.w.address, 'DELETE', '/order', cancelBody), body: cancelBody });
    assert.deepEqual((await del()).body, { canceled: [id], not_canceled: {} });
    assert.deepEqual((await del()).body, { canceled: [], not_canceled: { [id]: 'order already canceled' } });
    assert.equal((await signedGet(urls, t.w, t.c, `/data/order/${id}`)).body.status, 'CANCELED');
    assert.equal((await signedGet(urls, t.w, t.c, '/data/orders')).body.data.length, 0);
  });

  it('answers "delayed" on a delayed market and matches after the delay', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    sim.ex.matchDelays.set(m.conditionId, 30);
    const seller = trader({ positions: { [m.tokens[0]]: 20 } });
    const buyer = trader();
    const rest = await postOrder(urls, seller.w, seller.c, await signOrder(seller.w, { market: m, side: 'SELL', price: 0.5, size: 10 }));
    assert.equal(rest.body.status, 'live', 'a resting order is not delayed');
    const res = await postOrder(urls, buyer.w, buyer.c, await signOrder(buyer.w, { market: m, side: 'BUY', price: 0.5, size: 10 }));
    assert.equal(res.body.status, 'delayed');
    assert.deepEqual([res.body.makingAmount, res.body.takingAmount, res.body.tradeIDs], ['', '', []]);
    for (let i = 0; i < 1000 && !buyer.acct.positions.get(m.tokens[0]); i++) await new Promise((r) => setTimeout(r, 10));
    assert.equal(buyer.acct.positions.get(m.tokens[0]), 10_000_000);
    assert.equal((await signedGet(urls, buyer.w, buyer.c, `/data/order/${res.body.orderID}`)).body.status, 'MATCHED');
  });

  it('kills what a fill-and-kill order cannot match, and refuses a fill-or-kill it cannot fill', async () => {
    sim.reset(21, false);
    const m = stdMarket();
    const seller = trader({ positions: { [m.tokens[0]]: 20 } });
    await postOrder(urls, seller.w, seller.c, await signOrder(seller.w, { market: m, side: 'SELL', price: 0.5, size: 8 }));
    const buyer = trader();
    const post = async (orderType: string, size: number) => {
      const o = await signOrder(buyer.w, { market: m, side: 'BUY', price: 0.5, size });
      const body = JSON.stringify({ deferExec: false, postOnly: false, order: o, owner: buyer.c.key, orderType });
      return call(urls.clob + '/order', { method: 'POST', headers: l2Headers(buyer.c, buyer.w.address, 'POST', '/order', body), body });
    };
    const fok = await post('FOK', 10);
    assert.equal(fok.status, 400);
    assert.match(fok.body.error, /fully filled or killed/);
    const fak = await post('FAK', 10);
    assert.equal(fak.body.status, 'matched');
    assert.equal(fak.body.takingAmount, '8');
    assert.equal((await signedGet(urls, buyer.w, buyer.c, '/data/orders')).body.data.length, 0, 'nothing rests');
  });

  it('refuses an order whose owner is not the key that signed the request', async () => {
    sim.reset(21, false);
    const t = trader();
    const o = await signOrder(t.w, { market: stdMarket(), side: 'BUY', price: 0.3, size: 10 });
    const body = orderBody(o, 'someone-else');
    const res = await call(urls.clob + '/order', { method: 'POST', headers: l2Headers(t.c, t.w.address, 'POST', '/order', body), body });
    assert.equal(res.status, 400);
    assert.match(res.body.error, /owner/);
  });
});
