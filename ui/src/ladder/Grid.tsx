// The virtualised ladder grid: a header on the row tracks, a scroll body as tall as all
// rows holding only those in view plus overscan, the overlay thumb over the `bar` column,
// and the trader's gestures turned into intents for the engine.
import { memo } from 'preact/compat';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ladderCenter, ladderGesture, ladderHover, ladderViewport, onLadderRowsStream } from '../bridge';
import type { TextKey } from '../i18n';
import { probeClick } from './click_probe';
import { centreOffset, dragOffset, thumbGeometry, visibleRange, type Range } from './geometry';
import { paintProbe } from './paint_probe';
import type { ColumnId, LadderMeta, Row } from './protocol';
import { RowCache } from './row_cache';

type Texts = (key: TextKey) => string;

export const HEADER_TEXT: Partial<Record<ColumnId, string>> = {
  pnl: 'P&L',
  mybets: 'MIN',
  lay: 'LAY',
  odd: 'ODD',
  back: 'BACK',
  vol: 'VOL',
};

export function TrendIcon() {
  return (
    <svg viewBox="0 0 12 10" aria-hidden="true">
      <polyline points="0,9 4,5 7,7 12,1" fill="none" stroke="currentColor" stroke-width="1.5" />
    </svg>
  );
}

export function Cell(props: { col: ColumnId; row: Row | undefined }) {
  const { col, row } = props;
  if (!row) return <div class={`gt-cell gt-${col}`} data-col={col} />;
  switch (col) {
    case 'trend':
      return (
        <div class="gt-cell gt-trend" data-col="trend">
          {(row.trend ?? []).map((t) => (
            <i
              key={t.slot}
              class={`gt-tick${t.dir > 0 ? ' gt-tick-up' : t.dir < 0 ? ' gt-tick-dn' : ''}`}
              style={{ left: `${(t.slot + 0.5) * 10}%` }}
            />
          ))}
        </div>
      );
    case 'pnl':
      return (
        <div
          class={`gt-cell gt-pnl${row.pnl ? ` gt-pnl-${row.pnl.cls}` : ''}${row.pnlClick ? ' gt-pnl-click' : ''}`}
          data-col="pnl"
        >
          {row.pnl?.t}
        </div>
      );
    case 'mybets':
      return (
        <div
          class={`gt-cell gt-mybets${row.mybets ? ` gt-mybets-${row.mybets.kind}` : ''}${row.mine ? ' gt-mine' : ''}`}
          data-col="mybets"
        >
          {row.mybets?.t}
        </div>
      );
    case 'lay':
    case 'back': {
      const d = row[col];
      return (
        <div class={`gt-cell gt-${col}${d ? ' gt-has' : ''}`} data-col={col}>
          {d && d.pct > 0 && <i class="gt-depth" style={{ width: `${Math.min(100, d.pct)}%` }} />}
          {d && <span class="gt-num">{d.t}</span>}
        </div>
      );
    }
    case 'odd':
      return (
        <div
          class={`gt-cell gt-odd${row.oddState !== 'none' ? ` gt-${row.oddState}` : ''}${row.oddMoney ? ' gt-money' : ''}`}
          data-col="odd"
        >
          {row.odd}
        </div>
      );
    case 'vol':
      return (
        <div
          class={`gt-cell gt-vol${row.vol?.dir === 1 ? ' gt-vol-up' : row.vol?.dir === -1 ? ' gt-vol-dn' : ''}`}
          data-col="vol"
        >
          {row.vol?.t}
        </div>
      );
    case 'bar':
      return <div class={`gt-cell gt-bar gt-bar-${row.bar}`} data-col="bar" />;
  }
}

type RowProps = { i: number; row: Row | undefined; columns: ColumnId[]; top: number; height: number };

function RowViewInner(props: RowProps) {
  return (
    <div class="gt-row" data-i={props.i} style={{ top: `${props.top}px`, height: `${props.height}px` }}>
      {props.columns.map((c) => (
        <Cell key={c} col={c} row={props.row} />
      ))}
    </div>
  );
}

/** Re-renders only when its own row object, place or columns change. */
const RowView = memo(
  RowViewInner,
  (a, b) => a.row === b.row && a.top === b.top && a.height === b.height && a.columns === b.columns && a.i === b.i,
);

export type GridProps = {
  meta: LadderMeta;
  rowHeight: number;
  texts: Texts;
  /** Tells the view start how wide the list's client area is, after each layout. */
  onClientWidth?: (width: number) => void;
  /** The key of the status strip's badge on screen: the engine refuses a click on a book
   * marked stale unless one was showing. */
  badge?: string | null;
};

function sameRange(a: Range, b: Range): boolean {
  return a.first === b.first && a.count === b.count;
}

function logFailure(what: string) {
  return (e: unknown) => console.warn(`ladder: ${what} failed`, e);
}

export function Grid(props: GridProps) {
  const { meta, rowHeight, texts } = props;
  // A fresh meta (every trade moves the current row) must not re-render every row.
  const columnsKey = meta.columns.join(',');
  const columns = useMemo(() => meta.columns, [columnsKey]);
  const rowCount = meta.rowCount;
  const overlay = columns.includes('bar');

  const bodyRef = useRef<HTMLDivElement>(null);
  const headRef = useRef<HTMLDivElement>(null);
  const thumbRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const cache = useRef(new RowCache()).current;
  const [, setVersion] = useState(0);
  const [range, setRange] = useState<Range>({ first: 0, count: 0 });
  const [gutter, setGutter] = useState(0);

  // The row set was rebuilt (tick, grouping, direction): held rows no longer match.
  const shape = `${rowCount}|${meta.invertOdds}|${meta.tickSize}`;
  const shapeSeen = useRef(shape);
  if (shapeSeen.current !== shape) {
    shapeSeen.current = shape;
    cache.clear();
  }

  useEffect(
    () =>
      onLadderRowsStream((push) => {
        const received = performance.now();
        if (cache.merge(push?.rows)) {
          setVersion((n) => n + 1);
          paintProbe.afterApply(received, push?.at);
        }
      }),
    [cache],
  );

  // Ask for the rows of the range in view whenever it (or the row set) changes.
  useEffect(() => {
    if (range.count === 0) return;
    let live = true;
    ladderViewport({ first: range.first, count: range.count }).then((reply) => {
      if (live && cache.merge(reply?.rows)) setVersion((n) => n + 1);
    }, logFailure('ladder_viewport'));
    cache.trim(range.first, range.count);
    return () => {
      live = false;
    };
  }, [range.first, range.count, shape, cache]);

  const frame = useRef(0);
  const measure = useCallback(() => {
    frame.current = 0;
    const body = bodyRef.current;
    if (!body) return;
    const next = visibleRange(body.scrollTop, body.clientHeight, rowHeight, rowCount);
    setRange((r) => (sameRange(r, next) ? r : next));
    setGutter(Math.max(0, body.offsetWidth - body.clientWidth));
    placeThumb();
    props.onClientWidth?.(body.clientWidth);
  }, [rowHeight, rowCount, overlay, props.onClientWidth]);

  const schedule = useCallback(() => {
    if (frame.current === 0) frame.current = requestAnimationFrame(measure);
  }, [measure]);

  function placeThumb() {
    const body = bodyRef.current;
    const thumb = thumbRef.current;
    const head = headRef.current;
    if (!body || !thumb || !head) return;
    const g = thumbGeometry(body.clientHeight, rowCount * rowHeight, body.scrollTop);
    const barCell = head.querySelector<HTMLElement>('[data-col="bar"]');
    if (g.hidden || !barCell) {
      thumb.style.display = 'none';
      return;
    }
    thumb.style.display = '';
    thumb.style.left = `${barCell.offsetLeft}px`;
    thumb.style.width = `${barCell.offsetWidth}px`;
    thumb.style.height = `${g.height}px`;
    thumb.style.top = `${body.offsetTop + g.top}px`;
  }

  useLayoutEffect(() => {
    measure();
    const body = bodyRef.current;
    if (!body || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(schedule);
    ro.observe(body);
    return () => ro.disconnect();
  }, [measure, schedule, columns, meta.tracks]);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const centreOn = useCallback(
    (index: number) => {
      const body = bodyRef.current;
      if (!body || rowCount === 0) return;
      const i = Math.min(rowCount - 1, Math.max(0, index));
      body.scrollTop = centreOffset(i, rowHeight, rowCount, body.clientHeight);
      measure();
    },
    [rowHeight, rowCount, measure],
  );

  // The engine asks for centring by raising centerSeq; the value seen at opening is not a
  // request, so a new window stays at its first row.
  const seqSeen = useRef(meta.centerSeq);
  useLayoutEffect(() => {
    if (meta.centerSeq > seqSeen.current) {
      seqSeen.current = meta.centerSeq;
      centreOn(meta.centreRow);
    }
  }, [meta.centerSeq, meta.centreRow, centreOn]);

  const askCentre = useCallback(() => {
    ladderCenter().then(
      (reply) => centreOn(typeof reply?.row === 'number' ? reply.row : meta.centreRow),
      () => centreOn(meta.centreRow),
    );
  }, [centreOn, meta.centreRow]);

  // Gestures, delegated from the rows container.
  const hovered = useRef<string>('');
  const target = (e: Event): { col: ColumnId; row: Row } | null => {
    const cell = (e.target as Element | null)?.closest?.('[data-col]');
    const rowEl = cell?.closest('[data-i]');
    if (!cell || !rowEl) return null;
    const row = cache.get(Number(rowEl.getAttribute('data-i')));
    return row ? { col: cell.getAttribute('data-col') as ColumnId, row } : null;
  };
  // The engine decides what a press or a click on a cell means; the page forwards it and
  // centres when told to.
  const gesture = (t: { col: ColumnId; row: Row }, press: boolean) =>
    ladderGesture({ col: t.col, i: t.row.i, press, badge: props.badge ?? null }).then(
      (r) => {
        if (r?.intent === 'centre') centreOn(typeof r.centre === 'number' ? r.centre : meta.centreRow);
      },
      logFailure('ladder_gesture'),
    );
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const probed = probeClick();
    const t = target(e);
    if (t) gesture(t, true);
    probed();
  };
  const onClick = (e: MouseEvent) => {
    const t = target(e);
    if (t) gesture(t, false);
  };
  const hover = (t: { col: ColumnId; row: Row } | null) => {
    const side = t && (t.col === 'back' || t.col === 'lay') ? t.col : null;
    const key = t && side ? `${side}@${t.row.p}` : '';
    if (key === hovered.current) return;
    hovered.current = key;
    ladderHover(t && side ? { side, price: t.row.p } : {}).catch(logFailure('ladder_hover'));
  };
  const onMouseOver = (e: MouseEvent) => hover(target(e));
  const onMouseLeave = () => hover(null);

  // The overlay thumb: drag moves the list in proportion, the wheel scrolls it.
  const drag = useRef<{ y: number; offset: number } | null>(null);
  const onThumbDown = (e: PointerEvent) => {
    const body = bodyRef.current;
    if (e.button !== 0 || !body) return;
    e.preventDefault();
    drag.current = { y: e.clientY, offset: body.scrollTop };
    thumbRef.current?.classList.add('gt-dragging');
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onThumbMove = (e: PointerEvent) => {
    const body = bodyRef.current;
    if (!drag.current || !body) return;
    body.scrollTop = dragOffset(drag.current.offset, e.clientY - drag.current.y, body.clientHeight, rowCount * rowHeight);
  };
  const onThumbUp = () => {
    drag.current = null;
    thumbRef.current?.classList.remove('gt-dragging');
  };
  const onThumbWheel = (e: WheelEvent) => {
    const body = bodyRef.current;
    if (!body) return;
    e.preventDefault();
    const unit = e.deltaMode === 1 ? rowHeight : e.deltaMode === 2 ? body.clientHeight : 1;
    body.scrollTop += e.deltaY * unit;
  };

  const tracks = meta.tracks || columns.map(() => 'minmax(0,1fr)').join(' ');
  const rows = [];
  const end = Math.min(rowCount, range.first + range.count);
  for (let i = range.first; i < end; i++) {
    rows.push(<RowView key={i} i={i} row={cache.get(i)} columns={columns} top={i * rowHeight} height={rowHeight} />);
  }

  return (
    <div class="gt-grid" ref={gridRef}>
      <div class="gt-head" ref={headRef} style={{ gridTemplateColumns: tracks, paddingRight: `${gutter}px` }}>
        {columns.map((c) => (
          <div
            key={c}
            class={`gt-hcell gt-hcell-${c}`}
            data-col={c}
            title={texts(`ladder.colunas.${c}` as TextKey)}
            onClick={c === 'odd' ? askCentre : undefined}
          >
            {c === 'trend' ? <TrendIcon /> : HEADER_TEXT[c]}
          </div>
        ))}
      </div>
      <div
        class={`gt-body${overlay ? ' gt-overlay' : ''}`}
        ref={bodyRef}
        onScroll={schedule}
      >
        <div
          class="gt-rows"
          style={{ height: `${rowCount * rowHeight}px`, '--gt-row-tracks': tracks }}
          onMouseDown={onMouseDown}
          onClick={onClick}
          onMouseOver={onMouseOver}
          onMouseLeave={onMouseLeave}
        >
          {rows}
        </div>
      </div>
      {overlay && (
        <div
          class="gt-thumb"
          ref={thumbRef}
          style={{ display: 'none' }}
          onPointerDown={onThumbDown}
          onPointerMove={onThumbMove}
          onPointerUp={onThumbUp}
          onPointerCancel={onThumbUp}
          onWheel={onThumbWheel}
        />
      )}
    </div>
  );
}
