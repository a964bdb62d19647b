// The ladder window's view, top to bottom: its own title bar (the window is undecorated),
// the selection header, the token strip outside pop-ups, the status strip, the stakes bar,
// the grid, the orders panel and, over the bottom edge, the message strip. Each part reads
// its own topics so that a header change never draws the grid again.
import { memo } from 'preact/compat';
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import {
  ladderMenuOpen,
  ladderMinWidth,
  ladderRegister,
  ladderSaveSize,
  ladderStaleAck,
  onLadderChimeStream,
  onLadderGotoStream,
  useLadderLayoutTopic,
  useLadderShortcutsTopic,
  useLadderSkinTopic,
  useLadderSkinVarsTopic,
  useLadderTopic,
  useLadderWindowTopic,
  type AlertState,
  type Header,
} from '../bridge';
import { applySkinVariables, useTheme } from '../theme';
import { useExchangeStatus } from '../trading/exchange_status';
import { playChime } from './chimes';
import { Grid } from './Grid';
import { useLadderKeys } from './keyboard';
import './ladder.css';
import { MarketsMenu } from './Menus';
import { MessageStrip } from './MessageStrip';
import { OrdersPanel } from './OrdersPanel';
import { readMeta } from './protocol';
import { SelectionHeader } from './SelectionHeader';
import { LadderSettingsModal } from './settings/LadderSettingsModal';
import { stripBadge } from './status_badge';
import { StatusStrip } from './StatusStrip';
import { TitleBar } from './TitleBar';
import { followGoto, followResizes, setAlwaysOnTop, setTitle, UNTITLED } from './window_ops';
import { copyLadderDiagnostics, StakesBar, StatusTools, TokenStrip } from './WindowTools';
import { useStableTexts, useTopicSelect } from './window_hooks';
import './window.css';

const ignore = () => {};

// Drawn again only when their own inputs change: the meta pushes many times a second.
const StableGrid = memo(Grid);
const StableTitleBar = memo(TitleBar);
const StableSelectionHeader = memo(SelectionHeader);
const StableStatusTools = memo(StatusTools);
const StableStakesBar = memo(StakesBar);
const StableOrdersPanel = memo(OrdersPanel);
const NO_STAKES: readonly number[] = [];

/** The gutter between the window's inner width and the list's client width, 0..60. */
export function gutterOf(innerWidth: number, clientWidth: number): number {
  return Math.min(60, Math.max(0, Math.round(innerWidth - clientWidth)));
}

const DEFAULT_ORDERS_HEIGHT = 150;

export function LadderView() {
  const t = useStableTexts();
  const { mode } = useTheme();
  const rawMeta = useLadderTopic();
  const meta = useMemo(() => readMeta(rawMeta), [rawMeta]);
  const skin = useLadderSkinTopic();
  const skinVars = useLadderSkinVarsTopic();
  const settings = useLadderWindowTopic();
  const layout = useLadderLayoutTopic();
  const shortcuts = useLadderShortcutsTopic();
  const exchange = useExchangeStatus();
  const badge = stripBadge(t, exchange, meta?.banner);
  // The engine read the window's address: its token, title and whether it is a pop-up.
  const token = meta?.token ?? '';
  const title = meta?.title ?? '';
  const shown = title !== '' ? title : UNTITLED;
  const popup = meta?.popup === true;
  const hasEvent = (meta?.ev ?? '') !== '';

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

  // Collapsed as the engine says; the click shows it at once.
  const engineCollapsed = useTopicSelect<Header, boolean | null>('ladder_header', (h) => (h ? h.collapsed : null));
  const [collapsed, setCollapsed] = useState(false);
  useEffect(() => {
    if (engineCollapsed !== null) setCollapsed(engineCollapsed);
  }, [engineCollapsed]);

  const [marketsMenu, setMarketsMenu] = useState(false);
  const openMarketsMenu = useCallback(() => {
    setMarketsMenu(true);
    ladderMenuOpen({}).catch(ignore);
  }, []);
  const closeMarketsMenu = useCallback(() => setMarketsMenu(false), []);
  const openSelectionMenu = useCallback(() => {
    setMarketsMenu(false);
    ladderMenuOpen({}).catch(ignore);
  }, []);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const copyDiag = useCallback(() => void copyLadderDiagnostics(t), [t]);

  useLadderKeys({ shortcuts, settingsOpen, copyDiagnostics: copyDiag, openSettings });

  useEffect(() => onLadderGotoStream(followGoto), []);

  // The engine sends a chime only while the layout's sound is on.
  useEffect(() => onLadderChimeStream((c) => void playChime(c.kind)), []);

  // Stale orders: the window blinks until the trader presses anywhere in it.
  const blink = useTopicSelect<AlertState, boolean>('ladder_alert', (a) => a?.blink === true);
  useEffect(() => {
    if (!blink) return;
    const ack = () => void ladderStaleAck().catch(ignore);
    window.addEventListener('mousedown', ack, true);
    return () => window.removeEventListener('mousedown', ack, true);
  }, [blink]);

  const classes = ['view', 'view-ladder', 'gt-ladder'];
  if (popup) classes.push('gt-popup');
  if (collapsed) classes.push('gt-collapsed');
  if (blink) classes.push('gt-blinking');

  return (
    <main class={classes.join(' ')} data-route="/ladder">
      <StableTitleBar
        texts={t}
        title={title}
        popup={popup}
        pinned={pinned}
        collapsed={collapsed}
        onCollapse={setCollapsed}
        onMarketsMenu={hasEvent ? openMarketsMenu : null}
      />
      {marketsMenu && !collapsed && (
        <div class="gt-menu-anchor">
          <MarketsMenu texts={t} close={closeMarketsMenu} />
        </div>
      )}
      <div class="gt-window-body">
        <StableSelectionHeader texts={t} title={title} onMarketsMenu={hasEvent ? openMarketsMenu : null} onMenuOpen={openSelectionMenu} />
        {meta && !popup && <TokenStrip texts={t} token={token} connected={token !== '' && meta.status !== 'offline'} />}
        <StatusStrip badge={badge} feedAge={meta?.feedAge ?? null} texts={t} userWs={meta?.userWs ?? null} deadMan={meta?.deadMan === true}>
          <StableStatusTools texts={t} onSettings={openSettings} />
        </StatusStrip>
        <StableStakesBar stakes={layout?.stakes ?? NO_STAKES} texts={t} />
        {meta && <StableGrid meta={meta} rowHeight={rowHeight} texts={t} onClientWidth={onClientWidth} badge={badge?.key ?? null} />}
        <StableOrdersPanel texts={t} visible={settings?.ordersVisible !== false} height={settings?.ordersHeight ?? DEFAULT_ORDERS_HEIGHT} />
      </div>
      <MessageStrip toast={meta?.toast} enabled={layout?.statusBar !== false && !collapsed} texts={t} />
      {blink && <div class="gt-blink-frame" aria-hidden="true" />}
      {settingsOpen && <LadderSettingsModal onClose={() => setSettingsOpen(false)} />}
    </main>
  );
}
