import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Interface, Wallet } from 'ethers';
import { startSim, signOrder, call, Inbox, l2Headers, orderBody, newWallet, postOrder } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Market } from '../src/catalogue.js';

let sim: Sim;
let urls: Urls;
const json = { 'content-type': 'application/json' };
const EXCHANGE_V3 = '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa';

const CALLS = new Interface([
  'function mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 conditionId, uint256[] partition, uint256 amount)',
  'function setApprovalForAll(address operator, bool approved)',
  'function approve(address spender, uint256 amount)',
  'function merge(bytes31 conditionId, uint256 amount)',
]);

async function signBatch(w: Wallet, funder: string, nonce: string, deadline: number, calls: { target: string; value: string; data: string }[]) {
  return w.signTypedData(
    { name: 'DepositWallet', version: '1', chainId: 137, verifyingContract: funder },
    {
      Batch: [
        { name: 'wallet', type: 'address' },
        { name: 'nonce', type: 'uint256' },
        { name: 'deadline', type: 'uint256' },
        { name: 'calls', type: 'Call[]' },
      ],
      Call: [
        { name: 'target', type: 'address' },
        { name: 'value', type: 'uint256' },
        { name: 'data', type: 'bytes' },
      ],
    },
    { wallet: funder, nonce, deadline, calls },
  );
}

async function waitTx(id: string): Promise<any> {
  for (let i = 0; i < 1000; i++) {
    const tx = await call(`${urls.relay}/relayer/tx/${encodeURIComponent(id)}`);
    if (['STATE_CONFIRMED', 'STATE_FAILED', 'STATE_INVALID'].includes(tx.body.state)) return tx.body;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('transaction never settled');
}

async function submitBatch(w: Wallet, funder: string, prep: any, calls: { target: string; value: string; data: string }[], metadata = 'Juntar pares') {
  const deadline = Math.floor(Date.now() / 1000) + 600;
  return call(`${urls.relay}/relayer/submit`, {
    method: 'POST',
    headers: json,
    body: JSON.stringify({
      type: 'WALLET',
      from: w.address,
      to: prep.factory,
      nonce: prep.nonce,
      signature: await signBatch(w, funder, prep.nonce, deadline, calls),
      metadata,
      depositWalletParams: { depositWallet: funder, deadline: String(deadline), calls },
    }),
  });
}

async function relayerControl(body: object) {
  const r = await call(`${urls.control}/relayer`, { method: 'POST', headers: json, body: JSON.stringify(body) });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body;
}

describe('relay server', () => {
  let m: Market;
  before(async () => {
    ({ sim, urls } = await startSim(41));
    sim.reset(41, false);
    m = sim.ex.catalogue.markets.find((x) => !x.negRisk && x.version === 'v1')!;
  });
  after(() => sim.stop());

  it('tells the account context, signing context and fee of a market', async () => {
    const w = newWallet();
    const { acct } = sim.createAccount({ privateKey: w.privateKey, signatureType: 2, collateral: 5 });
    const ctx = await call(`${urls.relay}/order/account-context?signer=${encodeURIComponent(w.address)}`);
    assert.deepEqual(ctx.body, { funder: acct.funder, signature_type: 2, detected: true, candidates: [acct.funder] });
    const unknown = await call(`${urls.relay}/order/account-context?signer=${newWallet().address}`);
    assert.equal(unknown.body.detected, false);
    const v2 = sim.ex.catalogue.markets.find((x) => x.version === 'v2')!;
    const sc = await call(`${urls.relay}/order/signing-context?token_id=${v2.tokens[0]}&wallet=${acct.funder}`);
    assert.deepEqual(sc.body, { neg_risk: false, tick_size: v2.tickSize, versao: 'v2' });
    const withFee = sim.ex.catalogue.markets.find((x) => x.fd)!;
    assert.deepEqual((await call(`${urls.relay}/order/market-fee?condition_id=${withFee.conditionId}`)).body, { fd: withFee.fd });
    const clob = await call(`${urls.clob}/clob-markets/${withFee.conditionId}`);
    assert.deepEqual([clob.body.fd, clob.body.v], [withFee.fd, withFee.version]);
  });

  it('places for the relay account without keys, lists and cancels its orders, and streams them by ticket', async () => {
    const w = newWallet();
    const { acct } = sim.createAccount({ privateKey: w.privateKey, collateral: 50 });
    sim.relayAccount = acct;
    const ticket = await call(`${urls.relay}/auth/ws-ticket`, { method: 'POST', headers: json });
    const ws = await Inbox.open(`${urls.relayWs}/ws/user?ticket=${encodeURIComponent(ticket.body.ticket)}`);
    try {
      const buy = await call(`${urls.relay}/order/buy`, {
        method: 'POST',
        headers: json,
        body: JSON.stringify({ token_id: m.tokens[0], price: 0.21, size: 10, side: 'buy' }),
      });
      assert.equal(buy.body.status, 'live');
      const ev = await ws.next((x) => x.type === 'user_order');
      assert.equal(ev.payload.id, buy.body.orderID);
      assert.equal(ev.payload.type, 'PLACEMENT');
      assert.deepEqual([ev.token_id, ev.status], [m.tokens[0], 'LIVE']);
      const open = await call(`${urls.relay}/order/open`);
      assert.deepEqual(open.body.map((o: any) => o.id), [buy.body.orderID]);
      const del = await call(`${urls.relay}/order/${buy.body.orderID}`, { method: 'DELETE' });
      assert.deepEqual(del.body.canceled, [buy.body.orderID]);
      const poor = await call(`${urls.relay}/order/sell`, {
        method: 'POST',
        headers: json,
        body: JSON.stringify({ token_id: m.tokens[0], price: 0.5, size: 10, side: 'sell' }),
      });
      assert.equal(poor.status, 400);
      assert.match(poor.body.detail, /not enough balance/);
    } finally {
      ws.close();
    }
    // A ticket is good once.
    await assert.rejects(Inbox.open(`${urls.relayWs}/ws/user?ticket=${encodeURIComponent(ticket.body.ticket)}`));
  });

  it('streams the user channel with the credential sent in-band', async () => {
    const w = newWallet();
    const { cred } = sim.createAccount({ privateKey: w.privateKey, collateral: 50, apiKey: true });
    const c = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
    const ws = await Inbox.open(`${urls.relayWs}/ws/user`);
    try {
      ws.send({ auth: { apiKey: c.key, secret: c.secret, passphrase: c.passphrase } });
      ws.send('PING');
      await ws.next((x) => x === 'PONG');
      const order = await signOrder(w, { market: m, side: 'BUY', price: 0.22, size: 10 });
      const signed = await call(`${urls.relay}/order/buy-signed`, {
        method: 'POST',
        headers: json,
        body: JSON.stringify({
          salt: String(order.salt),
          maker: order.maker,
          signer: order.signer,
          token_id: order.tokenId,
          maker_amount: order.makerAmount,
          taker_amount: order.takerAmount,
          side: 'BUY',
          signature_type: 0,
          timestamp: order.timestamp,
          metadata: order.metadata,
          builder: order.builder,
          expiration: '0',
          signature: order.signature,
          order_type: 'GTC',
          post_only: false,
        }),
      });
      assert.equal(signed.status, 200, JSON.stringify(signed.body));
      const ev = await ws.next((x) => x.type === 'user_order');
      assert.equal(ev.payload.id, signed.body.orderID);
      // The relayed envelope refuses the same order again as a duplicate, with the text in detail.
      const body = orderBody(order, c.key);
      const again = await call(`${urls.relay}/clob/relay`, {
        method: 'POST',
        headers: json,
        body: JSON.stringify({ method: 'POST', path: '/order', headers: l2Headers(c, w.address, 'POST', '/order', body), body }),
      });
      assert.equal(again.status, 400);
      assert.match(again.body.detail, /Duplicated/);
    } finally {
      ws.close();
    }
  });

  it('merges pairs through the relayer after checking the batch signature', async () => {
    const w = newWallet();
    const { acct } = sim.createAccount({
      privateKey: w.privateKey,
      signatureType: 3,
      collateral: 1,
      positions: { [m.tokens[0]]: 10, [m.tokens[1]]: 7 },
    });
    const q = new URLSearchParams({ signer: w.address, wallet: acct.funder, conditionId: m.conditionId, negRisk: 'false', yes: m.tokens[0], no: m.tokens[1], versao: 'v1' });
    const prep = (await call(`${urls.relay}/relayer/merge-prep?${q}`)).body;
    assert.equal(prep.configurado, true);
    assert.equal(prep.deployed, true);
    assert.equal(prep.pares, 7_000_000);
    const calls = [
      {
        target: prep.adapter,
        value: '0',
        data: CALLS.encodeFunctionData('mergePositions', [prep.collateral, '0x' + '0'.repeat(64), m.conditionId, [1, 2], 5_000_000]),
      },
    ];
    const deadline = Math.floor(Date.now() / 1000) + 600;
    const tx = (signature: string, nonce = prep.nonce) => ({
      type: 'WALLET',
      from: w.address,
      to: prep.factory,
      nonce,
      signature,
      metadata: 'Juntar 5 pares',
      depositWalletParams: { depositWallet: acct.funder, deadline: String(deadline), calls },
    });
    const stranger = newWallet();
    const bad = await call(`${urls.relay}/relayer/submit`, {
      method: 'POST',
      headers: json,
      body: JSON.stringify(tx(await signBatch(stranger, acct.funder, prep.nonce, deadline, calls))),
    });
    assert.equal(bad.status, 400);
    assert.equal(bad.body.detail, 'invalid signature');

    const sub = await call(`${urls.relay}/relayer/submit`, {
      method: 'POST',
      headers: json,
      body: JSON.stringify(tx(await signBatch(w, acct.funder, prep.nonce, deadline, calls))),
    });
    assert.equal(sub.status, 200, JSON.stringify(sub.body));
    const done = await waitTx(sub.body.transactionID);
    assert.equal(done.state, 'STATE_CONFIRMED');
    assert.match(done.transactionHash, /^0x[0-9a-f]{64}$/);
    assert.equal(acct.positions.get(m.tokens[0]), 5_000_000);
    assert.equal(acct.positions.get(m.tokens[1]), 2_000_000);
    assert.equal(acct.collateral, 6_000_000);
    // The nonce moved on: replaying the same batch is refused.
    const replay = await call(`${urls.relay}/relayer/submit`, {
      method: 'POST',
      headers: json,
      body: JSON.stringify(tx(await signBatch(w, acct.funder, prep.nonce, deadline, calls))),
    });
    assert.equal(replay.body.detail, 'invalid nonce');
    const activity = await call(`${urls.data}/v2/activity?user=${acct.funder}&type=TRADE,MERGE&sort_direction=ASC`);
    assert.deepEqual(activity.body.data.map((r: any) => [r.type, r.size]), [['MERGE', 5]]);
  });

  it('merges in each market kind with its own call form, and fails a merge of more than is held', async () => {
    const neg = sim.ex.catalogue.markets.find((x) => x.negRisk)!;
    const v2 = sim.ex.catalogue.markets.find((x) => x.version === 'v2')!;
    const cases: [string, typeof m, (prep: any) => { target: string; value: string; data: string }[], number, string][] = [
      [
        'negative risk: approve the adapter, then merge on it',
        neg,
        (prep) => [
          { target: prep.conditionalTokens, value: '0', data: CALLS.encodeFunctionData('setApprovalForAll', [prep.adapter, true]) },
          { target: prep.adapter, value: '0', data: CALLS.encodeFunctionData('mergePositions', [prep.collateral, '0x' + '0'.repeat(64), neg.conditionId, [1, 2], 3_000_000]) },
        ],
        3,
        'STATE_CONFIRMED',
      ],
      [
        'newer exchange: merge on the router with a bytes31 condition',
        v2,
        (prep) => [{ target: prep.adapter, value: '0', data: CALLS.encodeFunctionData('merge', [v2.conditionId.slice(0, 64), 4_000_000]) }],
        4,
        'STATE_CONFIRMED',
      ],
      [
        'more pairs than held',
        m,
        (prep) => [{ target: prep.adapter, value: '0', data: CALLS.encodeFunctionData('mergePositions', [prep.collateral, '0x' + '0'.repeat(64), m.conditionId, [1, 2], 9_000_000]) }],
        0,
        'STATE_FAILED',
      ],
    ];
    for (const [name, mk, build, merged, state] of cases) {
      const w = newWallet();
      const { acct } = sim.createAccount({ privateKey: w.privateKey, signatureType: 3, positions: { [mk.tokens[0]]: 5, [mk.tokens[1]]: 6 } });
      const q = new URLSearchParams({ signer: w.address, wallet: acct.funder, conditionId: mk.conditionId, negRisk: String(mk.negRisk), yes: mk.tokens[0], no: mk.tokens[1], versao: mk.version });
      const prep = (await call(`${urls.relay}/relayer/merge-prep?${q}`)).body;
      assert.equal(prep.versao, mk.version, name);
      const calls = build(prep);
      const deadline = Math.floor(Date.now() / 1000) + 600;
      const sub = await call(`${urls.relay}/relayer/submit`, {
        method: 'POST',
        headers: json,
        body: JSON.stringify({
          type: 'WALLET',
          from: w.address,
          to: prep.factory,
          nonce: prep.nonce,
          signature: await signBatch(w, acct.funder, prep.nonce, deadline, calls),
          metadata: 'Juntar pares',
          depositWalletParams: { depositWallet: acct.funder, deadline: String(deadline), calls },
        }),
      });
      assert.equal(sub.status, 200, `${name}: ${JSON.stringify(sub.body)}`);
      const done = await waitTx(sub.body.transactionID);
      assert.equal(done.state, state, name);
      if (state === 'STATE_FAILED') assert.match(done.errorMsg, /insufficient/, name);
      assert.equal(acct.positions.get(mk.tokens[0]), (5 - merged) * 1_000_000, name);
      assert.equal(acct.collateral, merged * 1_000_000, name);
    }
  });

  it('grants the newer exchange its approvals through the relayer', async () => {
    const w = newWallet();
    const { acct } = sim.createAccount({ privateKey: w.privateKey, signatureType: 3 });
    const prep = (await call(`${urls.relay}/relayer/v2-prep?wallet=${acct.funder}&signer=${w.address}`)).body;
    assert.deepEqual([prep.colateralAprovado, prep.posicoesAprovado], [false, false]);
    const calls = [
      { target: prep.collateral, value: '0', data: CALLS.encodeFunctionData('approve', [prep.exchange, (1n << 256n) - 1n]) },
      { target: prep.positionManager, value: '0', data: CALLS.encodeFunctionData('setApprovalForAll', [prep.exchange, true]) },
    ];
    const deadline = Math.floor(Date.now() / 1000) + 600;
    const sub = await call(`${urls.relay}/relayer/submit`, {
      method: 'POST',
      headers: json,
      body: JSON.stringify({
        type: 'WALLET',
        from: w.address,
        to: prep.factory,
        nonce: prep.nonce,
        signature: await signBatch(w, acct.funder, prep.nonce, deadline, calls),
        metadata: 'Liberar mercados V2',
        depositWalletParams: { depositWallet: acct.funder, deadline: String(deadline), calls },
      }),
    });
    assert.equal((await waitTx(sub.body.transactionID)).state, 'STATE_CONFIRMED');
    const after = (await call(`${urls.relay}/relayer/v2-prep?wallet=${acct.funder}`)).body;
    assert.deepEqual([after.colateralAprovado, after.posicoesAprovado], [true, true]);
  });

  it('moves a transaction one state per read when asked, and ends the next one as the control says', async () => {
    const mergeOf = (prep: any, cid: string, amount: number) => [
      { target: prep.adapter, value: '0', data: CALLS.encodeFunctionData('mergePositions', [prep.collateral, '0x' + '0'.repeat(64), cid, [1, 2], amount]) },
    ];
    await relayerControl({ progress: 'polls' });
    try {
      const cases: [string, object | null, string[], string | undefined, number][] = [
        ['runs', null, ['STATE_EXECUTED', 'STATE_MINED', 'STATE_CONFIRMED', 'STATE_CONFIRMED'], undefined, 2],
        ['fails with the given text', { next: 'fail', errorMsg: 'execution reverted: nope' }, ['STATE_FAILED', 'STATE_FAILED'], 'execution reverted: nope', 0],
        ['fails with a default text', { next: 'fail' }, ['STATE_FAILED'], 'execution reverted: simulated failure', 0],
        ['is invalid without a text', { next: 'invalid' }, ['STATE_INVALID', 'STATE_INVALID'], undefined, 0],
        ['never settles', { next: 'stuck' }, ['STATE_NEW', 'STATE_NEW', 'STATE_NEW'], undefined, 0],
      ];
      for (const [name, plan, states, errorMsg, merged] of cases) {
        if (plan) await relayerControl(plan);
        const w = newWallet();
        const { acct } = sim.createAccount({ privateKey: w.privateKey, signatureType: 3, positions: { [m.tokens[0]]: 4, [m.tokens[1]]: 3 } });
        const q = new URLSearchParams({ signer: w.address, wallet: acct.funder, conditionId: m.conditionId, negRisk: 'false', yes: m.tokens[0], no: m.tokens[1], versao: 'v1' });
        const prep = (await call(`${urls.relay}/relayer/merge-prep?${q}`)).body;
        assert.equal(prep.pares, 3_000_000, name);
        const sub = await submitBatch(w, acct.funder, prep, mergeOf(prep, m.conditionId, 2_000_000));
        assert.equal(sub.status, 200, `${name}: ${JSON.stringify(sub.body)}`);
        assert.equal(sub.body.state, 'STATE_NEW', name);
        const seen: string[] = [];
        let last: any;
        for (let i = 0; i < states.length; i++) {
          last = (await call(`${urls.relay}/relayer/tx/${sub.body.transactionID}`)).body;
          seen.push(last.state);
        }
        assert.deepEqual(seen, states, name);
        assert.equal(last.errorMsg, errorMsg, name);
        assert.equal(acct.positions.get(m.tokens[1]), (3 - merged) * 1_000_000, name);
        assert.equal(acct.collateral, merged * 1_000_000, name);
        // The plan was for one transaction only.
        assert.equal((await call(`${urls.control}/relayer`)).body.next, null, name);
      }
      const refused = await call(`${urls.control}/relayer`, { method: 'POST', headers: json, body: JSON.stringify({ next: 'explode' }) });
      assert.equal(refused.status, 400);
    } finally {
      await relayerControl({ progress: 'time', next: null });
    }
  });

  it('refuses a deposit wallet\'s orders on the newer exchange until its approvals batch ran', async () => {
    const v2 = sim.ex.catalogue.markets.find((x) => x.version === 'v2')!;
    const w = newWallet();
    const { acct, cred } = sim.createAccount({
      privateKey: w.privateKey,
      signatureType: 3,
      collateral: 50,
      positions: { [v2.tokens[0]]: 20 },
      apiKey: true,
    });
    const c = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
    const place = async (side: 'BUY' | 'SELL', price: number) =>
      postOrder(urls, w, c, await signOrder(w, { market: v2, side, price, size: 5, signatureType: 3, funder: acct.funder }));
    const allowance = async (type: string) =>
      (await call(`${urls.control}/accounts/${acct.funder}`)).body.exchangeApprovals[EXCHANGE_V3][type];

    for (const [side, price] of [['BUY', 0.05], ['SELL', 0.95]] as const) {
      const refused = await place(side, price);
      assert.equal(refused.status, 400, side);
      assert.match(refused.body.error, /allowance is not enough -> spender: 0xe3333700cA9d93003F00f0F71f8515005F6c00Aa/, side);
    }
    assert.deepEqual([await allowance('collateral'), await allowance('conditional')], [false, false]);
    // Orders elsewhere are not held up.
    const v1 = await postOrder(urls, w, c, await signOrder(w, { market: m, side: 'BUY', price: 0.05, size: 5, signatureType: 3, funder: acct.funder }));
    assert.equal(v1.status, 200, JSON.stringify(v1.body));

    const prep = (await call(`${urls.relay}/relayer/v2-prep?wallet=${acct.funder}&signer=${w.address}`)).body;
    const calls = [
      { target: prep.collateral, value: '0', data: CALLS.encodeFunctionData('approve', [prep.exchange, (1n << 256n) - 1n]) },
      { target: prep.positionManager, value: '0', data: CALLS.encodeFunctionData('setApprovalForAll', [prep.exchange, true]) },
    ];
    const sub = await submitBatch(w, acct.funder, prep, calls, 'Liberar mercados V2');
    assert.equal((await waitTx(sub.body.transactionID)).state, 'STATE_CONFIRMED');
    for (const [side, price] of [['BUY', 0.05], ['SELL', 0.95]] as const) {
      const ok = await place(side, price);
      assert.equal(ok.status, 200, `${side}: ${JSON.stringify(ok.body)}`);
    }
    assert.deepEqual([await allowance('collateral'), await allowance('conditional')], [true, true]);
  });

  it('serves the catalogue in parts with entity tags, and summary events that Gamma completes', async () => {
    const first = await call(`${urls.relay}/gamma/catalogo?fuso=180&parte=0`);
    const parts = Number(first.headers.get('x-catalogo-partes'));
    assert.ok(parts >= 2);
    const etag = first.headers.get('etag')!;
    const gen = first.headers.get('x-catalogo-geracao')!;
    const again = await fetch(`${urls.relay}/gamma/catalogo?fuso=180&parte=0`, { headers: { 'If-None-Match': etag } });
    assert.equal(again.status, 304);
    const ids = new Set<string>(first.body.map((e: any) => e.id));
    let summary: any = null;
    for (let p = 1; p < parts; p++) {
      const r = await call(`${urls.relay}/gamma/catalogo?fuso=180&parte=${p}&geracao=${gen}`);
      for (const e of r.body) ids.add(e.id);
      summary ??= r.body.find((e: any) => e.resumo);
    }
    assert.equal(ids.size, sim.ex.catalogue.events.length);
    assert.ok(summary, 'a later part carries a summary event');
    assert.equal(summary.markets, undefined);
    assert.ok(summary.resumo.mercados > 0);
    const full = await call(`${urls.relay}/gamma/events?limit=10&id=${summary.id}`);
    assert.equal(full.body[0].markets.length, summary.resumo.mercados);
    sim.maker.step();
  });

  it('registers a nickname only with the wallet owner signature', async () => {
    const w = newWallet();
    const { acct } = sim.createAccount({ privateKey: w.privateKey, signatureType: 1 });
    const msg = (nick: string | null) => `Quorvane bind\nwallet: ${acct.funder.toLowerCase()}\nnickname: ${nick ?? ''}`;
    const post = async (signer: Wallet, nick: string | null) =>
      call(`${urls.relay}/nickname`, {
        method: 'POST',
        headers: json,
        body: JSON.stringify({ address: acct.funder, nickname: nick, signature: await signer.signMessage(msg(nick)) }),
      });
    assert.equal((await post(newWallet(), 'mallory')).status, 401);
    assert.equal((await post(w, 'Zé Trader')).status, 200);
    assert.equal((await call(`${urls.relay}/nickname/${acct.funder}`)).body.nickname, 'Zé Trader');
    assert.equal((await post(w, null)).status, 200);
    assert.equal((await call(`${urls.relay}/nickname/${acct.funder}`)).body.nickname, null);
  });
});
