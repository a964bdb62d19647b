// The seeded catalogue, shaped like Polymarket's: games of several sports and leagues (live,
// under way, later today, tomorrow, later in the week), each with match odds, handicap and
// totals lines and a sibling event of more markets; politics, crypto, pop culture, business
// and science events, some negative-risk with many outcomes; a game ended and awaiting its
// result; resolved markets that pay out. Ticks 0.01 and 0.001, one market on the newer
// exchange ("v2"). The large form adds generated events up to 2,000 whose books are quoted
// only when first used.
import { Rng } from './rng.js';

export interface FeeDescriptor {
  r: number;
  e: number;
  to: boolean;
}

export interface Market {
  id: string;
  conditionId: string;
  question: string;
  groupItemTitle: string;
  outcomes: [string, string];
  tokens: [string, string];
  tickSize: string;
  negRisk: boolean;
  version: 'v1' | 'v2';
  sportsMarketType?: string;
  line?: number;
  slug: string;
  eventId: string;
  gameStartTime?: string;
  fd: FeeDescriptor | null;
  acceptingOrders: boolean;
  minOrderSize: number;
  /** Fair price of outcome 0 at start; the market maker quotes around it. */
  fair: number;
  /** Resolved: no trading, and the outcome `winner` pays 1 (the other 0). */
  closed: boolean;
  winner: 0 | 1 | null;
  /** Quoted when the exchange opens; the others get their quotes when first used. */
  quotedAtStart: boolean;
}

export interface SportInfo {
  sport: string;
  image: string;
}

export interface Event {
  id: string;
  title: string;
  slug: string;
  description: string;
  live: boolean;
  ended: boolean;
  closed: boolean;
  startTime?: string;
  startDate: string;
  endDate: string;
  tags: { slug: string; label: string }[];
  sport?: SportInfo;
  series: { title: string }[];
  markets: Market[];
  negRisk: boolean;
  enableNegRisk: boolean;
  gameId?: string;
  /** Path of the event's picture on the Gamma service (`/static/…`). */
  image: string;
}

export type CatalogueSize = 'standard' | 'large';
export const CATALOGUE_SIZES: readonly CatalogueSize[] = ['standard', 'large'];
/** Events of the large catalogue. */
export const LARGE_EVENTS = 2000;

export interface Catalogue {
  size: CatalogueSize;
  events: Event[];
  markets: Market[];
  eventById: Map<string, Event>;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** When a game is, relative to now. */
type Slot = 'live' | 'progress' | 'long' | 'soon' | 'today' | 'tomorrow' | 'week' | 'ended' | 'resolved';

interface SportKind {
  tag: { slug: string; label: string };
  draw: boolean;
  /** Home handicaps, one line family. */
  spreads: number[];
  totals: number[];
  spreadName: string;
  totalsUnit: string;
  /** Team totals (home, away) in the sibling event. */
  teamTotals?: [number, number];
  firstHalfTotal?: number;
  btts?: boolean;
}

const SPORTS: Record<string, SportKind> = {
  soccer: {
    tag: { slug: 'soccer', label: 'Soccer' },
    draw: true,
    spreads: [-1.5, 1.5, -2.5],
    totals: [2.5, 1.5, 3.5],
    spreadName: 'Spread',
    totalsUnit: 'goals',
    teamTotals: [1.5, 1.5],
    firstHalfTotal: 1.5,
    btts: true,
  },
  basketball: {
    tag: { slug: 'basketball', label: 'Basketball' },
    draw: false,
    spreads: [-4.5, 4.5, -6.5],
    totals: [221.5, 218.5, 224.5],
    spreadName: 'Spread',
    totalsUnit: 'points',
    teamTotals: [112.5, 108.5],
    firstHalfTotal: 110.5,
  },
  tennis: {
    tag: { slug: 'tennis', label: 'Tennis' },
    draw: false,
    spreads: [-2.5, 2.5, -3.5],
    totals: [22.5, 21.5, 23.5],
    spreadName: 'Game Handicap',
    totalsUnit: 'games',
  },
  football: {
    tag: { slug: 'football', label: 'Football' },
    draw: false,
    spreads: [-3.5, 3.5, -6.5],
    totals: [47.5, 44.5, 50.5],
    spreadName: 'Spread',
    totalsUnit: 'points',
    teamTotals: [24.5, 21.5],
  },
  baseball: {
    tag: { slug: 'baseball', label: 'Baseball' },
    draw: false,
    spreads: [-1.5, 1.5],
    totals: [8.5, 7.5, 9.5],
    spreadName: 'Run Line',
    totalsUnit: 'runs',
  },
  esports: {
    tag: { slug: 'esports', label: 'Esports' },
    draw: false,
    spreads: [-1.5, 1.5],
    totals: [2.5],
    spreadName: 'Map Handicap',
    totalsUnit: 'maps',
  },
  mma: {
    tag: { slug: 'mma', label: 'MMA' },
    draw: false,
    spreads: [],
    totals: [2.5, 1.5],
    spreadName: 'Spread',
    totalsUnit: 'rounds',
  },
  cricket: {
    tag: { slug: 'cricket', label: 'Cricket' },
    draw: false,
    spreads: [],
    totals: [165.5],
    spreadName: 'Spread',
    totalsUnit: 'runs',
  },
  hockey: {
    tag: { slug: 'hockey', label: 'Hockey' },
    draw: false,
    spreads: [-1.5, 1.5],
    totals: [5.5, 6.5],
    spreadName: 'Puck Line',
    totalsUnit: 'goals',
  },
  'table-tennis': {
    tag: { slug: 'table-tennis', label: 'Table Tennis' },
    draw: false,
    spreads: [],
    totals: [3.5],
    spreadName: 'Spread',
    totalsUnit: 'sets',
  },
};

interface League {
  code: string;
  sport: keyof typeof SPORTS;
  /** The series title as Gamma gives it, often with a season. */
  series: string;
  tag: { slug: string; label: string };
  games: [string, string, Slot][];
}

// The hand-written catalogue. Its order matters to tests that take "the first market" of a
// kind: a live soccer game leads (its markets carry fees), the first market without fees
// and without negative risk is the NBA's, and that game's main total is the first market
// on the 0.001 tick.
const LEAGUES: League[] = [
  {
    code: 'bra',
    sport: 'soccer',
    series: 'Brasileirão Série A 2026',
    tag: { slug: 'brasileirao', label: 'Brasileirão' },
    games: [
      ['Flamengo', 'Palmeiras', 'live'],
      ['Corinthians', 'São Paulo', 'today'],
      ['Grêmio', 'Internacional', 'week'],
    ],
  },
  {
    code: 'epl',
    sport: 'soccer',
    series: 'Premier League 2025-26',
    tag: { slug: 'premier-league', label: 'Premier League' },
    games: [
      ['Arsenal', 'Chelsea', 'live'],
      ['Liverpool', 'Manchester City', 'progress'],
      ['Tottenham Hotspur', 'Newcastle United', 'tomorrow'],
      ['Everton', 'Brighton', 'week'],
    ],
  },
  {
    code: 'lal',
    sport: 'soccer',
    series: 'La Liga 2025-26',
    tag: { slug: 'la-liga', label: 'La Liga' },
    games: [
      ['Atlético Madrid', 'Sevilla', 'soon'],
      ['Real Madrid', 'Barcelona', 'tomorrow'],
    ],
  },
  {
    code: 'ucl',
    sport: 'soccer',
    series: 'UEFA Champions League 2025-26',
    tag: { slug: 'ucl', label: 'Champions League' },
    games: [
      ['Inter', 'Benfica', 'today'],
      ['Bayern Munich', 'PSG', 'week'],
    ],
  },
  {
    code: 'nba',
    sport: 'basketball',
    series: 'NBA',
    tag: { slug: 'nba', label: 'NBA' },
    games: [
      ['Lakers', 'Celtics', 'live'],
      ['Nuggets', 'Knicks', 'today'],
      ['Bucks', 'Heat', 'tomorrow'],
    ],
  },
  {
    code: 'atp',
    sport: 'tennis',
    series: 'ATP Tour',
    tag: { slug: 'atp', label: 'ATP' },
    games: [
      ['Jannik Sinner', 'Carlos Alcaraz', 'progress'],
      ['Novak Djokovic', 'Alexander Zverev', 'today'],
      ['Daniil Medvedev', 'Casper Ruud', 'long'],
    ],
  },
  {
    code: 'wta',
    sport: 'tennis',
    series: 'WTA Tour 2026',
    tag: { slug: 'wta', label: 'WTA' },
    games: [
      ['Aryna Sabalenka', 'Iga Swiatek', 'live'],
      ['Coco Gauff', 'Elena Rybakina', 'tomorrow'],
    ],
  },
  {
    code: 'nfl',
    sport: 'football',
    series: 'NFL 2025',
    tag: { slug: 'nfl', label: 'NFL' },
    games: [
      ['Chiefs', 'Bills', 'tomorrow'],
      ['Eagles', 'Cowboys', 'week'],
    ],
  },
  {
    code: 'mlb',
    sport: 'baseball',
    series: 'MLB 2026',
    tag: { slug: 'mlb', label: 'MLB' },
    games: [
      ['Yankees', 'Dodgers', 'today'],
      ['Red Sox', 'Cubs', 'week'],
    ],
  },
  {
    code: 'lol',
    sport: 'esports',
    series: 'LCK 2026',
    tag: { slug: 'league-of-legends', label: 'League of Legends' },
    games: [
      ['T1', 'Gen.G', 'live'],
      ['Hanwha Life', 'KT Rolster', 'tomorrow'],
    ],
  },
  {
    code: 'cs2',
    sport: 'esports',
    series: 'IEM Katowice 2026',
    tag: { slug: 'counter-strike', label: 'Counter-Strike' },
    games: [
      ['Vitality', 'NAVI', 'soon'],
      ['FaZe', 'G2', 'week'],
    ],
  },
  {
    code: 'ufc',
    sport: 'mma',
    series: 'UFC 325',
    tag: { slug: 'ufc', label: 'UFC' },
    games: [
      ['Islam Makhachev', 'Arman Tsarukyan', 'week'],
      ['Alex Pereira', 'Magomed Ankalaev', 'week'],
    ],
  },
  {
    code: 'cricbbl',
    sport: 'cricket',
    series: 'Big Bash League 2025-26',
    tag: { slug: 'big-bash-league', label: 'Big Bash League' },
    games: [
      ['Sydney Sixers', 'Perth Scorchers', 'progress'],
      ['Melbourne Stars', 'Brisbane Heat', 'tomorrow'],
    ],
  },
];

/** Games of the hand-written catalogue that are over: one awaits its result, one paid out. */
const FINISHED: { league: string; home: string; away: string; slot: Slot; homeWon?: boolean }[] = [
  { league: 'nba', home: 'Suns', away: 'Mavericks', slot: 'ended' },
  { league: 'bra', home: 'Santos', away: 'Vasco da Gama', slot: 'resolved', homeWon: true },
];

function abbrev(name: string): string {
  const words = name
    .normalize('NFD')
    .replace(/[^A-Za-z0-9 ]/g, '')
    .split(' ')
    .filter(Boolean);
  const s = words.length > 1 ? words.map((w) => w[0]).join('') + words[words.length - 1].slice(1, 3) : (words[0] ?? 'x');
  return s.slice(0, 4).toLowerCase();
}

function isoDay(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** Lines in slugs: 2.5 → "2pt5". */
function pt(x: number): string {
  return String(Math.abs(x)).replace('.', 'pt');
}

function signed(x: number): string {
  return x > 0 ? `+${x}` : String(x);
}

/** Start time and state of a game in a slot; `k` spreads games of one slot apart. */
function slotTime(slot: Slot, k: number, base: number): { start: number; live: boolean; ended: boolean; closed: boolean } {
  const dayStart = Math.floor(base / DAY) * DAY;
  const flags = { live: false, ended: false, closed: false };
  switch (slot) {
    case 'live':
      return { start: base - (25 + 10 * (k % 6)) * MINUTE, ...flags, live: true };
    case 'progress':
      return { start: base - (95 + 10 * (k % 3)) * MINUTE, ...flags };
    case 'long':
      // Tennis and cricket run long: five hours in, not live, still not over.
      return { start: base - 5 * HOUR, ...flags };
    case 'soon':
      return { start: base + (35 + 5 * (k % 4)) * MINUTE, ...flags };
    case 'today': {
      // Later today whenever today has room, else just over an hour away.
      const left = dayStart + DAY - base;
      const want = Math.floor((left * (0.4 + 0.15 * (k % 4))) / (5 * MINUTE)) * 5 * MINUTE;
      return { start: base + Math.max(75 * MINUTE, Math.min(want, left - 10 * MINUTE)), ...flags };
    }
    case 'tomorrow':
      return { start: dayStart + DAY + (13 + 2.5 * (k % 4)) * HOUR, ...flags };
    case 'week':
      return { start: dayStart + (2 + (k % 5)) * DAY + (18 + (k % 3)) * HOUR, ...flags };
    case 'ended':
      return { start: base - 3 * HOUR, ...flags, ended: true };
    case 'resolved':
      return { start: dayStart - DAY + 19 * HOUR, ...flags, ended: true, closed: true };
  }
}

class Builder {
  readonly events: Event[] = [];
  readonly markets: Market[] = [];
  private nextEventId: number;
  private nextMarketId: number;
  private nextGameId: number;
  private slugs = new Set<string>();
  quoted = true;

  constructor(
    readonly rng: Rng,
    readonly base: number,
  ) {
    this.nextEventId = 10_000 + rng.int(0, 999);
    this.nextMarketId = 500_000 + rng.int(0, 9999);
    this.nextGameId = 90_000 + rng.int(0, 999);
  }

  /** Takes a slug unless another event has it. A numbered copy would read as a sibling of
   * the first (one more slug piece), so callers change their input instead. */
  claim(slug: string): boolean {
    if (this.slugs.has(slug)) return false;
    this.slugs.add(slug);
    return true;
  }

  event(e: Omit<Event, 'id' | 'markets' | 'enableNegRisk'> & { enableNegRisk?: boolean }): Event {
    const ev: Event = { ...e, id: String(this.nextEventId++), markets: [], enableNegRisk: e.enableNegRisk ?? e.negRisk };
    this.events.push(ev);
    return ev;
  }

  market(ev: Event, question: string, outcomes: [string, string], opts: Partial<Market> = {}): Market {
    const version = opts.version ?? 'v1';
    let conditionId = '0x' + this.rng.hex(64);
    // Markets on the newer exchange merge through a router that takes a bytes31 id.
    if (version === 'v2') conditionId = conditionId.slice(0, 64) + '00';
    const closed = opts.closed ?? false;
    const m: Market = {
      id: String(this.nextMarketId++),
      conditionId,
      question,
      groupItemTitle: opts.groupItemTitle ?? '',
      outcomes,
      tokens: [this.rng.digits(77), this.rng.digits(77)],
      tickSize: opts.tickSize ?? '0.01',
      negRisk: opts.negRisk ?? false,
      version,
      sportsMarketType: opts.sportsMarketType,
      line: opts.line,
      slug: opts.slug ?? `${ev.slug}-${this.nextMarketId}`,
      eventId: ev.id,
      gameStartTime: opts.gameStartTime,
      fd: opts.fd === undefined ? null : opts.fd,
      acceptingOrders: !closed && !ev.ended,
      minOrderSize: 5,
      fair: opts.fair ?? 0.2 + this.rng.next() * 0.6,
      closed,
      winner: opts.winner ?? null,
      quotedAtStart: this.quoted && !closed && !ev.ended,
    };
    ev.markets.push(m);
    this.markets.push(m);
    return m;
  }

  gameId(): string {
    return String(this.nextGameId++);
  }
}

interface GameSpec {
  code: string;
  sport: keyof typeof SPORTS;
  series: string;
  leagueTag: { slug: string; label: string };
  home: string;
  away: string;
  slot: Slot;
  k: number;
  /** How many spread and totals lines (the first n of the sport's). */
  lines?: number;
  sibling?: boolean;
  homeWon?: boolean;
}

function addGame(b: Builder, g: GameSpec): boolean {
  const sk = SPORTS[g.sport];
  const rng = b.rng;
  const t = slotTime(g.slot, g.k, b.base);
  const startIso = new Date(t.start).toISOString();
  const title = `${g.home} vs. ${g.away}`;
  const slug = `${g.code}-${abbrev(g.home)}-${abbrev(g.away)}-${isoDay(t.start)}`;
  if (!b.claim(slug)) return false;
  const fee: FeeDescriptor | null = g.sport === 'soccer' ? { r: 0.03, e: 1, to: true } : null;
  const gameId = b.gameId();
  const image = `/static/sports/${g.code}.svg`;
  const common = {
    description: `${g.series}: ${title}. Resolves to the official result.`,
    live: t.live,
    ended: t.ended,
    closed: t.closed,
    startTime: startIso,
    startDate: new Date(t.start - 6 * DAY).toISOString(),
    endDate: new Date(t.start + 3 * HOUR).toISOString(),
    tags: [{ slug: 'sports', label: 'Sports' }, sk.tag, g.leagueTag, { slug: 'games', label: 'Games' }],
    sport: { sport: g.code, image },
    series: [{ title: g.series }],
    gameId,
    image,
  };
  const resolved = (win: boolean) => (t.closed ? { closed: true, winner: (win ? 0 : 1) as 0 | 1 } : {});
  const main = b.event({ title, slug, ...common, negRisk: sk.draw });
  const at = { gameStartTime: startIso, fd: fee };
  if (sk.draw) {
    // Three-way match odds: one yes/no market per result, as a negative-risk set.
    const ph = 0.3 + rng.next() * 0.25;
    const pd = 0.22 + rng.next() * 0.08;
    const results: [string, string, number, boolean][] = [
      [`Will ${g.home} win?`, g.home, ph, !!g.homeWon],
      ['Draw?', `Draw (${title})`, pd, false],
      [`Will ${g.away} win?`, g.away, Math.max(0.05, 1 - ph - pd), g.homeWon === false],
    ];
    for (const [q, group, fair, won] of results) {
      b.market(main, q, ['Yes', 'No'], { groupItemTitle: group, negRisk: true, sportsMarketType: 'moneyline', fair, slug: `${slug}-${abbrev(group)}`, ...at, ...resolved(won) });
    }
  } else {
    b.market(main, title, [g.home, g.away], { sportsMarketType: 'moneyline', slug: `${slug}-moneyline`, ...at, ...resolved(!!g.homeWon) });
  }
  const n = g.lines ?? 3;
  const clamp = (x: number) => Math.min(0.9, Math.max(0.1, x));
  const spread = (line: number) => {
    // Giving goals away is harder than taking them.
    const fair = clamp(0.5 + (0.18 * line) / Math.abs(sk.spreads[0]) + (rng.next() - 0.5) * 0.06);
    b.market(main, `${sk.spreadName}: ${g.home} (${signed(line)})`, [g.home, g.away], {
      groupItemTitle: `${g.home} (${signed(line)})`,
      sportsMarketType: 'spreads',
      line,
      slug: `${slug}-spread-${line < 0 ? 'minus' : 'plus'}-${pt(line)}`,
      fair,
      ...at,
      ...resolved(line > 0),
    });
  };
  const step = Math.abs(sk.totals[0] - (sk.totals[1] ?? sk.totals[0] + 1)) || 1;
  const total = (line: number, i: number) => {
    // The main line is the even one; the others lean away from it.
    const fair = i === 0 ? 0.5 : clamp(0.5 + (0.2 * (sk.totals[0] - line)) / step + (rng.next() - 0.5) * 0.06);
    b.market(main, `${title}: O/U ${line}`, ['Over', 'Under'], {
      groupItemTitle: `O/U ${line}`,
      sportsMarketType: 'totals',
      line,
      slug: `${slug}-total-${pt(line)}`,
      // One game's main total trades on the fine tick.
      tickSize: g.code === 'nba' && i === 0 && b.quoted ? '0.001' : '0.01',
      fair,
      ...at,
      ...resolved(i === 0),
    });
  };
  // The first handicap and the even main total lead, so the first markets without negative
  // risk quote on both sides of 0.5.
  const spreads = sk.spreads.slice(0, n);
  const totals = sk.totals.slice(0, n);
  if (spreads.length) spread(spreads[0]);
  if (totals.length) total(totals[0], 0);
  spreads.slice(1).forEach(spread);
  totals.slice(1).forEach((line, i) => total(line, i + 1));

  if (!(g.sibling ?? true) || (!sk.teamTotals && !sk.btts && sk.firstHalfTotal === undefined)) return true;
  // More markets of the game sit in a sibling event: same game id, one more slug piece.
  const more = b.event({ title: `${title} - More Markets`, slug: `${slug}-more`, ...common, negRisk: false });
  if (sk.teamTotals) {
    (['home', 'away'] as const).forEach((side, i) => {
      const team = i === 0 ? g.home : g.away;
      const line = sk.teamTotals![i];
      b.market(more, `${team} Team Total: O/U ${line}`, ['Over', 'Under'], {
        groupItemTitle: `${team} O/U ${line}`,
        sportsMarketType: 'totals',
        line,
        slug: `${slug}-team-total-${side}-${pt(line)}`,
        ...at,
        ...resolved(i === 0),
      });
    });
  }
  if (sk.btts) {
    b.market(more, `${title}: Both Teams to Score`, ['Yes', 'No'], {
      groupItemTitle: 'Both Teams to Score',
      sportsMarketType: 'both_teams_to_score',
      slug: `${slug}-btts`,
      ...at,
      ...resolved(true),
    });
  }
  if (sk.firstHalfTotal !== undefined) {
    const line = sk.firstHalfTotal;
    b.market(more, `${title}: 1st Half O/U ${line}`, ['Over', 'Under'], {
      groupItemTitle: `1st Half O/U ${line}`,
      sportsMarketType: 'first_half_totals',
      line,
      slug: `${slug}-1h-total-${pt(line)}`,
      ...at,
      ...resolved(false),
    });
  }
  return true;
}

interface Outright {
  title: string;
  tags: { slug: string; label: string }[];
  /** Milliseconds from now to the end date (negative: already past). */
  endIn: number;
  /** One yes/no market, or a negative-risk set of named outcomes with fair prices (each a
   * yes/no market asking "{title}: {name}"). */
  question?: string;
  outcomes?: [string, number][];
  fair?: number;
  tickSize?: string;
  fd?: FeeDescriptor;
  version?: 'v1' | 'v2';
  /** Resolved: the winning outcome of each market (yes/no market: true = Yes). */
  resolvedYes?: boolean;
}

function tag(slug: string, label?: string) {
  return { slug, label: label ?? slug[0].toUpperCase() + slug.slice(1) };
}

function slugOf(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-|-$/g, '');
}

function addOutright(b: Builder, o: Outright): boolean {
  const negRisk = !!o.outcomes;
  const closed = o.resolvedYes !== undefined;
  const slug = slugOf(o.title);
  if (!b.claim(slug)) return false;
  const ev = b.event({
    title: o.title,
    slug,
    description: `${o.title} Resolves by the stated source.`,
    live: false,
    ended: closed,
    closed,
    startDate: new Date(b.base - 30 * DAY).toISOString(),
    endDate: new Date(b.base + o.endIn).toISOString(),
    tags: o.tags,
    series: [],
    negRisk,
    image: `/static/events/${o.tags[0].slug}.svg`,
  });
  const shared = { tickSize: o.tickSize, fd: o.fd, version: o.version };
  if (o.outcomes) {
    o.outcomes.forEach(([name, fair], i) => {
      b.market(ev, `${o.title}: ${name}`, ['Yes', 'No'], {
        groupItemTitle: name,
        negRisk: true,
        fair,
        slug: `${slug}-${slugOf(name) || i}`,
        ...shared,
        ...(closed ? { closed: true, winner: (i === 0) === o.resolvedYes ? 0 : 1 } : {}),
      });
    });
  } else {
    b.market(ev, o.question ?? o.title, ['Yes', 'No'], {
      fair: o.fair,
      slug: `${slug}-yes-no`,
      ...shared,
      ...(closed ? { closed: true, winner: o.resolvedYes ? 0 : 1 } : {}),
    });
  }
  return true;
}

function outrights(base: number): Outright[] {
  const dayStart = Math.floor(base / DAY) * DAY;
  const politics = [tag('politics'), tag('elections')];
  return [
    {
      title: 'Brazil Presidential Election Winner',
      tags: [...politics, tag('brazil', 'Brazil')],
      endIn: 300 * DAY,
      tickSize: '0.001',
      outcomes: [
        ['Helena Duarte', 0.312],
        ['Rafael Monteiro', 0.241],
        ['Beatriz Fontes', 0.118],
        ['Otávio Lacerda', 0.083],
        ['Marina Quintela', 0.061],
        ['Caio Bittencourt', 0.044],
        ['Lúcia Arantes', 0.032],
        ['Renato Sampaio', 0.025],
        ['Paula Vasconcelos', 0.019],
        ['Tiago Menezes', 0.014],
        ['Sílvia Prado', 0.011],
        ['Other', 0.04],
      ],
    },
    {
      title: 'Which party wins the House in 2026?',
      tags: politics,
      endIn: 320 * DAY,
      outcomes: [
        ['Democratic', 0.58],
        ['Republican', 0.41],
        ['Other', 0.02],
      ],
    },
    { title: 'Will the Senate pass the budget bill by March 31?', tags: [tag('politics'), tag('congress', 'Congress')], endIn: 105 * DAY, fair: 0.37 },
    { title: 'Bitcoin above 100k on December 31?', tags: [tag('crypto'), tag('bitcoin', 'Bitcoin')], endIn: 18 * DAY, fd: { r: 0.25, e: 2, to: true } },
    {
      title: 'Ethereum price at the end of the year',
      tags: [tag('crypto'), tag('ethereum', 'Ethereum')],
      endIn: 18 * DAY,
      outcomes: [
        ['Below $2,000', 0.06],
        ['$2,000 to $3,000', 0.21],
        ['$3,000 to $4,000', 0.43],
        ['$4,000 to $5,000', 0.22],
        ['Above $5,000', 0.08],
      ],
    },
    { title: 'Bitcoin Up or Down today?', tags: [tag('crypto'), tag('bitcoin', 'Bitcoin')], endIn: dayStart + DAY - 5 * MINUTE - base, fair: 0.52 },
    { title: 'Solana ETF approved by June 30?', tags: [tag('crypto'), tag('solana', 'Solana')], endIn: 190 * DAY, fair: 0.64 },
    {
      title: 'Oscars 2027: Best Picture Winner',
      tags: [tag('pop-culture', 'Pop Culture'), tag('oscars', 'Oscars')],
      endIn: 90 * DAY,
      outcomes: [
        ['The Long Tide', 0.27],
        ['Glass Orchard', 0.22],
        ['Northbound', 0.15],
        ['A Quiet Engine', 0.12],
        ['Paper Kingdoms', 0.09],
        ['The Cartographer', 0.07],
        ['Salt and Ember', 0.05],
        ['Other', 0.03],
      ],
    },
    { title: 'Will Taylor Swift announce a new album this month?', tags: [tag('pop-culture', 'Pop Culture'), tag('music', 'Music')], endIn: 16 * DAY, fair: 0.18 },
    {
      title: 'Fed decision in January',
      tags: [tag('economy', 'Economy'), tag('fed', 'Fed')],
      endIn: 45 * DAY,
      outcomes: [
        ['No change', 0.71],
        ['25 bps cut', 0.23],
        ['50+ bps cut', 0.04],
        ['25+ bps hike', 0.02],
      ],
    },
    {
      title: 'Largest company by market cap on December 31?',
      tags: [tag('business', 'Business'), tag('stocks', 'Stocks')],
      endIn: 18 * DAY,
      outcomes: [
        ['NVIDIA', 0.55],
        ['Microsoft', 0.2],
        ['Apple', 0.18],
        ['Alphabet', 0.05],
        ['Other', 0.02],
      ],
    },
    { title: 'Tesla closes above $500 this week?', tags: [tag('business', 'Business'), tag('tesla', 'Tesla')], endIn: 5 * DAY, fair: 0.41 },
    { title: 'SpaceX Starship reaches orbit by March 31?', tags: [tag('science', 'Science'), tag('space', 'Space')], endIn: 105 * DAY, fair: 0.72 },
    { title: 'OpenAI releases GPT-6 this year?', tags: [tag('ai', 'AI'), tag('technology', 'Technology')], endIn: 18 * DAY, fair: 0.09 },
    { title: 'Will it snow in São Paulo this year?', tags: [tag('weather', 'Weather')], endIn: 20 * DAY, version: 'v2', fair: 0.07 },
    { title: 'Bitcoin above 90k on December 1?', tags: [tag('crypto'), tag('bitcoin', 'Bitcoin')], endIn: -12 * DAY, resolvedYes: true },
    {
      title: 'Chile Presidential Election Winner',
      tags: [...politics, tag('chile', 'Chile')],
      endIn: -3 * DAY,
      resolvedYes: true,
      outcomes: [
        ['Andrés Rivas', 0.5],
        ['Camila Ortúzar', 0.3],
        ['Other', 0.2],
      ],
    },
  ];
}

// ---- the large catalogue's generated events ----

const CITIES = [
  'Porto Alegre', 'Recife', 'Curitiba', 'Fortaleza', 'Belo Horizonte', 'Goiânia', 'Manaus', 'Natal', 'Cuiabá', 'Londrina',
  'Lyon', 'Nantes', 'Lille', 'Bordeaux', 'Rennes', 'Toulouse', 'Turin', 'Genoa', 'Bologna', 'Verona', 'Parma', 'Udine',
  'Leipzig', 'Bremen', 'Hamburg', 'Cologne', 'Freiburg', 'Hoffenheim', 'Porto', 'Braga', 'Lisbon', 'Seville', 'Valencia',
  'Bilbao', 'Vigo', 'Getafe', 'Osasuna', 'Girona', 'Leeds', 'Norwich', 'Bristol', 'Derby', 'Hull', 'Stoke', 'Sheffield',
  'Ipswich', 'Toronto', 'Denver', 'Phoenix', 'Boston', 'Portland', 'Orlando', 'Houston', 'Seattle', 'Austin', 'Memphis',
  'Utrecht', 'Eindhoven', 'Groningen', 'Tokyo', 'Osaka', 'Nagoya', 'Seoul', 'Busan', 'Incheon', 'Monterrey', 'Puebla',
  'Rosario', 'Córdoba', 'Mendoza', 'Montevideo', 'Quito', 'Lima', 'Bogotá', 'Medellín', 'Santiago', 'Asunción',
];
const CLUB_FORMS = ['{c} FC', '{c} United', 'Real {c}', 'Sporting {c}', '{c} City', 'Atlético {c}', '{c} Rovers', 'Olympique {c}'];
const TEAM_NAMES = ['Hawks', 'Wolves', 'Comets', 'Falcons', 'Tigers', 'Bears', 'Owls', 'Lynx', 'Pumas', 'Stallions', 'Sharks', 'Foxes'];
const GIVEN = ['Luca', 'Mateo', 'Nina', 'Sofia', 'Hugo', 'Elias', 'Clara', 'Iris', 'Tomas', 'Jonas', 'Lea', 'Marco', 'Ana', 'Pedro', 'Yuki', 'Kenji'];
const FAMILY = ['Varga', 'Novak', 'Lindqvist', 'Moreau', 'Kowalski', 'Ferreira', 'Okafor', 'Tanaka', 'Rossi', 'Petrov', 'Jansen', 'Silva', 'Haas', 'Duval'];
const GAMERS = ['Nova', 'Apex', 'Vortex', 'Zenith', 'Pulse', 'Titan', 'Echo', 'Rift', 'Onyx', 'Blaze', 'Nimbus', 'Quasar'];

interface FillerLeague {
  code: string;
  sport: keyof typeof SPORTS;
  series: string;
  tag: { slug: string; label: string };
  names: 'club' | 'team' | 'player' | 'gamer';
}

const FILLER_LEAGUES: FillerLeague[] = [
  { code: 'sea', sport: 'soccer', series: 'Serie A 2025-26', tag: tag('serie-a', 'Serie A'), names: 'club' },
  { code: 'bun', sport: 'soccer', series: 'Bundesliga 2025-26', tag: tag('bundesliga', 'Bundesliga'), names: 'club' },
  { code: 'fl1', sport: 'soccer', series: 'Ligue 1 2025-26', tag: tag('ligue-1', 'Ligue 1'), names: 'club' },
  { code: 'ere', sport: 'soccer', series: 'Eredivisie 2025-26', tag: tag('eredivisie', 'Eredivisie'), names: 'club' },
  { code: 'efl', sport: 'soccer', series: 'EFL Championship 2025-26', tag: tag('efl-championship', 'EFL Championship'), names: 'club' },
  { code: 'mls', sport: 'soccer', series: 'MLS 2026', tag: tag('mls', 'MLS'), names: 'club' },
  { code: 'lib', sport: 'soccer', series: 'Copa Libertadores 2026', tag: tag('libertadores', 'Libertadores'), names: 'club' },
  { code: 'jap', sport: 'soccer', series: 'J1 League 2026', tag: tag('j1-league', 'J1 League'), names: 'club' },
  { code: 'nba', sport: 'basketball', series: 'NBA', tag: tag('nba', 'NBA'), names: 'team' },
  { code: 'euroleague', sport: 'basketball', series: 'EuroLeague 2025-26', tag: tag('euroleague', 'EuroLeague'), names: 'team' },
  { code: 'ncaab', sport: 'basketball', series: 'NCAA Basketball 2025-26', tag: tag('ncaab', 'NCAAB'), names: 'team' },
  { code: 'atp', sport: 'tennis', series: 'ATP Tour', tag: tag('atp', 'ATP'), names: 'player' },
  { code: 'wta', sport: 'tennis', series: 'WTA Tour 2026', tag: tag('wta', 'WTA'), names: 'player' },
  { code: 'nfl', sport: 'football', series: 'NFL 2025', tag: tag('nfl', 'NFL'), names: 'team' },
  { code: 'cfb', sport: 'football', series: 'College Football 2025', tag: tag('cfb', 'College Football'), names: 'team' },
  { code: 'mlb', sport: 'baseball', series: 'MLB 2026', tag: tag('mlb', 'MLB'), names: 'team' },
  { code: 'kbo', sport: 'baseball', series: 'KBO League 2026', tag: tag('kbo', 'KBO'), names: 'team' },
  { code: 'lol', sport: 'esports', series: 'LEC 2026', tag: tag('league-of-legends', 'League of Legends'), names: 'gamer' },
  { code: 'cs2', sport: 'esports', series: 'BLAST Premier 2026', tag: tag('counter-strike', 'Counter-Strike'), names: 'gamer' },
  { code: 'dota2', sport: 'esports', series: 'The International 2026', tag: tag('dota-2', 'Dota 2'), names: 'gamer' },
  { code: 'ufc', sport: 'mma', series: 'UFC Fight Night', tag: tag('ufc', 'UFC'), names: 'player' },
  { code: 'cricipl', sport: 'cricket', series: 'Indian Premier League 2026', tag: tag('ipl', 'IPL'), names: 'team' },
  { code: 'nhl', sport: 'hockey', series: 'NHL 2025-26', tag: tag('nhl', 'NHL'), names: 'team' },
  { code: 'setka', sport: 'table-tennis', series: 'Setka Cup', tag: tag('setka-cup', 'Setka Cup'), names: 'player' },
];

function fillerName(rng: Rng, kind: FillerLeague['names']): string {
  switch (kind) {
    case 'club':
      return rng.pick(CLUB_FORMS).replace('{c}', rng.pick(CITIES));
    case 'team':
      return `${rng.pick(CITIES)} ${rng.pick(TEAM_NAMES)}`;
    case 'player':
      return `${rng.pick(GIVEN)} ${rng.pick(FAMILY)}`;
    case 'gamer':
      return `Team ${rng.pick(GAMERS)}`;
  }
}

const FILLER_SLOTS: [Slot, number][] = [
  ['live', 4],
  ['progress', 3],
  ['soon', 4],
  ['today', 14],
  ['tomorrow', 20],
  ['week', 55],
];

function pickSlot(rng: Rng): Slot {
  let r = rng.int(1, 100);
  for (const [s, w] of FILLER_SLOTS) if ((r -= w) <= 0) return s;
  return 'week';
}

const COINS = ['Bitcoin', 'Ethereum', 'Solana', 'XRP', 'Dogecoin', 'Cardano'];
const COUNTRIES = ['Portugal', 'Peru', 'Norway', 'Kenya', 'Canada', 'Poland', 'Mexico', 'Colombia', 'Japan', 'Greece'];
const FIRMS = ['NVIDIA', 'Tesla', 'Apple', 'Microsoft', 'Amazon', 'Netflix', 'Alphabet'];

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

function fillerOutright(rng: Rng, i: number, base: number): Outright {
  const days = rng.int(1, 200);
  const d = new Date(base + days * DAY);
  const when = `${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}`;
  const endIn = days * DAY;
  switch (i % 5) {
    case 0: {
      const c = rng.pick(COUNTRIES);
      const names = Array.from({ length: rng.int(3, 8) }, () => `${rng.pick(GIVEN)} ${rng.pick(FAMILY)}`);
      const parts = names.map(() => 0.05 + rng.next());
      const sum = parts.reduce((a, x) => a + x, 0);
      return {
        title: `${c} ${rng.pick(['presidential', 'parliamentary', 'mayoral', 'regional'])} election winner, ${when}`,
        tags: [tag('politics'), tag('elections')],
        endIn,
        outcomes: names.map((nm, j) => [`${nm} ${String.fromCharCode(65 + j)}.`, Math.round((parts[j] / sum) * 1000) / 1000] as [string, number]),
      };
    }
    case 1:
      return { title: `${rng.pick(COINS)} above $${rng.int(2, 150)}k on ${when}?`, tags: [tag('crypto')], endIn };
    case 2:
      return { title: `${rng.pick(FIRMS)} earnings beat estimates on ${when}?`, tags: [tag('business', 'Business')], endIn };
    case 3:
      return { title: `${rng.pick(['Starship', 'Falcon', 'Artemis', 'Ariane', 'Vulcan'])} launch succeeds by ${when}?`, tags: [tag('science', 'Science'), tag('space', 'Space')], endIn };
    default:
      return { title: `Box office opening above $${rng.int(20, 200)}M on ${when}?`, tags: [tag('pop-culture', 'Pop Culture'), tag('movies', 'Movies')], endIn };
  }
}

function addFiller(b: Builder, total: number): void {
  const rng = b.rng;
  b.quoted = false;
  for (let i = 0; b.events.length < total; i++) {
    // A slug already taken (same names, same day) is simply skipped.
    if (i % 10 === 9) {
      addOutright(b, fillerOutright(rng, i, b.base));
      continue;
    }
    const lg = FILLER_LEAGUES[i % FILLER_LEAGUES.length];
    const home = fillerName(rng, lg.names);
    const away = fillerName(rng, lg.names);
    if (away === home) continue;
    addGame(b, {
      code: lg.code,
      sport: lg.sport,
      series: lg.series,
      leagueTag: lg.tag,
      home,
      away,
      slot: pickSlot(rng),
      k: i,
      lines: rng.int(1, 3),
      // A sibling only while there is room for it.
      sibling: rng.next() < 0.25 && b.events.length + 2 <= total,
    });
  }
}

export function buildCatalogue(seed: number, now: number, size: CatalogueSize = 'standard'): Catalogue {
  const rng = new Rng(seed ^ 0x5eed);
  const base = Math.floor(now / (5 * MINUTE)) * 5 * MINUTE;
  const b = new Builder(rng, base);
  for (const lg of LEAGUES) {
    lg.games.forEach(([home, away, slot], k) => {
      addGame(b, { code: lg.code, sport: lg.sport, series: lg.series, leagueTag: lg.tag, home, away, slot, k });
    });
  }
  for (const o of outrights(base)) addOutright(b, o);
  for (const f of FINISHED) {
    const lg = LEAGUES.find((l) => l.code === f.league)!;
    addGame(b, { code: lg.code, sport: lg.sport, series: lg.series, leagueTag: lg.tag, home: f.home, away: f.away, slot: f.slot, k: 0, homeWon: f.homeWon });
  }
  if (size === 'large') addFiller(b, LARGE_EVENTS);
  return { size, events: b.events, markets: b.markets, eventById: new Map(b.events.map((e) => [e.id, e])) };
}

/** Shares in resolved markets for an account that has settled positions to show: winners to
 * redeem, losers worth nothing, and a winning crumb worth less than a cent. */
export function settledHoldings(c: Catalogue): Record<string, number> {
  const out: Record<string, number> = {};
  const closed = c.events.filter((e) => e.closed);
  const game = closed.find((e) => e.sport && e.markets.length >= 3);
  if (game) {
    const [home, , away] = game.markets;
    out[home.tokens[home.winner ?? 0]] = 40;
    out[away.tokens[away.winner === 0 ? 1 : 0]] = 25;
    const btts = c.events.find((e) => e.gameId === game.gameId && e !== game)?.markets.find((m) => m.sportsMarketType === 'both_teams_to_score');
    if (btts) out[btts.tokens[btts.winner ?? 0]] = 0.005;
  }
  const outright = closed.find((e) => !e.sport && e.markets.length === 1);
  if (outright) {
    const m = outright.markets[0];
    out[m.tokens[m.winner ?? 0]] = 30;
  }
  const field = closed.find((e) => !e.sport && e.markets.length > 1);
  if (field) {
    const loser = field.markets.find((m) => m.winner === 1);
    if (loser) out[loser.tokens[0]] = 20;
  }
  return out;
}
