import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { call, Inbox, signOrder, postOrder, newWallet } from './helpers.js';
import type { Urls } from '../src/sim.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const startScript = path.resolve(here, '../../start');
const json = { 'content-type': 'application/json' };

async function launch(seed: number, env: Record<string, string> = {}): Promise<{ proc: ChildProcess; urls: Urls }> {
  const proc = spawn(startScript, ['--seed', String(seed)], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const line = await new Promise<string>((resolve, reject) => {
    const rl = createInterface({ input: proc.stdout! });
    rl.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`exited ${code}`)));
  });
  return { proc, urls: JSON.parse(line) };
}

async function stop(proc: ChildProcess): Promise<number | null> {
  const exited = new Promise<number | null>((r) => proc.once('exit', (code) => r(code)));
  proc.kill('SIGTERM');
  return exited;
}

const ctl = (urls: Urls, p: string, body: unknown) => call(urls.control + p, { method: 'POST', headers: json, body: JSON.stringify(body) });

describe('started from the command line', () => {
  let a: { proc: ChildProcess; urls: Urls };
  let b: { proc: ChildProcess; urls: Urls };
  before(async () => {
    [a, b] = await Promise.all([launch(3), launch(3, { QV_SIM_LEGACY_BOOK: '1' })]);
  });
  after(async () => {
    await Promise.all([stop(a.proc), stop(b.proc)]);
  });

  it('prints one line of loopback base URLs and serves each', async () => {
    assert.deepEqual(Object.keys(a.urls).sort(), ['clob', 'clobWs', 'control', 'data', 'gamma', 'relay', 'relayWs', 'status']);
    for (const u of Object.values(a.urls)) assert.match(u, /^(http|ws):\/\/127\.0\.0\.1:\d+/);
    assert.notEqual(a.urls.clob, b.urls.clob, 'two instances run side by side');
    assert.match((await call(a.urls.clob + '/time')).body.toString(), /^\d+$/);
    assert.equal((await call(a.urls.status)).body.page.status, 'UP');
    assert.ok(Array.isArray((await call(a.urls.gamma + '/events?limit=3')).body));
    assert.ok(Array.isArray((await call(a.urls.data + '/v2/trades')).body.data));
    assert.ok((await call(a.urls.relay + '/auth/time')).body.now > 0);
  });

  it('serves the same catalogue for the same seed, and another for another seed', async () => {
    const sa = (await call(a.urls.control + '/state')).body;
    const sb = (await call(b.urls.control + '/state')).body;
    assert.equal(sa.seed, 3);
    assert.deepEqual(sa.markets, sb.markets);
    // The environment chooses the legacy book for a whole run; scenarios keep it.
    assert.deepEqual([sa.feed.legacyBook, sb.feed.legacyBook], [false, true]);
    await ctl(b.urls, '/scenario', { seed: 4 });
    const sc = (await call(b.urls.control + '/state')).body;
    assert.equal(sc.feed.legacyBook, true);
    assert.notDeepEqual(sc.markets.map((m: any) => m.tokens), sa.markets.map((m: any) => m.tokens));
  });

  it('injects faults per route and per socket', async () => {
    const u = a.urls;
    const token = (await call(u.control + '/state')).body.markets[0].tokens[0];
    const book = `${u.clob}/book?token_id=${token}`;

    await ctl(u, '/faults', { service: 'clob', path: '/book', kind: 'status', status: 403, times: 1 });
    assert.equal((await call(book)).status, 403);
    assert.equal((await call(book)).status, 200, 'the fault was used up');

    await ctl(u, '/faults', { service: 'clob', method: 'GET', path: '/book', kind: 'status', status: 502, body: { error: 'bad gateway' } });
    assert.equal((await call(book)).status, 502);
    assert.equal((await call(`${u.clob}/tick-size?token_id=${token}`)).status, 200, 'other routes answer');
    await call(u.control + '/faults', { method: 'DELETE' });

    await ctl(u, '/faults', { service: 'data', path: '/v2/trades', kind: 'hang', times: 1 });
    await assert.rejects(fetch(u.data + '/v2/trades', { signal: AbortSignal.timeout(300) }));
    await ctl(u, '/faults', { service: 'gamma', path: '/events', kind: 'drop', times: 1 });
    await assert.rejects(fetch(u.gamma + '/events'));
    await ctl(u, '/faults', { service: 'relay', path: '/api/auth/time', kind: 'slow', delayMs: 50, times: 1 });
    assert.equal((await call(u.relay + '/auth/time')).status, 200);

    await ctl(u, '/faults', { service: 'clob', path: '/ws/market', kind: 'ws-never-open', times: 1 });
    await assert.rejects(Inbox.open(u.clobWs + '/ws/market'));
    await ctl(u, '/faults', { service: 'clob', path: '/ws/market', kind: 'ws-drop', delayMs: 300, times: 1 });
    const dropped = await Inbox.open(u.clobWs + '/ws/market');
    await new Promise((r) => dropped.ws.once('close', r));
    await ctl(u, '/faults', { service: 'relay', path: '/ws/orderbook', kind: 'ws-silent', times: 1 });
    const silent = await Inbox.open(`${u.relayWs}/ws/orderbook?token_id=${token}`);
    const live = await Inbox.open(`${u.relayWs}/ws/orderbook?token_id=${token}`);
    await live.next((x) => x.events?.[0]?.snapshot === true);
    silent.send({ action: 'ping' });
    live.send({ action: 'ping' });
    await live.next((x) => x.action === 'pong');
    assert.deepEqual(silent.msgs, [], 'the silent socket says nothing');
    silent.close();
    live.close();
  });

  it('drives the exchange: accounts, exchange down, crossed book, tick size, failed trades, status incidents', async () => {
    const u = a.urls;
    // The background flow would meet the crossing bid and the trades checked below.
    assert.equal((await ctl(u, '/activity', { running: false })).body.running, false);
    const w = newWallet();
    const acct = (await ctl(u, '/accounts', { privateKey: w.privateKey, collateral: 25, apiKey: true })).body;
    assert.equal(acct.signer, w.address);
    assert.equal(acct.collateral, 25);
    const c = acct.credentials;
    const state = (await call(u.control + '/state')).body;
    const m = state.markets.find((x: any) => !x.negRisk && x.version === 'v1');
    const market = { ...m, tokens: m.tokens, version: 'v1', negRisk: false } as any;

    await ctl(u, '/exchange', { down: true });
    const refused = await postOrder(u, w, c, await signOrder(w, { market, side: 'BUY', price: 0.05, size: 10 }));
    assert.equal(refused.status, 503);
    assert.match(refused.body.error, /Trading is currently disabled/);
    await ctl(u, '/exchange', { down: false });

    const crossed = await ctl(u, `/markets/${m.conditionId}/crossed`, {});
    assert.equal(crossed.status, 200);
    const book = (await call(`${u.clob}/book?token_id=${m.tokens[0]}`)).body;
    assert.ok(Number(book.bids.at(-1).price) >= Number(book.asks.at(-1).price), 'best bid at or above best ask');

    assert.equal((await ctl(u, `/markets/${m.conditionId}/tick-size`, { tick: '0.02' })).status, 400);
    await ctl(u, `/markets/${m.conditionId}/tick-size`, { tick: '0.001' });
    assert.equal((await call(`${u.clob}/tick-size?token_id=${m.tokens[0]}`)).body.minimum_tick_size, 0.001);

    await ctl(u, '/status', { status: 'HASISSUES', incidents: [{ name: 'Delayed order matching', impact: 'MAJOROUTAGE' }] });
    const summary = (await call(u.status)).body;
    assert.equal(summary.page.status, 'HASISSUES');
    assert.deepEqual(summary.activeIncidents.map((i: any) => [i.name, i.impact]), [['Delayed order matching', 'MAJOROUTAGE']]);

    await ctl(u, '/settlement', { minedMs: 10, confirmedMs: 20 });
    await ctl(u, '/trades/fail-next', { count: 1 });
    const other = (await call(u.control + '/state')).body.markets.find((x: any) => x.conditionId !== m.conditionId && !x.negRisk && x.version === 'v1');
    await ctl(u, '/orders', { tokenId: other.tokens[0], side: 'SELL', price: 0.5, size: 10 });
    const take = await postOrder(u, w, c, await signOrder(w, { market: { ...other, version: 'v1', negRisk: false } as any, side: 'BUY', price: 0.5, size: 10 }));
    assert.equal(take.body.status, 'matched');
    for (let i = 0; i < 500; i++) {
      if ((await call(`${u.control}/accounts/${w.address}`)).body.positions[other.tokens[0]] === undefined) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    const after = (await call(`${u.control}/accounts/${w.address}`)).body;
    assert.equal(after.positions[other.tokens[0]], undefined, 'the failed trade was taken back');
    assert.equal(after.collateral, 25);
  });
});
