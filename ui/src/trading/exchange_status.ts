// The exchange status as the engine pushes it: the monitor starts when the first part of
// a view that shows it mounts, and every change arrives on the topic.
import { useEffect } from 'preact/hooks';
import { exchangeStatusStart, useExchangeStatusTopic } from '../bridge';
import type { Arg, Phrase, TextKey } from '../i18n';

export type Estado = 'ok' | 'instavel' | 'fora' | 'desconhecido';

export type ExchangeStatus = {
  estado: Estado;
  incidente: string;
  nosso: boolean;
  indicador: { cor: string; preenchido: boolean; rotulo: Phrase; dica: Phrase[] };
  selo: { visivel: boolean; rotulo?: Phrase; dica: Phrase[] };
};

export type Texts = (key: TextKey, ...args: Arg[]) => string;

/** The status, or null until the first poll's answer is pushed. */
export function useExchangeStatus(): ExchangeStatus | null {
  useEffect(() => {
    exchangeStatusStart().catch((e: unknown) => console.warn('exchange status: not started', e));
  }, []);
  const status = useExchangeStatusTopic() as ExchangeStatus | null;
  return status && typeof status === 'object' && status.selo && status.indicador ? status : null;
}
