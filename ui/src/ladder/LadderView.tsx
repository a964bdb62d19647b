// The ladder window's view: its own title bar (the window is undecorated), the grid, and
// the window behaviours of a pop-up ladder (register, minimum width, size, pin).
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { ladderMinWidth, ladderRegister, ladderSaveSize, useLadderLayoutTopic, useLadderSkinTopic, useLadderSkinVarsTopic, useLadderTopic, useLadderWindowTopic } from '../bridge';
import { useTexts } from '../i18n';
import { applySkinVariables, useTheme } from '../theme';
import { useExchangeStatus } from '../trading/exchange_status';
import { Grid } from './Grid';
import './ladder.css';
import { MessageStrip } from './MessageStrip';
import { stripBadge } from './status_badge';
import { StatusStrip } from './StatusStrip';
import { readMeta } from './protocol';
import { closeWindow, followResizes, minimise, setAlwaysOnTop, setTitle, startDragging, startsDrag, UNTITLED } from './window_ops';

const ignore = () => {};

/** The gutter between the window's inner width and the list's client width, 0..60. */
export function gutterOf(innerWidth: number, clientWidth: number): number {
  return Math.min(60, Math.max(0, Math.round(innerWidth - clientWidth)));
}

export function LadderView() {
  const t = useTexts();
  const { mode } = useTheme();
  const rawMeta = useLadderTopic();
  const meta = useMemo(() => readMeta(rawMeta), [rawMeta]);
  const skin = useLadderSkinTopic();
  const skinVars = useLadderSkinVarsTopic();
  const settings = useLadderWindowTopic();
  const layout = useLadderLayoutTopic();
  const exchange = useExchangeStatus();
  const badge = stripBadge(t, exchange, meta?.banner);
  // The engine read the window's address: its token, title and whether it is a pop-up.
  const token = meta?.token ?? '';
  const shown = meta && meta.title !== '' ? meta.title : UNTITLED;
  const popup = meta?.popup === true;

  useEffect(() => setTitle(shown), [shown]);

  // The skin's variables sit on the root as a whole while the theme is classic.
  useEffect(() => {
    applySkinVariables(skinVars, mode);
    return () => applySkinVariables(null, mode);
  }, [skinVars, mode]);

  useEffect(() => {
    if (popup && token !== '') ladderRegister({ token }).catch(ignore);
  }, [popup, token]);

  useEffect(() => {
    if (!popup) return;
    return followResizes((size) => {
      ladderSaveSize(size).catch(ignore);
    });
  }, [popup]);

  const pinned = settings?.pinned === true;
  useEffect(() => {
    if (popup && pinned) setAlwaysOnTop(true);
  }, [popup, pinned]);

  // Minimum width: the visible columns plus the scroll-bar gutter, again whenever the
  // columns or the theme change (the list's client width is known after its layout).
  const [clientWidth, setClientWidth] = useState<number | null>(null);
  const onClientWidth = useCallback((w: number) => setClientWidth(w), []);
  const columnsKey = meta?.columns.join(',') ?? '';
  const minWidth = meta?.minWidth ?? 0;
  useEffect(() => {
    if (!popup || clientWidth === null || columnsKey === '') return;
    ladderMinWidth({ columns: minWidth, gutter: gutterOf(window.innerWidth, clientWidth) }).catch(ignore);
    // clientWidth changes on every resize; only columns and theme ask for a new minimum.
  }, [popup, columnsKey, minWidth, mode, clientWidth === null]);

  // The meta's height first: it arrives with the centring request that follows a change.
  const rowHeight = meta?.rowHeight || (Number(skin?.rowHeight) > 0 ? Number(skin!.rowHeight) : 18);

  const onBarDown = (e: MouseEvent) => {
    if (startsDrag(e)) startDragging();
  };

  return (
    <main class={`view view-ladder gt-ladder${popup ? ' gt-popup' : ''}`} data-route="/ladder">
      <header class="ladder-titlebar" onMouseDown={onBarDown}>
        <span class="ladder-title">{shown}</span>
        {popup && (
          <>
            <button type="button" class="gt-tbtn gt-tbtn-min" title={t('janela.minimizar')} onClick={minimise}>
              _
            </button>
            <button type="button" class="gt-tbtn gt-tbtn-close" title={t('janela.fechar')} onClick={closeWindow}>
              ×
            </button>
          </>
        )}
      </header>
      <StatusStrip badge={badge} feedAge={meta?.feedAge ?? null} texts={t} userWs={meta?.userWs ?? null} deadMan={meta?.deadMan === true} />
      {meta && <Grid meta={meta} rowHeight={rowHeight} texts={t} onClientWidth={onClientWidth} badge={badge?.key ?? null} />}
      <MessageStrip toast={meta?.toast} enabled={layout?.statusBar !== false} texts={t} />
    </main>
  );
}
