import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The engine as far as the terms go: accept and the language change the `terms` topic,
// which every subscribed view follows. `open_url` fails when told to.
const engine = vi.hoisted(() => {
  const listeners = new Map<string, Set<(v: unknown) => void>>();
  const topics = new Map<string, unknown>();
  const state = { calls: [] as [string, unknown][], openFails: false, inside: true };
  const push = (topic: string, v: unknown) => {
    topics.set(topic, v);
    for (const l of listeners.get(topic) ?? []) l(v);
  };
  return { listeners, topics, state, push };
});

vi.mock('../bridge/transports', () => ({
  insideHost: () => engine.state.inside,
  call: (cmd: string, args: Record<string, unknown> = {}) => {
    engine.state.calls.push([cmd, args]);
    const terms = engine.topics.get('terms') as Record<string, unknown>;
    if (cmd === 'terms_accept') engine.push('terms', { ...terms, version: '2026-07-29', acceptedAt: Date.UTC(2026, 7, 1, 12, 30), accepted: true });
    if (cmd === 'terms_lang_set') engine.push('terms', { ...terms, lang: args.lang });
    if (cmd === 'open_url' && engine.state.openFails) return Promise.reject(new Error('no browser'));
    return Promise.resolve(null);
  },
}));
vi.mock('../bridge/hooks', () => ({
  useTopic: <T,>(topic: string, initial: T): T => {
    const [v, setV] = useState<T>((engine.topics.get(topic) as T) ?? initial);
    useEffect(() => {
      const set = engine.listeners.get(topic) ?? new Set();
      engine.listeners.set(topic, set);
      const fn = (x: unknown) => setV(x as T);
      set.add(fn);
      return () => void set.delete(fn);
    }, [topic]);
    return v;
  },
}));

import { TermsCheckbox, TermsDialog } from './Terms';
import { OPEN_FAILED } from './open_url';

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  engine.state.calls = [];
  engine.state.openFails = false;
  engine.state.inside = true;
  engine.topics.set('lang', { lang: 'pt', locale: 'pt-BR' });
  engine.topics.set('terms', { version: '', acceptedAt: 0, accepted: false, lang: 'pt' });
  engine.topics.set('links', {
    keyReveal: 'https://reveal.magic.link/polymarket',
    terms: ['https://polymarket.com/tos', 'https://polymarket.com/privacy-policy', 'https://help.polymarket.com/en/articles/13364163-geographic-restrictions'],
  });
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
  vi.restoreAllMocks();
});

const checkbox = () => host.querySelector<HTMLInputElement>('input[type=checkbox]')!;
const cmds = () => engine.state.calls.map(([c]) => c);
const flush = () => act(async () => await Promise.resolve());

describe('terms checkbox line', () => {
  it('ticking accepts and shows when; unticking keeps the acceptance', async () => {
    act(() => render(<TermsCheckbox />, host));
    expect(checkbox().checked).toBe(false);
    expect(host.textContent).toContain('Li e aceito os termos de uso.');

    await act(async () => checkbox().click());
    expect(cmds()).toEqual(['terms_accept']);
    expect(checkbox().checked).toBe(true);
    const when = new Date(Date.UTC(2026, 7, 1, 12, 30)).toLocaleString('pt-BR', { dateStyle: 'short', timeStyle: 'short' });
    expect(host.querySelector('.qv-terms-accepted')!.textContent).toBe(`Aceito em ${when}.`);

    await act(async () => checkbox().click());
    expect(checkbox().checked).toBe(true);
    expect(cmds()).toEqual(['terms_accept']); // nothing withdrawn
  });

  it('a withdrawal elsewhere (forgetting the wallet) unticks it', () => {
    engine.topics.set('terms', { version: '2026-07-29', acceptedAt: 5, accepted: true, lang: 'pt' });
    act(() => render(<TermsCheckbox />, host));
    expect(checkbox().checked).toBe(true);
    act(() => engine.push('terms', { version: '', acceptedAt: 0, accepted: false, lang: 'pt' }));
    expect(checkbox().checked).toBe(false);
    expect(host.querySelector('.qv-terms-accepted')).toBeNull();
  });

  it('its link opens the dialog, whose accept button accepts and closes', async () => {
    act(() => render(<TermsCheckbox />, host));
    await act(async () => host.querySelector<HTMLButtonElement>('.qv-link')!.click());
    expect(host.querySelector('[role=dialog]')).not.toBeNull();
    const accept = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Li e aceito')!;
    await act(async () => accept.click());
    expect(cmds()).toEqual(['terms_accept']);
    expect(host.querySelector('[role=dialog]')).toBeNull();
    expect(checkbox().checked).toBe(true);
  });
});

describe('terms dialog', () => {
  function open(onAccept?: () => void) {
    const changes: boolean[] = [];
    act(() => render(<TermsDialog open onOpenChange={(o) => changes.push(o)} onAccept={onAccept} />, host));
    return changes;
  }

  it('numbers the sections, bolds the marked spans and ends with the version', () => {
    open();
    const titles = [...host.querySelectorAll('.qv-terms-section h3')].map((h) => h.textContent);
    expect(titles[0]).toBe('1. O que é o Quorvane');
    expect(titles[6]).toBe('7. Fontes oficiais');
    expect(host.querySelector('.qv-terms-section strong')!.textContent).toBe('não é a Polymarket');
    expect(host.textContent).not.toContain('**');
    expect(host.querySelector('.qv-terms-version')!.textContent).toBe('Versão do texto: 2026-07-29');
    expect(host.querySelectorAll('.qv-terms-links a')).toHaveLength(3);
  });

  it('switches to Spanish while the app language stays Portuguese', async () => {
    open();
    const es = [...host.querySelectorAll('.qv-terms-langs button')].find((b) => b.textContent === 'ES')!;
    expect(es.getAttribute('title')).toBe('Español');
    await act(async () => (es as HTMLButtonElement).click());
    expect(engine.state.calls).toContainEqual(['terms_lang_set', { lang: 'es' }]);
    expect(host.querySelector('h2')!.textContent).toBe('Términos de uso');
    expect(es.getAttribute('aria-pressed')).toBe('true');
    expect(cmds()).not.toContain('lang_set');
  });

  it('opens links through the host; a failure is logged and the dialog stays', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const changes = open();
    const link = host.querySelector<HTMLAnchorElement>('.qv-terms-links a')!;
    await act(async () => link.click());
    expect(engine.state.calls).toContainEqual(['open_url', { url: 'https://polymarket.com/tos' }]);

    engine.state.openFails = true;
    await act(async () => link.click());
    await flush();
    expect(errors).toHaveBeenCalledWith(OPEN_FAILED, 'https://polymarket.com/tos', expect.any(Error));
    expect(changes).toEqual([]);
    expect(host.querySelector('[role=dialog]')).not.toBeNull();
  });

  it('outside the host opens a new tab without an opener', async () => {
    engine.state.inside = false;
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
    open();
    await act(async () => host.querySelectorAll<HTMLAnchorElement>('.qv-terms-links a')[2].click());
    expect(opened).toHaveBeenCalledWith('https://help.polymarket.com/en/articles/13364163-geographic-restrictions', '_blank', 'noopener,noreferrer');
    expect(cmds()).not.toContain('open_url');
  });

  it('close is the only button without an accept action', () => {
    const changes = open();
    const buttons = [...host.querySelectorAll('.qv-dialog-footer button')];
    expect(buttons.map((b) => b.textContent)).toEqual(['Fechar']);
    act(() => (buttons[0] as HTMLButtonElement).click());
    expect(changes).toEqual([false]);
  });
});
