import { describe, expect, it } from 'vitest';
import { phraseText, phrasesText } from './phrase';
import { text, type Arg, type TextKey } from './text';

const pt = (key: TextKey, ...args: Arg[]) => text('pt', key, ...args);
const en = (key: TextKey, ...args: Arg[]) => text('en', key, ...args);

describe('engine phrases', () => {
  it.each([
    {
      name: 'a hole filled by a phrase of its own, in each language',
      phrase: { key: 'ladder.avisos.abaixoDoMinimo', args: [{ key: 'ladder.avisos.minimoCotas', args: ['5'] }] },
      pt: 'Abaixo do mínimo de 5 cotas',
      en: 'Below the 5-share minimum',
    },
    {
      name: 'an empty nested hole',
      phrase: { key: 'ladder.avisos.recusaCompra', args: ['', '5'] },
      pt: 'A Polymarket não aceita ordem abaixo de 5 cotas. Aumente o valor e tente de novo.',
      en: "Polymarket doesn't accept an order below 5 shares. Raise the value and try again.",
    },
    {
      name: 'a plural chosen by a number argument',
      phrase: { key: 'ladder.avisos.saldo.presas', args: ['12', 1] },
      pt: '12 cotas presas em 1 venda',
      en: '12 shares tied up in 1 sell',
    },
    { name: 'a text as it came', phrase: { key: '', args: [], text: 'market paused' }, pt: 'market paused', en: 'market paused' },
  ])('$name', ({ phrase, pt: wantPt, en: wantEn }) => {
    expect(phraseText(pt, phrase)).toBe(wantPt);
    expect(phraseText(en, phrase)).toBe(wantEn);
  });

  it('joins a description with a middle dot and skips empty parts', () => {
    const parts = [
      { key: 'ladder.avisos.saldo.faltam', args: ['2,80'] },
      { key: '', text: '' },
      { key: 'ladder.avisos.saldo.reservado', args: ['12'] },
    ];
    expect(phrasesText(pt, parts)).toBe('Faltam $2,80 · $12 já em ordens abertas');
  });

  it('stops at a phrase nested too deep instead of looping', () => {
    const deep: { key: string; args: unknown[] } = { key: 'ladder.avisos.abaixoDoMinimo', args: [] };
    let p = deep;
    for (let i = 0; i < 10; i++) {
      const next = { key: 'ladder.avisos.abaixoDoMinimo', args: [] as unknown[] };
      p.args.push(next);
      p = next;
    }
    expect(phraseText(pt, deep)).toMatch(/^Abaixo do /);
  });
});
