// The seeded catalogue: sports, leagues and games (match odds, handicap, totals), a few
// non-sport events, standard and negative-risk markets, ticks 0.01 and 0.001, and one
// market on the newer exchange ("v2").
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
}

export interface Catalogue {
  events: Event[];
  markets: Market[];
}

interface League {
  sport: string;
  code: string;
  name: string;
  teams: [string, string][];
  draw: boolean;
  totalsLine: number;
  spreadLine: number;
}

const LEAGUES: League[] = [
  {
    sport: 'soccer',
    code: 'bra',
    name: 'Brasileirão Série A',
    teams: [
      ['Flamengo', 'Palmeiras'],
      ['Corinthians', 'São Paulo'],
      ['Grêmio', 'Internacional'],
    ],
    draw: true,
    totalsLine: 2.5,
    spreadLine: -1.5,
  },
  {
    sport: 'soccer',
    code: 'epl',
    name: 'Premier League',
    teams: [
      ['Arsenal', 'Chelsea'],
      ['Liverpool', 'Manchester City'],
    ],
    draw: true,
    totalsLine: 2.5,
    spreadLine: -1.5,
  },
  {
    sport: 'basketball',
    code: 'nba',
    name: 'NBA',
    teams: [
      ['Lakers', 'Celtics'],
      ['Warriors', 'Knicks'],
    ],
    draw: false,
    totalsLine: 221.5,
    spreadLine: -4.5,
  },
  {
    sport: 'tennis',
    code: 'atp',
    name: 'ATP',
    teams: [['Sinner', 'Alcaraz']],
    draw: false,
    totalsLine: 22.5,
    spreadLine: -2.5,
  },
];

const HOUR = 3600_000;

function abbrev(name: string): string {
  return name
    .normalize('NFD')
    .replace(/[^A-Za-z]/g, '')
    .slice(0, 3)
    .toLowerCase();
}

function isoDay(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

export function buildCatalogue(seed: number, now: number): Catalogue {
  const rng = new Rng(seed ^ 0x5eed);
  const events: Event[] = [];
  const markets: Market[] = [];
  let nextEventId = 10_000 + rng.int(0, 999);
  let nextMarketId = 500_000 + rng.int(0, 9999);
  const base = Math.floor(now / (5 * 60_000)) * 5 * 60_000;

  const newMarket = (
    ev: { id: string; slug: string },
    question: string,
    outcomes: [string, string],
    opts: Partial<Market> = {},
  ): Market => {
    const version = opts.version ?? 'v1';
    let conditionId = '0x' + rng.hex(64);
    // Markets on the newer exchange merge through a router that takes a bytes31 id.
    if (version === 'v2') conditionId = conditionId.slice(0, 64) + '00';
    const m: Market = {
      id: String(nextMarketId++),
      conditionId,
      question,
      groupItemTitle: opts.groupItemTitle ?? '',
      outcomes,
      tokens: [rng.digits(77), rng.digits(77)],
      tickSize: opts.tickSize ?? '0.01',
      negRisk: opts.negRisk ?? false,
      version,
      sportsMarketType: opts.sportsMarketType,
      line: opts.line,
      slug: opts.slug ?? `${ev.slug}-${nextMarketId}`,
      eventId: ev.id,
      gameStartTime: opts.gameStartTime,
      fd: opts.fd === undefined ? null : opts.fd,
      acceptingOrders: true,
      minOrderSize: 5,
      fair: opts.fair ?? 0.2 + rng.next() * 0.6,
    };
    markets.push(m);
    return m;
  };

  let game = 0;
  for (const lg of LEAGUES) {
    for (const [home, away] of lg.teams) {
      // Half the games are under way, the rest start in the next two days.
      const live = game % 2 === 0;
      const start = live ? base - HOUR / 2 : base + (2 + game * 5) * HOUR;
      game++;
      const startIso = new Date(start).toISOString();
      const slug = `${lg.code}-${abbrev(home)}-${abbrev(away)}-${isoDay(start)}`;
      const title = `${home} vs. ${away}`;
      const gameId = String(90_000 + rng.int(0, 9999));
      const sportFee: FeeDescriptor | null = lg.sport === 'soccer' ? { r: 0.03, e: 1, to: true } : null;
      const common = {
        description: `${lg.name}: ${title}. Resolves to the official result.`,
        live,
        ended: false,
        closed: false,
        startTime: startIso,
        startDate: new Date(start - 48 * HOUR).toISOString(),
        endDate: new Date(start + 3 * HOUR).toISOString(),
        tags: [
          { slug: 'sports', label: 'Sports' },
          { slug: lg.sport, label: lg.sport[0].toUpperCase() + lg.sport.slice(1) },
          { slug: lg.code, label: lg.name },
        ],
        sport: { sport: lg.code, image: `https://sim.invalid/sports/${lg.code}.png` },
        series: [{ title: lg.name }],
        gameId,
      };
      const main: Event = {
        id: String(nextEventId++),
        title,
        slug,
        ...common,
        markets: [],
        negRisk: lg.draw,
        enableNegRisk: lg.draw,
      };
      if (lg.draw) {
        // Three-way match odds: one yes/no market per result, as a negative-risk set.
        const ph = 0.3 + rng.next() * 0.25;
        const pd = 0.22 + rng.next() * 0.08;
        const results: [string, string, number][] = [
          [`Will ${home} win?`, home, ph],
          ['Draw?', `Draw (${home} vs. ${away})`, pd],
          [`Will ${away} win?`, away, Math.max(0.05, 1 - ph - pd)],
        ];
        for (const [q, group, fair] of results) {
          main.markets.push(
            newMarket(main, q, ['Yes', 'No'], {
              groupItemTitle: group,
              negRisk: true,
              sportsMarketType: 'moneyline',
              gameStartTime: startIso,
              fd: sportFee,
              fair,
            }),
          );
        }
      } else {
        main.markets.push(
          newMarket(main, title, [home, away], {
            sportsMarketType: 'moneyline',
            gameStartTime: startIso,
            fd: sportFee,
          }),
        );
      }
      events.push(main);

      // Handicap and totals sit in a sibling event of the same game.
      const more: Event = {
        id: String(nextEventId++),
        title: `${title} - More Markets`,
        slug: `${slug}-more-markets`,
        ...common,
        markets: [],
        negRisk: false,
        enableNegRisk: false,
      };
      more.markets.push(
        newMarket(more, `Spread: ${home} (${lg.spreadLine})`, [home, away], {
          groupItemTitle: `${home} (${lg.spreadLine})`,
          sportsMarketType: 'spreads',
          line: lg.spreadLine,
          gameStartTime: startIso,
          fd: sportFee,
        }),
      );
      more.markets.push(
        newMarket(more, `${title}: O/U ${lg.totalsLine}`, ['Over', 'Under'], {
          groupItemTitle: `O/U ${lg.totalsLine}`,
          sportsMarketType: 'totals',
          line: lg.totalsLine,
          gameStartTime: startIso,
          // One game's totals trade on the fine tick.
          tickSize: lg.code === 'nba' ? '0.001' : '0.01',
          fd: sportFee,
        }),
      );
      events.push(more);
    }
  }

  // Non-sport events.
  const day = 24 * HOUR;
  const nonSport = (title: string, slug: string, tag: string, endIn: number, negRisk: boolean): Event => ({
    id: String(nextEventId++),
    title,
    slug,
    description: `${title} Resolves by the stated source.`,
    live: false,
    ended: false,
    closed: false,
    startDate: new Date(base - 30 * day).toISOString(),
    endDate: new Date(base + endIn).toISOString(),
    tags: [{ slug: tag, label: tag[0].toUpperCase() + tag.slice(1) }],
    series: [],
    markets: [],
    negRisk,
    enableNegRisk: negRisk,
  });

  const election = nonSport('Brazil Presidential Election Winner', 'brazil-presidential-election-winner', 'politics', 300 * day, true);
  const candidates: [string, number][] = [
    ['Candidate A', 0.412],
    ['Candidate B', 0.335],
    ['Candidate C', 0.118],
    ['Other', 0.061],
  ];
  for (const [name, fair] of candidates) {
    election.markets.push(
      newMarket(election, `Will ${name} win the Brazil presidential election?`, ['Yes', 'No'], {
        groupItemTitle: name,
        negRisk: true,
        tickSize: '0.001',
        fair,
      }),
    );
  }
  events.push(election);

  const btc = nonSport('Bitcoin above 100k on December 31?', 'bitcoin-above-100k-on-december-31', 'crypto', 18 * day, false);
  btc.markets.push(newMarket(btc, 'Bitcoin above 100k on December 31?', ['Yes', 'No'], { fd: { r: 0.25, e: 2, to: true } }));
  events.push(btc);

  const rates = nonSport('Fed decision in January', 'fed-decision-in-january', 'economy', 45 * day, false);
  rates.markets.push(newMarket(rates, 'Will the Fed cut rates in January?', ['Yes', 'No'], { fair: 0.23 }));
  events.push(rates);

  const v2 = nonSport('Will it snow in São Paulo this year?', 'will-it-snow-in-sao-paulo-this-year', 'weather', 20 * day, false);
  v2.markets.push(newMarket(v2, 'Will it snow in São Paulo this year?', ['Yes', 'No'], { version: 'v2', fair: 0.07 }));
  events.push(v2);

  return { events, markets };
}
