import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startSim } from './helpers.js';
import type { Sim, Urls } from '../src/sim.js';

// A raw GET, so the test sees whether the answer carried a length or came in pieces.
function get(url: string, headers: Record<string, string> = {}): Promise<{ status: number; headers: http.IncomingHttpHeaders; body: Buffer }> {
  return new Promise((resolve, reject) => {
    http
      .get(url, { headers }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }));
      })
      .on('error', reject);
  });
}

async function post(url: string, body: unknown): Promise<{ status: number; body: any }> {
  const r = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  return { status: r.status, body: await r.json() };
}

describe('update endpoint', () => {
  let sim: Sim;
  let urls: Urls;
  before(async () => {
    ({ sim, urls } = await startSim(5));
  });
  after(async () => sim.stop());

  it('answers 204 until a manifest is set, then serves it and its packages with or without a length', async () => {
    assert.equal((await get(urls.control + '/updates/latest.json')).status, 204);

    const pkg = Buffer.alloc(200 * 1024, 7);
    const manifest = { version: '0.1.26', platforms: { 'linux-x86_64-appimage': { url: urls.control + '/updates/files/q.AppImage', signature: 'c2ln' } } };
    const set = await post(urls.control + '/updates', { manifest, files: { 'q.AppImage': pkg.toString('base64') } });
    assert.equal(set.status, 200);

    const read = await get(urls.control + '/updates/latest.json', { accept: 'application/json', 'user-agent': 'quorvane-updater/0.1.25' });
    assert.equal(read.status, 200);
    assert.deepEqual(JSON.parse(read.body.toString()), manifest);

    const whole = await get(urls.control + '/updates/files/q.AppImage');
    assert.equal(whole.headers['content-length'], String(pkg.length));
    assert.ok(whole.body.equals(pkg));
    assert.equal((await get(urls.control + '/updates/files/other')).status, 404);

    await post(urls.control + '/updates', { manifest, files: { 'q.AppImage': pkg.toString('base64') }, chunked: true });
    const pieces = await get(urls.control + '/updates/files/q.AppImage');
    assert.equal(pieces.headers['content-length'], undefined);
    assert.equal(pieces.headers['transfer-encoding'], 'chunked');
    assert.ok(pieces.body.equals(pkg));

    const state = (await (await fetch(urls.control + '/updates')).json()) as any;
    assert.equal(state.manifestReads, 0, 'counted since it was set');
    assert.deepEqual(state.fileReads, { 'q.AppImage': 1 });
    assert.deepEqual(state.lastRead, { userAgent: 'quorvane-updater/0.1.25', accept: 'application/json' });

    await post(urls.control + '/updates', { manifest: null });
    assert.equal((await get(urls.control + '/updates/latest.json')).status, 204);
  });

  it('refuses a body it cannot serve', async () => {
    for (const body of [{}, { manifest: [] }, { manifest: {}, files: { '../x': 'AA==' } }, { manifest: {}, files: { x: 'not base64!' } }, { manifest: {}, chunked: 'yes' }]) {
      assert.equal((await post(urls.control + '/updates', body)).status, 400, JSON.stringify(body));
    }
  });
});
