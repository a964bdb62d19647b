import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSim, Creds, Inbox, call, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

let sim: Sim;
let urls: Urls;
const json = { 'content-type': 'application/json' };
const ctl = (p: string, body: unknown = {}) => call(urls.control + p, { method: 'POST', headers: json, body: JSON.stringify(body) });

function trader(opts: { collateral?: number; positions?: Record<string, number> } = {}) {
  const w = newWallet();
  const { acct, cred } = sim.createAccount({ privateKey: w.privateKey, collateral: opts.collateral ?? 100, positions: opts.positions, apiKey: true });
  const c: Creds = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
  return { w, c, acct, address: acct.signer };
}

async function socket(c: Creds, connection: 'clob' | 'relay'): Promise<Inbox> {
  const inbox = await Inbox.open(connection === 'clob' ? urls.clobWs + '/ws/user' : urls.relayWs + '/ws/user');
  const auth = { apiKey: c.key, secret: c.secret, passphrase: c.passphrase };
  inbox.send(connection === 'clob' ? { auth, type: 'user' } : { auth });
  inbox.send('PING');
  await inbox.next((m) => m === 'PONG');
  return inbox;
}

/** Waits until every event sent before now has arrived (PING is answered in order). */
async function settle(ws: Inbox): Promise<void> {
  const n = ws.msgs.filter((m) => m === 'PONG').length;
  ws.send('PING');
  await ws.next(() => ws.msgs.filter((m) => m === 'PONG').length > n);
}

const trades = (ws: Inbox) => ws.msgs.filter((m) => m?.event_type === 'trade');

describe('user channel forms and deliveries', () => {
  let m: Market;
  before(async () => {
    ({ sim, urls } = await startSim(71));
  });
  after(() => sim.stop());

  /** Two other traders rest sells of 5 each; the trader buys 15, meets both and rests 5. */
  async function scene(rule: Record<string, unknown> | null, connection: 'clob' | 'relay' = 'clob') {
    sim.reset(71, false);
    await ctl('/settlement', { auto: false, split: false });
    m = sim.ex.catalogue.markets.find((x) => !x.negRisk && !x.fd && x.tickSize === '0.01')!;
    const makers = [trader({ positions: { [m.tokens[0]]: 10 } }), trader({ positions: { [m.tokens[0]]: 10 } })];
    const me = trader();
    if (rule) assert.equal((await ctl('/user-channel', { account: me.address, ...rule })).status, 200);
    const ws = await socket(me.c, connection);
    const rest = [];
    for (const [i, mk] of makers.entries()) {
      rest.push((await ctl('/orders', { tokenId: m.tokens[0], side: 'SELL', price: 0.44 + i / 100, size: 5, account: mk.address })).body.id);
    }
    const take = await ctl('/orders', { tokenId: m.tokens[0], side: 'BUY', price: 0.46, size: 15, account: me.address });
    await settle(ws);
    return { ws, me, makers, rest, take: take.body };
  }

  it('writes trade and order events in the form asked for the account', async () => {
    const now = Date.now();
    const cases: { name: string; rule: Record<string, unknown> | null; check: (trade: any, order: any) => void }[] = [
      {
        name: 'plain',
        rule: null,
        check: (t, o) => {
          assert.equal(t.trader_side, 'TAKER');
          assert.equal(t.status, 'MATCHED');
          assert.equal(t.side, 'BUY');
          assert.match(t.match_time, /^\d{10}$/);
          assert.deepEqual(t.maker_orders.map((x: any) => x.side), ['SELL', 'SELL']);
          assert.equal(o.associate_trades.length, 1);
        },
      },
      { name: 'no trader_side', rule: { omitTraderSide: true }, check: (t) => assert.ok(!('trader_side' in t)) },
      { name: 'no maker side', rule: { omitMakerSide: true }, check: (t) => assert.ok(t.maker_orders.every((x: any) => !('side' in x) && x.order_id)) },
      { name: 'status prefix', rule: { statusPrefix: true }, check: (t) => assert.equal(t.status, 'TRADE_STATUS_MATCHED') },
      {
        name: 'lower case',
        rule: { lowerCase: true },
        check: (t, o) => {
          assert.deepEqual([t.side, t.status, o.side, o.status], ['buy', 'matched', 'buy', 'live']);
          assert.deepEqual(t.maker_orders.map((x: any) => x.side), ['sell', 'sell']);
        },
      },
      {
        name: 'milliseconds',
        rule: { timestamps: 'milliseconds' },
        check: (t, o) => {
          for (const v of [t.match_time, t.last_update, t.timestamp, o.timestamp]) assert.ok(Math.abs(Number(v) - now) < 60_000, v);
        },
      },
      { name: 'associate_trades null', rule: { nullAssociateTrades: true }, check: (_t, o) => assert.equal(o.associate_trades, null) },
    ];
    for (const c of cases) {
      const { ws, makers, rest, take } = await scene(c.rule);
      try {
        const [t] = trades(ws);
        assert.ok(t, c.name);
        assert.equal(t.taker_order_id, take.id, c.name);
        // The other traders' orders are listed as the makers of the trader's trade.
        assert.deepEqual(t.maker_orders.map((x: any) => [x.order_id, x.maker_address, x.matched_amount]), [
          [rest[0], makers[0].acct.funder, '5'],
          [rest[1], makers[1].acct.funder, '5'],
        ]);
        const o = ws.msgs.find((x) => x?.event_type === 'order' && x.type === 'PLACEMENT');
        assert.equal(o.size_matched, '10', c.name);
        c.check(t, o);
      } finally {
        ws.close();
      }
    }
  });

  it('keeps a rule to its connection; the relay wraps the same payload', async () => {
    const { ws: relay, me } = await scene({ lowerCase: true, connection: 'relay' }, 'relay');
    const clob = await socket(me.c, 'clob');
    try {
      const id = sim.ex.trades[sim.ex.trades.length - 1].id;
      await ctl(`/trades/${id}/status`, { status: 'MINED' });
      await settle(relay);
      await settle(clob);
      const wrapped = relay.msgs.filter((x) => x?.type === 'user_trade');
      assert.deepEqual(wrapped.map((x) => [x.status, x.payload.status, x.token_id]), [
        ['matched', 'matched', m.tokens[0]],
        ['mined', 'mined', m.tokens[0]],
      ]);
      assert.ok(relay.msgs.some((x) => x?.type === 'user_order' && x.payload.side === 'buy' && x.status === 'live'));
      assert.deepEqual(trades(clob).map((x) => x.status), ['MINED']);
    } finally {
      relay.close();
      clob.close();
    }
  });

  it('delivers duplicates and MINED before MATCHED, and moves trades only along the chain', async () => {
    const { ws, me } = await scene({ duplicates: 1, minedBeforeMatched: true });
    try {
      const id = sim.ex.trades[sim.ex.trades.length - 1].id;
      assert.deepEqual(trades(ws), [], 'MATCHED is held back');
      const steps: [string, number, string[]][] = [
        ['RETRYING', 200, ['RETRYING', 'RETRYING', 'MATCHED']],
        ['MINED', 200, ['MINED', 'MINED']],
        ['CONFIRMED', 200, ['CONFIRMED', 'CONFIRMED']],
        ['FAILED', 409, []],
        ['BOGUS', 400, []],
      ];
      for (const [status, code, sent] of steps) {
        const before = trades(ws).length;
        const r = await ctl(`/trades/${id}/status`, { status });
        assert.equal(r.status, code, status);
        await settle(ws);
        assert.deepEqual(trades(ws).slice(before).map((x) => x.status), sent, status);
      }
      const before = trades(ws).length;
      assert.equal((await ctl(`/trades/${id}/resend`)).status, 200);
      await settle(ws);
      assert.deepEqual(trades(ws).slice(before).map((x) => [x.id, x.status]), [[id, 'CONFIRMED'], [id, 'CONFIRMED']]);
      assert.equal((await ctl('/trades/nope/status', { status: 'MINED' })).status, 404);
      const read = await call(`${urls.control}/trades/${id}`);
      assert.equal(read.body.status, 'CONFIRMED');
      assert.equal(read.body.taker, me.acct.funder);
      assert.match(read.body.transactionHash, /^0x[0-9a-f]{64}$/);
    } finally {
      ws.close();
    }
  });

  it('splits one match into trades sharing match_time with rising bucket_index', async () => {
    sim.reset(71, false);
    await ctl('/settlement', { auto: false, split: true });
    const m = sim.ex.catalogue.markets.find((x) => !x.negRisk && !x.fd && x.tickSize === '0.01')!;
    const makers = [trader({ positions: { [m.tokens[0]]: 10 } }), trader({ positions: { [m.tokens[0]]: 10 } })];
    const me = trader();
    const ws = await socket(me.c, 'clob');
    try {
      for (const [i, mk] of makers.entries()) await ctl('/orders', { tokenId: m.tokens[0], side: 'SELL', price: 0.3 + i / 100, size: 5, account: mk.address });
      const take = await ctl('/orders', { tokenId: m.tokens[0], side: 'BUY', price: 0.31, size: 10, account: me.address });
      assert.equal(take.body.tradeIDs.length, 2);
      await settle(ws);
      const got = trades(ws);
      assert.deepEqual(got.map((x) => [x.id, x.bucket_index, x.size, x.maker_orders.length]), [
        [take.body.tradeIDs[0], 0, '5', 1],
        [take.body.tradeIDs[1], 1, '5', 1],
      ]);
      assert.equal(got[0].match_time, got[1].match_time);
      assert.equal(got[0].taker_order_id, got[1].taker_order_id);
    } finally {
      ws.close();
      await ctl('/settlement', { split: false });
    }
  });

  it('refuses a malformed rule', async () => {
    for (const body of [{ account: 'me' }, { connection: 'both' }, { timestamps: 'hours' }, { omitTraderSide: 'yes' }]) {
      assert.equal((await ctl('/user-channel', body)).status, 400, JSON.stringify(body));
    }
  });
});
