import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The engine, as far as the language goes: a call saves, and the topic follows in every
// subscribed view (as it would in every window).
const engine = vi.hoisted(() => {
  const listeners = new Set<(v: unknown) => void>();
  const state = { value: { lang: 'pt', locale: 'pt-BR' } as unknown, calls: [] as [string, unknown][] };
  return {
    state,
    listeners,
    push(v: unknown) {
      state.value = v;
      for (const l of listeners) l(v);
    },
  };
});

vi.mock('../bridge/transports', () => ({
  call: (cmd: string, args: { lang?: string }) => {
    engine.state.calls.push([cmd, args]);
    if (cmd === 'lang_set') {
      const lang = args.lang === 'en' ? 'en' : 'pt';
      engine.push({ lang, locale: lang === 'en' ? 'en-US' : 'pt-BR' });
    }
    return Promise.resolve(true);
  },
}));
vi.mock('../bridge/hooks', () => ({
  useTopic: <T,>(_topic: string, _initial: T): T => {
    const [v, setV] = useState(engine.state.value as T);
    engine.listeners.add(setV as (v: unknown) => void);
    return v;
  },
}));

import { LanguageSwitch } from './LanguageSwitch';

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  engine.state.value = { lang: 'pt', locale: 'pt-BR' };
  engine.state.calls = [];
});
afterEach(() => {
  render(null, host);
  host.remove();
});

const buttons = (el: Element) => [...el.querySelectorAll('button')];

describe('language switch', () => {
  it.each(['compact', 'segmented', 'section'] as const)('%s: shows both languages and marks the current one', (variant) => {
    act(() => render(<LanguageSwitch variant={variant} />, host));
    const [pt, en] = buttons(host);
    expect([pt.textContent, en.textContent]).toEqual(['PT', 'EN']);
    expect([pt.title, en.title]).toEqual(['Português (Brasil)', 'English']);
    expect(pt.getAttribute('aria-pressed')).toBe('true');
    expect(en.getAttribute('aria-pressed')).toBe('false');
  });

  it('compact: the other language at 45 % opacity and the group tooltip', () => {
    act(() => render(<LanguageSwitch variant="compact" />, host));
    const [pt, en] = buttons(host);
    expect(pt.style.opacity).toBe('1');
    expect(en.style.opacity).toBe('0.45');
    expect(host.querySelector('[role=group]')!.getAttribute('title')).toBe('Trocar o idioma do aplicativo');
  });

  it('switching re-renders every switch on screen in the new language', async () => {
    const other = document.createElement('div');
    act(() => {
      render(<LanguageSwitch variant="section" />, host);
      render(<LanguageSwitch variant="segmented" />, other);
    });
    expect(host.querySelector('h3')!.textContent).toContain('Idioma');
    await act(async () => buttons(other)[1].click());
    expect(engine.state.calls).toContainEqual(['lang_set', { lang: 'en' }]);
    expect(host.querySelector('h3')!.textContent).toContain('Language');
    expect(host.querySelector('p')!.textContent).toBe('Applies to every screen, and to ladder windows already open.');
    expect(buttons(host)[1].getAttribute('aria-pressed')).toBe('true');
    expect(other.querySelector('[role=group]')!.getAttribute('aria-label')).toBe('Language');
    render(null, other);
  });
});

describe('window focus', () => {
  it('asks the engine to read the preferences again', () => {
    act(() => render(<LanguageSwitch variant="compact" />, host));
    window.dispatchEvent(new Event('focus'));
    expect(engine.state.calls).toContainEqual(['window_focused', undefined]);
  });
});
