// What the engine's ladder model sends this view: the meta record, the rows and the
// window settings. Cells arrive formatted; the view only places and colours them.

export type ColumnId = 'trend' | 'pnl' | 'mybets' | 'lay' | 'odd' | 'back' | 'vol' | 'bar';

export const COLUMN_IDS: readonly ColumnId[] = ['trend', 'pnl', 'mybets', 'lay', 'odd', 'back', 'vol', 'bar'];

export type BookStatus = 'offline' | 'connecting' | 'live' | 'resync';

/** The book's state as a badge: dictionary keys of its label and tooltip. */
export type BookBanner = { title: string; hint: string };

/** A notice for the message strip: dictionary keys, or a literal description in `text`. */
export type EngineToast = { seq: number; title: string; description: string; text: string; destructive: boolean };

export type LadderMeta = {
  token: string;
  title: string;
  popup: boolean;
  opp?: string;
  oppLabel?: string;
  cond?: string;
  ev?: string;
  status?: BookStatus;
  tickSize?: number;
  columns: ColumnId[];
  tracks: string;
  minWidth: number;
  rowCount: number;
  /** px; 0 when the engine did not say (the skin record's then). */
  rowHeight: number;
  invertOdds?: boolean;
  currentRow: number | null;
  centreRow: number;
  centerSeq: number;
  stakeMode?: boolean;
  banner?: BookBanner | null;
  toast?: EngineToast | null;
  /** Whole seconds since the last market message, once past 3 s; else null. */
  feedAge?: number | null;
};

export type OddState = 'mine-back' | 'mine-lay' | 'voo-back' | 'voo-lay' | 'ltp' | 'none';
export type Depth = { t: string; pct: number };

export type Row = {
  i: number;
  p: number;
  odd: string;
  oddState: OddState;
  oddMoney?: boolean;
  back: Depth | null;
  lay: Depth | null;
  pnl: { t: string; cls: 'up' | 'down' | 'flat' } | null;
  pnlClick?: boolean;
  mybets: { t: string; kind: 'back' | 'lay' | 'both' | 'voo' } | null;
  mine?: boolean;
  vol: { t: string; dir: 1 | -1 | 0 } | null;
  trend?: { slot: number; dir: number }[];
  bar: 'up' | 'at' | 'dn';
};

/** A push of changed rows; `at` (optional) is when the market message behind it arrived. */
export type RowsPush = { rows: Row[]; at?: number };

export type LadderWindowSettings = {
  ordersVisible: boolean;
  ordersHeight: number;
  pinned: boolean;
  width: number;
  height: number;
};

export type LadderSkin = { rowHeight?: number; fontSize?: number };

export const OVERSCAN = 10;

/** Minimum widths of the column tracks, px; `bar` is fixed. */
export const COLUMN_MIN_WIDTH: Record<ColumnId, number> = {
  trend: 18,
  pnl: 24,
  mybets: 20,
  lay: 22,
  odd: 32,
  back: 22,
  vol: 18,
  bar: 8,
};

/** A usable meta from whatever arrived: null until the engine has sent a real one. */
export function readMeta(v: unknown): LadderMeta | null {
  if (typeof v !== 'object' || v === null) return null;
  const m = v as Partial<LadderMeta>;
  if (!Array.isArray(m.columns) || typeof m.rowCount !== 'number') return null;
  return {
    token: String(m.token ?? ''),
    title: String(m.title ?? ''),
    popup: m.popup === true,
    opp: m.opp,
    oppLabel: m.oppLabel,
    cond: m.cond,
    ev: m.ev,
    status: m.status,
    tickSize: m.tickSize,
    columns: m.columns.filter((c): c is ColumnId => (COLUMN_IDS as readonly string[]).includes(c as string)),
    tracks: typeof m.tracks === 'string' ? m.tracks : '',
    minWidth: Number(m.minWidth) || 0,
    rowCount: Math.max(0, Math.floor(m.rowCount)),
    rowHeight: Number(m.rowHeight) > 0 ? Number(m.rowHeight) : 0,
    invertOdds: m.invertOdds === true,
    currentRow: typeof m.currentRow === 'number' ? m.currentRow : null,
    centreRow: typeof m.centreRow === 'number' ? m.centreRow : Math.floor(m.rowCount / 2),
    centerSeq: Number(m.centerSeq) || 0,
    stakeMode: m.stakeMode === true,
    banner: readBanner(m.banner),
    toast: readToast(m.toast),
    feedAge: typeof m.feedAge === 'number' && Number.isFinite(m.feedAge) ? m.feedAge : null,
  };
}

function readBanner(v: unknown): BookBanner | null {
  if (typeof v !== 'object' || v === null) return null;
  const b = v as Partial<BookBanner>;
  return typeof b.title === 'string' && typeof b.hint === 'string' ? { title: b.title, hint: b.hint } : null;
}

function readToast(v: unknown): EngineToast | null {
  if (typeof v !== 'object' || v === null) return null;
  const t = v as Partial<EngineToast>;
  if (typeof t.seq !== 'number' || typeof t.title !== 'string') return null;
  return {
    seq: t.seq,
    title: t.title,
    description: typeof t.description === 'string' ? t.description : '',
    text: typeof t.text === 'string' ? t.text : '',
    destructive: t.destructive === true,
  };
}
