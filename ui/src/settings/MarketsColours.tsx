// The markets view's colours in the Aparência tab: palettes, a miniature of the markets
// window in the colours being edited, and one row per colour. The ladder has its own.
import { marketsSkinColor, marketsSkinPalette, useMarketsSkinChoicesTopic, useMarketsSkinTopic } from '../bridge';
import { useTexts } from '../i18n';
import { ColourRows, PaletteButtons } from '../ladder/settings/ColourChoices';
import { skinStyle } from '../markets/MarketsView';

function warn(what: string) {
  return (e: unknown) => console.warn(`settings: ${what} failed`, e);
}
const palette = (id: string) => void marketsSkinPalette({ id }).catch(warn('markets_skin_palette'));

function MarketsMiniature(props: { skin: ReturnType<typeof useMarketsSkinTopic> }) {
  const t = useTexts();
  return (
    <div class="qv-mk-mini" style={skinStyle(props.skin)} data-preview="markets">
      <div class="qv-mk-mini-title">{t('config.cores.amostra.titulo')}</div>
      <div class="qv-mk-mini-tabs">
        <span class="qv-mk-mini-tab-on">{t('config.cores.amostra.esportes')}</span>
        <span>{t('config.cores.amostra.cripto')}</span>
      </div>
      <div class="qv-mk-mini-list">
        <div class="qv-mk-mini-row qv-mk-mini-sport">
          <span>{t('config.cores.amostra.futebol')}</span>
          <span class="qv-mk-mini-faint">{t('config.cores.amostra.futebolConta')}</span>
        </div>
        <div class="qv-mk-mini-row qv-mk-mini-league">
          <span>
            <span class="qv-mk-mini-star">★</span> {t('config.cores.amostra.liga')}
          </span>
          <span class="qv-mk-mini-faint">{t('config.cores.amostra.ligaConta')}</span>
        </div>
        <div class="qv-mk-mini-row">
          <span>{t('config.cores.amostra.jogo1')}</span>
          <span>
            <span class="qv-mk-mini-time">{t('config.cores.amostra.hora')}</span> <span class="qv-mk-mini-faint">{t('config.cores.amostra.hoje')}</span>
          </span>
        </div>
        <div class="qv-mk-mini-row qv-mk-mini-hover">
          <span>{t('config.cores.amostra.jogo2')}</span>
          <span class="qv-mk-mini-live">{t('config.cores.amostra.aoVivo')}</span>
        </div>
        <div class="qv-mk-mini-odds">
          <span class="qv-mk-mini-odd">
            {t('config.cores.amostra.odd1')} <b>{t('config.cores.amostra.odd1Valor')}</b>
          </span>
          <span class="qv-mk-mini-odd">
            {t('config.cores.amostra.odd2')} <b>{t('config.cores.amostra.odd2Valor')}</b>
          </span>
        </div>
      </div>
      <div class="qv-mk-mini-footer">
        <span>{t('config.cores.amostra.jogos')}</span>
        <span>
          <span class="qv-mk-mini-profit">{t('config.cores.amostra.lucro')}</span> <span class="qv-mk-mini-loss">{t('config.cores.amostra.perda')}</span>
        </span>
      </div>
    </div>
  );
}

export function MarketsColours() {
  const t = useTexts();
  const choices = useMarketsSkinChoicesTopic();
  const skin = useMarketsSkinTopic();
  if (!choices) return null;
  return (
    <section class="qv-markets-colours">
      <div class="qv-section-head">
        <div>
          <h3>{t('config.cores.titulo')}</h3>
          <p class="qv-muted">
            {t('config.cores.valem')} <b>{t('config.cores.ladder')}</b> {t('config.cores.valemFim')}
          </p>
        </div>
        <button type="button" class="qv-btn" title={t('config.cores.padraoDica')} onClick={() => palette('padrao')}>
          ↺ {t('config.cores.padrao')}
        </button>
      </div>
      <h4>{t('config.cores.paletas')}</h4>
      <p class="qv-muted">{t('config.cores.paletasDesc')}</p>
      <PaletteButtons choices={choices} section="mercadosCores" onPick={palette} />
      <h4>{t('config.cores.preview')}</h4>
      <MarketsMiniature skin={skin} />
      <h4>{t('config.cores.cores')}</h4>
      <p class="qv-muted">{t('config.cores.coresDesc')}</p>
      <ColourRows
        choices={choices}
        section="mercadosCores"
        actions={{
          colour: (id, color) => void marketsSkinColor({ id, color }).catch(warn('markets_skin_color')),
          reset: (id) => void marketsSkinColor({ id, color: null }).catch(warn('markets_skin_color')),
        }}
      />
    </section>
  );
}
