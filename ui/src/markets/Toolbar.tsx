// The toolbar: categories, favourites, search, order, time filter, the panel toggles and
// the reload. Every choice goes to the engine; the buttons show what it published back.
import { useEffect, useRef, useState } from 'preact/hooks';
import { marketsPanels, marketsReload, marketsSet, type MarketsPanels, type MarketsSetArgs, type MarketsState } from '../bridge';
import { useTexts, type TextKey } from '../i18n';
import { marketsPaintProbe } from './paint_probe';
import { useTopicSlice } from './topic_slice';

export const CATEGORIES = ['all', 'sports', 'politics', 'crypto', 'pop-culture', 'business', 'science'] as const;
export const SORTS = ['padrao', 'alfabetica'] as const;
export const TIME_GROUPS: readonly { title: TextKey | null; ids: readonly string[] }[] = [
  { title: null, ids: ['all'] },
  { title: 'tempo.filtros.jogos', ids: ['live', 'starts1h', 'today', 'tomorrow'] },
  { title: 'tempo.filtros.mercados', ids: ['resolvesToday', 'resolvesWeek'] },
];

type Choices = { category: string; timeFilter: string; sort: string; favoritesOnly: boolean; loading: boolean };

const choicesOf = (s: MarketsState | null): Choices => ({
  category: s?.filters?.category ?? 'all',
  timeFilter: s?.filters?.timeFilter ?? 'today',
  sort: s?.filters?.sort ?? 'alfabetica',
  favoritesOnly: s?.filters?.favoritesOnly === true,
  loading: s ? s.loading : true,
});

const searchOf = (s: MarketsState | null): string => s?.filters?.search ?? '';
const panelsOf = (p: MarketsPanels | null): MarketsPanels => ({ positions: p?.positions === true, orders: p?.orders === true });

/** `at`: the gesture's event time, for the paint probe. */
function set(args: MarketsSetArgs, at: number = performance.now()) {
  marketsPaintProbe.gesture(args, at);
  marketsSet(args).catch((e: unknown) => console.warn('markets: markets_set failed', e));
}

/** Typing is the trader's: the box shows what was typed, and takes the engine's text only
 * while the trader is elsewhere. */
function SearchBox() {
  const t = useTexts();
  const published = useTopicSlice<MarketsState, string>('markets', searchOf);
  const [value, setValue] = useState(published);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (document.activeElement !== ref.current) setValue(published);
  }, [published]);
  // A measured run types into the list from its first frame.
  useEffect(() => {
    if (marketsPaintProbe.enabled) ref.current?.focus();
  }, []);
  return (
    <input
      ref={ref}
      type="search"
      class="mk-search"
      value={value}
      placeholder={t('mercados.buscar')}
      aria-label={t('mercados.buscar')}
      onInput={(e) => {
        const v = (e.currentTarget as HTMLInputElement).value;
        setValue(v);
        set({ search: v }, e.timeStamp);
      }}
    />
  );
}

export function Toolbar() {
  const t = useTexts();
  const c = useTopicSlice<MarketsState, Choices>('markets', choicesOf);
  const panels = useTopicSlice<MarketsPanels, MarketsPanels>('markets_panels', panelsOf);
  const setPanels = (args: { positions?: boolean; orders?: boolean }) =>
    marketsPanels(args).catch((e: unknown) => console.warn('markets: markets_panels failed', e));
  return (
    <div class="mk-toolbar" role="toolbar">
      <span class="mk-categories" role="group">
        {CATEGORIES.map((id) => (
          <button
            key={id}
            type="button"
            class={`mk-tb mk-cat${c.category === id ? ' mk-on' : ''}`}
            aria-pressed={c.category === id}
            onClick={(e) => set({ category: id }, e.timeStamp)}
          >
            {t(`categorias.${id}` as TextKey)}
          </button>
        ))}
      </span>
      <button
        type="button"
        class={`mk-tb mk-fav${c.favoritesOnly ? ' mk-fav-on' : ''}`}
        aria-pressed={c.favoritesOnly}
        title={t(c.favoritesOnly ? 'mercados.favoritosLigado' : 'mercados.favoritosDesligado')}
        onClick={(e) => set({ favoritesOnly: !c.favoritesOnly }, e.timeStamp)}
      >
        ★ {t('mercados.favoritos')}
      </button>
      <SearchBox />
      <select
        class="mk-select mk-sort"
        value={c.sort}
        title={t('mercados.ordemDaLista')}
        aria-label={t('mercados.ordemDaLista')}
        onChange={(e) => set({ sort: (e.currentTarget as HTMLSelectElement).value }, e.timeStamp)}
      >
        {SORTS.map((id) => (
          <option key={id} value={id} title={t(`ordenacao.${id}.desc` as TextKey)}>
            {t(`ordenacao.${id}.label` as TextKey)}
          </option>
        ))}
      </select>
      <select
        class="mk-select mk-timefilter"
        value={c.timeFilter}
        onChange={(e) => set({ timeFilter: (e.currentTarget as HTMLSelectElement).value }, e.timeStamp)}
      >
        {TIME_GROUPS.map((g) => {
          const options = g.ids.map((id) => (
            <option key={id} value={id}>
              {t(`tempo.filtros.${id}` as TextKey)}
            </option>
          ));
          return g.title ? (
            <optgroup key={g.title} label={t(g.title)}>
              {options}
            </optgroup>
          ) : (
            options
          );
        })}
      </select>
      <button
        type="button"
        class={`mk-tb mk-panel-toggle${panels.positions ? ' mk-on' : ''}`}
        aria-pressed={panels.positions}
        onClick={() => setPanels({ positions: !panels.positions })}
      >
        {t('mercados.posicoes')}
      </button>
      <button
        type="button"
        class={`mk-tb mk-panel-toggle${panels.orders ? ' mk-on' : ''}`}
        aria-pressed={panels.orders}
        onClick={() => setPanels({ orders: !panels.orders })}
      >
        {t('mercados.ordens')}
      </button>
      <button
        type="button"
        class="mk-tb mk-reload"
        title={t('mercados.atualizarLista')}
        disabled={c.loading}
        aria-busy={c.loading}
        onClick={() => marketsReload().catch((e: unknown) => console.warn('markets: markets_reload failed', e))}
      >
        <span class={`mk-spin${c.loading ? ' mk-spinning' : ''}`} aria-hidden="true">
          ⟳
        </span>{' '}
        {t('mercados.atualizar')}
      </button>
    </div>
  );
}
