// Polymarket's Gamma catalogue API: events (with their markets), free-text search, and the
// pictures the catalogue points at.
import { createHash } from 'node:crypto';
import type { Sim } from './sim.js';
import { Router } from './http.js';
import type { Event, Market } from './catalogue.js';
import { MICRO } from './exchange.js';
import { currentPrice } from './data.js';

/** A stable, seeded-looking base volume so the list has something to sort by. */
function baseVolume(m: Market): number {
  return (parseInt(m.conditionId.slice(2, 8), 16) % 900_000) + 5_000;
}

function liquidity(m: Market): number {
  return m.closed ? 0 : (parseInt(m.conditionId.slice(8, 12), 16) % 50_000) + 1_000;
}

/** Dollars traded per market since the exchange opened, in one pass over the trades. */
export function tradedVolumes(sim: Sim): Map<Market, number> {
  const out = new Map<Market, number>();
  for (const t of sim.ex.trades) {
    if (t.status === 'FAILED') continue;
    out.set(t.market, (out.get(t.market) ?? 0) + (t.size * t.avgPrice) / MICRO / MICRO);
  }
  return out;
}

export function marketVolume(sim: Sim, m: Market, traded = tradedVolumes(sim)): number {
  return baseVolume(m) + (traded.get(m) ?? 0);
}

function eventVolume(e: Event, traded: Map<Market, number>): number {
  let v = 0;
  for (const m of e.markets) v += baseVolume(m) + (traded.get(m) ?? 0);
  return v;
}

function eventLiquidity(e: Event): number {
  let v = 0;
  for (const m of e.markets) v += liquidity(m);
  return v;
}

/** The catalogue's picture paths are served by the Gamma service itself. */
export function imageUrl(sim: Sim, path: string): string {
  return path ? (sim.urls?.gamma ?? '') + path : '';
}

const price = (x: number) => String(Math.round(x * 1000) / 1000);

export function marketJson(sim: Sim, m: Market, traded = tradedVolumes(sim)) {
  const ev = sim.ex.catalogue.eventById.get(m.eventId);
  const p0 = currentPrice(sim, m.tokens[0]);
  const ids = JSON.stringify(m.tokens);
  const vol = marketVolume(sim, m, traded);
  const liq = liquidity(m);
  const out: Record<string, unknown> = {
    id: m.id,
    question: m.question,
    conditionId: m.conditionId,
    slug: m.slug,
    groupItemTitle: m.groupItemTitle,
    outcomes: JSON.stringify(m.outcomes),
    outcomePrices: JSON.stringify([price(p0), price(1 - p0)]),
    volume: String(vol),
    volumeNum: vol,
    volume24hr: vol / 10,
    liquidity: String(liq),
    liquidityNum: liq,
    active: true,
    closed: m.closed,
    acceptingOrders: m.acceptingOrders,
    enableOrderBook: true,
    negRisk: m.negRisk,
    orderPriceMinTickSize: Number(m.tickSize),
    orderMinSize: m.minOrderSize,
    endDate: ev?.endDate,
    image: imageUrl(sim, ev?.image ?? ''),
    icon: imageUrl(sim, ev?.image ?? ''),
  };
  if (m.closed) out.umaResolutionStatus = 'resolved';
  if (m.version === 'v2') {
    out.version = 'v2';
    out.positionIds = ids;
  } else {
    out.clobTokenIds = ids;
  }
  if (m.sportsMarketType) out.sportsMarketType = m.sportsMarketType;
  if (m.line !== undefined) out.line = m.line;
  if (m.gameStartTime) out.gameStartTime = m.gameStartTime;
  return out;
}

/** An event as Gamma answers it; without its markets for a summary. */
export function eventJson(sim: Sim, e: Event, traded = tradedVolumes(sim), withMarkets = true) {
  const volume = eventVolume(e, traded);
  const out: Record<string, unknown> = {
    id: e.id,
    title: e.title,
    slug: e.slug,
    description: e.description,
    active: true,
    live: e.live,
    ended: e.ended,
    closed: e.closed,
    startDate: e.startDate,
    endDate: e.endDate,
    volume,
    volume24hr: volume / 10,
    liquidity: eventLiquidity(e),
    image: imageUrl(sim, e.image),
    icon: imageUrl(sim, e.image),
    tags: e.tags,
    series: e.series,
    negRisk: e.negRisk,
    enableNegRisk: e.enableNegRisk,
  };
  if (withMarkets) out.markets = e.markets.map((m) => marketJson(sim, m, traded));
  if (e.startTime) out.startTime = e.startTime;
  if (e.sport) out.sport = { sport: e.sport.sport, image: imageUrl(sim, e.sport.image) };
  if (e.gameId) out.gameId = e.gameId;
  return out;
}

/** What free-text search matches an event by (lower case). */
export function searchText(e: Event): string {
  const parts = [e.title, ...e.series.map((s) => s.title), ...e.tags.map((t) => t.label)];
  for (const m of e.markets) parts.push(m.question, m.groupItemTitle, ...m.outcomes);
  return [...new Set(parts.filter(Boolean))].join(' ').toLowerCase();
}

const bool = (q: URLSearchParams, k: string) => {
  const v = q.get(k);
  return v === 'true' ? true : v === 'false' ? false : undefined;
};

/** Several values of a key, each possibly a comma-separated list. */
const many = (q: URLSearchParams, k: string) =>
  q
    .getAll(k)
    .flatMap((v) => v.split(','))
    .map((v) => v.trim())
    .filter(Boolean);

const parsedTime = (v: string | undefined) => (v ? Date.parse(v) : NaN);

export function filterEvents(sim: Sim, q: URLSearchParams): Record<string, unknown>[] {
  let evs = sim.ex.catalogue.events;
  const ids = many(q, 'id');
  if (ids.length) {
    const want = new Set(ids);
    evs = evs.filter((e) => want.has(e.id));
  }
  const slugs = many(q, 'slug');
  if (slugs.length) evs = evs.filter((e) => slugs.includes(e.slug));
  const game = q.get('game_id');
  if (game) evs = evs.filter((e) => e.gameId === game);
  const tag = q.get('tag_slug');
  if (tag) evs = evs.filter((e) => e.tags.some((t) => t.slug === tag));
  const live = bool(q, 'live');
  if (live !== undefined) evs = evs.filter((e) => e.live === live);
  const closed = bool(q, 'closed');
  if (closed !== undefined) evs = evs.filter((e) => e.closed === closed);
  if (bool(q, 'active') === false) evs = [];
  // Time bounds compare instants; an event without the field is outside any bound on it.
  const bounds: [string, (e: Event) => string | undefined, 1 | -1][] = [
    ['start_time_min', (e) => e.startTime, 1],
    ['start_time_max', (e) => e.startTime, -1],
    ['start_date_min', (e) => e.startDate, 1],
    ['start_date_max', (e) => e.startDate, -1],
    ['end_date_min', (e) => e.endDate, 1],
    ['end_date_max', (e) => e.endDate, -1],
  ];
  for (const [key, field, dir] of bounds) {
    const bound = parsedTime(q.get(key) ?? undefined);
    if (Number.isNaN(bound)) continue;
    evs = evs.filter((e) => {
      const t = parsedTime(field(e));
      return !Number.isNaN(t) && (dir === 1 ? t >= bound : t <= bound);
    });
  }
  const traded = tradedVolumes(sim);
  const order = q.get('order');
  if (order) {
    const asc = q.get('ascending') === 'true';
    const key = (e: Event): number => {
      switch (order) {
        case 'volume':
        case 'volumeNum':
          return eventVolume(e, traded);
        case 'volume24hr':
          return eventVolume(e, traded) / 10;
        case 'liquidity':
          return eventLiquidity(e);
        case 'startTime':
          return parsedTime(e.startTime) || 0;
        case 'startDate':
          return parsedTime(e.startDate) || 0;
        case 'endDate':
          return parsedTime(e.endDate) || 0;
        case 'id':
          return Number(e.id);
        default:
          return 0;
      }
    };
    const keyed = evs.map((e) => [key(e), e] as const);
    keyed.sort((a, b) => (asc ? a[0] - b[0] : b[0] - a[0]));
    evs = keyed.map(([, e]) => e);
  }
  const offset = Math.max(0, Number(q.get('offset') ?? 0) || 0);
  const limit = Math.max(1, Number(q.get('limit') ?? 100) || 100);
  return evs.slice(offset, offset + limit).map((e) => eventJson(sim, e, traded));
}

/** A round badge with the picture's initials, coloured by its name. */
function badge(name: string): string {
  const hue = parseInt(createHash('sha1').update(name).digest('hex').slice(0, 4), 16) % 360;
  const letters = name.replace(/[^a-z0-9]/gi, '').slice(0, 3).toUpperCase();
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">` +
    `<circle cx="32" cy="32" r="30" fill="hsl(${hue},55%,42%)"/>` +
    `<text x="32" y="39" font-family="sans-serif" font-size="18" font-weight="bold" fill="#fff" text-anchor="middle">${letters}</text></svg>`
  );
}

export function gammaRoutes(sim: Sim, r: Router): Router {
  r.on('GET', '/events', (ctx) => ({ body: filterEvents(sim, ctx.query) }));
  r.on('GET', '/events/{id}', (ctx) => {
    const e = sim.ex.catalogue.eventById.get(ctx.params[0]);
    return e ? { body: eventJson(sim, e) } : { status: 404, body: { error: 'not found' } };
  });
  r.on('GET', '/public-search', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const per = Math.max(1, Number(ctx.query.get('limit_per_type') ?? 10) || 10);
    const status = ctx.query.get('events_status');
    let hits = q ? sim.ex.catalogue.events.filter((e) => searchText(e).includes(q)) : [];
    if (status === 'active') hits = hits.filter((e) => !e.closed);
    else if (status === 'closed' || status === 'resolved') hits = hits.filter((e) => e.closed);
    // Titles that match come before events found by their markets, busier ones first.
    const traded = tradedVolumes(sim);
    const rank = (e: Event) => (e.title.toLowerCase().includes(q) ? 0 : 1);
    hits = [...hits].sort((a, b) => rank(a) - rank(b) || eventVolume(b, traded) - eventVolume(a, traded));
    return {
      body: {
        events: hits.slice(0, per).map((e) => eventJson(sim, e, traded)),
        tags: [],
        profiles: [],
        pagination: { hasMore: hits.length > per, totalResults: hits.length },
      },
    };
  });
  r.on('GET', /^\/static\/(sports|events)\/([a-z0-9-]+)\.svg$/, (ctx) => ({
    body: badge(ctx.params[1]),
    raw: true,
    headers: { 'content-type': 'image/svg+xml', 'cache-control': 'max-age=86400' },
  }));
  return r;
}
