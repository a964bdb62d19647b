// The orders panel under the grid: the trader's unmatched orders (each cancellable) and the
// fills of this market, with a header bar that hides it and, dragged, sets its height.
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

function SideTag(props: { side: 'back' | 'lay' }) {
  return <span class={`gt-side gt-side-${props.side}`}>{props.side === 'back' ? 'BACK' : 'LAY'}</span>;
}

function Unmatched(props: { row: UnmatchedRow; texts: Texts }) {
  const { row, texts } = props;
  return (
    <li class="gt-order-row" data-id={row.id}>
      <SideTag side={row.side} />
      <span class="gt-order-odd">{row.odd}</span>
      <span class="gt-order-amount">{row.amount}</span>
      {row.entry && (
        <span class="gt-entry" title={texts('ladder.janela.ordens.entradaDica')}>
          {texts('ladder.janela.ordens.entrada')}
        </span>
      )}
      <button
        type="button"
        class="gt-order-cancel"
        title={texts('ladder.janela.ordens.cancelarDica')}
        aria-label={texts('ladder.janela.ordens.cancelarDica')}
        onClick={() => ladderCancel({ scope: 'one', id: row.id }).catch(ignore)}
      >
        ×
      </button>
    </li>
  );
}

function Matched(props: { row: MatchedRow }) {
  const { row } = props;
  return (
    <li class="gt-order-row">
      <SideTag side={row.side} />
      <span class="gt-order-odd">{row.odd}</span>
      <span class="gt-order-amount">{row.amount}</span>
      <span class="gt-order-age">{row.age}</span>
    </li>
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

  const toggle = () => ladderOrdersPanel({ visible: !visible }).catch(ignore);

  return (
    <section class={`gt-orders${visible ? '' : ' gt-orders-hidden'}`} style={visible ? { height: `${height}px` } : undefined}>
      <div class={`gt-orders-bar${visible ? ' gt-splitter' : ''}${dragged !== null ? ' gt-dragging' : ''}`} onMouseDown={onBarDown}>
        <span class="gt-orders-title">{texts('ladder.janela.ordens.cabecalho', unmatched.length, matched.length)}</span>
        <button
          type="button"
          class="gt-orders-toggle"
          aria-expanded={visible}
          title={texts(visible ? 'ladder.janela.ordens.ocultarDica' : 'ladder.janela.ordens.mostrarDica')}
          onClick={toggle}
        >
          {texts(visible ? 'ladder.janela.ordens.ocultar' : 'ladder.janela.ordens.mostrar')}
        </button>
      </div>
      {visible && (
        <div class="gt-orders-columns">
          <div class="gt-orders-column gt-unmatched">
            <div class="gt-orders-heading" title={texts('ladder.janela.ordens.unmatchedDica')}>
              {texts('ladder.janela.ordens.unmatched', unmatched.length)}
            </div>
            {unmatched.length === 0 ? (
              <div class="gt-orders-none">{texts('ladder.janela.ordens.nenhuma')}</div>
            ) : (
              <ul class="gt-orders-list">
                {unmatched.map((r) => (
                  <Unmatched key={r.id} row={r} texts={texts} />
                ))}
              </ul>
            )}
          </div>
          <div class="gt-orders-column gt-matched">
            <div class="gt-orders-heading" title={texts('ladder.janela.ordens.matchedDica')}>
              {texts('ladder.janela.ordens.matched', matched.length)}
            </div>
            {matched.length === 0 ? (
              <div class="gt-orders-none">{texts('ladder.janela.ordens.nenhuma')}</div>
            ) : (
              <ul class="gt-orders-list">
                {matched.map((r) => (
                  <Matched key={r.key} row={r} />
                ))}
              </ul>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
