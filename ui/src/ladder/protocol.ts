// What the engine's ladder model sends this view: the meta record, the rows and the
// window settings (types generated from the engine's declarations). Cells arrive
// formatted; the view only places and colours them.
import type { LadderMeta } from '../bridge';

export type { BookBanner, Depth, EngineToast, LadderMeta, LadderSkin, LadderWindowSettings, Row, RowsPush } from '../bridge';

export type ColumnId = LadderMeta['columns'][number];

export const COLUMN_IDS: readonly ColumnId[] = ['trend', 'pnl', 'mybets', 'lay', 'odd', 'back', 'vol', 'bar'];

export type BookStatus = LadderMeta['status'];

export const OVERSCAN = 10;

/** A usable meta from whatever arrived: null until the engine has sent a real one. */
export function readMeta(v: unknown): LadderMeta | null {
  if (typeof v !== 'object' || v === null) return null;
  const m = v as Partial<LadderMeta>;
  if (!Array.isArray(m.columns) || typeof m.rowCount !== 'number') return null;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    token: String(m.token ?? ''),
    title: String(m.title ?? ''),
    popup: m.popup === true,
    opp: text(m.opp),
    oppLabel: text(m.oppLabel),
    cond: text(m.cond),
    ev: text(m.ev),
    status: m.status ?? 'offline',
    banner: m.banner ?? null,
    tickSize: Number(m.tickSize) || 0,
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
    toast: m.toast ?? null,
    feedAge: typeof m.feedAge === 'number' && Number.isFinite(m.feedAge) ? m.feedAge : null,
    userWs: m.userWs === 'offline' || m.userWs === 'connecting' || m.userWs === 'live' ? m.userWs : null,
    deadMan: m.deadMan === true,
  };
}
