import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The engine's topics, pushed by hand.
const engine = await vi.hoisted(async () =>
  (await import('../bridge/scripted_topics')).scriptedTopics(),
);

vi.mock('../bridge/transports', () => ({
  insideHost: () => true,
  bridge: () => ({ subscribe: engine.subscribe, current: (t: string) => engine.topics.get(t) }),
  subscribe: engine.subscribe,
  listen: engine.subscribe,
  call: () => Promise.resolve(null),
}));
vi.mock('../bridge/hooks', () => ({
  useTopic: engine.useTopic,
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
