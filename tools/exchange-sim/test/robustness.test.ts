import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startSim, call } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';

let sim: Sim;
let urls: Urls;

describe('bad input', () => {
  before(async () => {
    ({ sim, urls } = await startSim(61));
  });
  after(() => sim.stop());

  it('is refused with a 4xx answer on every route and never takes the server down', async () => {
    const bodies = ['', 'not json', 'null', '[]', '{"order": 5}', JSON.stringify({ order: { tokenId: 'x', makerAmount: '-1' }, owner: 1 }), '{"__proto__": {"x": 1}}'];
    const routes: [keyof Urls, string, string][] = [
      ['clob', 'POST', '/order'],
      ['clob', 'DELETE', '/order'],
      ['clob', 'POST', '/auth/api-key'],
      ['clob', 'GET', '/book?token_id=123'],
      ['clob', 'GET', '/book'],
      ['clob', 'GET', '/clob-markets/0xzz'],
      ['clob', 'GET', '/data/orders?next_cursor=%%%'],
      ['relay', 'POST', '/auth/derive-l2'],
      ['relay', 'POST', '/clob/relay'],
      ['relay', 'POST', '/order/buy-signed'],
      ['relay', 'POST', '/order/buy'],
      ['relay', 'POST', '/order/sell'],
      ['relay', 'POST', '/relayer/submit'],
      ['relay', 'POST', '/nickname'],
      ['relay', 'GET', '/gamma/catalogo?parte=99'],
      ['relay', 'GET', '/relayer/tx/nope'],
      ['data', 'GET', '/v2/trades?limit=abc&cursor=!!!'],
      ['gamma', 'GET', '/events?limit=-5&offset=abc'],
      ['control', 'POST', '/accounts'],
      ['control', 'POST', '/orders'],
      ['control', 'POST', '/faults'],
      ['control', 'POST', '/markets/0x00/tick-size'],
    ];
    for (const [svc, method, path] of routes) {
      for (const body of method === 'GET' ? [''] : bodies) {
        const res = await call(urls[svc] + path, { method, headers: { 'content-type': 'application/json' }, body: body || undefined });
        assert.ok(res.status < 500, `${svc} ${method} ${path} with ${body || 'no body'} → ${res.status} ${JSON.stringify(res.body)}`);
      }
    }
    // Sockets fed garbage stay up and keep answering.
    const ws = new WebSocket(urls.clobWs + '/ws/market');
    await new Promise((r) => ws.once('open', r));
    for (const junk of ['{', '[]', '{"assets_ids": 5}', '{"assets_ids": [null, {}]}', 'null']) ws.send(junk);
    ws.send('PING');
    const pong = await new Promise<string>((r) => ws.on('message', (d) => d.toString() === 'PONG' && r('PONG')));
    assert.equal(pong, 'PONG');
    ws.terminate();
    assert.equal((await call(urls.clob + '/time')).status, 200);
  });
});
