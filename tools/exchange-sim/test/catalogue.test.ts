import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { call } from './helpers.js';
import { Sim, Urls } from '../src/sim.js';
import { buildCatalogue, LARGE_EVENTS } from '../src/catalogue.js';

const HOUR = 3600_000;
const DAY = 24 * HOUR;

type Ev = Record<string, any>;

const tokensOf = (m: Ev): string[] => JSON.parse(m.version === 'v2' ? m.positionIds : m.clobTokenIds);

describe('the standard catalogue as Gamma serves it', () => {
  let sim: Sim;
  let urls: Urls;
  let events: Ev[];

  before(async () => {
    sim = new Sim({ seed: 5 });
    urls = await sim.start({ seed: 5, activity: false });
    events = (await call(`${urls.gamma}/events?limit=1000`)).body;
  });
  after(() => sim.stop());

  it('covers every sport and league with codes, series, tags and pictures, and the other categories without a sport', async () => {
    const sports = events.filter((e) => e.sport);
    // [sport code, the sport's tag]: each must have games.
    const table: [string, string][] = [
      ['bra', 'soccer'],
      ['epl', 'soccer'],
      ['lal', 'soccer'],
      ['ucl', 'soccer'],
      ['nba', 'basketball'],
      ['atp', 'tennis'],
      ['wta', 'tennis'],
      ['nfl', 'football'],
      ['mlb', 'baseball'],
      ['lol', 'esports'],
      ['cs2', 'esports'],
      ['ufc', 'mma'],
      ['cricbbl', 'cricket'],
    ];
    for (const [code, tag] of table) {
      const games = sports.filter((e) => e.sport.sport === code);
      assert.ok(games.length >= 2, `${code} has games`);
      for (const g of games) {
        assert.ok(g.tags.some((t: Ev) => t.slug === tag), `${g.title} tagged ${tag}`);
        assert.ok(g.tags.some((t: Ev) => t.slug === 'sports'));
        assert.equal(g.series.length, 1);
        assert.match(g.sport.image, /^http:\/\/127\.0\.0\.1:\d+\/static\/sports\/[a-z0-9]+\.svg$/);
      }
    }
    const image = await fetch(sports[0].sport.image);
    assert.equal(image.headers.get('content-type'), 'image/svg+xml');
    assert.match(await image.text(), /^<svg /);
    const seasons = new Set(sports.map((e) => e.series[0].title).filter((t: string) => /[\s–-]+(19|20)\d\d([/-]\d{2,4})?$/.test(t)));
    assert.ok(seasons.has('Premier League 2025-26') && seasons.has('Brasileirão Série A 2026'));
    assert.ok(sports.some((e) => !/\d{4}/.test(e.series[0].title)), 'some series carry no season');

    const others = events.filter((e) => !e.sport);
    for (const tag of ['politics', 'crypto', 'pop-culture', 'economy', 'business', 'science', 'ai']) {
      assert.ok(others.some((e) => e.tags.some((t: Ev) => t.slug === tag)), `an event tagged ${tag}`);
    }
    const field = others.find((e) => e.negRisk && e.markets.length >= 12);
    assert.ok(field, 'a negative-risk event with a dozen outcomes');
    for (const m of field.markets) assert.deepEqual([JSON.parse(m.outcomes), m.negRisk, m.groupItemTitle !== ''], [['Yes', 'No'], true, true]);

    const ids = (xs: string[]) => assert.equal(new Set(xs).size, xs.length);
    ids(events.map((e) => e.id));
    ids(events.map((e) => e.slug));
    ids(events.flatMap((e) => e.markets.map((m: Ev) => m.conditionId)));
    ids(events.flatMap((e) => e.markets.flatMap(tokensOf)));
  });

  it('has games live, under way, later today, tomorrow and later in the week', () => {
    const now = Date.now();
    const dayStart = Math.floor(now / DAY) * DAY;
    const open = events.filter((e) => e.sport && !e.ended && !e.closed);
    const at = (e: Ev) => Date.parse(e.startTime);
    const buckets: [string, (e: Ev) => boolean][] = [
      ['live', (e) => e.live && at(e) <= now],
      ['under way', (e) => !e.live && at(e) < now && now - at(e) < 3 * HOUR],
      ['within the hour', (e) => at(e) > now && at(e) - now <= HOUR],
      ['tomorrow', (e) => at(e) >= dayStart + DAY && at(e) < dayStart + 2 * DAY],
      ['later in the week', (e) => at(e) >= dayStart + 2 * DAY && at(e) < dayStart + 7 * DAY],
    ];
    // Late in the day there is no room left for games later today.
    if (dayStart + DAY - now > 2 * HOUR) buckets.push(['later today', (e) => at(e) - now > HOUR && at(e) < dayStart + DAY]);
    for (const [name, test] of buckets) assert.ok(open.some(test), `a game ${name}`);
  });

  it('gives every game match odds, handicap and totals lines, and a sibling of more markets', () => {
    const games = events.filter((e) => e.sport && !e.slug.endsWith('-more'));
    for (const g of games) {
      const type = (t: string) => g.markets.filter((m: Ev) => m.sportsMarketType === t);
      const ml = type('moneyline');
      if (g.tags[1].slug === 'soccer') {
        assert.equal(g.negRisk, true, g.title);
        assert.deepEqual(
          ml.map((m: Ev) => [JSON.parse(m.outcomes).join('/'), m.negRisk]),
          [
            ['Yes/No', true],
            ['Yes/No', true],
            ['Yes/No', true],
          ],
        );
        const [home, away] = g.title.split(' vs. ');
        assert.deepEqual(
          ml.map((m: Ev) => m.groupItemTitle),
          [home, `Draw (${g.title})`, away],
        );
      } else {
        assert.equal(ml.length, 1, g.title);
        assert.deepEqual(JSON.parse(ml[0].outcomes), g.title.split(' vs. '));
      }
      const totals = type('totals');
      assert.ok(totals.length >= 1, `${g.title} totals`);
      for (const m of totals) {
        assert.deepEqual(JSON.parse(m.outcomes), ['Over', 'Under']);
        assert.equal(typeof m.line, 'number');
        assert.doesNotMatch(m.slug, /-(home|away)(-|$)/, 'game totals are one family');
      }
      const spreads = type('spreads');
      if (['soccer', 'basketball', 'tennis', 'football'].includes(g.tags[1].slug)) {
        // One family: lines of both signs, no home/away piece in the slugs.
        const lines = spreads.map((m: Ev) => m.line);
        assert.ok(lines.some((l: number) => l < 0) && lines.some((l: number) => l > 0), `${g.title} spreads ${lines}`);
        assert.ok(new Set(lines.map(Math.abs)).size >= 2);
        for (const m of spreads) assert.doesNotMatch(m.slug, /-(home|away)(-|$)/);
      }
      for (const m of g.markets) assert.equal(m.gameStartTime, g.startTime);
    }

    const siblings = events.filter((e) => e.slug.endsWith('-more'));
    assert.ok(siblings.length >= 10);
    for (const s of siblings) {
      const main = events.find((e) => e.slug === s.slug.slice(0, -'-more'.length))!;
      assert.ok(main, s.slug);
      assert.equal(s.gameId, main.gameId);
      assert.ok(s.title.startsWith(main.title + ' - '));
      assert.equal(events.filter((e) => e.gameId === main.gameId).length, 2);
    }
    const teamTotals = siblings.flatMap((s) => s.markets).filter((m: Ev) => m.sportsMarketType === 'totals');
    assert.ok(teamTotals.some((m: Ev) => /-home-/.test(m.slug)) && teamTotals.some((m: Ev) => /-away-/.test(m.slug)));
  });

  it('answers the fallback queries by their filters, order and pages', async () => {
    const q = async (query: string): Promise<Ev[]> => (await call(`${urls.gamma}/events?${query}`)).body;
    const base = 'active=true&closed=false&limit=100';
    const now = Date.now();
    const t1 = new Date(now - 6 * HOUR).toISOString();
    const t2 = new Date(now + 6 * HOUR).toISOString();
    const byId = new Map(events.map((e) => [e.id, e]));
    const some = [events[3].id, events[40].id, events[7].id];

    const asked = await q(`limit=3&id=${some[0]}&id=${some[1]}&id=${some[2]}`);
    assert.deepEqual(new Set(asked.map((e) => e.id)), new Set(some));
    assert.ok(asked.every((e) => e.markets.length === byId.get(e.id)!.markets.length));

    const game = events.find((e) => e.slug.endsWith('-more'))!;
    assert.deepEqual((await q(`limit=100&game_id=${game.gameId}`)).map((e) => e.slug).sort(), [game.slug.slice(0, -5), game.slug].sort());

    const cases: [string, string, (xs: Ev[]) => void][] = [
      ['live', `${base}&live=true`, (xs) => assert.ok(xs.length >= 4 && xs.every((e) => e.live))],
      ['politics', `${base}&tag_slug=politics&order=volume24hr&ascending=false`, (xs) => assert.ok(xs.length >= 3 && xs.every((e) => e.tags.some((t: Ev) => t.slug === 'politics') && !e.closed))],
      [
        'sports near now, by start',
        `${base}&offset=0&tag_slug=sports&order=startTime&ascending=true&start_time_min=${encodeURIComponent(t1)}&start_time_max=${encodeURIComponent(t2)}`,
        (xs) => {
          assert.ok(xs.length >= 5);
          const starts = xs.map((e) => Date.parse(e.startTime));
          assert.deepEqual(starts, [...starts].sort((a, b) => a - b));
          assert.ok(starts.every((s) => s >= Date.parse(t1) && s <= Date.parse(t2)));
        },
      ],
      ['listed since', `${base}&tag_slug=sports&order=startDate&ascending=true&start_date_min=${encodeURIComponent(t1)}`, (xs) => assert.ok(xs.every((e) => Date.parse(e.startDate) >= Date.parse(t1)))],
      [
        'busiest first',
        `${base}&order=volume24hr&ascending=false`,
        (xs) => {
          const v = xs.map((e) => e.volume24hr);
          assert.deepEqual(v, [...v].sort((a, b) => b - a));
        },
      ],
      ['resolved', 'closed=true&limit=100', (xs) => assert.ok(xs.length >= 2 && xs.every((e) => e.closed && e.markets.every((m: Ev) => m.closed)))],
    ];
    for (const [name, query, check] of cases) {
      const got = await q(query);
      try {
        check(got);
      } catch (e) {
        assert.fail(`${name}: ${(e as Error).message}`);
      }
    }
    const first = await q('closed=false&limit=10');
    const second = await q('closed=false&limit=10&offset=10');
    assert.deepEqual(
      [...first, ...second].map((e) => e.id),
      (await q('closed=false&limit=20')).map((e) => e.id),
    );
  });

  it('searches titles and markets, leaving resolved events out of an active search', async () => {
    const search = async (text: string, extra = '&events_status=active') =>
      (await call(`${urls.gamma}/public-search?q=${encodeURIComponent(text)}&limit_per_type=10${extra}`)).body;
    const byTitle = await search('Flamengo');
    assert.deepEqual(
      byTitle.events.map((e: Ev) => e.title),
      ['Flamengo vs. Palmeiras', 'Flamengo vs. Palmeiras - More Markets'],
    );
    assert.ok(byTitle.events[0].markets.length > 0);
    assert.deepEqual(byTitle.pagination, { hasMore: false, totalResults: 2 });
    // A candidate's name is only in the markets of the election.
    assert.deepEqual((await search('helena duarte')).events.map((e: Ev) => e.title), ['Brazil Presidential Election Winner']);
    assert.deepEqual((await search('Santos vs.')).events, []);
    assert.equal((await search('Santos vs.', '')).events.length, 2);
    const many = await search('vs.');
    assert.equal(many.events.length, 10);
    assert.equal(many.pagination.hasMore, true);
  });

  it('serves later catalogue parts with summary events that the Gamma id query completes', async () => {
    const first = await call(`${urls.relay}/gamma/catalogo?fuso=180&parte=0`);
    const parts = Number(first.headers.get('x-catalogo-partes'));
    const gen = first.headers.get('x-catalogo-geracao')!;
    assert.ok(first.body.every((e: Ev) => Array.isArray(e.markets) && !e.resumo), 'part 0 is whole');
    const summaries: Ev[] = [];
    for (let p = 1; p < parts; p++) {
      for (const e of (await call(`${urls.relay}/gamma/catalogo?fuso=180&parte=${p}&geracao=${gen}`)).body) {
        if (e.resumo) summaries.push(e);
        else assert.ok(e.live || Date.parse(e.startTime ?? e.endDate) - Date.now() < 2 * DAY, `${e.title} is whole only when near`);
      }
    }
    assert.ok(summaries.length >= 5);
    for (const s of summaries) {
      assert.equal('markets' in s, false);
      assert.deepEqual(Object.keys(s.resumo).sort(), ['busca', 'inicio', 'liquidity', 'mercados', 'volume']);
      assert.ok(s.resumo.busca.includes(s.title.toLowerCase()));
      assert.equal(s.resumo.busca, s.resumo.busca.toLowerCase());
      assert.ok(Number.isFinite(Date.parse(s.resumo.inicio)));
    }
    const asked = summaries.slice(0, 10);
    const full: Ev[] = (await call(`${urls.gamma}/events?limit=${asked.length}&${asked.map((s) => `id=${s.id}`).join('&')}`)).body;
    assert.equal(full.length, asked.length);
    for (const s of asked) assert.equal(full.find((e) => e.id === s.id)!.markets.length, s.resumo.mercados);
  });

  it('pays out resolved markets: their positions are redeemable at 1 or 0, and they take no orders', async () => {
    const { acct } = sim.createAccount({ collateral: 10, settled: true });
    const data = (await call(`${urls.data}/v2/positions?user=${acct.funder}&limit=1000`)).body.data;
    const relay = (await call(`${urls.relay}/order/positions?wallet=${encodeURIComponent(acct.funder)}`)).body;
    for (const rows of [data, relay]) {
      assert.ok(rows.length >= 4);
      for (const p of rows) {
        const t = sim.ex.tokens.get(p.asset)!;
        assert.equal(p.redeemable, true);
        assert.equal(p.curPrice, t.market.winner === t.outcome ? 1 : 0);
        assert.equal(p.currentValue, p.size * p.curPrice);
      }
      const values = rows.map((p: Ev) => p.currentValue);
      assert.ok(values.some((v: number) => v >= 1) && values.includes(0) && values.some((v: number) => v > 0 && v < 0.01), `${values}`);
    }
    const closed = sim.ex.catalogue.markets.find((m) => m.closed)!;
    const refused = sim.ex.place(acct, { market: closed, tokenId: closed.tokens[0], side: 'BUY', price: 500_000, size: 5_000_000 });
    assert.equal(refused.ok, false);
    assert.equal((await call(`${urls.clob}/book?token_id=${closed.tokens[0]}`)).status, 404);

    // A game that has ended is still open: not resolved, not trading, waiting for its result.
    const ended = events.find((e) => e.ended && !e.closed)!;
    assert.ok(ended.sport && !ended.live);
    assert.ok(ended.markets.every((m: Ev) => !m.closed && !m.acceptingOrders));
  });
});

describe('the large catalogue', () => {
  let sim: Sim;
  let urls: Urls;

  before(async () => {
    sim = new Sim({ seed: 8, catalogue: 'large' });
    urls = await sim.start({ seed: 8, activity: false });
  });
  after(() => sim.stop());

  it('comes from the seed alone', () => {
    const now = Date.now();
    const shape = (seed: number) => buildCatalogue(seed, now, 'large').events.map((e) => [e.slug, e.markets.map((m) => m.tokens.join())]);
    const a = shape(8);
    assert.equal(a.length, LARGE_EVENTS);
    assert.deepEqual(shape(8), a);
    assert.notDeepEqual(shape(9).slice(100), a.slice(100));
    // The standard catalogue leads it, unchanged.
    assert.deepEqual(
      a.slice(0, 60),
      buildCatalogue(8, now)
        .events.slice(0, 60)
        .map((e) => [e.slug, e.markets.map((m) => m.tokens.join())]),
    );
  });

  it('joins only siblings into a game when events are grouped by slug and title', () => {
    const bySlug = new Map(sim.ex.catalogue.events.map((e) => [e.slug, e]));
    let siblings = 0;
    for (const e of sim.ex.catalogue.events) {
      const pieces = e.slug.split('-');
      for (let n = pieces.length - 1; n >= 2; n--) {
        const main = bySlug.get(pieces.slice(0, n).join('-'));
        if (!main || !e.title.startsWith(main.title)) continue;
        assert.ok(main.gameId && main.gameId === e.gameId, `${e.slug} would join ${main.slug}`);
        siblings++;
        break;
      }
    }
    assert.equal(siblings, sim.ex.catalogue.events.filter((e) => e.slug.endsWith('-more')).length);
  });

  it('opens with the generated books unquoted and quotes one when first used', async () => {
    const generated = sim.ex.catalogue.markets.filter((m) => !m.quotedAtStart && m.acceptingOrders);
    assert.ok(generated.length > 5000);
    const quotedOrders = [...sim.ex.orders.values()].filter((o) => !o.market.quotedAtStart);
    assert.deepEqual(quotedOrders, []);
    const unquoted = sim.ex.unquoted.size;
    assert.ok(unquoted >= generated.length);
    sim.maker.step();
    assert.equal(sim.ex.unquoted.size, unquoted, 'the market maker leaves unused books alone');

    // Listing the catalogue with prices does not quote anything.
    const listed = (await call(`${urls.gamma}/events?closed=false&limit=500&offset=1000`)).body;
    assert.equal(listed.length, 500);
    assert.equal(sim.ex.unquoted.size, unquoted);

    const [viaRest, viaSocket] = generated;
    const book = (await call(`${urls.clob}/book?token_id=${viaRest.tokens[1]}`)).body;
    assert.ok(book.bids.length > 0 && book.asks.length > 0);
    assert.equal(sim.ex.unquoted.has(viaRest.conditionId), false);

    // A subscription's first message is the quoted book, not changes to an empty one.
    const ws = new WebSocket(`${urls.clobWs}/ws/market`);
    const first = new Promise<any>((resolve) => ws.once('message', (d) => resolve(JSON.parse(d.toString()))));
    await new Promise((r) => ws.once('open', r));
    ws.send(JSON.stringify({ assets_ids: [viaSocket.tokens[0]], type: 'market' }));
    const msg = await first;
    ws.close();
    assert.ok(Array.isArray(msg) && msg[0].event_type === 'book' && msg[0].bids.length > 0, JSON.stringify(msg).slice(0, 200));
  });
});
