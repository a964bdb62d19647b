// Polymarket's Gamma catalogue API: events (with their markets) and free-text search.
import type { Sim } from './sim.js';
import { Router } from './http.js';
import type { Event, Market } from './catalogue.js';
import { MICRO } from './exchange.js';
import { currentPrice } from './data.js';

/** A stable, seeded-looking base volume so the list has something to sort by. */
function baseVolume(m: Market): number {
  return (parseInt(m.conditionId.slice(2, 8), 16) % 900_000) + 5_000;
}

export function marketVolume(sim: Sim, m: Market): number {
  let v = baseVolume(m);
  for (const t of sim.ex.trades) if (t.market === m && t.status !== 'FAILED') v += (t.size * t.avgPrice) / MICRO / MICRO;
  return v;
}

export function marketJson(sim: Sim, m: Market) {
  const p0 = Math.round(currentPrice(sim, m.tokens[0]) * 1000) / 1000;
  const ids = JSON.stringify(m.tokens);
  const vol = marketVolume(sim, m);
  const liq = (parseInt(m.conditionId.slice(8, 12), 16) % 50_000) + 1_000;
  const out: Record<string, unknown> = {
    id: m.id,
    question: m.question,
    conditionId: m.conditionId,
    slug: m.slug,
    groupItemTitle: m.groupItemTitle,
    outcomes: JSON.stringify(m.outcomes),
    outcomePrices: JSON.stringify([String(p0), String(Math.round((1 - p0) * 1000) / 1000)]),
    volume: String(vol),
    volumeNum: vol,
    liquidity: String(liq),
    liquidityNum: liq,
    active: true,
    closed: false,
    acceptingOrders: m.acceptingOrders,
    negRisk: m.negRisk,
    orderPriceMinTickSize: Number(m.tickSize),
    orderMinSize: m.minOrderSize,
  };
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

export function eventJson(sim: Sim, e: Event) {
  const markets = e.markets.map((m) => marketJson(sim, m));
  const volume = markets.reduce((s, m) => s + (m.volumeNum as number), 0);
  const liquidity = markets.reduce((s, m) => s + (m.liquidityNum as number), 0);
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
    liquidity,
    tags: e.tags,
    series: e.series,
    negRisk: e.negRisk,
    enableNegRisk: e.enableNegRisk,
    markets,
  };
  if (e.startTime) out.startTime = e.startTime;
  if (e.sport) out.sport = e.sport;
  if (e.gameId) out.gameId = e.gameId;
  return out;
}

export function filterEvents(sim: Sim, q: URLSearchParams): Record<string, unknown>[] {
  let evs = sim.ex.catalogue.events;
  const ids = q.getAll('id');
  if (ids.length) evs = evs.filter((e) => ids.includes(e.id));
  const game = q.get('game_id');
  if (game) evs = evs.filter((e) => e.gameId === game);
  const tag = q.get('tag_slug');
  if (tag) evs = evs.filter((e) => e.tags.some((t) => t.slug === tag));
  if (q.get('live') === 'true') evs = evs.filter((e) => e.live);
  if (q.get('closed') === 'true') evs = evs.filter((e) => e.closed);
  if (q.get('closed') === 'false') evs = evs.filter((e) => !e.closed);
  const tmin = q.get('start_time_min');
  const tmax = q.get('start_time_max');
  if (tmin) evs = evs.filter((e) => e.startTime && e.startTime >= tmin);
  if (tmax) evs = evs.filter((e) => e.startTime && e.startTime <= tmax);
  const dmin = q.get('start_date_min');
  if (dmin) evs = evs.filter((e) => e.startDate >= dmin);
  let out = evs.map((e) => eventJson(sim, e));
  const order = q.get('order');
  if (order) {
    const asc = q.get('ascending') === 'true';
    const key = (x: Record<string, unknown>) => {
      const v = x[order];
      return typeof v === 'number' ? v : typeof v === 'string' ? Date.parse(v) || 0 : 0;
    };
    out = out.sort((a, b) => (asc ? 1 : -1) * (key(a) - key(b)));
  }
  const offset = Number(q.get('offset') ?? 0) || 0;
  const limit = Number(q.get('limit') ?? 100) || 100;
  return out.slice(offset, offset + limit);
}

export function gammaRoutes(sim: Sim, r: Router): Router {
  r.on('GET', '/events', (ctx) => ({ body: filterEvents(sim, ctx.query) }));
  r.on('GET', '/events/{id}', (ctx) => {
    const e = sim.ex.catalogue.events.find((x) => x.id === ctx.params[0]);
    return e ? { body: eventJson(sim, e) } : { status: 404, body: { error: 'not found' } };
  });
  r.on('GET', '/public-search', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const per = Number(ctx.query.get('limit_per_type') ?? 10) || 10;
    const hits = q
      ? sim.ex.catalogue.events.filter(
          (e) => e.title.toLowerCase().includes(q) || e.markets.some((m) => m.question.toLowerCase().includes(q)),
        )
      : [];
    return {
      body: {
        events: hits.slice(0, per).map((e) => eventJson(sim, e)),
        tags: [],
        profiles: [],
        pagination: { hasMore: hits.length > per, totalResults: hits.length },
      },
    };
  });
  return r;
}
