// The views in a real browser against the development host: the app renders, the bridge
// answers, and nobody without the token gets in.
import { request } from 'node:http';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, screenshotDir, start } from './harness.mjs';

/** Starts the devhost; `line` is its address. */
function startDevhost() {
  assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
  return start(devhostPath, []);
}

/** A raw request, so the Host header can be anything. */
function rawGet(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { headers }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('devhost in Chromium', () => {
  let devhost;
  let url;
  let browser;

  before(async () => {
    devhost = startDevhost();
    url = await devhost.line;
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{48}$/);
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
  });

  after(async () => {
    await browser?.close();
    if (devhost) {
      devhost.proc.kill('SIGTERM');
      const { code, signal } = await devhost.exited;
      assert.equal(signal, null, 'the devhost ends on its own after SIGTERM');
      assert.equal(code, 0);
    }
  });

  async function openPage() {
    const context = await browser.newContext();
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    });
    return { context, page, problems };
  }

  test('the app renders, leaves the token behind and the bridge answers', async () => {
    const { context, page, problems } = await openPage();
    const response = await page.goto(url);
    assert.equal(response.status(), 200);
    assert.match(response.headers()['content-security-policy'] ?? '', /script-src 'self'/);

    // Without a wallet the root decision lands on settings, replacing the history entry.
    await page.waitForSelector('main[data-route="/settings"]');
    assert.equal(new URL(page.url()).pathname, '/settings');
    assert.equal(new URL(page.url()).search, '', 'the token does not stay in the address');
    const rootText = await page.locator('#root').innerText();
    assert.ok(rootText.trim().length > 0, 'the root element has content');

    // The version line is a bridge call answered by the engine.
    await page.waitForSelector('.app-version');
    assert.equal(await page.locator('.app-version').innerText(), '0.1.25');

    assert.equal(await page.title(), 'Quorvane');
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-ui')), 'classic');
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/settings.png` });
    assert.deepEqual(problems, [], 'no script errors and no CSP refusals');
    await context.close();
  });

  test('client routes: unknown paths go to the root, ladder links open the ladder view', async () => {
    const { context, page, problems } = await openPage();
    await page.goto(url); // sets the session cookie
    await page.waitForSelector('main[data-route="/settings"]');

    await page.goto(new URL('/foo/bar', url).href);
    await page.waitForSelector('main[data-route="/settings"]');

    const link = '/ladder?token=1&popup=true&title=' + encodeURIComponent('Copa — Final · <b>Sim</b>');
    const ladder = await page.goto(new URL(link, url).href);
    assert.equal(ladder.status(), 200);
    await page.waitForSelector('main[data-route="/ladder"]');
    assert.equal(await page.title(), 'Copa — Final · <b>Sim</b>');
    // Event and selection sit in parts of their own (the event is cut first); the text is
    // shown as text, never as markup.
    assert.equal(await page.locator('.ladder-title').textContent(), 'Copa — Final · <b>Sim</b>');
    assert.equal(await page.locator('.ladder-title b').count(), 0, 'server text is never markup');
    assert.equal(await page.locator('.toast-area').count(), 0, 'ladders show no toast area');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a wrong or missing token is refused', async () => {
    const { context, page } = await openPage();
    const base = new URL(url);
    for (const t of ['?t=wrong', '', `?t=${base.searchParams.get('t')}0`]) {
      const response = await page.goto(`${base.origin}/${t}`);
      assert.equal(response.status(), 403, `token ${t || '(none)'}`);
      assert.equal(await page.locator('#root').count(), 0);
    }
    const asset = await page.goto(`${base.origin}/favicon.svg`);
    assert.equal(asset.status(), 403);
    await context.close();

    // Another site's name pointing at our port does not get in, even with the token.
    const spoofed = await rawGet(url, { Host: `evil.example:${base.port}` });
    assert.equal(spoofed.status, 403);
    const direct = await rawGet(url);
    assert.equal(direct.status, 200);
    assert.match(direct.headers['set-cookie']?.[0] ?? '', /HttpOnly; SameSite=Strict/);
  });
});
