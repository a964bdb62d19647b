// The game's menus: the selection menu under the selection name and the markets menu under
// the title bar. Both list what the engine read for the event; a click switches this window,
// a right click opens a new one.
import { useEffect, useRef } from 'preact/hooks';
import { ladderMenuOpen, ladderMenuPick, useLadderMenuTopic, type GameMenu, type MenuItem } from '../bridge';
import { moveFocus, useDismiss, type Texts } from './window_hooks';

const ignore = () => {};

const GROUP_ORDER = ['match_odds', 'handicap', 'totals', 'other'] as const;

function pick(item: MenuItem, newWindow: boolean, close: (by?: 'press' | 'escape') => void): void {
  close();
  // The current one is already here; a new window of it is still wanted.
  if (item.current && !newWindow) return;
  ladderMenuPick({ key: item.key, newWindow }).catch(ignore);
}

function Item(props: { item: MenuItem; texts: Texts; currentTip: string; close: (by?: 'press' | 'escape') => void }) {
  const { item, texts, close } = props;
  return (
    <button
      type="button"
      role="menuitem"
      class={`gt-menu-item${item.current ? ' gt-current' : ''}`}
      title={item.current ? props.currentTip : texts('ladder.janela.menu.itemDica', item.label)}
      onClick={() => pick(item, false, close)}
      onContextMenu={(e) => {
        e.preventDefault();
        pick(item, true, close);
      }}
    >
      <span class="gt-menu-label">{item.label}</span>
      <span class="gt-menu-odd">{item.odd}</span>
    </button>
  );
}

/** The first thing to reach by keyboard when a menu opens: the current item, else the first. */
function useFocusOnOpen(list: { current: HTMLElement | null }, ready: boolean): void {
  const done = useRef(false);
  useEffect(() => {
    if (done.current || !ready || !list.current) return;
    const target = list.current.querySelector<HTMLElement>('.gt-current') ?? list.current.querySelector<HTMLElement>('button');
    if (!target) return;
    done.current = true;
    target.focus();
  });
}

function Note(props: { children: string }) {
  return <div class="gt-menu-note">{props.children}</div>;
}

export function SelectionMenu(props: { texts: Texts; close: (by?: 'press' | 'escape') => void; anchor: { current: HTMLElement | null } }) {
  const { texts, close } = props;
  const menu = useLadderMenuTopic();
  const list = useRef<HTMLDivElement>(null);
  useDismiss(true, props.anchor, close);
  const status = menu?.status ?? 'loading';
  const items = menu?.selections ?? [];
  useFocusOnOpen(list, status === 'ready');
  return (
    <div class="gt-dropdown gt-selection-menu" role="menu" ref={list} onKeyDown={(e) => moveFocus(e, list.current)}>
      {status === 'failed' ? (
        <Note>{texts('ladder.janela.menu.falhouSelecoes')}</Note>
      ) : status !== 'ready' ? (
        <Note>{texts('ladder.janela.menu.carregando')}</Note>
      ) : items.length === 0 ? (
        <Note>{texts('ladder.janela.menu.semSelecoes')}</Note>
      ) : (
        items.map((item) => <Item key={item.key} item={item} texts={texts} currentTip={texts('ladder.janela.menu.selecaoAtual')} close={close} />)
      )}
    </div>
  );
}

function marketsEmpty(menu: GameMenu, texts: Texts): string | null {
  if (menu.status === 'failed') return texts('ladder.janela.menu.falhouMercados');
  if (menu.status !== 'ready') return texts('ladder.janela.menu.carregando');
  if (menu.groups.some((g) => g.markets.length > 0)) return null;
  return menu.filtered && menu.total > 0 ? texts('ladder.janela.menu.semFavoritos') : texts('ladder.janela.menu.semMercados');
}

export function MarketsMenu(props: { texts: Texts; close: (by?: 'press' | 'escape') => void }) {
  const { texts, close } = props;
  const raw = useLadderMenuTopic();
  const menu: GameMenu = raw ?? { status: 'loading', groups: [], selections: [], filtered: false, total: 0 };
  const panel = useRef<HTMLDivElement>(null);
  useDismiss(true, panel, close);
  const empty = marketsEmpty(menu, texts);
  useFocusOnOpen(panel, empty === null);
  const groups = GROUP_ORDER.map((id) => menu.groups.find((g) => g.id === id)).filter((g) => g !== undefined && g.markets.length > 0);
  return (
    <div
      class="gt-markets-menu"
      role="menu"
      ref={panel}
      onContextMenu={(e) => e.preventDefault()}
      onKeyDown={(e) => moveFocus(e, panel.current)}
    >
      {empty !== null && <Note>{empty}</Note>}
      {groups.map((g) => (
        <section key={g!.id} class="gt-menu-group" data-group={g!.id}>
          <h3 class="gt-menu-heading">{texts(`ladder.janela.menu.grupos.${g!.id}`)}</h3>
          {g!.markets.map((m, i) => (
            <div key={`${m.name}#${i}`} class={`gt-menu-market${m.current ? ' gt-current' : ''}`}>
              <div class="gt-menu-market-name">{m.name}</div>
              {m.items.map((item) => (
                <Item key={item.key} item={item} texts={texts} currentTip={texts('ladder.janela.menu.mercadoAtual')} close={close} />
              ))}
            </div>
          ))}
        </section>
      ))}
      {menu.status === 'ready' && menu.filtered && (
        <button type="button" class="gt-menu-all" onClick={() => ladderMenuOpen({ all: true }).catch(ignore)}>
          {texts('ladder.janela.menu.mostrarTodos', menu.total)}
        </button>
      )}
      {empty === null && <div class="gt-menu-foot">{texts('ladder.janela.menu.rodape')}</div>}
    </div>
  );
}
