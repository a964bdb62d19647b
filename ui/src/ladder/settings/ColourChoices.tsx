// The palettes and the colour rows of a skin editor, shared by the ladder's Aparência tab
// and the markets colours of the settings view. The engine says which palette is chosen
// and which colours are changed; this only draws and forwards clicks.
import type { SkinChoices } from '../../bridge';
import { useTexts, type TextKey } from '../../i18n';

type Section = 'aparencia' | 'mercadosCores';

export type ColourActions = {
  colour: (id: string, value: string) => void;
  reset: (id: string) => void;
};

/** A colour input only takes #rrggbb. */
export function sixDigits(value: string): string {
  const v = value.toLowerCase();
  return /^#[0-9a-f]{3}$/.test(v) ? `#${v[1]}${v[1]}${v[2]}${v[2]}${v[3]}${v[3]}` : v;
}

export function PaletteButtons(props: { choices: SkinChoices; section: Section; onPick: (id: string) => void }) {
  const t = useTexts();
  const key = (id: string, leaf: string) => `${props.section}.paletas.${id}.${leaf}` as TextKey;
  return (
    <div class="lcfg-grid-2">
      {props.choices.palettes.map((p) => (
        <button
          key={p.id}
          type="button"
          class={`lcfg-option${p.selected ? ' lcfg-option-on' : ''}`}
          aria-pressed={p.selected}
          data-palette={p.id}
          title={`${t(key(p.id, 'label'))} — ${t(key(p.id, 'desc'))}`}
          onClick={() => props.onPick(p.id)}
        >
          <span class="lcfg-option-title">
            {t(key(p.id, 'label'))}
            {p.selected && <span class="lcfg-check"> ✓</span>}
          </span>
          <span class="lcfg-swatches">
            {p.swatches.map((c, i) => (
              <i key={i} style={{ background: c }} />
            ))}
          </span>
          <span class="lcfg-option-desc">{t(key(p.id, 'desc'))}</span>
        </button>
      ))}
    </div>
  );
}

export function ColourRows(props: { choices: SkinChoices; section: Section; actions: ColourActions }) {
  const t = useTexts();
  const group = (id: string, leaf: string) => `${props.section}.grupos.${id}.${leaf}` as TextKey;
  const colour = (id: string, leaf: string) => `${props.section}.cores.${id}.${leaf}` as TextKey;
  return (
    <div class="lcfg-colour-groups">
      {props.choices.groups.map((g) => (
        <div key={g} class="lcfg-colour-group">
          <h5 title={t(group(g, 'desc'))}>{t(group(g, 'label'))}</h5>
          <div class="lcfg-grid-2">
            {props.choices.colours
              .filter((c) => c.group === g)
              .map((c) => (
                <div key={c.id} class="lcfg-colour-row" data-colour={c.id}>
                  <input
                    type="color"
                    value={sixDigits(c.value)}
                    title={`${t(colour(c.id, 'label'))} — ${t(colour(c.id, 'desc'))}`}
                    aria-label={t(colour(c.id, 'label'))}
                    onInput={(e) => props.actions.colour(c.id, (e.currentTarget as HTMLInputElement).value)}
                  />
                  <span class="lcfg-colour-text">
                    <span class="lcfg-colour-label">{t(colour(c.id, 'label'))}</span>
                    <span class="lcfg-muted">{t(colour(c.id, 'desc'))}</span>
                  </span>
                  <button
                    type="button"
                    class="lcfg-icon-btn"
                    disabled={!c.changed}
                    title={t(c.changed ? 'ladderConfig.skin.cores.voltar' : 'ladderConfig.skin.cores.jaFabrica')}
                    aria-label={t('ladderConfig.skin.cores.voltar')}
                    onClick={() => props.actions.reset(c.id)}
                  >
                    ↺
                  </button>
                </div>
              ))}
          </div>
        </div>
      ))}
    </div>
  );
}
