// The virtualised tree: a scroll body as tall as every row, holding only the rows the
// engine answered for the window in view. Each row is drawn from what the engine
// published; a gesture goes back to it by the row's key.
import { memo } from 'preact/compat';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  marketsLadder,
  marketsRetry,
  marketsStar,
  marketsToggle,
  marketsViewport,
  subscribeMarketsRowsTopic,
  type MarketsRow,
  type MarketsRows,
  type MarketsState,
  type SelectionCell,
  type StarCell,
} from '../bridge';
import { phrasesText, phraseText, text, useLanguage, type Arg, type Lang, type TextKey } from '../i18n';
import { openLadder } from '../ladder/window_ops';
import { marketsPaintProbe } from './paint_probe';
import { ROW_H, RowsStore, rowKeys, sameViewport, viewportFor, type Viewport } from './rows';
import { useTopicSlice } from './topic_slice';

type Texts = (key: TextKey, ...args: Arg[]) => string;

function warn(what: string) {
  return (e: unknown) => console.warn(`markets: ${what} failed`, e);
}

function toggle(key: string) {
  marketsToggle({ key }).catch(warn('markets_toggle'));
}

function star(key: string) {
  marketsStar({ key }).catch(warn('markets_star'));
}

function retry(key: string) {
  marketsRetry({ key }).catch(warn('markets_retry'));
}

/** The engine builds the ladder's link and title; the window side opens or focuses it. */
function openSelection(key: string, token: string) {
  marketsLadder({ key, token })
    .then((target) => (target && target.token ? openLadder(target) : undefined))
    .catch(warn('markets_ladder'));
}

/** A sport row's label arrives as the sport's id or its dictionary key. */
function sportLabel(t: Texts, label: string): string {
  const key = label.startsWith('esportes.') ? label : `esportes.${label}`;
  const shown = t(key as TextKey);
  return shown === key ? label : shown;
}

function isImage(icon: string): boolean {
  return /^(https?:|data:image\/|\/)/.test(icon);
}

function Star(props: { rowKey: string; cell: StarCell; t: Texts }) {
  const { cell } = props;
  return (
    <button
      type="button"
      class={`mk-star${cell.on ? ' mk-star-on' : ''}`}
      title={phraseText(props.t, cell.title)}
      aria-pressed={cell.on}
      onClick={(e) => {
        e.stopPropagation();
        star(props.rowKey);
      }}
    >
      {cell.on ? '★' : '☆'}
    </button>
  );
}

function Money(props: { row: MarketsRow; t: Texts }) {
  if (!props.row.money) return null;
  return (
    <span class="mk-money" title={phrasesText(props.t, props.row.moneyTip, '\n')}>
      {props.row.money}
    </span>
  );
}

function Selections(props: { rowKey: string; cells: SelectionCell[]; t: Texts }) {
  return (
    <span class="mk-sels">
      {props.cells.map((s) => (
        <button
          key={s.token}
          type="button"
          class="mk-sel"
          data-token={s.token}
          title={phraseText(props.t, s.title)}
          onClick={(e) => {
            e.stopPropagation();
            openSelection(props.rowKey, s.token);
          }}
        >
          <span class="mk-sel-label">{s.label}</span>
          <span class={`mk-odd${s.flash === 'green' ? ' mk-up' : s.flash === 'red' ? ' mk-down' : ''}`}>{s.odd}</span>
        </button>
      ))}
    </span>
  );
}

function RowBody(props: { row: MarketsRow; t: Texts }) {
  const { row, t } = props;
  const caret = <span class="mk-caret">{row.open ? '▾' : '▸'}</span>;
  const starCell = row.star ? <Star rowKey={row.key} cell={row.star} t={t} /> : null;
  switch (row.kind) {
    case 'sport':
      return (
        <>
          {caret}
          <span class="mk-label">{sportLabel(t, row.label)}</span>
          {row.count && <span class="mk-count">{phraseText(t, row.count)}</span>}
        </>
      );
    case 'league':
      return (
        <>
          {caret}
          {starCell}
          {row.icon &&
            (isImage(row.icon) ? (
              <img class="mk-icon" src={row.icon} alt="" loading="lazy" />
            ) : (
              <span class="mk-icon">{row.icon}</span>
            ))}
          <span class="mk-label">{row.label}</span>
          {row.count && <span class="mk-count">{phraseText(t, row.count)}</span>}
        </>
      );
    case 'game':
      return (
        <>
          {caret}
          {starCell}
          {row.time && <span class="mk-time">{row.time}</span>}
          <span class="mk-label">{row.label}</span>
          {row.live && <span class="mk-live">{t('mercados.aoVivo')}</span>}
          <Money row={row} t={t} />
          {row.status && <span class="mk-status">{phraseText(t, row.status)}</span>}
        </>
      );
    case 'market':
      return (
        <>
          {starCell}
          <span class="mk-label mk-market-name">{row.label}</span>
          <Money row={row} t={t} />
          <Selections rowKey={row.key} cells={row.selections} t={t} />
        </>
      );
    case 'market-more':
      return <Selections rowKey={row.key} cells={row.selections} t={t} />;
    case 'note':
      return (
        <>
          <span class="mk-note">{phraseText(t, row.note)}</span>
          {row.retry && (
            <button type="button" class="mk-retry" onClick={() => retry(row.key)}>
              {t('mercados.tentarDeNovo')}
            </button>
          )}
        </>
      );
  }
}

const OPENS = new Set(['sport', 'league', 'game']);

type RowProps = { row: MarketsRow; index: number; lang: Lang };

function RowViewInner(props: RowProps) {
  const { row, lang } = props;
  const t: Texts = (key, ...args) => text(lang, key, ...args);
  const opens = OPENS.has(row.kind);
  return (
    <div
      class={`mk-row mk-${row.kind}${row.open ? ' mk-open' : ''}`}
      data-i={props.index}
      data-key={row.key}
      role={opens ? 'treeitem' : undefined}
      aria-expanded={opens ? row.open : undefined}
      tabIndex={opens ? 0 : undefined}
      style={{ top: `${props.index * ROW_H}px`, paddingLeft: `${6 + row.depth * 14}px` }}
      onClick={opens ? () => toggle(row.key) : undefined}
      onKeyDown={
        opens
          ? (e) => {
              // Enter on a star inside the row is the star's own.
              if (e.key === 'Enter' && e.target === e.currentTarget) toggle(row.key);
            }
          : undefined
      }
    >
      <RowBody row={row} t={t} />
    </div>
  );
}

// A push carries fresh objects for every row; only rows whose content changed redraw.
const RowView = memo(
  RowViewInner,
  (a, b) => a.index === b.index && a.lang === b.lang && (a.row === b.row || JSON.stringify(a.row) === JSON.stringify(b.row)),
);

declare global {
  interface Window {
    /** The version of the last rows drawn and the time that frame was painted, for the
     * bench that times a keystroke to the painted list. */
    __marketsPainted?: number;
    __marketsPaintedAt?: number;
  }
}

function markPainted(rows: MarketsRows) {
  if (typeof requestAnimationFrame === 'undefined') return;
  // A frame callback runs before that frame paints; a task queued from it runs after.
  requestAnimationFrame((frame) =>
    setTimeout(() => {
      const at = performance.now();
      window.__marketsPainted = rows.version;
      window.__marketsPaintedAt = at;
      marketsPaintProbe.paintedAt(rows.version, at, frame);
      marketsPaintProbe.shown(rows.rows.length, performance.timeOrigin + at);
    }, 0),
  );
}

const rowCountOf = (s: MarketsState | null) => s?.rowCount ?? 0;

/** `epoch` changes when the engine's view restarted: the viewport is told again. */
export function MarketsList(props: { epoch: number }) {
  const [lang] = useLanguage();
  const stateCount = useTopicSlice<MarketsState, number>('markets', rowCountOf);
  const store = useRef(new RowsStore()).current;
  const [rows, setRows] = useState<MarketsRows | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const sent = useRef<Viewport | null>(null);

  useEffect(
    () =>
      subscribeMarketsRowsTopic((v) => {
        if (!store.push(v)) return;
        marketsPaintProbe.received(store.held!.version, performance.now());
        setRows(store.held);
        markPainted(store.held!);
      }),
    [store],
  );

  const ask = useCallback(
    (vp: Viewport) => {
      sent.current = vp;
      const seq = store.request(vp.first);
      marketsViewport(vp).then((answer) => {
        if (store.answer(seq, answer)) {
          marketsPaintProbe.received(store.held!.version, performance.now());
          setRows(store.held);
          markPainted(store.held!);
        }
      }, warn('markets_viewport'));
    },
    [store],
  );

  const frame = useRef(0);
  const measure = useCallback(
    (force = false) => {
      frame.current = 0;
      const body = bodyRef.current;
      if (!body) return;
      const vp = viewportFor(body.scrollTop, body.clientHeight, body.clientWidth);
      if (force || !sameViewport(sent.current, vp)) ask(vp);
    },
    [ask],
  );
  const schedule = useCallback(() => {
    if (frame.current === 0) frame.current = requestAnimationFrame(() => measure());
  }, [measure]);

  useLayoutEffect(() => {
    measure(true);
  }, [measure, props.epoch]);

  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(schedule);
    ro.observe(body);
    return () => ro.disconnect();
  }, [schedule]);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  useLayoutEffect(() => {
    if (rows) marketsPaintProbe.committed(rows.version, performance.now());
  }, [rows]);

  const rowCount = rows ? rows.rowCount : stateCount;
  const shown = rows?.rows ?? [];
  const keys = rowKeys(shown);
  return (
    <div class="mk-list" ref={bodyRef} onScroll={schedule} role="tree">
      <div class="mk-rows" style={{ height: `${rowCount * ROW_H}px` }}>
        {shown.map((r, i) => (
          <RowView key={keys[i]} row={r} index={rows!.first + i} lang={lang} />
        ))}
      </div>
    </div>
  );
}
