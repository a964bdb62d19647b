import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, call, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

let sim: Sim;
let urls: Urls;
const json = { 'content-type': 'application/json' };
const ctl = (p: string, body: unknown = {}) => call(urls.control + p, { method: 'POST', headers: json, body: JSON.stringify(body) });

function account(collateral: number, positions: Record<string, number> = {}) {
  const { acct } = sim.createAccount({ privateKey: newWallet().privateKey, collateral, positions, signatureType: 1 });
  return acct;
}

const order = async (who: { signer: string }, tokenId: string, side: 'BUY' | 'SELL', price: number, size: number) => {
  const r = await ctl('/orders', { tokenId, side, price, size, account: who.signer });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body as { id: string; status: string; tradeIDs: string[] };
};

const ledgerOf = async (who: { funder: string }, m: Market) => {
  const r = await call(`${urls.control}/accounts/${who.funder}/ledger?condition=${m.conditionId}`);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body;
};

describe('the account ledger', () => {
  before(async () => {
    ({ sim, urls } = await startSim(81));
  });
  after(() => sim.stop());

  it('charges taker fees, realises on the average, and takes a FAILED trade back out everywhere', async () => {
    sim.reset(81, false);
    await ctl('/settlement', { auto: false });
    const m = sim.ex.catalogue.markets.find((x) => x.fd && x.fd.to && x.fd.e === 1 && x.fd.r === 0.03)!;
    const tok = m.tokens[0];
    const me = account(100);
    const a = account(100, { [tok]: 10 });
    const b = account(100);

    // Taker buy of 10 at 0.40: fee 10 × 0.03 × 0.4 × 0.6 = 0.072.
    await order(a, tok, 'SELL', 0.4, 10);
    await order(me, tok, 'BUY', 0.4, 10);
    // Resting buy of 10 at 0.50 filled as maker (no fee) by the counterparty, part aimed at
    // this account past a better bid of another, the rest in book order.
    await order(me, tok, 'BUY', 0.5, 10);
    await order(b, tok, 'BUY', 0.52, 10);
    const aimed = await ctl(`/markets/${m.conditionId}/trade-through`, { token: tok, side: 'SELL', price: 0.5, size: 5, account: me.funder });
    assert.equal(aimed.body.matched, '5');
    assert.equal(sim.ex.trades[sim.ex.trades.length - 1].makers[0].order.account, me);
    const open = await ctl(`/markets/${m.conditionId}/trade-through`, { token: tok, side: 'SELL', price: 0.5, size: 15 });
    assert.equal(open.body.matched, '15');
    assert.equal(b.positions.get(tok), 10_000_000, 'the better bid went first');
    // Taker sale of 5 at 0.60 on an average of 0.45: realises 0.75, fee 0.036.
    await order(a, tok, 'BUY', 0.6, 5);
    const sale = await order(me, tok, 'SELL', 0.6, 5);

    const l = await ledgerOf(me, m);
    assert.deepEqual(
      l.tokens.map((t: any) => [t.tokenId, t.shares, t.averagePrice, t.cost]),
      [
        [tok, '15', '0.45', '6.75'],
        [m.tokens[1], '0', '0', '0'],
      ],
    );
    assert.deepEqual([l.realized, l.fees, l.realizedAfterFees, l.cash], ['0.75', '0.108', '0.642', '93.892']);

    const pnl = (await call(`${urls.relay}/order/market-pnl?condition_id=${m.conditionId}&wallet=${encodeURIComponent(me.funder)}`)).body;
    assert.equal(pnl.realized, 0.75);
    assert.equal(pnl.positions[0].size, 15);

    assert.equal((await ctl(`/trades/${sale.tradeIDs[0]}/status`, { status: 'FAILED' })).status, 200);
    const after = await ledgerOf(me, m);
    assert.deepEqual([after.tokens[0].shares, after.tokens[0].averagePrice, after.realized, after.fees, after.cash], ['20', '0.45', '0', '0.072', '90.928']);
    const buyer = await ledgerOf(a, m);
    assert.deepEqual([buyer.tokens[0].shares, buyer.cash], ['0', '104'], 'the counterparty is taken back too');

    const pos = (await call(`${urls.data}/v2/positions?user=${me.funder}&condition=${m.conditionId}&limit=1000`)).body.data;
    assert.deepEqual(pos.map((p: any) => [p.asset, p.current_size, p.avgPrice, p.entry_cost_usdc]), [[tok, 20, 0.45, 9]]);
    const pnl2 = (await call(`${urls.relay}/order/market-pnl?condition_id=${m.conditionId}&wallet=${encodeURIComponent(me.funder)}`)).body;
    assert.equal(pnl2.realized, 0);
    assert.deepEqual(pnl2.fills.map((f: any) => [f.side, f.size, f.taker]), [
      ['BUY', 10, true],
      ['BUY', 5, false],
      ['BUY', 5, false],
    ]);
    const acts = `${urls.data}/v2/activity?user=${me.funder}&condition=${m.conditionId}&type=TRADE,SPLIT,MERGE,REDEEM,CONVERSION&sort_direction=ASC&limit=2`;
    const first = (await call(`${acts}&start=1`)).body;
    const second = (await call(`${acts}&start=1&cursor=${first.pagination.next_cursor}`)).body;
    assert.deepEqual([...first.data, ...second.data].map((r: any) => [r.type, r.size, r.price]), [
      ['TRADE', 10, 0.4],
      ['TRADE', 5, 0.5],
      ['TRADE', 5, 0.5],
    ]);
    assert.equal(second.pagination.next_cursor, '');
    assert.deepEqual((await call(`${acts}&start=${Math.floor(Date.now() / 1000) + 3600}`)).body.data, []);
    const takerOnly = (await call(`${urls.data}/v2/trades?user=${me.funder}&condition=${m.conditionId}&taker_only=true`)).body.data;
    assert.deepEqual(takerOnly.map((r: any) => [r.side, r.size]), [['BUY', 10]]);
  });

  it('keeps shares and results exact where averages do not terminate', async () => {
    sim.reset(81, false);
    const m = sim.ex.catalogue.markets.find((x) => !x.fd && !x.negRisk)!;
    const tok = m.tokens[1];
    const me = account(100);
    const a = account(100, { [tok]: 15 });
    for (const p of [0.1, 0.2, 0.2]) {
      await order(a, tok, 'SELL', p, 5);
      await order(me, tok, 'BUY', p, 5);
    }
    await order(a, tok, 'BUY', 0.5, 5);
    await order(me, tok, 'SELL', 0.5, 5);
    const l = await ledgerOf(me, m);
    // Average 1/6: the sale realises 5 × (0.5 − 1/6) = 1.6666…
    assert.deepEqual(l.tokens[1], { tokenId: tok, conditionId: m.conditionId, outcome: m.outcomes[1], shares: '10', cost: '1.666667', averagePrice: '0.166667' });
    assert.deepEqual([l.realized, l.fees, l.cash], ['1.666667', '0', '100']);
  });

  it('answers the trade-through control', async () => {
    sim.reset(81, false);
    const m = sim.ex.catalogue.markets.find((x) => !x.fd && !x.negRisk)!;
    const cases: [string, Record<string, unknown>, number, (b: any) => void][] = [
      ['bad side', { side: 'HOLD', price: 0.5, size: 5 }, 400, (b) => assert.match(b.error, /side/)],
      ['no size', { side: 'BUY', price: 0.5, size: 0 }, 400, (b) => assert.match(b.error, /size/)],
      ['price out of range', { side: 'BUY', price: 1, size: 5 }, 400, (b) => assert.match(b.error, /price/)],
      ['unknown account', { side: 'BUY', price: 0.5, size: 5, account: '0x' + '1'.repeat(40) }, 400, (b) => assert.match(b.error, /account/)],
      ['foreign token', { side: 'BUY', price: 0.5, size: 5, token: '123' }, 400, (b) => assert.match(b.error, /token/)],
      ['nothing to meet', { side: 'BUY', price: 0.5, size: 5 }, 200, (b) => assert.deepEqual([b.matched, b.tradeIDs], ['0', []])],
    ];
    for (const [name, body, status, check] of cases) {
      const r = await ctl(`/markets/${m.conditionId}/trade-through`, body);
      assert.equal(r.status, status, name);
      check(r.body);
    }
    assert.equal((await call(`${urls.control}/accounts/0x${'2'.repeat(40)}/ledger`)).status, 404);
    assert.equal((await call(`${urls.control}/accounts/${account(1).funder}/ledger?condition=0xdead`)).status, 400);
  });
});
