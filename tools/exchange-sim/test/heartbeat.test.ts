import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startSim, call, Creds, Inbox, l2Headers, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';
import type { Wallet } from 'ethers';

let sim: Sim;
let urls: Urls;
const json = { 'content-type': 'application/json' };
const ctl = (p: string, body: unknown = {}) => call(urls.control + p, { method: 'POST', headers: json, body: JSON.stringify(body) });

function trader() {
  const w = newWallet();
  const { acct, cred } = sim.createAccount({ privateKey: w.privateKey, collateral: 100, apiKey: true });
  const c: Creds = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
  return { w, c, acct };
}

/** One heartbeat, straight to the CLOB or inside the relay's envelope. */
async function beat(t: { w: Wallet; c: Creds }, id: string | undefined, via: 'clob' | 'relay' = 'clob', sign = true) {
  const body = JSON.stringify(id === undefined ? {} : { heartbeat_id: id });
  const headers = sign ? l2Headers(t.c, t.w.address, 'POST', '/v1/heartbeats', body) : {};
  if (via === 'clob') return call(urls.clob + '/v1/heartbeats', { method: 'POST', headers: { ...headers, ...json }, body });
  return call(urls.relay + '/clob/relay', { method: 'POST', headers: json, body: JSON.stringify({ method: 'POST', path: '/v1/heartbeats', headers, body }) });
}

describe('order heartbeat', () => {
  before(async () => {
    ({ sim, urls } = await startSim(91));
    sim.reset(91, false);
  });
  after(() => sim.stop());

  it('chains ids: an empty one starts, the latest continues, any other is refused with the one expected', async () => {
    const t = trader();
    const first = await beat(t, undefined);
    assert.equal(first.status, 200);
    assert.match(first.body.heartbeat_id, /^[0-9a-f-]{36}$/);
    const spent = first.body.heartbeat_id;
    // [name, id to send given the latest, route, status, check]
    const steps: [string, (latest: string) => string | undefined, 'clob' | 'relay', number, (b: any, latest: string) => void][] = [
      ['latest id', (latest) => latest, 'clob', 200, (b, latest) => assert.notEqual(b.heartbeat_id, latest)],
      ['latest id through the relay', (latest) => latest, 'relay', 200, (b) => assert.match(b.heartbeat_id, /^[0-9a-f-]{36}$/)],
      ['a spent id', () => spent, 'clob', 400, (b, latest) => assert.deepEqual(b, { error: 'Invalid Heartbeat ID', heartbeat_id: latest })],
      ['a spent id through the relay', () => spent, 'relay', 400, (b, latest) => assert.equal(b.heartbeat_id, latest)],
      ['no id restarts the chain', () => undefined, 'clob', 200, (b, latest) => assert.notEqual(b.heartbeat_id, latest)],
    ];
    let prev = spent;
    for (const [name, idFor, via, status, check] of steps) {
      const r = await beat(t, idFor(prev), via);
      assert.equal(r.status, status, `${name}: ${JSON.stringify(r.body)}`);
      check(r.body, prev);
      if (status === 200) prev = r.body.heartbeat_id;
    }
    assert.equal((await beat(t, prev, 'clob', false)).status, 401, 'unsigned');
  });

  it('cancels every open order of an account whose heartbeats stop, and only then', async () => {
    assert.equal((await ctl('/heartbeats', { timeoutMs: 600 })).body.timeoutMs, 600);
    const m = sim.ex.catalogue.markets.find((x) => !x.negRisk)!;
    const quiet = trader();
    const other = trader();
    const ws = await Inbox.open(urls.clobWs + '/ws/user');
    try {
      ws.send({ auth: { apiKey: quiet.c.key, secret: quiet.c.secret, passphrase: quiet.c.passphrase }, type: 'user' });
      const ids = [];
      for (const [who, p] of [[quiet, 0.2], [quiet, 0.21], [other, 0.22]] as const) {
        ids.push((await ctl('/orders', { tokenId: m.tokens[0], side: 'BUY', price: p, size: 5, account: who.acct.signer })).body.id);
      }
      // Beats inside the window keep the orders.
      let id = (await beat(quiet, undefined)).body.heartbeat_id;
      for (let i = 0; i < 4; i++) {
        await sleep(100);
        id = (await beat(quiet, id)).body.heartbeat_id;
      }
      assert.equal(quiet.acct.orders.filter((o) => o.status === 'LIVE').length, 2);
      const state = (await call(urls.control + '/heartbeats')).body;
      const mine = state.accounts.filter((a: any) => a.signer === quiet.acct.signer);
      assert.deepEqual(mine.map((a: any) => a.heartbeatId), [id]);
      assert.ok(mine[0].expiresInMs > 0 && mine[0].expiresInMs <= 600);

      const cancels = new Set<string>();
      await ws.next((x) => {
        if (x?.type === 'CANCELLATION') cancels.add(x.id);
        return cancels.size === 2;
      }, 3000);
      assert.deepEqual([...cancels].sort(), ids.slice(0, 2).sort());
      assert.deepEqual(other.acct.orders.map((o) => o.status), ['LIVE'], 'an account that never beat keeps its orders');
      // The chain ended with the orders: its last id is refused, an empty one starts again.
      assert.equal((await beat(quiet, id)).status, 400);
      assert.equal((await beat(quiet, '')).status, 200);
    } finally {
      ws.close();
      await ctl('/heartbeats', { timeoutMs: 10_000 });
    }
  });

  it('refuses a window it cannot keep', async () => {
    for (const timeoutMs of [0, -5, 1.5, 'soon', 7_200_000]) assert.equal((await ctl('/heartbeats', { timeoutMs })).status, 400, String(timeoutMs));
    assert.equal((await call(urls.control + '/heartbeats')).body.timeoutMs, 10_000);
  });
});
