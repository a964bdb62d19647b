// What order placement meets on Polymarket beyond a plain acceptance: the field a refusal
// travels in, post-only and fill-and-kill refusals, a tick size that changes under the
// client, answers lost after the order ran, and approvals an account has not given.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import type { BaseWallet } from 'ethers';
import { startSim, signOrder, signedGet, call, l2Headers, newWallet, Creds, EXCHANGES, OrderReq } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

const json = { 'content-type': 'application/json' };
const MAX_UINT256 = (2n ** 256n - 1n).toString();

let sim: Sim;
let urls: Urls;

interface Trader {
  w: BaseWallet;
  c: Creds;
  address: string;
}

function trader(opts: { collateral?: number; positions?: Record<string, number> } = {}): Trader {
  const w = newWallet();
  const { cred } = sim.createAccount({ privateKey: w.privateKey, collateral: opts.collateral ?? 100, positions: opts.positions, apiKey: true });
  return { w, c: { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase }, address: w.address };
}

function market(pred: (m: Market) => boolean): Market {
  const m = sim.ex.catalogue.markets.find(pred);
  assert.ok(m, 'catalogue has such a market');
  return m;
}

const stdMarket = () => market((m) => !m.negRisk && m.version === 'v1' && m.tickSize === '0.01' && m.acceptingOrders);
const ctl = (p: string, body: unknown) => call(urls.control + p, { method: 'POST', headers: json, body: JSON.stringify(body) });

/** The signed level-2 envelope of an order post, as the client builds it. */
async function envelope(t: Trader, r: OrderReq, extra: { orderType?: string; postOnly?: boolean } = {}) {
  const order = await signOrder(t.w, r);
  const body = JSON.stringify({ deferExec: false, postOnly: extra.postOnly ?? false, order, owner: t.c.key, orderType: extra.orderType ?? 'GTC' });
  return { method: 'POST', path: '/order', headers: l2Headers(t.c, t.address, 'POST', '/order', body), body };
}

async function post(t: Trader, r: OrderReq, extra: { orderType?: string; postOnly?: boolean } = {}) {
  const env = await envelope(t, r, extra);
  return call(urls.clob + '/order', { method: 'POST', headers: env.headers, body: env.body });
}

async function relayed(t: Trader, r: OrderReq, extra: { orderType?: string; postOnly?: boolean } = {}) {
  return call(urls.relay + '/clob/relay', { method: 'POST', headers: json, body: JSON.stringify(await envelope(t, r, extra)) });
}

async function openOrders(t: Trader): Promise<any[]> {
  return (await signedGet(urls, t.w, t.c, '/data/orders')).body.data;
}

describe('order placement', () => {
  before(async () => {
    ({ sim, urls } = await startSim(61));
  });
  after(() => sim.stop());
  afterEach(async () => {
    await call(urls.control + '/faults', { method: 'DELETE' });
    await ctl('/refusals', { form: 'error', relayDetail: true });
    sim.reset(61, false);
  });

  it('writes refusals of order posts in the field chosen, on the CLOB and through the relay', async () => {
    sim.reset(61, false);
    const m = stdMarket();
    const t = trader();
    const small = { market: m, side: 'BUY' as const, price: 0.1, size: 4 };
    const text = /Size \(4\) lower than the minimum: 5/;
    const cases: { form: string; status: number; clob: string[]; relay: string[] }[] = [
      { form: 'error', status: 400, clob: ['error'], relay: ['detail', 'error'] },
      { form: 'error_msg', status: 400, clob: ['error_msg'], relay: ['detail', 'error_msg'] },
      { form: 'errorMsg', status: 400, clob: ['errorMsg'], relay: ['detail', 'errorMsg'] },
    ];
    for (const c of cases) {
      assert.equal((await ctl('/refusals', { form: c.form })).status, 200, c.form);
      const direct = await post(t, small);
      assert.equal(direct.status, c.status, c.form);
      assert.deepEqual(Object.keys(direct.body).sort(), c.clob, c.form);
      assert.match(direct.body[c.form], text, c.form);
      const through = await relayed(t, small);
      assert.equal(through.status, c.status, c.form);
      assert.deepEqual(Object.keys(through.body).sort(), c.relay, c.form);
      assert.match(through.body.detail, text, c.form);
      assert.equal(through.body[c.form], through.body.detail, c.form);
    }

    // Without the relay's detail, Polymarket's body arrives untouched.
    await ctl('/refusals', { form: 'error_msg', relayDetail: false });
    const bare = await relayed(t, small);
    assert.equal(bare.status, 400);
    assert.deepEqual(Object.keys(bare.body), ['error_msg']);

    // success-false: a 2xx answer carrying the refusal, on both routes alike.
    await ctl('/refusals', { form: 'success-false', relayDetail: true });
    for (const res of [await post(t, small), await relayed(t, small)]) {
      assert.equal(res.status, 200);
      assert.equal(res.body.success, false);
      assert.match(res.body.errorMsg, text);
      assert.equal(res.body.orderID, '');
    }

    // The relay's own order routes keep their `detail` whatever the CLOB's form.
    await ctl('/refusals', { form: 'errorMsg' });
    sim.relayAccount = sim.ex.accounts.get(t.address.toLowerCase())!;
    const own = await call(urls.relay + '/order/buy', { method: 'POST', headers: json, body: JSON.stringify({ token_id: m.tokens[0], price: 0.1, size: 4, side: 'buy' }) });
    assert.equal(own.status, 400);
    assert.deepEqual(Object.keys(own.body), ['detail']);

    // Auth failures are not order refusals: always `error`.
    await ctl('/refusals', { form: 'error_msg' });
    const env = await envelope(t, small);
    const unauth = await call(urls.clob + '/order', { method: 'POST', headers: { ...env.headers, POLY_PASSPHRASE: 'x' }, body: env.body });
    assert.deepEqual([unauth.status, unauth.body], [401, { error: 'Unauthorized/Invalid api key' }]);

    assert.equal((await ctl('/refusals', { form: 'detail' })).status, 400);
    assert.equal((await ctl('/refusals', { relayDetail: 'no' })).status, 400);
    assert.deepEqual((await ctl('/refusals', { form: 'status' })).body, { form: 'error', relayDetail: true }, 'the old name of the plain form');
    assert.equal((await openOrders(t)).length, 0, 'nothing rested');
  });

  it('refuses with Polymarket texts: post-only crossing, fill-and-kill and fill-or-kill without a match, exchange down', async () => {
    sim.reset(61, false);
    const m = stdMarket();
    const seller = trader({ positions: { [m.tokens[0]]: 50 } });
    const ask = await post(seller, { market: m, side: 'SELL', price: 0.6, size: 10 });
    assert.equal(ask.body.status, 'live');
    const bidder = trader();
    assert.equal((await post(bidder, { market: m, side: 'BUY', price: 0.3, size: 10 })).body.status, 'live');
    const t = trader();
    const cases: [string, OrderReq, { orderType?: string; postOnly?: boolean }, RegExp][] = [
      ['post-only buy at the offer', { market: m, side: 'BUY', price: 0.6, size: 5 }, { postOnly: true }, /^invalid post-only order: order crosses book$/],
      // A buy of the other outcome at 0.7 is an offer at 0.3: it meets the bid.
      ['post-only buy of the other outcome', { market: m, outcome: 1, side: 'BUY', price: 0.7, size: 5 }, { postOnly: true }, /^invalid post-only order: order crosses book$/],
      ['post-only fill-and-kill', { market: m, side: 'BUY', price: 0.5, size: 5 }, { postOnly: true, orderType: 'FAK' }, /^invalid post-only order: only GTC and GTD/],
      [
        'fill-and-kill below the offer',
        { market: m, side: 'BUY', price: 0.59, size: 5 },
        { orderType: 'FAK' },
        /^no orders found to match with FAK order\. FAK orders are partially filled or killed if no match is found\.$/,
      ],
      ['fill-and-kill sell above the bid', { market: m, side: 'SELL', price: 0.31, size: 5 }, { orderType: 'FAK' }, /^no orders found to match with FAK order/],
      ['fill-or-kill below the offer', { market: m, side: 'BUY', price: 0.59, size: 5 }, { orderType: 'FOK' }, /^order couldn't be fully filled\. FOK orders are fully filled or killed\.$/],
    ];
    const held = trader({ positions: { [m.tokens[0]]: 20 } });
    for (const [name, r, extra, want] of cases) {
      const who = r.side === 'SELL' ? held : t;
      const res = await post(who, r, extra);
      assert.equal(res.status, 400, `${name}: ${JSON.stringify(res.body)}`);
      assert.match(res.body.error, want, name);
    }
    assert.equal((await openOrders(t)).length + (await openOrders(held)).length, 0, 'no refused order rests');
    const book = (await call(`${urls.control}/books/${m.tokens[0]}`)).body;
    assert.deepEqual([book.bids, book.asks], [[{ price: '0.3', size: '10' }], [{ price: '0.6', size: '10' }]], 'the book is untouched');

    // A post-only order that does not cross rests; a fill-and-kill that meets the offer fills.
    assert.equal((await post(t, { market: m, side: 'BUY', price: 0.59, size: 5 }, { postOnly: true })).body.status, 'live');
    const fak = await post(t, { market: m, side: 'BUY', price: 0.6, size: 15 }, { orderType: 'FAK' });
    assert.deepEqual([fak.body.status, fak.body.takingAmount], ['matched', '10']);

    // Through the relay's plain routes too, with the text as detail.
    sim.relayAccount = sim.ex.accounts.get(t.address.toLowerCase())!;
    await post(seller, { market: m, side: 'SELL', price: 0.7, size: 10 });
    const plain = await call(urls.relay + '/order/buy', {
      method: 'POST',
      headers: json,
      body: JSON.stringify({ token_id: m.tokens[0], price: 0.7, size: 5, side: 'buy', post_only: true }),
    });
    assert.deepEqual([plain.status, plain.body.detail], [400, 'invalid post-only order: order crosses book']);

    await ctl('/exchange', { down: true });
    const down = await post(t, { market: m, side: 'BUY', price: 0.1, size: 10 });
    await ctl('/exchange', { down: false });
    assert.deepEqual([down.status, down.body.error], [503, 'Trading is currently disabled. Check polymarket.com for updates']);
  });

  it('refuses a fill-and-kill whose only match is gone by the time it meets it', async () => {
    sim.reset(61, false);
    const m = stdMarket();
    // The resting buyer spends its cash elsewhere: its bid cannot be settled and is cancelled.
    const buyer = trader({ collateral: 5 });
    assert.equal((await post(buyer, { market: m, side: 'BUY', price: 0.5, size: 10 })).body.status, 'live');
    sim.ex.accounts.get(buyer.address.toLowerCase())!.collateral = 0;
    const seller = trader({ positions: { [m.tokens[0]]: 10 } });
    const res = await post(seller, { market: m, side: 'SELL', price: 0.5, size: 10 }, { orderType: 'FAK' });
    assert.equal(res.status, 400, JSON.stringify(res.body));
    assert.match(res.body.error, /^no orders found to match with FAK order/);
    assert.equal((await openOrders(seller)).length, 0);
    assert.equal(sim.ex.accounts.get(buyer.address.toLowerCase())!.orders[0].status, 'CANCELED');
  });

  it('refuses an order at the old tick after a mid-session tick change, and takes one at the new tick', async () => {
    sim.reset(61, false);
    const m = stdMarket();
    const t = trader();
    assert.equal((await post(t, { market: m, side: 'BUY', price: 0.35, size: 10 })).body.status, 'live');
    assert.equal((await ctl(`/markets/${m.conditionId}/tick-size`, { tick: '0.1' })).status, 200);
    const old = await post(t, { market: m, side: 'BUY', price: 0.25, size: 10 });
    assert.equal(old.status, 400);
    assert.match(old.body.error, /Price \(0\.25\) breaks minimum tick size rule: 0\.1$/);
    assert.equal((await post(t, { market: m, side: 'BUY', price: 0.2, size: 10 })).body.status, 'live');
    assert.equal((await call(`${urls.clob}/book?token_id=${m.tokens[1]}`)).body.tick_size, '0.1');
    // A finer tick lets through what the coarse one refused.
    await ctl(`/markets/${m.tokens[0]}/tick-size`, { tick: '0.001' });
    assert.equal((await post(t, { market: m, side: 'BUY', price: 0.251, size: 10 })).body.status, 'live');
  });

  it('runs an order and then loses its answer: a reset connection, or a status with no body', async () => {
    sim.reset(61, false);
    const m = stdMarket();
    const t = trader({ positions: { [m.tokens[0]]: 100 } });
    sim.relayAccount = sim.ex.accounts.get(t.address.toLowerCase())!;
    let price = 0.1;
    const next = () => (price = +(price + 0.01).toFixed(2));
    // Each request is a fresh order (its own price), so one that ran shows as one more open order.
    const requests: [string, string, () => Promise<Response>][] = [
      ['clob', '/order', async () => {
        const env = await envelope(t, { market: m, side: 'BUY', price: next(), size: 10 });
        return fetch(urls.clob + '/order', { method: 'POST', headers: env.headers, body: env.body });
      }],
      ['relay', '/api/clob/relay', async () => {
        const env = await envelope(t, { market: m, side: 'BUY', price: next(), size: 10 });
        return fetch(urls.relay + '/clob/relay', { method: 'POST', headers: json, body: JSON.stringify(env) });
      }],
      ['relay', '/api/order/buy-signed', async () => {
        const o = await signOrder(t.w, { market: m, side: 'BUY', price: next(), size: 10 });
        const body = {
          salt: String(o.salt), maker: o.maker, signer: o.signer, token_id: o.tokenId, maker_amount: o.makerAmount, taker_amount: o.takerAmount,
          side: 'BUY', signature_type: 0, timestamp: o.timestamp, metadata: o.metadata, builder: o.builder, expiration: '0', signature: o.signature, order_type: 'GTC',
        };
        return fetch(urls.relay + '/order/buy-signed', { method: 'POST', headers: json, body: JSON.stringify(body) });
      }],
      ['relay', '/api/order/buy', () =>
        fetch(urls.relay + '/order/buy', { method: 'POST', headers: json, body: JSON.stringify({ token_id: m.tokens[0], price: next(), size: 10, side: 'buy' }) })],
      ['relay', '/api/order/sell', () =>
        fetch(urls.relay + '/order/sell', { method: 'POST', headers: json, body: JSON.stringify({ token_id: m.tokens[0], price: +(0.9 - next()).toFixed(2), size: 10, side: 'sell' }) })],
    ];
    let placed = 0;
    for (const [service, path, send] of requests) {
      for (const status of [undefined, 502, 200]) {
        const label = `${path} ${status ?? 'reset'}`;
        await ctl('/faults', { service, path, method: 'POST', kind: 'drop-after', status, times: 1 });
        if (status === undefined) {
          await assert.rejects(send(), { message: 'fetch failed' }, label);
        } else {
          const res = await send();
          assert.equal(res.status, status, label);
          assert.equal(await res.text(), '', label);
        }
        placed++;
        assert.equal((await openOrders(t)).length, placed, `${label}: the order ran`);
      }
      // The fault is used up: the next request answers.
      const res = await send();
      assert.equal(res.status, 200, path);
      assert.match((await res.json()).orderID, /^0x[0-9a-f]{64}$/, path);
      placed++;
    }
  });

  it('answers the balance with allowances per exchange, and refuses orders an account has not approved', async () => {
    sim.reset(61, false);
    const std = stdMarket();
    const v3 = market((x) => x.version === 'v2' && x.acceptingOrders);
    const t = trader({ collateral: 40, positions: { [std.tokens[0]]: 30 } });
    const balance = async (q: string) => (await signedGet(urls, t.w, t.c, `/balance-allowance?${q}&signature_type=0`)).body;
    const all = Object.fromEntries([EXCHANGES.v2Standard, EXCHANGES.v2NegRisk, EXCHANGES.v3].map((c) => [c, MAX_UINT256]));
    assert.deepEqual(await balance('asset_type=COLLATERAL'), { balance: '40000000', allowance: MAX_UINT256, allowances: all });
    assert.deepEqual(await balance(`asset_type=CONDITIONAL&token_id=${std.tokens[0]}`), { balance: '30000000', allowance: MAX_UINT256, allowances: all });
    assert.equal((await signedGet(urls, t.w, t.c, '/balance-allowance?asset_type=PUSD')).status, 400);

    const approvals = (b: object) => ctl(`/accounts/${t.address}/approvals`, b);
    const set = await approvals({ collateral: false, exchanges: [EXCHANGES.v2Standard.toLowerCase()] });
    assert.equal(set.status, 200);
    assert.deepEqual(set.body[EXCHANGES.v2Standard], { collateral: false, conditional: true });
    assert.deepEqual(set.body[EXCHANGES.v3], { collateral: true, conditional: true });
    const col = await balance('asset_type=COLLATERAL');
    assert.deepEqual([col.allowances[EXCHANGES.v2Standard], col.allowances[EXCHANGES.v3], col.allowance], ['0', MAX_UINT256, '0']);

    const buyStd = await post(t, { market: std, side: 'BUY', price: 0.2, size: 10 });
    assert.equal(buyStd.status, 400);
    assert.equal(buyStd.body.error, `not enough balance / allowance: the allowance is not enough -> spender: ${EXCHANGES.v2Standard}, allowance: 0`);
    assert.equal((await post(t, { market: v3, side: 'BUY', price: 0.2, size: 10 })).body.status, 'live', 'another exchange is still approved');
    assert.equal((await post(t, { market: std, side: 'SELL', price: 0.8, size: 10 })).body.status, 'live', 'sells need the tokens approved, not the cash');

    // Without the conditional approval (every exchange when none is named) sells are refused.
    await approvals({ conditional: false });
    const sell = await post(t, { market: std, side: 'SELL', price: 0.81, size: 10 });
    assert.equal(sell.status, 400);
    assert.match(sell.body.error, /^not enough balance \/ allowance: the allowance is not enough -> spender: 0x/);
    assert.equal((await balance(`asset_type=CONDITIONAL&token_id=${std.tokens[0]}`)).allowances[EXCHANGES.v3], '0');

    await approvals({ collateral: true, conditional: true });
    assert.equal((await post(t, { market: std, side: 'BUY', price: 0.2, size: 10 })).body.status, 'live');
    assert.equal((await post(t, { market: std, side: 'SELL', price: 0.81, size: 10 })).body.status, 'live');
    assert.deepEqual((await call(`${urls.control}/accounts/${t.address}`)).body.exchangeApprovals[EXCHANGES.v2NegRisk], { collateral: true, conditional: true });

    for (const bad of [{ collateral: 'no' }, { exchanges: ['0x' + '1'.repeat(40)], collateral: false }, { exchanges: 'all' }]) {
      assert.equal((await approvals(bad)).status, 400, JSON.stringify(bad));
    }
    assert.equal((await ctl(`/accounts/${newWallet().address}/approvals`, { collateral: false })).status, 404);
  });

  it('leaves the negative-risk flag out of the relay signing context of a chosen token', async () => {
    sim.reset(61, false);
    const neg = market((x) => x.negRisk);
    const other = market((x) => !x.negRisk);
    const sc = async (tok: string) => (await call(`${urls.relay}/order/signing-context?token_id=${tok}`)).body;
    assert.equal((await ctl(`/tokens/${neg.tokens[0]}/signing-context`, { omitNegRisk: true })).status, 200);
    assert.deepEqual(await sc(neg.tokens[0]), { tick_size: neg.tickSize, versao: neg.version });
    assert.equal((await sc(neg.tokens[1])).neg_risk, true, 'only the token named');
    assert.equal((await sc(other.tokens[0])).neg_risk, false);
    await ctl(`/tokens/${neg.tokens[0]}/signing-context`, { omitNegRisk: false });
    assert.equal((await sc(neg.tokens[0])).neg_risk, true);
    assert.equal((await ctl(`/tokens/${neg.tokens[0]}/signing-context`, {})).status, 400);
    assert.equal((await ctl('/tokens/123/signing-context', { omitNegRisk: true })).status, 400);
  });
});
