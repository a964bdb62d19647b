// The ladder settings panel: four tabs editing the shared ladder records (layout, skin,
// shortcuts). Every change goes to the engine at once; there is no save step.
import { useState } from 'preact/hooks';
import { useTexts } from '../../i18n';
import './settings.css';

export type PanelTab = 'grid' | 'skin' | 'values' | 'keys';
export const PANEL_TABS: readonly PanelTab[] = ['grid', 'skin', 'values', 'keys'];

export function LadderSettingsPanel(props: { variant: 'modal' | 'embedded' }) {
  const t = useTexts();
  const [tab, setTab] = useState<PanelTab>('grid');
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
      <div class="lcfg-body" role="tabpanel" data-tab={tab} />
    </div>
  );
}
