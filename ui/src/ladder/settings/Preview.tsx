// The panel's previews: the sample rows the engine shapes from the layout, drawn with the
// grid's own cells inside a container carrying the skin's variables.
import type { PreviewState } from '../../bridge';
import { useTexts, type TextKey } from '../../i18n';
import { Cell, HEADER_TEXT, TrendIcon } from '../Grid';
import '../ladder.css';

export type SkinLook = { vars: Record<string, string> | null; rowHeight: number; fontFamily?: string };

function PreviewGrid(props: { preview: PreviewState; rowHeight: number }) {
  const t = useTexts();
  const { columns, rows } = props.preview;
  const tracks = props.preview.tracks || columns.map(() => 'minmax(0,1fr)').join(' ');
  const h = props.rowHeight;
  return (
    <div class="gt-grid lcfg-preview-grid">
      <div class="gt-head" style={{ gridTemplateColumns: tracks }}>
        {columns.map((c) => (
          <div key={c} class={`gt-hcell gt-hcell-${c}`} data-col={c} title={t(`ladder.colunas.${c}` as TextKey)}>
            {c === 'trend' ? <TrendIcon /> : HEADER_TEXT[c]}
          </div>
        ))}
      </div>
      <div class="gt-rows" style={{ height: `${rows.length * h}px`, '--gt-row-tracks': tracks }}>
        {rows.map((row, i) => (
          <div key={i} class="gt-row" data-i={row.i} style={{ top: `${i * h}px`, height: `${h}px` }}>
            {columns.map((c) => (
              <Cell key={c} col={c} row={row} />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

/** The sample grid alone (Grade tab). */
export function GridPreview(props: { preview: PreviewState | null; look: SkinLook }) {
  const t = useTexts();
  if (!props.preview) return null;
  return (
    <section class="lcfg-section">
      <h4 class="lcfg-heading">{t('ladderConfig.preview')}</h4>
      <div class="gt-ladder lcfg-preview" style={props.look.vars ?? undefined} data-preview="grid">
        <PreviewGrid preview={props.preview} rowHeight={props.look.rowHeight} />
      </div>
    </section>
  );
}

/** A small ladder window: title bar, selection line, stakes bar, then the sample grid. */
export function WindowPreview(props: { preview: PreviewState | null; look: SkinLook }) {
  const t = useTexts();
  if (!props.preview) return null;
  return (
    <section class="lcfg-section">
      <h4 class="lcfg-heading">{t('ladderConfig.preview')}</h4>
      <div class="gt-ladder lcfg-preview lcfg-preview-window" style={props.look.vars ?? undefined} data-preview="window">
        <header class="ladder-titlebar">
          <span class="ladder-title">{t('ladderConfig.skin.amostra.titulo')}</span>
        </header>
        <div class="lcfg-preview-selection">
          <span>{t('ladderConfig.skin.amostra.selecao')}</span>
          <span class="gt-pnl-up">{t('ladderConfig.skin.amostra.lucro')}</span>
          <span>{t('ladderConfig.skin.amostra.separador')}</span>
          <span class="gt-pnl-down">{t('ladderConfig.skin.amostra.perda')}</span>
        </div>
        <div class="lcfg-preview-stakes">
          {[10, 50, 100].map((v, i) => (
            <span key={v} class={`lcfg-preview-stake${i === 0 ? ' lcfg-preview-stake-on' : ''}`}>
              {v}
            </span>
          ))}
        </div>
        <PreviewGrid preview={props.preview} rowHeight={props.look.rowHeight} />
      </div>
    </section>
  );
}
