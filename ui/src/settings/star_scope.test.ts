import { describe, expect, it } from 'vitest';
import { readScope, withScope } from './star_scope';

describe('favourites scope', () => {
  it.each([
    [null, 'jogo'],
    ['not json', 'jogo'],
    ['[1]', 'jogo'],
    ['{"escopo":"TIPO"}', 'jogo'],
    ['{"escopo":"tipo"}', 'tipo'],
  ])('%s reads as %s', (stored, scope) => {
    expect(readScope(stored)).toBe(scope);
  });

  it('changes only the scope and keeps the favourites', () => {
    const stored = JSON.stringify({ leagues: ['bra'], games: { g1: 5 }, markets: {}, types: ['ou15'], escopo: 'jogo' });
    expect(JSON.parse(withScope(stored, 'tipo'))).toEqual({ leagues: ['bra'], games: { g1: 5 }, markets: {}, types: ['ou15'], escopo: 'tipo' });
    expect(JSON.parse(withScope('garbage', 'tipo'))).toEqual({ leagues: [], games: {}, markets: {}, types: [], escopo: 'tipo' });
  });
});
