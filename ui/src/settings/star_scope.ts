// The favourites scope: the field `escopo` of the market favourites record. The record
// belongs to the markets list; this view changes only that one field and keeps the rest.
export const FAVORITES_KEY = 'quorvane_market_favorites';
export const SCOPES = ['jogo', 'tipo'] as const;
export type Scope = (typeof SCOPES)[number];

function parse(text: unknown): Record<string, unknown> | null {
  if (typeof text !== 'string') return null;
  try {
    const v: unknown = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** "tipo" only when stored so. */
export function readScope(stored: unknown): Scope {
  return parse(stored)?.escopo === 'tipo' ? 'tipo' : 'jogo';
}

/** The stored text with the scope replaced; an unreadable record starts from the defaults. */
export function withScope(stored: unknown, scope: Scope): string {
  const record = parse(stored) ?? { leagues: [], games: {}, markets: {}, types: [] };
  return JSON.stringify({ ...record, escopo: scope });
}
