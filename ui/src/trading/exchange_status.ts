// The exchange status as the engine pushes it: the monitor starts when the first part of
// a view that shows it mounts, and every change arrives on the topic.
import { useEffect } from 'preact/hooks';
import { call, useTopic } from '../bridge';
import type { Arg, TextKey } from '../i18n';

/** A dictionary key with its arguments (in their order), or a literal text. */
export type TextRef = { key: string; args?: Record<string, Arg> } | { texto: string };

export type Estado = 'ok' | 'instavel' | 'fora' | 'desconhecido';

export type ExchangeStatus = {
  estado: Estado;
  incidente: string;
  nosso: boolean;
  indicador: { cor: string; preenchido: boolean; rotulo: TextRef; dica: TextRef[] };
  selo: { visivel: boolean; rotulo?: TextRef; dica: TextRef[] };
};

export type Texts = (key: TextKey, ...args: Arg[]) => string;

export function refText(t: Texts, ref: TextRef | undefined): string {
  if (!ref) return '';
  if ('texto' in ref) return String(ref.texto);
  return t(ref.key as TextKey, ...Object.values(ref.args ?? {}));
}

export function refLines(t: Texts, refs: readonly TextRef[] | undefined): string {
  return (refs ?? []).map((r) => refText(t, r)).join('\n');
}

/** The status, or null until the first poll's answer is pushed. */
export function useExchangeStatus(): ExchangeStatus | null {
  useEffect(() => {
    call('exchange_status_start').catch((e: unknown) => console.warn('exchange status: not started', e));
  }, []);
  const status = useTopic<ExchangeStatus | null>('exchange_status', null);
  return status && typeof status === 'object' && status.selo && status.indicador ? status : null;
}
