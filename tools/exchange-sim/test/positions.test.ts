import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, signOrder, postOrder, call, Creds, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';

let sim: Sim;
let urls: Urls;

describe('positions, activity and profit', () => {
  before(async () => {
    ({ sim, urls } = await startSim(51));
    sim.reset(51, false);
  });
  after(() => sim.stop());

  it('agree between the data API and the relay after a round trip', async () => {
    const m = sim.ex.catalogue.markets.find((x) => !x.negRisk && x.version === 'v1' && !x.fd)!;
    const w = newWallet();
    const { acct, cred } = sim.createAccount({ privateKey: w.privateKey, signatureType: 1, collateral: 100, apiKey: true });
    const c: Creds = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
    const other = newWallet();
    const cp = sim.createAccount({ privateKey: other.privateKey, collateral: 100, positions: { [m.tokens[0]]: 100 }, apiKey: true });
    const oc: Creds = { key: cp.cred!.key, secret: cp.cred!.secret, passphrase: cp.cred!.passphrase };

    // Buy 10 at 0.40 and 10 at 0.50 (average 0.45), then sell 5 at 0.60: realised 0.75.
    await postOrder(urls, other, oc, await signOrder(other, { market: m, side: 'SELL', price: 0.4, size: 10 }));
    await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price: 0.4, size: 10, signatureType: 1, funder: acct.funder }));
    await postOrder(urls, other, oc, await signOrder(other, { market: m, side: 'SELL', price: 0.5, size: 10 }));
    await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price: 0.5, size: 10, signatureType: 1, funder: acct.funder }));
    await postOrder(urls, other, oc, await signOrder(other, { market: m, side: 'BUY', price: 0.6, size: 5 }));
    const sell = await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'SELL', price: 0.6, size: 5, signatureType: 1, funder: acct.funder }));
    assert.equal(sell.body.status, 'matched');
    assert.equal(sell.body.makingAmount, '5');
    assert.equal(sell.body.takingAmount, '3');

    const pos = (await call(`${urls.data}/v2/positions?user=${acct.funder}&condition=${m.conditionId}&limit=1000`)).body;
    assert.equal(pos.data.length, 1);
    assert.equal(pos.data[0].current_size, 15);
    assert.ok(Math.abs(pos.data[0].avgPrice - 0.45) < 1e-9);
    assert.ok(Math.abs(pos.data[0].entry_cost_usdc - 6.75) < 1e-9);

    const act = (await call(`${urls.data}/v2/activity?user=${acct.funder}&condition=${m.conditionId}&type=TRADE,SPLIT,MERGE,REDEEM,CONVERSION&sort_direction=ASC&start=1&limit=1000`)).body;
    assert.deepEqual(act.data.map((r: any) => [r.type, r.side, r.size, r.price]), [
      ['TRADE', 'BUY', 10, 0.4],
      ['TRADE', 'BUY', 10, 0.5],
      ['TRADE', 'SELL', 5, 0.6],
    ]);
    const takerOnly = (await call(`${urls.data}/v2/trades?user=${acct.funder}&condition=${m.conditionId}&taker_only=true&limit=1000`)).body;
    assert.equal(takerOnly.data.length, 3, 'every fill of this trader was a taker fill');

    const pnl = (await call(`${urls.relay}/order/market-pnl?condition_id=${m.conditionId}&wallet=${encodeURIComponent(acct.funder)}`)).body;
    assert.ok(Math.abs(pnl.realized - 0.75) < 1e-9, `realized ${pnl.realized}`);
    assert.equal(pnl.fills.length, 3);
    assert.deepEqual(pnl.fills.map((f: any) => f.taker), [true, true, true]);
    assert.equal(pnl.positions[0].size, 15);
    const all = (await call(`${urls.relay}/order/positions?wallet=${encodeURIComponent(acct.funder)}`)).body;
    assert.deepEqual(all.map((p: any) => [p.asset, p.size, p.opposite_token_id]), [[m.tokens[0], 15, m.tokens[1]]]);
    assert.equal(acct.collateral, 100_000_000 - 4_000_000 - 5_000_000 + 3_000_000);
  });
});
