// The selection header: the selection's name (its menu), the line arrows, the stake box, the
// value-mode button, and the money row. The engine computes every figure; this draws them and
// forwards the trader's gestures.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  ladderLine,
  ladderMerge,
  ladderRelease,
  ladderStake,
  ladderValueMode,
  useLadderHeaderTopic,
  useLadderTradingTopic,
  type Header,
  type Money,
  type TradingState,
} from '../bridge';
import { SelectionMenu } from './Menus';
import { moveFocus, useDismiss, type Texts } from './window_hooks';

const ignore = () => {};

export type ValueMode = TradingState['valueMode'];
export const VALUE_MODES: readonly ValueMode[] = ['cotas', 'stake', 'liability'];
const MODE_LETTER: Record<ValueMode, string> = { cotas: 'C', stake: '$', liability: 'R' };

/** The size a typed stake sets: an integer above 0, else nothing. */
export function typedStake(text: string): number | null {
  const n = Number.parseInt(text.trim(), 10);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The selected size as the box shows it. */
export function stakeText(size: number | undefined): string {
  return size !== undefined && Number.isFinite(size) && size > 0 ? String(Math.round(size * 100) / 100) : '';
}

export function StakeBox(props: { trading: TradingState | null; texts: Texts }) {
  const { trading, texts } = props;
  const [typed, setTyped] = useState<string | null>(null);
  const money = trading?.moneyMode === true;
  return (
    <input
      class="gt-stake-box"
      type="number"
      inputMode="numeric"
      min={1}
      step={1}
      title={texts(money ? 'ladder.janela.stakeDinheiro' : 'ladder.janela.stakeCotas')}
      aria-label={texts(money ? 'ladder.janela.stakeDinheiro' : 'ladder.janela.stakeCotas')}
      value={typed ?? stakeText(trading?.selectedSize)}
      onInput={(e) => {
        const text = e.currentTarget.value;
        setTyped(text);
        const size = typedStake(text);
        if (size !== null) ladderStake({ size }).catch(ignore);
      }}
      onBlur={() => setTyped(null)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === 'Escape') e.currentTarget.blur();
      }}
    />
  );
}

function ModeBadge(props: { mode: ValueMode }) {
  return (
    <span class={`gt-mode-badge gt-mode-${props.mode}`} aria-hidden="true">
      {MODE_LETTER[props.mode]}
    </span>
  );
}

export function ValueModeButton(props: { mode: ValueMode; texts: Texts }) {
  const { mode, texts } = props;
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLButtonElement>(null);
  const close = () => setOpen(false);
  // Escape hands the keyboard back to the button that opened the list.
  useDismiss(open, box, (by) => {
    close();
    if (by === 'escape') opener.current?.focus();
  });
  useEffect(() => {
    if (open) list.current?.querySelector<HTMLElement>('.gt-current')?.focus();
  }, [open]);
  const label = (m: ValueMode) => texts(`ladder.valores.${m}.label`);
  const hint = (m: ValueMode) => texts(`ladder.valores.${m}.dica`);
  return (
    <span class="gt-mode" ref={box}>
      <button
        type="button"
        ref={opener}
        class={`gt-mode-button gt-mode-${mode}`}
        aria-haspopup="menu"
        aria-expanded={open}
        title={texts('ladder.janela.modoDica', label(mode), hint(mode))}
        onClick={() => setOpen(!open)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' && !open) {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        {MODE_LETTER[mode]}
      </button>
      {open && (
        <div class="gt-dropdown gt-mode-menu" role="menu" aria-label={texts('ladder.janela.modos')} ref={list} onKeyDown={(e) => moveFocus(e, list.current)}>
          {VALUE_MODES.map((m) => (
            <button
              key={m}
              type="button"
              role="menuitemradio"
              aria-checked={m === mode}
              class={`gt-menu-item${m === mode ? ' gt-current' : ''}`}
              title={hint(m)}
              onClick={() => {
                close();
                ladderValueMode({ mode: m }).catch(ignore);
              }}
            >
              <ModeBadge mode={m} />
              <span class="gt-menu-label">{label(m)}</span>
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

function LineArrows(props: { lines: NonNullable<Header['lines']>; texts: Texts }) {
  const { lines, texts } = props;
  const arrow = (step: 1 | -1) => {
    const to = step > 0 ? lines.up : lines.down;
    const tip = to
      ? texts(step > 0 ? 'ladder.setas.linhaMaior' : 'ladder.setas.linhaMenor', to.label)
      : texts(step > 0 ? 'ladder.setas.semLinhaMaior' : 'ladder.setas.semLinhaMenor');
    return (
      <button type="button" class="gt-line-arrow" data-step={step} disabled={!to} title={tip} aria-label={tip} onClick={() => ladderLine({ step }).catch(ignore)}>
        {step > 0 ? '▲' : '▼'}
      </button>
    );
  };
  return (
    <span class="gt-lines">
      {arrow(1)}
      {arrow(-1)}
    </span>
  );
}

function MoneyText(props: { m: Money | null; tip: string; approx?: boolean; class?: string }) {
  const { m } = props;
  return (
    <span class={`gt-money-figure gt-${m?.cls ?? 'flat'}${props.class ? ` ${props.class}` : ''}`} title={props.tip}>
      {m === null ? '…' : `${props.approx ? '~' : ''}${m.t}`}
    </span>
  );
}

/** The money row; exported for tests that draw it from a header record. */
export function MoneyRow(props: { h: Header; texts: Texts }) {
  const { h, texts } = props;
  const who = h.name !== '' ? h.name.toLocaleUpperCase() : texts('ladder.dicas.esteResultado');
  const p = h.projection;
  const winsTip = [
    texts('ladder.dicas.agoraVence', who),
    texts(h.hasPosition ? 'ladder.dicas.comPosicaoEsquerda' : 'ladder.dicas.semPosicaoEsquerda'),
    ...(h.approx ? [texts('ladder.dicas.aproximado')] : []),
  ].join('\n');
  const losesTip = [texts('ladder.dicas.agoraPerde', who), texts(h.hasPosition ? 'ladder.dicas.comPosicaoDireita' : 'ladder.dicas.semPosicaoDireita')].join('\n');
  const busy = (on: boolean) => (on ? ' gt-busy' : '');
  return (
    <div class="gt-money-row">
      <MoneyText m={h.result} approx={h.approx} tip={winsTip} class="gt-wins" />
      {p && (
        <>
          <span class="gt-arrow">→</span>
          <MoneyText m={p.wins} tip={texts('ladder.dicas.projVence')} class="gt-proj-wins" />
        </>
      )}
      <span class="gt-gap" />
      {p?.fee != null && (
        <>
          <span class="gt-fee" title={texts('ladder.dicas.taxa', p.fee)}>
            %{p.fee}
          </span>
          <span class="gt-gap" />
        </>
      )}
      {h.floor && !p && (
        <span class={`gt-floor gt-${h.floor.cls}`} title={texts('ladder.dicas.pisoGarantido')}>
          🔒 {h.floor.t}
        </span>
      )}
      {h.release !== null && (
        <button
          type="button"
          class={`gt-pill-button gt-release${busy(h.release)}`}
          disabled={h.release}
          title={texts('ladder.v2.dica')}
          onClick={() => ladderRelease().catch(ignore)}
        >
          🔓 {h.release ? '…' : texts('ladder.v2.botao')}
        </button>
      )}
      {h.merge && !p && (
        <button
          type="button"
          class={`gt-pill-button gt-merge${busy(h.merge.busy)}`}
          disabled={h.merge.busy}
          title={texts('ladder.juntar.dica', h.merge.pairs.replace('$', ''))}
          onClick={() => ladderMerge().catch(ignore)}
        >
          ⇄ {h.merge.busy ? '…' : h.merge.pairs}
        </button>
      )}
      {(h.hasPosition || p) && (
        <>
          <MoneyText m={h.loses} tip={losesTip} class="gt-loses" />
          {p && (
            <>
              <span class="gt-arrow">→</span>
              <MoneyText m={p.loses} tip={texts('ladder.dicas.projPerde')} class="gt-proj-loses" />
            </>
          )}
        </>
      )}
    </div>
  );
}

export type SelectionHeaderProps = {
  texts: Texts;
  /** The window's title, when the engine has no selection name yet. */
  title: string;
  /** Opens the game's markets menu (a right click on the name). */
  onMarketsMenu: (() => void) | null;
  /** Opens the selection menu; the caller sends the opening to the engine. */
  onMenuOpen: () => void;
};

export function SelectionHeader(props: SelectionHeaderProps) {
  const { texts, title } = props;
  const header = useLadderHeaderTopic();
  const trading = useLadderTradingTopic();
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const name = header?.name || title || texts('ladder.avisos.selecao');
  const onContext = (e: MouseEvent) => {
    if (!props.onMarketsMenu) return;
    e.preventDefault();
    setMenu(false);
    props.onMarketsMenu();
  };
  return (
    <div class="gt-selection">
      <div class="gt-selection-row">
        <span class="gt-name-box" ref={anchor}>
          {header?.nameMenu ? (
            <button
              type="button"
              class="gt-name gt-name-button"
              aria-haspopup="menu"
              aria-expanded={menu}
              title={texts('ladder.janela.selecaoDica', name)}
              onClick={() => {
                if (!menu) props.onMenuOpen();
                setMenu(!menu);
              }}
              onContextMenu={onContext}
            >
              {name}
            </button>
          ) : (
            <span class="gt-name" title={name} onContextMenu={onContext}>
              {name}
            </span>
          )}
          {menu && (
            <SelectionMenu
              texts={texts}
              close={(by) => {
                setMenu(false);
                if (by === 'escape') anchor.current?.querySelector<HTMLElement>('.gt-name-button')?.focus();
              }}
              anchor={anchor}
            />
          )}
        </span>
        {header?.lines && (header.lines.up || header.lines.down) && <LineArrows lines={header.lines} texts={texts} />}
        <StakeBox trading={trading} texts={texts} />
        <ValueModeButton mode={trading?.valueMode ?? 'cotas'} texts={texts} />
      </div>
      {header && <MoneyRow h={header} texts={texts} />}
    </div>
  );
}
