// The ladder window's own title bar: the title (cut in the event, never in the selection, so
// two ladders of one market stay apart), drag, collapse, pin and, in pop-ups, minimise and
// close; a right click opens the game's markets menu.
import { ladderCollapse, ladderExpand, ladderPin, type Header } from '../bridge';
import { closeWindow, minimise, startDragging, startsDrag } from './window_ops';
import { useTopicSelect, type Texts } from './window_hooks';

const ignore = () => {};

export type TitleBarProps = {
  texts: Texts;
  title: string;
  popup: boolean;
  pinned: boolean;
  collapsed: boolean;
  onCollapse: (on: boolean) => void;
  onMarketsMenu: (() => void) | null;
};

export function TitleBar(props: TitleBarProps) {
  const { texts, title, popup, pinned, collapsed } = props;
  // One text for both parts: the bar is drawn again only when the words change.
  const joined = useTopicSelect<Header, string>('ladder_header', (h) => `${h?.event ?? ''}\u0000${h?.selection ?? ''}`);
  const [event = '', selection = ''] = joined.split('\u0000');
  const shown = title !== '' ? title : texts('ladder.janela.titulo');
  // The selection stays whole; only the part before it gives way.
  const split = selection !== '' && event !== '' && title !== '';

  const onDown = (e: MouseEvent) => {
    if (startsDrag(e)) startDragging();
  };
  const onContext = (e: MouseEvent) => {
    if (!props.onMarketsMenu) return;
    e.preventDefault();
    props.onMarketsMenu();
  };
  const toggleCollapse = () => {
    const next = !collapsed;
    props.onCollapse(next);
    (next ? ladderCollapse({ title }) : ladderExpand()).catch(ignore);
  };

  return (
    <header class="ladder-titlebar" onMouseDown={onDown} onContextMenu={onContext}>
      <span class="ladder-title" title={shown}>
        {split ? (
          <>
            <span class="ladder-title-event">{event}</span>
            <span class="ladder-title-selection">{` · ${selection}`}</span>
          </>
        ) : (
          <span class="ladder-title-event">{shown}</span>
        )}
      </span>
      {popup && (
        <>
          <button
            type="button"
            class="gt-tbtn gt-tbtn-collapse"
            aria-pressed={collapsed}
            title={texts(collapsed ? 'ladder.janela.expandir' : 'ladder.janela.colapsar')}
            aria-label={texts(collapsed ? 'ladder.janela.expandir' : 'ladder.janela.colapsar')}
            onClick={toggleCollapse}
          >
            {collapsed ? '▾' : '▴'}
          </button>
          <button
            type="button"
            class={`gt-tbtn gt-tbtn-pin${pinned ? ' gt-lit' : ''}`}
            aria-pressed={pinned}
            title={texts(pinned ? 'ladder.janela.desafixar' : 'ladder.janela.fixar')}
            aria-label={texts(pinned ? 'ladder.janela.desafixar' : 'ladder.janela.fixar')}
            onClick={() => ladderPin({ on: !pinned }).catch(ignore)}
          >
            <svg viewBox="0 0 10 10" aria-hidden="true">
              <path d="M3 1h4v1l-0.6 0.5v2.5l1.6 1.5v0.8h-2.5v2.7h-1v-2.7h-2.5v-0.8l1.6-1.5v-2.5l-0.6-0.5z" fill="currentColor" />
            </svg>
          </button>
          <button type="button" class="gt-tbtn gt-tbtn-min" title={texts('janela.minimizar')} aria-label={texts('janela.minimizar')} onClick={minimise}>
            _
          </button>
          <button type="button" class="gt-tbtn gt-tbtn-close" title={texts('janela.fechar')} aria-label={texts('janela.fechar')} onClick={closeWindow}>
            ×
          </button>
        </>
      )}
    </header>
  );
}
