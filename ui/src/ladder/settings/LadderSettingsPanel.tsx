// The ladder settings panel: four tabs editing the shared ladder records (layout, skin,
// shortcuts). Every change goes to the engine at once; there is no save step, and every
// open ladder window follows what the engine then publishes.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  ladderLayoutReset,
  ladderLayoutUpdate,
  ladderSkinPalette,
  ladderSkinReset,
  ladderSkinUpdate,
  useLadderLayoutTopic,
  useLadderPreviewTopic,
  useLadderSkinChoicesTopic,
  useLadderSkinTopic,
  useLadderSkinVarsTopic,
  type LadderLayout,
  type LadderSkin,
  type LayoutUpdateArgs,
  type SkinUpdateArgs,
} from '../../bridge';
import { useTexts, type TextKey } from '../../i18n';
import { playChime } from '../chimes';
import type { ColumnId } from '../protocol';
import { ColourRows, PaletteButtons } from './ColourChoices';
import { KeysTab } from './KeysTab';
import { GridPreview, WindowPreview, type SkinLook } from './Preview';
import { commitStake, MAX_STAKES, removeStake } from './stakes';
import './settings.css';

export type PanelTab = 'grid' | 'skin' | 'values' | 'keys';
export const PANEL_TABS: readonly PanelTab[] = ['grid', 'skin', 'values', 'keys'];

type Texts = ReturnType<typeof useTexts>;

function warn(what: string) {
  return (e: unknown) => console.warn(`ladder settings: ${what} failed`, e);
}
const updateLayout = (args: LayoutUpdateArgs) => void ladderLayoutUpdate(args).catch(warn('ladder_layout_update'));
const patchLayout = (patch: Partial<LadderLayout>) => updateLayout({ patch });
const updateSkin = (args: SkinUpdateArgs) => void ladderSkinUpdate(args).catch(warn('ladder_skin_update'));

function Heading(props: { title: string; reset?: { tip: string; run: () => void }; children?: preact.ComponentChildren }) {
  const t = useTexts();
  return (
    <div class="lcfg-heading-row">
      <div>
        <h4 class="lcfg-heading">{props.title}</h4>
        {props.children && <p class="lcfg-muted">{props.children}</p>}
      </div>
      {props.reset && (
        <button type="button" class="lcfg-btn" title={props.reset.tip} onClick={props.reset.run}>
          ↺ {t('ladderConfig.padrao')}
        </button>
      )}
    </div>
  );
}

// ---- Grade ----

function ColumnChips(props: { layout: LadderLayout }) {
  const t = useTexts();
  const { order, hidden } = props.layout;
  const [dragging, setDragging] = useState<ColumnId | null>(null);
  return (
    <div class="lcfg-chips">
      {order.map((id, i) => {
        // Lower-case event names: Preact then binds the DOM's own drag events everywhere.
        const dragEvents = (over: ColumnId): Record<string, unknown> => ({
          ondragstart: (e: DragEvent) => {
            setDragging(over);
            e.dataTransfer?.setData('text/plain', over);
            if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
          },
          ondragend: () => setDragging(null),
          ondragover: (e: DragEvent) => {
            if (dragging !== null) e.preventDefault();
          },
          ondrop: (e: DragEvent) => {
            e.preventDefault();
            if (dragging !== null && dragging !== over) updateLayout({ moveTo: { id: dragging, target: over } });
            setDragging(null);
          },
        });
        const isHidden = hidden.includes(id);
        return (
          <div
            key={id}
            class={`lcfg-chip lcfg-col-${id}${isHidden ? ' lcfg-chip-hidden' : ''}${dragging === id ? ' lcfg-chip-dragging' : ''}`}
            data-col={id}
            title={t(`colunas.${id}.desc`)}
            draggable
            {...dragEvents(id)}
          >
            <button type="button" class="lcfg-chip-btn" disabled={i === 0} title={t('ladderConfig.esquerda')} aria-label={t('ladderConfig.esquerda')} onClick={() => updateLayout({ move: { id, step: -1 } })}>
              ‹
            </button>
            <span class="lcfg-chip-text">{t(`colunas.${id}.chip`)}</span>
            {id !== 'odd' && (
              <button
                type="button"
                class="lcfg-chip-btn"
                data-eye={id}
                aria-pressed={!isHidden}
                title={t(isHidden ? 'ladderConfig.grade.mostrar' : 'ladderConfig.grade.esconder')}
                aria-label={t(isHidden ? 'ladderConfig.grade.mostrar' : 'ladderConfig.grade.esconder')}
                onClick={() => updateLayout({ toggle: id })}
              >
                {isHidden ? '◌' : '👁'}
              </button>
            )}
            <button type="button" class="lcfg-chip-btn" disabled={i === order.length - 1} title={t('ladderConfig.direita')} aria-label={t('ladderConfig.direita')} onClick={() => updateLayout({ move: { id, step: 1 } })}>
              ›
            </button>
          </div>
        );
      })}
    </div>
  );
}

type Choice = { field: keyof LadderLayout; options: { value: string; label: string; stored: unknown }[]; current: string };

const STALE_SECONDS = [0, 15, 30, 60, 120];

function choices(t: Texts, layout: LadderLayout): Choice[] {
  const yesNo = (field: 'invertOdds' | 'swapDepth' | 'groupTicks' | 'menuSoFavoritos', order: readonly boolean[]): Choice => ({
    field,
    current: String(layout[field]),
    options: order.map((b) => ({
      value: String(b),
      stored: b,
      label: t(`ladderConfig.grade.escolhas.${field}.opcoes.${b ? 'sim' : 'nao'}` as TextKey),
    })),
  });
  const seconds = STALE_SECONDS.includes(layout.avisoPlantadaSeg) ? STALE_SECONDS : [...STALE_SECONDS, layout.avisoPlantadaSeg].sort((a, b) => a - b);
  return [
    yesNo('invertOdds', [false, true]),
    yesNo('swapDepth', [false, true]),
    yesNo('groupTicks', [true, false]),
    yesNo('menuSoFavoritos', [false, true]),
    {
      field: 'avisoPlantadaSeg',
      current: String(layout.avisoPlantadaSeg),
      options: seconds.map((n) => ({
        value: String(n),
        stored: n,
        label: n === 0 ? t('ladderConfig.grade.escolhas.avisoPlantadaSeg.nunca') : t('ladderConfig.grade.escolhas.avisoPlantadaSeg.segundos', n),
      })),
    },
    {
      field: 'cancelarAntesDeSair',
      current: layout.cancelarAntesDeSair,
      options: (['nada', 'vendas', 'todas'] as const).map((v) => ({
        value: v,
        stored: v,
        label: t(`ladderConfig.grade.escolhas.cancelarAntesDeSair.opcoes.${v}`),
      })),
    },
  ];
}

function ChoiceSelect(props: { label: string; help: string; choice: Choice; onPick: (stored: unknown) => void }) {
  const { choice } = props;
  return (
    <label class="lcfg-select" title={props.help} data-field={choice.field}>
      <span class="lcfg-select-label">
        {props.label} <span class="lcfg-help" aria-hidden="true">?</span>
      </span>
      <select
        value={choice.current}
        onChange={(e) => {
          const picked = choice.options.find((o) => o.value === (e.currentTarget as HTMLSelectElement).value);
          if (picked) props.onPick(picked.stored);
        }}
      >
        {choice.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

const TOGGLES = ['showFees', 'juntarAutomatico', 'statusBar', 'centreOnOpen'] as const;
const TOGGLE_ICONS: Record<(typeof TOGGLES)[number], string> = { showFees: '%', juntarAutomatico: '⇄', statusBar: '▭', centreOnOpen: '◎' };

function Toggle(props: { on: boolean; icon: string; label: string; help: string; field: string; onFlip: () => void }) {
  const t = useTexts();
  return (
    <button type="button" class={`lcfg-toggle${props.on ? ' lcfg-toggle-on' : ''}`} aria-pressed={props.on} title={props.help} data-field={props.field} onClick={props.onFlip}>
      <span class="lcfg-toggle-icon" aria-hidden="true">
        {props.icon}
      </span>
      <span class="lcfg-toggle-label">{props.label}</span>
      <span class="lcfg-pill">{t(props.on ? 'ladderConfig.ligado' : 'ladderConfig.desligado')}</span>
    </button>
  );
}

function GridTab(props: { layout: LadderLayout; look: SkinLook }) {
  const t = useTexts();
  const preview = useLadderPreviewTopic();
  const { layout } = props;
  const pick = (field: keyof LadderLayout, stored: unknown) => {
    patchLayout({ [field]: stored } as Partial<LadderLayout>);
    if (field === 'avisoPlantadaSeg' && typeof stored === 'number' && stored > 0 && layout.sound) playChime('stale');
  };
  return (
    <>
      <section class="lcfg-section">
        <Heading title={t('ladderConfig.grade.colunas')} reset={{ tip: t('ladderConfig.grade.padraoDica'), run: () => void ladderLayoutReset().catch(warn('ladder_layout_reset')) }} />
        <ColumnChips layout={layout} />
      </section>
      <section class="lcfg-section lcfg-grid-2">
        {choices(t, layout).map((c) => (
          <ChoiceSelect
            key={c.field}
            choice={c}
            label={t(`ladderConfig.grade.escolhas.${c.field}.label` as TextKey)}
            help={t(`ladderConfig.grade.escolhas.${c.field}.help` as TextKey)}
            onPick={(v) => pick(c.field, v)}
          />
        ))}
      </section>
      <section class="lcfg-section lcfg-toggles">
        {TOGGLES.map((f) => (
          <Toggle
            key={f}
            field={f}
            on={layout[f]}
            icon={TOGGLE_ICONS[f]}
            label={t(`ladderConfig.grade.chaves.${f}.label`)}
            help={t(`ladderConfig.grade.chaves.${f}.help`)}
            onFlip={() => patchLayout({ [f]: !layout[f] })}
          />
        ))}
      </section>
      <GridPreview preview={preview} look={props.look} />
    </>
  );
}

// ---- Aparência ----

function Slider(props: { field: 'fontSize' | 'oddBoost' | 'rowHeight'; min: number; max: number; value: number; icon: string; label: string; shown: string; hint: string }) {
  // The slider follows the hand at once; the engine's answer catches up.
  const [local, setLocal] = useState<number | null>(null);
  useEffect(() => setLocal(null), [props.value]);
  return (
    <label class="lcfg-slider" data-field={props.field}>
      <span class="lcfg-slider-head">
        <span aria-hidden="true">{props.icon}</span>
        <span class="lcfg-slider-label">{props.label}</span>
        <span class="lcfg-slider-value">{props.shown}</span>
      </span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={1}
        value={local ?? props.value}
        onInput={(e) => {
          const n = Number((e.currentTarget as HTMLInputElement).value);
          setLocal(n);
          updateSkin({ patch: { [props.field]: n } });
        }}
      />
      <span class="lcfg-muted lcfg-hint">{props.hint}</span>
    </label>
  );
}

function SkinTab(props: { skin: LadderSkin; look: SkinLook }) {
  const t = useTexts();
  const choices = useLadderSkinChoicesTopic();
  const preview = useLadderPreviewTopic();
  const { skin } = props;
  const boost = skin.oddBoost === 0 ? t('ladderConfig.skin.destaque.igual') : skin.oddBoost > 0 ? t('ladderConfig.skin.destaque.mais', skin.oddBoost) : t('ladderConfig.skin.destaque.menos', skin.oddBoost);
  return (
    <>
      <section class="lcfg-section">
        <Heading title={t('ladderConfig.skin.titulo')} reset={{ tip: t('ladderConfig.skin.padraoDica'), run: () => void ladderSkinReset().catch(warn('ladder_skin_reset')) }}>
          {t('ladderConfig.skin.valePro')} <b>{t('ladderConfig.skin.classic')}</b> {t('ladderConfig.skin.valeProFim')}
        </Heading>
        <div class="lcfg-sliders">
          <Slider field="fontSize" min={8} max={18} value={skin.fontSize} icon="A" label={t('ladderConfig.skin.fonte.label')} shown={t('ladderConfig.skin.fonte.valor', skin.fontSize)} hint={t('ladderConfig.skin.fonte.hint')} />
          <Slider
            field="oddBoost"
            min={-2}
            max={8}
            value={skin.oddBoost}
            icon="⇕"
            label={t('ladderConfig.skin.destaque.label')}
            shown={boost}
            hint={t('ladderConfig.skin.destaque.hint', Math.max(8, skin.fontSize + skin.oddBoost))}
          />
          <Slider field="rowHeight" min={12} max={40} value={skin.rowHeight} icon="↕" label={t('ladderConfig.skin.altura.label')} shown={t('ladderConfig.skin.altura.valor', skin.rowHeight)} hint={t('ladderConfig.skin.altura.hint')} />
        </div>
      </section>
      {choices && (
        <>
          <section class="lcfg-section">
            <Heading title={t('ladderConfig.skin.familia.titulo')}>{t('ladderConfig.skin.familia.desc')}</Heading>
            <div class="lcfg-fonts">
              {choices.fonts.map((f) => {
                const label = t(`aparencia.fontes.${f.id}.label` as TextKey);
                return (
                  <button
                    key={f.id}
                    type="button"
                    class={`lcfg-option${f.selected ? ' lcfg-option-on' : ''}`}
                    aria-pressed={f.selected}
                    data-font={f.id}
                    title={`${label} — ${t(`aparencia.fontes.${f.id}.desc` as TextKey)}`}
                    onClick={() => updateSkin({ patch: { fontFamily: f.id } })}
                  >
                    <span class="lcfg-option-title">
                      {label}
                      {f.selected && <span class="lcfg-check"> ✓</span>}
                    </span>
                    <span class="lcfg-font-sample" style={{ fontFamily: f.stack }}>
                      {t('ladderConfig.skin.familia.amostra')}
                    </span>
                  </button>
                );
              })}
            </div>
          </section>
          <section class="lcfg-section">
            <Heading title={t('ladderConfig.skin.paletas.titulo')}>{t('ladderConfig.skin.paletas.desc')}</Heading>
            <PaletteButtons choices={choices} section="aparencia" onPick={(id) => void ladderSkinPalette({ id }).catch(warn('ladder_skin_palette'))} />
          </section>
          <section class="lcfg-section">
            <Heading title={t('ladderConfig.skin.cores.titulo')}>{t('ladderConfig.skin.cores.desc')}</Heading>
            <ColourRows
              choices={choices}
              section="aparencia"
              actions={{
                colour: (id, value) => updateSkin({ setColor: { id, value } }),
                reset: (id) => updateSkin({ resetColor: id }),
              }}
            />
          </section>
        </>
      )}
      <WindowPreview preview={preview} look={props.look} />
    </>
  );
}

// ---- Valores ----

function StakeField(props: { initial: string; onCommit: (text: string) => void; onClose: () => void }) {
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  // Enter, then the blur of the field going away, must commit once.
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) props.onCommit(input.current?.value ?? '');
    props.onClose();
  };
  return (
    <input
      ref={input}
      type="number"
      min={1}
      class="lcfg-stake-input"
      defaultValue={props.initial}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          finish(true);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}

function ValuesTab(props: { layout: LadderLayout }) {
  const t = useTexts();
  const { stakes } = props.layout;
  const [editing, setEditing] = useState<number | null>(null);
  const store = (next: number[] | null) => {
    if (next) patchLayout({ stakes: next });
  };
  const commit = (index: number) => (text: string) => store(commitStake(stakes, index, text));
  const full = stakes.length >= MAX_STAKES;
  return (
    <>
      <section class="lcfg-section">
        <Heading title={t('ladderConfig.valores.titulo')}>{t('ladderConfig.valores.desc', MAX_STAKES)}</Heading>
        <div class="lcfg-chips">
          {stakes.map((v, i) => (
            <div key={`${i}:${v}`} class={`lcfg-chip lcfg-stake${i === 0 ? ' lcfg-stake-first' : ''}`} data-stake={v} title={i === 0 ? t('ladderConfig.valores.padraoChip', v) : undefined}>
              <button type="button" class="lcfg-chip-btn" disabled={i === 0} title={t('ladderConfig.esquerda')} aria-label={t('ladderConfig.esquerda')} onClick={() => updateLayout({ stakeMove: { index: i, step: -1 } })}>
                ‹
              </button>
              {editing === i ? <StakeField initial={String(v)} onCommit={commit(i)} onClose={() => setEditing(null)} /> : <span class="lcfg-chip-text">{v}</span>}
              <button type="button" class="lcfg-chip-btn" disabled={i === stakes.length - 1} title={t('ladderConfig.direita')} aria-label={t('ladderConfig.direita')} onClick={() => updateLayout({ stakeMove: { index: i, step: 1 } })}>
                ›
              </button>
              <button type="button" class="lcfg-chip-btn" data-action="edit" title={t('ladderConfig.valores.editar')} aria-label={t('ladderConfig.valores.editar')} onClick={() => setEditing(i)}>
                ✎
              </button>
              <button
                type="button"
                class="lcfg-chip-btn"
                data-action="remove"
                disabled={stakes.length <= 1}
                title={t(stakes.length <= 1 ? 'ladderConfig.valores.deixeUm' : 'ladderConfig.valores.remover')}
                aria-label={t('ladderConfig.valores.remover')}
                onClick={() => store(removeStake(stakes, i))}
              >
                ×
              </button>
            </div>
          ))}
          {editing === -1 ? (
            <div class="lcfg-chip lcfg-stake">
              <StakeField initial="" onCommit={commit(-1)} onClose={() => setEditing(null)} />
            </div>
          ) : (
            <button
              type="button"
              class="lcfg-chip lcfg-add"
              data-action="add"
              disabled={full}
              title={full ? t('ladderConfig.valores.maximo', MAX_STAKES) : t('ladderConfig.valores.adicionar')}
              aria-label={t('ladderConfig.valores.adicionar')}
              onClick={() => setEditing(-1)}
            >
              +
            </button>
          )}
        </div>
        <p class="lcfg-note lcfg-note-amber">
          {t('ladderConfig.valores.notaO')} <b>{t('ladderConfig.valores.notaPrimeiro')}</b> {t('ladderConfig.valores.notaFim')}
        </p>
        <p class="lcfg-muted">{t('ladderConfig.valores.notaModo')}</p>
      </section>
      <section class="lcfg-section">
        <ChoiceSelect
          label={t('ladderConfig.valores.botao.label')}
          help={t('ladderConfig.valores.botao.help')}
          choice={{
            field: 'valorPorJanela',
            current: String(props.layout.valorPorJanela),
            options: [
              { value: 'false', stored: false, label: t('ladderConfig.valores.botao.todas') },
              { value: 'true', stored: true, label: t('ladderConfig.valores.botao.so') },
            ],
          }}
          onPick={(v) => patchLayout({ valorPorJanela: v === true })}
        />
      </section>
    </>
  );
}

// ---- the panel ----

export function LadderSettingsPanel(props: { variant: 'modal' | 'embedded' }) {
  const t = useTexts();
  const [tab, setTab] = useState<PanelTab>('grid');
  const layout = useLadderLayoutTopic();
  const skin = useLadderSkinTopic();
  const vars = useLadderSkinVarsTopic();
  const look: SkinLook = { vars, rowHeight: Number(skin?.rowHeight) > 0 ? Number(skin!.rowHeight) : 18 };
  return (
    <div class={`lcfg-panel lcfg-${props.variant}`}>
      <nav class="lcfg-tabs" role="tablist">
        {PANEL_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={id === tab}
            class={`lcfg-tab${id === tab ? ' lcfg-tab-on' : ''}`}
            title={t(`ladderConfig.abas.${id}.dica`)}
            onClick={() => setTab(id)}
          >
            {t(`ladderConfig.abas.${id}.label`)}
          </button>
        ))}
      </nav>
      <div class="lcfg-body" role="tabpanel" data-tab={tab}>
        {tab === 'grid' && layout && <GridTab layout={layout} look={look} />}
        {tab === 'skin' && skin && <SkinTab skin={skin} look={look} />}
        {tab === 'values' && layout && <ValuesTab layout={layout} />}
        {tab === 'keys' && <KeysTab />}
      </div>
    </div>
  );
}
