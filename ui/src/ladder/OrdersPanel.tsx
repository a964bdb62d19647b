// The orders panel under the grid: the trader's unmatched orders (each cancellable) and the
// fills of this market, with a header bar that hides it and, dragged, sets its height.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { ladderCancel, ladderOrdersPanel, useLadderOrdersTopic, type MatchedRow, type UnmatchedRow } from '../bridge';
import type { Texts } from './window_hooks';

const ignore = () => {};

export const PANEL_MIN_HEIGHT = 60;
export const PANEL_MAX_SHARE = 0.75;

/** The panel height a drag asks for, kept within [60 px, 75% of the window]. */
export function clampPanelHeight(height: number, windowHeight: number): number {
  const max = Math.max(PANEL_MIN_HEIGHT, windowHeight * PANEL_MAX_SHARE);
  return Math.min(max, Math.max(PANEL_MIN_HEIGHT, Number.isFinite(height) ? height : PANEL_MIN_HEIGHT));
}

function SideTag(props: { side: 'back' | 'lay'; texts: Texts }) {
  return <span class={`gt-side gt-side-${props.side}`}>{props.texts(`ladder.rodape.${props.side}`)}</span>;
}

function Unmatched(props: { row: UnmatchedRow; texts: Texts }) {
  const { row, texts } = props;
  return (
    <li class="gt-order-row" data-id={row.id}>
      <SideTag side={row.side} texts={texts} />
      <span class="gt-order-odd">{row.odd}</span>
      <span class="gt-order-amount">{row.amount}</span>
      {row.entry && (
        <span class="gt-entry" title={texts('ladder.rodape.entradaDica')}>
          {texts('ladder.rodape.entrada')}
        </span>
      )}
      <button
        type="button"
        class="gt-order-cancel"
        title={texts('ladder.rodape.cancelarDica')}
        aria-label={texts('ladder.rodape.cancelarDica')}
        onClick={() => ladderCancel({ scope: 'one', id: row.id }).catch(ignore)}
      >
        ×
      </button>
    </li>
  );
}

function Matched(props: { row: MatchedRow; texts: Texts }) {
  const { row, texts } = props;
  return (
    <li class="gt-order-row">
      <SideTag side={row.side} texts={texts} />
      <span class="gt-order-odd">{row.odd}</span>
      <span class="gt-order-amount">{row.amount}</span>
      <span class="gt-order-age">{row.age}</span>
    </li>
  );
}

function OrdersColumn(props: { kind: 'unmatched' | 'matched'; count: number; texts: Texts; children: ComponentChildren }) {
  const { kind, count, texts } = props;
  return (
    <div class={`gt-orders-column gt-${kind}`}>
      <div class="gt-orders-heading" title={texts(`ladder.rodape.${kind}Dica`)}>
        {texts(`ladder.rodape.${kind}`, count)}
      </div>
      {count === 0 ? <div class="gt-orders-none">{texts('ladder.rodape.nenhuma')}</div> : <ul class="gt-orders-list">{props.children}</ul>}
    </div>
  );
}

export type OrdersPanelProps = {
  texts: Texts;
  visible: boolean;
  /** The saved height (the window settings). */
  height: number;
};

export function OrdersPanel(props: OrdersPanelProps) {
  const { texts, visible } = props;
  const orders = useLadderOrdersTopic();
  const unmatched = orders?.unmatched ?? [];
  const matched = orders?.matched ?? [];
  // While dragging, the live height; otherwise the saved one.
  const [dragged, setDragged] = useState<number | null>(null);
  const drag = useRef<{ y: number; start: number } | null>(null);
  const [windowHeight, setWindowHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const onResize = () => setWindowHeight(window.innerHeight);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const height = clampPanelHeight(dragged ?? props.height, windowHeight);

  useEffect(() => {
    if (dragged === null) return;
    const onMove = (e: MouseEvent) => {
      const d = drag.current;
      if (d) setDragged(clampPanelHeight(d.start + (d.y - e.clientY), window.innerHeight));
    };
    const onUp = (e: MouseEvent) => {
      const d = drag.current;
      drag.current = null;
      if (d) ladderOrdersPanel({ height: Math.round(clampPanelHeight(d.start + (d.y - e.clientY), window.innerHeight)) }).catch(ignore);
      setDragged(null);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [dragged !== null]);

  const onBarDown = (e: MouseEvent) => {
    if (!visible || e.button !== 0 || (e.target as Element).closest?.('button')) return;
    e.preventDefault();
    drag.current = { y: e.clientY, start: height };
    setDragged(height);
  };

  // The splitter by keyboard: 10 px a press, saved at once.
  const onBarKey = (e: KeyboardEvent) => {
    if (!visible || e.target !== e.currentTarget || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
    e.preventDefault();
    e.stopPropagation();
    const next = Math.round(clampPanelHeight(height + (e.key === 'ArrowUp' ? 10 : -10), window.innerHeight));
    ladderOrdersPanel({ height: next }).catch(ignore);
  };

  const toggle = () => ladderOrdersPanel({ visible: !visible }).catch(ignore);

  return (
    <section class={`gt-orders${visible ? '' : ' gt-orders-hidden'}`} style={visible ? { height: `${height}px` } : undefined}>
      <div
        class={`gt-orders-bar${visible ? ' gt-splitter' : ''}${dragged !== null ? ' gt-dragging' : ''}`}
        onMouseDown={onBarDown}
        onKeyDown={onBarKey}
        tabIndex={visible ? 0 : undefined}
        role={visible ? 'separator' : undefined}
        aria-orientation="horizontal"
        aria-valuenow={visible ? Math.round(height) : undefined}
      >
        <span class="gt-orders-title">{texts('ladder.rodape.cabecalho', unmatched.length, matched.length)}</span>
        <button
          type="button"
          class="gt-orders-toggle"
          aria-expanded={visible}
          title={texts(visible ? 'ladder.rodape.ocultarDica' : 'ladder.rodape.mostrarDica')}
          onClick={toggle}
        >
          {texts(visible ? 'ladder.rodape.ocultar' : 'ladder.rodape.mostrar')}
        </button>
      </div>
      {visible && (
        <div class="gt-orders-columns">
          <OrdersColumn kind="unmatched" count={unmatched.length} texts={texts}>
            {unmatched.map((r) => (
              <Unmatched key={r.id} row={r} texts={texts} />
            ))}
          </OrdersColumn>
          <OrdersColumn kind="matched" count={matched.length} texts={texts}>
            {matched.map((r) => (
              <Matched key={r.key} row={r} texts={texts} />
            ))}
          </OrdersColumn>
        </div>
      )}
    </section>
  );
}
