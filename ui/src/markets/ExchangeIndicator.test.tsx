// The markets view's exchange indicator and its start, against a fake desktop host.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bridge } from '../bridge';
import { MarketsRoute } from '../routes/markets';
import { ExchangeIndicator } from './ExchangeIndicator';

const sent: string[] = [];
(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      async postMessage(message: string) {
        const { id, cmd } = JSON.parse(message);
        sent.push(cmd);
        return JSON.stringify({ id, ok: null });
      },
    },
  },
};

const push = (topic: string, value: unknown) =>
  (window as unknown as { __quorvane: { dispatch(m: unknown): void } }).__quorvane.dispatch({ topic, value });
const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await Promise.resolve();
  });

describe('exchange indicator', () => {
  let host: HTMLElement;
  beforeAll(() => bridge());
  beforeEach(() => {
    sent.length = 0;
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
  });

  it('starts the monitor, then shows a dot and the name, or fills itself while the exchange is in trouble', async () => {
    act(() => render(<ExchangeIndicator />, host));
    await settle();
    expect(sent).toContain('exchange_status_start');
    const shown = () => host.querySelector<HTMLElement>('.exchange-indicator')!;
    expect(shown().textContent).toBe('Polymarket');
    expect(shown().title).toBe('Estado da Polymarket desconhecido');

    act(() =>
      push('exchange_status', {
        estado: 'ok',
        incidente: '',
        nosso: false,
        indicador: { cor: '#16a34a', preenchido: false, rotulo: { key: '', text: 'Polymarket' }, dica: [{ key: 'corretora.normal', args: [] }] },
        selo: { visivel: false, dica: [] },
      }),
    );
    expect(shown().classList.contains('exchange-indicator-filled')).toBe(false);
    expect(shown().querySelector<HTMLElement>('.exchange-dot')!.style.background).toBe('#16a34a');
    expect(shown().title).toBe('Polymarket operando normalmente');

    act(() =>
      push('exchange_status', {
        estado: 'instavel',
        incidente: 'API latency',
        nosso: false,
        indicador: {
          cor: '#d97706',
          preenchido: true,
          rotulo: { key: 'corretora.instavel', args: [] },
          dica: [
            { key: 'corretora.instavel', args: [] },
            { key: 'corretora.ajuda', args: [] },
            { key: 'corretora.incidente', args: ['API latency'] },
          ],
        },
        selo: { visivel: true, dica: [] },
      }),
    );
    expect(shown().classList.contains('exchange-indicator-filled')).toBe(true);
    expect(shown().style.background).toBe('#d97706');
    expect(shown().textContent).toBe('POLYMARKET INSTÁVEL');
    expect(shown().querySelector('.exchange-dot')).toBeNull();
    expect(shown().title.split('\n')).toEqual([
      'POLYMARKET INSTÁVEL',
      'A corretora está com problemas. Ordens podem ser recusadas e os dados na tela podem ficar inconsistentes. Não é o aplicativo.',
      'Incidente relatado pela Polymarket: API latency',
    ]);
  });

  it('the markets view says it started, so the engine can assign the relay server', async () => {
    act(() => render(<MarketsRoute />, host));
    await settle();
    expect(sent).toContain('markets_start');
    expect(host.querySelector('.exchange-indicator')).not.toBeNull();
  });
});
