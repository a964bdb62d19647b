import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The engine's topics, pushed by hand.
const engine = vi.hoisted(() => {
  const listeners = new Map<string, Set<(v: unknown) => void>>();
  const topics = new Map<string, unknown>();
  const subscribe = (topic: string, fn: (v: unknown) => void) => {
    const set = listeners.get(topic) ?? new Set();
    listeners.set(topic, set);
    set.add(fn);
    if (topics.has(topic)) fn(topics.get(topic));
    return () => void set.delete(fn);
  };
  const push = (topic: string, v: unknown) => {
    topics.set(topic, v);
    for (const l of [...(listeners.get(topic) ?? [])]) l(v);
  };
  return { listeners, topics, subscribe, push };
});

vi.mock('../bridge/transports', () => ({
  insideHost: () => true,
  bridge: () => ({ subscribe: engine.subscribe, current: (t: string) => engine.topics.get(t) }),
  subscribe: engine.subscribe,
  listen: engine.subscribe,
  call: () => Promise.resolve(null),
}));
vi.mock('../bridge/hooks', () => ({
  useTopic: <T,>(topic: string, initial: T): T => {
    const [v, setV] = useState<T>((engine.topics.get(topic) as T) ?? initial);
    useEffect(() => engine.subscribe(topic, (x) => setV(x as T)), [topic]);
    return v;
  },
}));

import { PracticeBand } from './PracticeBand';

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  engine.topics.clear();
  engine.listeners.clear();
});
afterEach(() => {
  render(null, host);
  host.remove();
  document.documentElement.classList.remove('practice');
});

const band = () => host.querySelector('[data-testid="practice-band"]');

describe('practice band', () => {
  it.each([
    ['pt', 'PRÁTICA'],
    ['en', 'PRACTICE'],
  ])('says practice in %s while the engine runs a practice session', (lang, word) => {
    engine.topics.set('lang', { lang, locale: lang === 'pt' ? 'pt-BR' : 'en-US' });
    engine.topics.set('practice', { on: true });
    act(() => render(<PracticeBand />, host));
    expect(band()?.querySelector('.practice-band-word')?.textContent).toBe(word);
    // The views that fill the window leave the band its height.
    expect(document.documentElement.classList.contains('practice')).toBe(true);
  });

  it('shows nothing outside practice, and goes when the engine says practice ended', () => {
    engine.topics.set('lang', { lang: 'pt', locale: 'pt-BR' });
    act(() => render(<PracticeBand />, host));
    expect(band()).toBeNull();
    act(() => engine.push('practice', { on: false }));
    expect(band()).toBeNull();
    act(() => engine.push('practice', { on: true }));
    expect(band()).not.toBeNull();
    act(() => engine.push('practice', { on: false }));
    expect(band()).toBeNull();
    expect(document.documentElement.classList.contains('practice')).toBe(false);
  });
});
