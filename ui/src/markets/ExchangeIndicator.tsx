// The markets view's exchange indicator: a dot in the status colour and the word
// "Polymarket", or, while the exchange is unstable or down, filled with that colour and
// saying so in bold white.
import { phrasesText, phraseText, useTexts } from '../i18n';
import { useExchangeStatus } from '../trading/exchange_status';
import './exchange_indicator.css';

const UNKNOWN = '#9ca3af';

export function ExchangeIndicator() {
  const t = useTexts();
  const status = useExchangeStatus();
  const indicator = status?.indicador;
  const colour = indicator?.cor ?? UNKNOWN;
  const filled = indicator?.preenchido === true;
  const label = indicator ? phraseText(t, indicator.rotulo) : 'Polymarket';
  const tip = indicator ? phrasesText(t, indicator.dica, '\n') : t('corretora.desconhecido');
  return (
    <span
      class={`exchange-indicator${filled ? ' exchange-indicator-filled' : ''}`}
      data-estado={status?.estado ?? 'desconhecido'}
      style={filled ? { background: colour } : undefined}
      title={tip}
    >
      {!filled && <span class="exchange-dot" style={{ background: colour }} />}
      {label}
    </span>
  );
}
