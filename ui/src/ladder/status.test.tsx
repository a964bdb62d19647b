// The ladder's status strip and message strip: which badge shows (one table), the quiet
// feed's age, and each message's 2.6 s life.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { text, type Arg, type Lang, type TextKey } from '../i18n';
import { showToast } from '../toast/toast';
import type { Estado, ExchangeStatus } from '../trading/exchange_status';
import { MESSAGE_FADE_MS, MESSAGE_LIFE_MS, MessageStrip } from './MessageStrip';
import type { BookBanner, EngineToast } from './protocol';
import { stripBadge } from './status_badge';
import { StatusStrip } from './StatusStrip';

const textsIn = (lang: Lang) => (key: TextKey, ...args: Arg[]) => text(lang, key, ...args);
const pt = textsIn('pt');

/** What the engine pushes for a status (its badge part). */
function exchange(estado: Estado, nosso = false, incidente = ''): ExchangeStatus {
  const alarm = estado === 'fora' || estado === 'instavel';
  const dica = alarm ? [{ key: nosso ? 'corretora.ajudaNossa' : 'corretora.ajuda', args: [] as string[] }] : [];
  if (alarm && incidente) dica.push({ key: 'corretora.incidente', args: [incidente] });
  return {
    estado,
    incidente,
    nosso,
    indicador: { cor: '', preenchido: alarm, rotulo: { key: '', text: 'Polymarket' }, dica: [] },
    selo: alarm ? { visivel: true, rotulo: { key: `corretora.${estado}`, args: [] }, dica } : { visivel: false, dica: [] },
  };
}

const SEM_BOOK: BookBanner = { title: 'ladder.semBook', hint: 'ladder.semBookAjuda' };
const RESYNC: BookBanner = { title: 'ladder.ressincronizando', hint: 'ladder.ressincronizandoAjuda' };
const CROSSED: BookBanner = { title: 'ladder.bookCruzado', hint: 'ladder.bookCruzadoAjuda' };

describe('status strip badge', () => {
  const ajuda = pt('corretora.ajuda');
  it.each([
    { name: 'nothing wrong', ex: exchange('ok'), banner: null, want: null },
    { name: 'status unknown, no book trouble', ex: exchange('desconhecido'), banner: null, want: null },
    { name: 'no status pushed yet', ex: null, banner: null, want: null },
    { name: 'down beats no book', ex: exchange('fora'), banner: SEM_BOOK, want: ['POLYMARKET FORA DO AR', '#8a1c1c', ajuda] },
    { name: 'unstable beats crossed', ex: exchange('instavel'), banner: CROSSED, want: ['POLYMARKET INSTÁVEL', '#7a5a12', ajuda] },
    {
      name: 'our own refusal, with an incident',
      ex: exchange('fora', true, 'Matching down'),
      banner: null,
      want: ['POLYMARKET FORA DO AR', '#8a1c1c', `${pt('corretora.ajudaNossa')}\nIncidente relatado pela Polymarket: Matching down`],
    },
    { name: 'ok exchange, crossed book', ex: exchange('ok'), banner: CROSSED, want: ['BOOK CRUZADO', '#7a5a12', pt('ladder.bookCruzadoAjuda')] },
    {
      name: 'unknown exchange, no book',
      ex: exchange('desconhecido'),
      banner: SEM_BOOK,
      want: ['SEM BOOK', '#7a1f1f', 'O canal de market data caiu. Reconectando — a profundidade na tela pode estar velha.'],
    },
    {
      name: 'no status yet, resyncing',
      ex: null,
      banner: RESYNC,
      want: ['RESSINCRONIZANDO', '#7a5a12', 'Book inconsistente detectado; refazendo a partir de uma foto nova do mercado.'],
    },
    { name: 'a banner the strip does not know', ex: null, banner: { title: 'x', hint: 'y' }, want: null },
  ])('$name', ({ ex, banner, want }) => {
    const badge = stripBadge(pt, ex, banner);
    expect(badge && [badge.label, badge.ground, badge.tip]).toEqual(want);
  });

  it('speaks English too', () => {
    const en = textsIn('en');
    expect(stripBadge(en, exchange('fora'), null)?.label).toBe('POLYMARKET DOWN');
    expect(stripBadge(en, null, SEM_BOOK)?.label).toBe('NO BOOK');
    expect(stripBadge(en, null, CROSSED)?.tip).toBe(
      'Polymarket itself is showing bids at or above the asks. Some of the depth on screen may not fill — check before clicking.',
    );
  });
});

describe('status strip', () => {
  let host: HTMLElement;
  beforeEach(() => {
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
  });

  it('draws the badge on its ground and the quiet feed age as dim text', () => {
    const badge = stripBadge(pt, null, SEM_BOOK);
    act(() => render(<StatusStrip badge={badge} feedAge={5} texts={pt} />, host));
    const shown = host.querySelector<HTMLElement>('.gt-badge')!;
    expect(shown.textContent).toBe('SEM BOOK');
    expect(shown.style.background).toBe('#7a1f1f');
    expect(shown.title).toBe(pt('ladder.semBookAjuda'));
    const age = host.querySelector<HTMLElement>('.gt-feed-age')!;
    expect(age.textContent).toBe('5 s');
    expect(age.title).toBe('Nenhuma mensagem do mercado há 5 s — o book pode estar parado.');

    act(() => render(<StatusStrip badge={null} feedAge={null} texts={textsIn('en')} />, host));
    expect(host.querySelector('.gt-badge')).toBeNull();
    expect(host.querySelector('.gt-feed-age')).toBeNull();
    act(() => render(<StatusStrip badge={null} feedAge={12} texts={textsIn('en')} />, host));
    expect(host.querySelector<HTMLElement>('.gt-feed-age')!.title).toBe('No market message for 12 s — the book may be standing still.');
  });

  it.each([
    { state: 'offline' as const, ground: '#cc0000', tip: 'Suas ordens e execuções: Offline' },
    { state: 'connecting' as const, ground: '#d08700', tip: 'Suas ordens e execuções: Reconectando…' },
    { state: 'live' as const, ground: '#008000', tip: 'Suas ordens e execuções: Ao vivo' },
  ])('lights the user stream $state', ({ state, ground, tip }) => {
    act(() => render(<StatusStrip badge={null} feedAge={null} texts={pt} userWs={state} />, host));
    const light = host.querySelector<HTMLElement>('.gt-user-ws')!;
    expect(light.style.background).toBe(ground);
    expect(light.title).toBe(tip);
  });

  it('shows the dead-man switch only when it is on, and no light in a window without trading', () => {
    act(() => render(<StatusStrip badge={null} feedAge={null} texts={pt} deadMan />, host));
    expect(host.querySelector('.gt-dead-man')!.textContent).toBe('AUTO-CANCELAR');
    expect(host.querySelector('.gt-user-ws')).toBeNull();
    act(() => render(<StatusStrip badge={null} feedAge={null} texts={pt} />, host));
    expect(host.querySelector('.gt-dead-man')).toBeNull();
  });
});

describe('message strip', () => {
  let host: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
    vi.useRealTimers();
  });

  const disconnected: EngineToast = { seq: 1, title: { key: 'book.desconectado', args: [], text: '' }, description: [{ key: 'book.desconectadoAjuda', args: [], text: '' }], destructive: true };
  const strip = (toast: EngineToast | null, enabled = true, lang: Lang = 'pt') =>
    act(() => render(<MessageStrip toast={toast} enabled={enabled} texts={textsIn(lang)} />, host));
  const message = () => host.querySelector<HTMLElement>('.gt-message');
  const wait = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });

  it('shows each message for 2.6 s, fading from 2.4 s, a newer one restarting the cycle', () => {
    strip(disconnected);
    expect(message()!.textContent).toBe('Book desconectadoSem dados de mercado ao vivo. Reconectando…');
    expect(message()!.classList.contains('gt-message-destructive')).toBe(true);
    wait(MESSAGE_FADE_MS - 1);
    expect(message()!.classList.contains('gt-message-fading')).toBe(false);
    wait(1);
    expect(message()!.classList.contains('gt-message-fading')).toBe(true);
    wait(MESSAGE_LIFE_MS - MESSAGE_FADE_MS - 1);
    expect(message()).not.toBeNull();
    wait(1);
    expect(message()).toBeNull();

    strip({ seq: 2, title: { key: 'book.avisoDoMercado', args: [], text: '' }, description: [{ key: '', args: [], text: 'market paused' }], destructive: true }, true, 'en');
    expect(message()!.textContent).toBe('Market noticemarket paused');
    wait(2000);
    act(() => showToast({ title: 'Ordem enviada' }));
    expect(message()!.textContent).toBe('Ordem enviada');
    expect(message()!.classList.contains('gt-message-destructive')).toBe(false);
    wait(MESSAGE_LIFE_MS - 1);
    expect(message()!.textContent).toBe('Ordem enviada');
    wait(1);
    expect(message()).toBeNull();
    strip({ seq: 2, title: { key: 'book.avisoDoMercado', args: [], text: '' }, description: [{ key: '', args: [], text: 'market paused' }], destructive: true });
    expect(message()).toBeNull(); // the same message is not shown twice
  });

  it('with the status bar off nothing is shown at all, errors included', () => {
    strip(disconnected, false);
    act(() => showToast({ title: 'Erro', variant: 'destructive' }));
    expect(message()).toBeNull();
    strip(disconnected, true);
    expect(message()).toBeNull(); // turning it on does not bring back what was dropped
  });
});
