// What the list area says over its rows: the engine picks the message and the bars; the
// page fills the texts in.
import { marketsSearchAll, type ConfinedSearch, type ListMessage, type MarketsState, type Phrase } from '../bridge';
import { phraseText, useTexts } from '../i18n';
import { useTopicSlice } from './topic_slice';

type Bars = {
  message: ListMessage | null;
  confined: ConfinedSearch | null;
  more: boolean;
  category: string;
};

const barsOf = (s: MarketsState | null): Bars => ({
  message: s?.message ?? null,
  confined: s?.confined ?? null,
  more: s?.more === true,
  category: s?.filters?.category ?? 'all',
});

function searchAll() {
  marketsSearchAll().catch((e: unknown) => console.warn('markets: markets_search_all failed', e));
}

function SearchAllButton(props: { category: Phrase | null; fallback: string }) {
  const t = useTexts();
  const name = props.category ? phraseText(t, props.category) : props.fallback;
  return (
    <button type="button" class="mk-search-all" title={t('mercados.fecharGrupos', name)} onClick={searchAll}>
      {t('mercados.buscarEm', name)}
    </button>
  );
}

export function ListMessages() {
  const t = useTexts();
  const { message, confined, more, category } = useTopicSlice<MarketsState, Bars>('markets', barsOf);
  const fallback = category === 'all' ? t('mercados.todaALista') : t(`categorias.${category}` as never);
  return (
    <>
      {confined && (
        <div class="mk-bar mk-confined">
          <span>
            {t('mercados.buscandoEm')} <b>{phraseText(t, confined.groups)}</b>
          </span>
          <SearchAllButton category={confined.category} fallback={fallback} />
        </div>
      )}
      {more && <div class="mk-bar mk-more">{t('mercados.chegandoMais')}</div>}
      {message && (
        <div class="mk-message" role="status">
          <p class="mk-message-title">{phraseText(t, message.title)}</p>
          {(message.detail || message.star || message.detail2) && (
            <p class="mk-message-detail">
              {message.detail && phraseText(t, message.detail)}
              {message.star && <span class="mk-message-star"> ★ </span>}
              {message.detail2 && phraseText(t, message.detail2)}
            </p>
          )}
          {message.searchAll && <SearchAllButton category={confined?.category ?? null} fallback={fallback} />}
        </div>
      )}
    </>
  );
}
