import { describe, expect, it } from 'vitest';
import { collator, formatMoney, formatNumber, formatTime, sortTexts } from './format';
import { currentLang, fill, list, localeTag, setCurrentLang, setLocale, text, textNow } from './text';

describe('text functions', () => {
  it.each([
    ['pt', 1, '1 ladder aberta'],
    ['pt', 3, '3 ladders abertas'],
    ['en', 1, '1 open ladder'],
    ['en', 3, '3 open ladders'],
    ['pt', 0, '0 ladders abertas'],
  ] as const)('laddersAbertas in %s with %d', (lang, n, expected) => {
    expect(text(lang, 'atualizacao.laddersAbertas', n)).toBe(expected);
  });

  it.each([
    ['pt', 1, '1 ordem em aberto'],
    ['pt', 2, '2 ordens em aberto'],
    ['en', 1, '1 working order'],
    ['en', 2, '2 working orders'],
  ] as const)('ordensAbertas in %s with %d', (lang, n, expected) => {
    expect(text(lang, 'atualizacao.ordensAbertas', n)).toBe(expected);
  });

  it('keep their argument order in both languages', () => {
    expect(text('pt', 'atualizacao.baixando', '12,5', '40')).toBe('Baixando… 12,5 de 40 MB');
    expect(text('en', 'atualizacao.baixando', '12.5', '40')).toBe('Downloading… 12.5 of 40 MB');
    expect(text('pt', 'ladder.avisos.naoCanceladaAjuda', 1, 3, 'x')).toMatch(/^1 de 3 continua\(m\) no book: x\./);
    expect(text('en', 'ladder.avisos.naoCanceladaAjuda', 1, 3, 'x')).toMatch(/^1 of 3 still in the book: x\./);
    expect(text('en', 'mercados.masHa', 1)).toBe('But there is 1 result in other groups.');
    expect(text('en', 'mercados.masHa', 4)).toBe('But there are 4 results in other groups.');
  });

  it('fill leaves unknown holes and plain texts alone', () => {
    expect(fill('a {0} b {1}', ['x'])).toBe('a x b {1}');
    expect(fill('{0|um|muitos}', ['1'])).toBe('um');
    expect(fill('no holes', [1, 2])).toBe('no holes');
    expect(text('pt', 'idioma.titulo')).toBe('Idioma');
    expect(text('en', 'idioma.titulo')).toBe('Language');
  });

  it('give the numbered steps of the sign-in guides as lists', () => {
    expect(list('pt', 'config.carteira.login.passosEmail')).toHaveLength(3);
    expect(list('en', 'config.carteira.login.passosMetamask')[0]).toMatch(/^In MetaMask/);
  });

  it('answer one-shot in the language of the moment', () => {
    const before = currentLang();
    setCurrentLang('en');
    expect(textNow('assinatura.chaveVazia')).toBe('Empty key');
    setCurrentLang('pt');
    expect(textNow('assinatura.chaveVazia')).toBe('Chave vazia');
    setCurrentLang(before);
  });
});

// Which stored value is English and each language's locale are the engine's
// (foundation language tests); the views format with the locale it publishes.
describe('locale', () => {
  it('is the one the engine published, else the language itself', () => {
    expect(localeTag('en')).toBe('en');
    expect(formatNumber(1234.5, 'en')).toBe('1,234.5');
    setLocale('en', 'de-DE');
    expect(localeTag('en')).toBe('de-DE');
    expect(formatNumber(1234.5, 'en')).toBe('1.234,5');
    setLocale('en', 'en-US');
    expect(formatNumber(1234.5, 'en')).toBe('1,234.5');
  });
});

describe('formatting', () => {
  it('writes numbers with the grouping and decimal mark of the locale', () => {
    expect(formatNumber(1234.5, 'pt')).toBe('1.234,5');
    expect(formatNumber(1234.5, 'en')).toBe('1,234.5');
    expect(formatNumber(2, 'pt', 2)).toBe('2,00');
    expect(formatNumber(2.345, 'en', [0, 1])).toBe('2.3');
  });

  it('writes dollars for each locale', () => {
    expect(formatMoney(1234.5, 'en')).toBe('$1,234.50');
    expect(formatMoney(1234.5, 'pt').replace(/\s/g, ' ')).toBe('US$ 1.234,50');
    expect(formatMoney(1234.5, 'en', 0)).toBe('$1,235');
  });

  it('writes times with the locale format', () => {
    const at = Date.UTC(2026, 11, 13, 16, 5);
    expect(formatTime(at, 'pt', { hour: '2-digit', minute: '2-digit', timeZone: 'UTC' })).toBe('16:05');
    expect(formatTime(at, 'en', { hour: '2-digit', minute: '2-digit', timeZone: 'UTC' })).toBe('04:05 PM');
  });

  it('sorts with one collator per locale', () => {
    expect(collator('pt')).toBe(collator('pt'));
    expect(sortTexts(['Ünion', 'Zebra', 'água', 'Bahia', 'time 10', 'time 9'], 'pt', (s) => s)).toEqual([
      'água',
      'Bahia',
      'time 9',
      'time 10',
      'Ünion',
      'Zebra',
    ]);
  });
});
