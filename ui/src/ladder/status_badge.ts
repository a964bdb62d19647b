// The status strip's one badge: the exchange's trouble first, then the book's state.
import { phrasesText, phraseText, type TextKey } from '../i18n';
import type { ExchangeStatus, Texts } from '../trading/exchange_status';
import type { BookBanner } from './protocol';

export type StripBadge = {
  /** The dictionary key of the label; the page sends it with clicks as "the badge shown". */
  key: string;
  label: string;
  ground: string;
  tip: string;
};

const GROUNDS: Record<string, string> = {
  'corretora.fora': '#8a1c1c',
  'corretora.instavel': '#7a5a12',
  'ladder.bookCruzado': '#7a5a12',
  'ladder.semBook': '#7a1f1f',
  'ladder.ressincronizando': '#7a5a12',
};

export function stripBadge(t: Texts, exchange: ExchangeStatus | null, banner: BookBanner | null | undefined): StripBadge | null {
  const selo = exchange?.selo;
  if (selo?.visivel && selo.rotulo?.key) {
    const key = selo.rotulo.key;
    return { key, label: phraseText(t, selo.rotulo), ground: GROUNDS[key] ?? '#8a1c1c', tip: phrasesText(t, selo.dica, '\n') };
  }
  if (banner && GROUNDS[banner.title]) {
    return {
      key: banner.title,
      label: t(banner.title as TextKey),
      ground: GROUNDS[banner.title],
      tip: t(banner.hint as TextKey),
    };
  }
  return null;
}
