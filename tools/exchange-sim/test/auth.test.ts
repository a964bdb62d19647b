import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Wallet } from 'ethers';
import { startSim, l1Headers, l2Headers, call, nowSec, Creds, newWallet } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';

let sim: Sim;
let urls: Urls;

describe('level-1 authentication and credentials', () => {
  before(async () => {
    ({ sim, urls } = await startSim(5));
  });
  after(() => sim.stop());

  it('creates a key once, then derives the same key', async () => {
    const w = newWallet();
    const created = await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) });
    assert.equal(created.status, 200);
    assert.match(created.body.apiKey, /^[0-9a-f-]{36}$/);
    assert.ok(created.body.secret && created.body.passphrase);
    const again = await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) });
    assert.equal(again.status, 400);
    const derived = await call(urls.clob + '/auth/derive-api-key', { headers: await l1Headers(w) });
    assert.deepEqual(derived.body, created.body);
  });

  it('refuses headers that do not prove the claimed address', async () => {
    const w = newWallet();
    const other = newWallet();
    const cases: [string, () => Promise<Record<string, string>>][] = [
      ['signed by another key', () => l1Headers(other, nowSec(), 0, w.address)],
      ['stale timestamp', () => l1Headers(w, nowSec() - 3600)],
      [
        'timestamp changed after signing',
        async () => {
          const ts = nowSec();
          return { ...(await l1Headers(w, ts)), POLY_TIMESTAMP: String(ts - 5) };
        },
      ],
      ['nonce changed after signing', async () => ({ ...(await l1Headers(w)), POLY_NONCE: '1' })],
      ['no signature', async () => ({ ...(await l1Headers(w)), POLY_SIGNATURE: '' })],
    ];
    for (const [name, make] of cases) {
      const res = await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await make() });
      assert.equal(res.status, 401, name);
      assert.equal(res.body.error, 'Invalid L1 Request headers', name);
    }
  });

  it('follows the server clock, so a client that learned the offset passes', async () => {
    sim.clockOffsetSec = -600;
    try {
      const w = newWallet();
      const server = Number((await call(urls.clob + '/time')).body);
      assert.ok(Math.abs(server - (nowSec() - 600)) <= 1);
      assert.equal((await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w) })).status, 401);
      assert.equal((await call(urls.clob + '/auth/api-key', { method: 'POST', headers: await l1Headers(w, server) })).status, 200);
    } finally {
      sim.clockOffsetSec = 0;
    }
  });

  it('derives through the relay with create, then derive', async () => {
    const w = newWallet();
    const derive = async (mode: string) =>
      call(urls.relay + '/auth/derive-l2', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ mode, headers: await l1Headers(w) }),
      });
    const created = await derive('create');
    assert.ok(created.body.apiKey);
    const second = await derive('create');
    assert.equal(second.body.apiKey, undefined);
    assert.ok(second.body.error);
    assert.equal((await derive('derive')).body.apiKey, created.body.apiKey);
  });
});

describe('level-2 authentication', () => {
  let w: Wallet;
  let c: Creds;
  before(async () => {
    ({ sim, urls } = await startSim(6));
    w = newWallet();
    const { cred } = sim.createAccount({ privateKey: w.privateKey, collateral: 42, apiKey: true });
    c = { key: cred!.key, secret: cred!.secret, passphrase: cred!.passphrase };
  });
  after(() => sim.stop());

  it('accepts the HMAC over timestamp, method, path without query and body, and refuses any change', async () => {
    const path = '/balance-allowance';
    const url = urls.clob + path + '?asset_type=COLLATERAL&signature_type=0';
    const good = await call(url, { headers: l2Headers(c, w.address, 'GET', path) });
    assert.equal(good.status, 200);
    assert.equal(good.body.balance, '42000000');

    const otherKey = newWallet().address;
    const cases: [string, Record<string, string>][] = [
      ['wrong secret', l2Headers({ ...c, secret: Buffer.alloc(32, 7).toString('base64url') }, w.address, 'GET', path)],
      ['wrong passphrase', { ...l2Headers(c, w.address, 'GET', path), POLY_PASSPHRASE: 'x' }],
      ['unknown key', { ...l2Headers(c, w.address, 'GET', path), POLY_API_KEY: '00000000-0000-4000-a000-000000000000' }],
      ['another address', l2Headers(c, otherKey, 'GET', path)],
      ['signed another method', l2Headers(c, w.address, 'POST', path)],
      ['signed the path with its query', l2Headers(c, w.address, 'GET', path + '?asset_type=COLLATERAL&signature_type=0')],
      ['stale timestamp', l2Headers(c, w.address, 'GET', path, '', nowSec() - 3600)],
    ];
    for (const [name, headers] of cases) {
      const res = await call(url, { headers });
      assert.equal(res.status, 401, name);
      assert.equal(res.body.error, 'Unauthorized/Invalid api key', name);
    }
  });

  it('covers the body: a changed body is refused', async () => {
    const body = JSON.stringify({ orderID: '0x' + '1'.repeat(64) });
    const headers = l2Headers(c, w.address, 'DELETE', '/order', body);
    const changed = JSON.stringify({ orderID: '0x' + '2'.repeat(64) });
    assert.equal((await call(urls.clob + '/order', { method: 'DELETE', headers, body: changed })).status, 401);
    const ok = await call(urls.clob + '/order', { method: 'DELETE', headers, body });
    assert.equal(ok.status, 200);
    assert.deepEqual(ok.body.canceled, []);
  });

  it('passes a signed envelope through the relay with its timing headers and refusal detail', async () => {
    const path = '/balance-allowance';
    const env = (headers: Record<string, string>) =>
      call(urls.relay + '/clob/relay', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ method: 'GET', path: path + '?asset_type=COLLATERAL&signature_type=0', headers, body: '' }),
      });
    const ok = await env(l2Headers(c, w.address, 'GET', path));
    assert.equal(ok.status, 200);
    assert.equal(ok.body.balance, '42000000');
    assert.match(ok.headers.get('x-vps-ms') ?? '', /^\d+$/);
    assert.match(ok.headers.get('x-corretora-ms') ?? '', /^\d+$/);
    const refused = await env({ ...l2Headers(c, w.address, 'GET', path), POLY_PASSPHRASE: 'x' });
    assert.equal(refused.status, 401);
    assert.equal(refused.body.detail, 'Unauthorized/Invalid api key');
  });
});
