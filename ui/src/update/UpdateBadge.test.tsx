// The update button and dialog drawn from the engine's `update` topic, against a fake
// desktop host that records the commands the clicks send.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bridge, type UpdateState } from '../bridge';
import { UpdateBadge } from './UpdateBadge';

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

const offered: UpdateState = {
  offer: { version: '0.1.26', notes: 'Ladders mais rápidas.\nCorreções.', date: '2026-12-01T10:00:00Z' },
  open: true,
  phase: 'disponivel',
  downloaded: 0,
  total: 0,
  fill: 0,
  progress: null,
  warning: [],
  destructive: false,
  error: null,
  packageManager: false,
};

describe('update button and dialog', () => {
  let host: HTMLElement;
  beforeAll(() => bridge());
  beforeEach(() => {
    sent.length = 0;
    host = document.createElement('div');
    document.body.appendChild(host);
    act(() => render(<UpdateBadge />, host));
  });
  afterEach(() => {
    act(() => push('update', { ...offered, offer: null, open: false }));
    act(() => render(null, host));
    host.remove();
  });

  const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const buttons = () => [...host.querySelectorAll<HTMLButtonElement>('.qv-update-buttons button')].map((b) => `${b.textContent?.trim()}${b.disabled ? ' (disabled)' : ''}`);

  it('draws nothing without an offer, and a button with the version in its tooltip with one', async () => {
    act(() => push('update', { ...offered, offer: null, open: false }));
    expect(q('update-button')).toBeNull();
    act(() => push('update', { ...offered, open: false }));
    expect(q('update-button')!.title).toBe('Atualização disponível: versão 0.1.26');
    expect(q('update-dialog')).toBeNull();
    q('update-button')!.click();
    await settle();
    expect(sent).toEqual(['update_open']);
  });

  it('draws every phase with its texts and buttons', () => {
    const cases: { name: string; state: Partial<UpdateState>; texts: string[]; buttons: string[]; absent?: string[] }[] = [
      {
        name: 'offered',
        state: {},
        texts: ['Atualizar para a versão 0.1.26?', 'Ladders mais rápidas.\nCorreções.'],
        buttons: ['Agora não', 'Baixar atualização'],
        absent: ['update-progress', 'update-error'],
      },
      {
        name: 'downloading without a length',
        state: { phase: 'baixando', downloaded: 1572864, fill: 1, progress: { key: 'atualizacao.baixandoSemTotal', args: ['1.5'], text: '' } },
        texts: ['Baixando… 1.5 MB'],
        buttons: ['Baixando… (disabled)'],
        absent: ['update-later'],
      },
      {
        name: 'downloading with a length',
        state: { phase: 'baixando', fill: 0.25, progress: { key: 'atualizacao.baixando', args: ['1.0', '4.0'], text: '' } },
        texts: ['Baixando… 1.0 de 4.0 MB'],
        buttons: ['Baixando… (disabled)'],
      },
      {
        name: 'ready with two ladders open',
        state: {
          phase: 'pronto',
          destructive: true,
          warning: [
            { key: 'atualizacao.reiniciarFecha', args: [], text: '' },
            { key: 'atualizacao.laddersAbertas', args: [2], text: '' },
            { key: '', args: [], text: '. As ordens permanecem na corretora.' },
          ],
        },
        texts: ['Reiniciar fecha todas as janelas.', '2 ladders abertas. As ordens permanecem na corretora.'],
        buttons: ['Depois', 'Reiniciar agora'],
      },
      {
        name: 'installing',
        state: { phase: 'instalando' },
        texts: [],
        buttons: ['Instalando… (disabled)'],
      },
      {
        name: 'failed',
        state: { phase: 'erro', error: { key: '', args: [], text: 'the package signature does not verify' } },
        texts: ['Falha ao atualizar.', 'the package signature does not verify'],
        buttons: ['Agora não', 'Tentar de novo'],
      },
      {
        name: 'installed by a package',
        state: { packageManager: true },
        texts: ['sudo apt-get update && sudo apt-get install --only-upgrade quorvane'],
        buttons: ['Agora não'],
        absent: ['update-download'],
      },
    ];
    for (const c of cases) {
      act(() => push('update', { ...offered, ...c.state }));
      const dialog = q('update-dialog');
      expect(dialog, c.name).not.toBeNull();
      const lines = [...dialog!.querySelectorAll('h2, p, div, span, code')].map((e) => e.textContent ?? '');
      for (const text of c.texts) expect(lines, c.name).toContain(text);
      expect(buttons(), c.name).toEqual(c.buttons);
      for (const id of c.absent ?? []) expect(q(id), `${c.name}: ${id}`).toBeNull();
    }
  });

  it('fills the bar by the engine\'s share and styles a restart that closes things as destructive', () => {
    act(() => push('update', { ...offered, phase: 'baixando', fill: 0.25, progress: { key: 'atualizacao.baixando', args: ['1.0', '4.0'], text: '' } }));
    expect(host.querySelector<HTMLElement>('.qv-update-fill')!.style.width).toBe('25%');
    act(() => push('update', { ...offered, phase: 'pronto', destructive: true, warning: [{ key: 'atualizacao.reiniciarFecha', args: [], text: '' }] }));
    expect(q('update-restart')!.classList.contains('qv-update-destructive')).toBe(true);
    act(() => push('update', { ...offered, phase: 'pronto' }));
    expect(q('update-restart')!.classList.contains('qv-update-destructive')).toBe(false);
    expect(host.querySelector('.qv-update-warning')).toBeNull();
  });

  it('forwards the clicks, and cannot be closed while it downloads', async () => {
    act(() => push('update', offered));
    q('update-download')!.click();
    q('update-later')!.click();
    await settle();
    expect(sent).toEqual(['update_download', 'update_close']);

    sent.length = 0;
    act(() => push('update', { ...offered, phase: 'baixando', fill: 1, progress: { key: 'atualizacao.baixandoSemTotal', args: ['0.0'], text: '' } }));
    (host.querySelector('.qv-update-overlay') as HTMLElement).click();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await settle();
    expect(sent).toEqual([]);

    act(() => push('update', { ...offered, phase: 'pronto' }));
    q('update-restart')!.click();
    await settle();
    expect(sent).toEqual(['update_install']);
  });
});
