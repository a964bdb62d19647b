// The market browser as a new trader meets it: the devhost (its vault in memory) pointed at
// the exchange simulator's standard catalogue, Chromium clicking. The catalogue appears;
// the trader narrows it to a sport and to today, searches a team, stars the game, opens two
// ladders from the list (a second open of the same outcome reuses its window), switches the
// language and sees the ladders follow, and sees a position and cancels an order from the
// panels. The steps run in order on one window.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { chromiumArgs, chromiumPath, devhostPath, screenshotDir, simulatorControl, start, stop, simulatorEnv, until as untilTrue } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const waitMs = 60_000;
const dictionary = (lang) => JSON.parse(readFileSync(join(root, 'ui/src/i18n', `${lang}.json`), 'utf8'));
const pt = dictionary('pt');
const en = dictionary('en');
const team = 'Flamengo';

describe('the market browser in Chromium against the simulator', () => {
  let sim;
  let urls;
  let devhost;
  let browser;
  let context;
  let home;
  let page; // the markets window
  let account; // {signer, funder}
  let held; // {token, question}: the position the account starts with
  let resting; // {id}: its resting order
  const problems = [];
  const consoleLog = []; // warnings and errors of every window, told when a step fails
  const ladders = []; // {page, token}

  const control = simulatorControl(() => urls.control);
  const until = (what, check, timeout = waitMs) => untilTrue(what, check, timeout);

  /** A step of the journey; on failure every open window is kept as a picture. */
  function step(name, body) {
    test(name, async () => {
      try {
        await body();
      } catch (e) {
        if (consoleLog.length) console.log(`console of the windows:\n${consoleLog.join('\n')}`);
        if (screenshotDir && context) {
          const slug = name.replace(/[^a-z0-9]+/gi, '-').toLowerCase();
          let n = 0;
          for (const p of context.pages()) await p.screenshot({ path: `${screenshotDir}/markets-fail-${slug}-${n++}.png` }).catch(() => {});
        }
        throw e;
      }
    });
  }

  function watch(p) {
    p.setDefaultTimeout(waitMs);
    p.on('pageerror', (e) => problems.push(`${p.url()}: ${e.message}`));
    p.on('console', (m) => {
      if (m.type() === 'warning' || m.type() === 'error') consoleLog.push(`${m.type()}: ${m.text()}`);
    });
  }

  /** The number of games the footer counts. */
  async function games() {
    const shown = await page.locator('.mk-footer .mk-games').innerText();
    const n = /(\d+)/.exec(shown);
    assert.ok(n, `the footer counts games: "${shown}"`);
    return Number(n[1]);
  }

  /** Waits until the footer counts at least `least` games and fewer than `below`. */
  async function gamesUntil(least, below = Infinity) {
    await page.waitForFunction(
      ([lo, hi]) => {
        const m = /(\d+)/.exec(document.querySelector('.mk-footer .mk-games')?.textContent ?? '');
        return m !== null && Number(m[1]) >= lo && Number(m[1]) < (hi ?? Infinity);
      },
      [least, Number.isFinite(below) ? below : null],
    );
    return games();
  }

  before(async () => {
    assert.ok(devhostPath, 'QV_DEVHOST names the devhost binary');
    sim = start(join(root, 'tools/exchange-sim/start'), ['--seed', '3', '--frozen', '--catalogue', 'standard'], process.env);
    urls = JSON.parse(await sim.line);

    // A position in the NBA's match odds and a resting buy on the other outcome.
    const events = await (await fetch(`${urls.gamma}/events?limit=500&closed=false`)).json();
    const event = events.find((e) => e.title === 'Lakers vs. Celtics');
    assert.ok(event, 'the simulator lists Lakers vs. Celtics');
    const market = event.markets.find((m) => m.sportsMarketType === 'moneyline');
    const [yes, no] = JSON.parse(market.clobTokenIds);
    held = { token: yes, question: market.question };

    const key = '0x' + randomBytes(32).toString('hex');
    account = await control('POST', '/accounts', { privateKey: key, signatureType: 1, collateral: 500, positions: { [yes]: 20 } });
    const placed = await control('POST', '/orders', { tokenId: no, side: 'BUY', price: 0.05, size: 20, account: account.signer });
    resting = { id: placed.id };
    assert.equal((await control('GET', `/accounts/${account.signer}/ledger`)).openOrders.length, 1, 'the order rests');

    home = mkdtempSync(join(tmpdir(), 'qv-e2e-markets-'));
    const env = simulatorEnv(home, urls);
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.DISPLAY;
    devhost = start(devhostPath, [], env);
    const base = await devhost.line;
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
    context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
    page = await context.newPage();
    watch(page);
    context.on('page', watch);
    // What the window opens, with the window it got back: a second open of one outcome
    // must hand back the window already showing it.
    await page.addInitScript(() => {
      const open = window.open.bind(window);
      window.__opens = [];
      window.open = (url, name, features) => {
        const w = open(url, name, features);
        window.__opens.push({ url: String(url), name, w });
        return w;
      };
    });

    // Connect with the key (not remembered) on the settings card and enter.
    await page.goto(base);
    await page.waitForSelector('main[data-route="/settings"][data-face="card"]');
    await page.fill('#qv-chave', key);
    await page.check('#qv-terms-check');
    await page.getByRole('button', { name: 'Conectar' }).click();
    await page.waitForSelector('[data-line="carteira"][data-state="ok"]');
    await page.getByRole('button', { name: 'Entrar no Quorvane' }).click();
    await page.waitForSelector('main[data-route="/markets"]');
  });

  after(async () => {
    await browser?.close();
    await stop(devhost?.proc);
    await stop(sim?.proc);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  step('the catalogue appears and the footer counts its games', async () => {
    // Every category starts on a flat list of leagues.
    await page.waitForSelector('.mk-list .mk-row.mk-league');
    assert.match(await page.locator('.mk-titlebar .mk-title').innerText(), new RegExp(pt.mercados.titulo));
    assert.ok((await gamesUntil(1)) > 0);
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/markets-catalogue.png` });
  });

  let todayGames;
  step('sports, then a sport, then today narrow the list', async () => {
    // The default time filter is today's games.
    await page.locator('.mk-cat', { hasText: pt.categorias.sports }).click();
    await page.waitForSelector(`.mk-cat.mk-on:has-text("${pt.categorias.sports}")`);
    await page.waitForSelector('.mk-row.mk-sport');
    assert.equal(await page.locator('.mk-timefilter').inputValue(), 'today');
    const firstToday = await games();
    await page.selectOption('.mk-timefilter', 'all');
    const allSports = await gamesUntil(firstToday + 1);

    // The sports tree: a sport row opens on its leagues, a league on its games.
    const soccer = page.locator('.mk-row.mk-sport', { hasText: pt.esportes.soccer });
    await soccer.click();
    await page.waitForSelector('.mk-row.mk-sport[aria-expanded="true"]');
    const league = page.locator('.mk-row.mk-league', { hasText: 'Brasileirão' });
    await league.click();
    await page.waitForSelector('.mk-row.mk-league[aria-expanded="true"]');
    await page.locator('.mk-row.mk-game', { hasText: 'Grêmio' }).waitFor();

    // Today: the week's game goes, the live one stays, the groups stay open.
    await page.selectOption('.mk-timefilter', 'today');
    todayGames = await gamesUntil(1, allSports);
    await page.locator('.mk-row.mk-game', { hasText: 'Grêmio' }).waitFor({ state: 'detached' });
    await page.locator('.mk-row.mk-game', { hasText: team }).waitFor();
    assert.equal(await soccer.getAttribute('aria-expanded'), 'true');
  });

  let gameKey;
  step('a search for a team narrows the list to its game', async () => {
    await page.locator('.mk-search').pressSequentially(team);
    const found = await gamesUntil(1, todayGames);
    assert.ok(found >= 1);
    const game = page.locator('.mk-row.mk-game', { hasText: team }).first();
    await game.waitFor();
    for (const label of await page.locator('.mk-row.mk-game .mk-label').allInnerTexts()) {
      assert.match(label, new RegExp(team), 'only games of the team are listed');
    }
    gameKey = await game.getAttribute('data-key');
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/markets-search.png` });
  });

  step('a starred game stays starred and is listed among the favourites', async () => {
    const row = () => page.locator(`.mk-row.mk-game[data-key="${gameKey}"]`);
    await row().locator('.mk-star').click();
    await row().locator('.mk-star.mk-star-on[aria-pressed="true"]').waitFor();

    await page.locator('.mk-fav').click();
    await page.waitForSelector('.mk-fav.mk-fav-on[aria-pressed="true"]');
    await row().locator('.mk-star.mk-star-on').waitFor();
    assert.equal(await gamesUntil(1, 2), 1, 'the starred game alone is a favourite');

    await page.locator('.mk-fav').click();
    await page.waitForSelector('.mk-fav[aria-pressed="false"]');
    await row().locator('.mk-star.mk-star-on').waitFor();
  });

  step('two selections open two ladders; the first again reuses its window', async () => {
    // While a search is typed and few games are shown, the game is open on its markets.
    const market = page.locator('.mk-row.mk-market').filter({ has: page.locator('.mk-sel:nth-child(2)') }).first();
    await market.waitFor();
    const sels = market.locator('.mk-sel');
    const tokens = [await sels.nth(0).getAttribute('data-token'), await sels.nth(1).getAttribute('data-token')];
    assert.notEqual(tokens[0], tokens[1]);

    for (const [i, token] of tokens.entries()) {
      const [ladder] = await Promise.all([context.waitForEvent('page'), sels.nth(i).click()]);
      await ladder.waitForURL(/\/ladder\?/);
      assert.equal(new URL(ladder.url()).searchParams.get('token'), token);
      await ladder.waitForSelector('.gt-row .gt-odd:not(:empty)');
      ladders.push({ page: ladder, token });
    }
    assert.equal(new URL(page.url()).pathname, '/markets', 'the list stays where it was');

    // The first ladder keeps what it holds: it is brought forward, not loaded again.
    await ladders[0].page.evaluate(() => {
      window.__kept = true;
    });
    await sels.nth(0).click();
    await page.waitForFunction(() => window.__opens.length === 3);
    const reuse = await page.evaluate(() => {
      const [first, second, third] = window.__opens;
      return { sameName: third.name === first.name, sameWindow: third.w === first.w, distinct: second.name !== first.name };
    });
    assert.deepEqual(reuse, { sameName: true, sameWindow: true, distinct: true });
    assert.equal(context.pages().length, 3, 'the markets window and two ladders');
    await ladders[0].page.waitForSelector('.gt-row .gt-odd:not(:empty)');
    if (screenshotDir) await ladders[0].page.screenshot({ path: `${screenshotDir}/markets-ladder.png` });
  });

  step('the language switch in the title bar turns the list and the open ladders', async () => {
    const switchTo = (label) => page.locator('.mk-titlebar .qv-lang-compact button', { hasText: label }).click();
    const followed = async (dict) => {
      await page.locator('.mk-titlebar .mk-title', { hasText: dict.mercados.titulo }).waitFor();
      await page.locator('.mk-cat', { hasText: dict.categorias.sports }).waitFor();
      for (const l of ladders) {
        await l.page.waitForSelector(`.gt-tbtn-close[title="${dict.janela.fechar}"]`);
        await l.page.waitForSelector(`.gt-hcell-odd[title="${dict.ladder.colunas.odd}"]`);
      }
    };
    assert.notEqual(en.janela.fechar, pt.janela.fechar);
    await switchTo('EN');
    await followed(en);
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/markets-en.png` });
    await switchTo('PT');
    await followed(pt);
    // Long after its second open, the first ladder is still the page it was.
    assert.equal(await ladders[0].page.evaluate(() => window.__kept), true, 'the first ladder was not loaded again');
  });

  step('the positions panel shows the position held', async () => {
    await page.locator('.mk-panel-toggle', { hasText: pt.mercados.posicoes }).click();
    const pos = page.locator('.mk-positions .mk-pos', { hasText: held.question });
    await pos.waitFor();
    assert.match(await pos.locator('.mk-pos-value').innerText(), /\d/);
  });

  step('the orders panel cancels the resting order', async () => {
    await page.locator('.mk-panel-toggle', { hasText: pt.mercados.ordens }).click();
    const order = page.locator('.mk-orders .mk-order');
    await order.waitFor();
    assert.equal(await order.count(), 1);
    if (screenshotDir) await page.screenshot({ path: `${screenshotDir}/markets-panels.png` });
    await order.getByRole('button', { name: pt.mercados.cancelar }).click();
    await until('the order cancelled on the exchange', async () => {
      const open = (await control('GET', `/accounts/${account.signer}/ledger`)).openOrders;
      return !open.some((o) => o.id === resting.id);
    });
    await page.locator('.mk-orders .mk-panel-empty', { hasText: pt.mercados.semOrdens }).waitFor();
    assert.deepEqual(problems, [], 'no script errors');
  });
});
