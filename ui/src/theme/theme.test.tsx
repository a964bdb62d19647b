import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { applyRootMarkers, applySkinVariables, ThemeProvider, useTheme } from './theme';

const root = () => document.documentElement;

function resetRoot() {
  root().className = '';
  root().removeAttribute('data-ui');
  root().removeAttribute('style');
  delete (window as { __quorvane_boot?: unknown }).__quorvane_boot;
}

// The inline script of the entry document, run as the page would run it.
function runFirstPaintScript() {
  const html = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../index.html'), 'utf8');
  const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  expect(inline).toHaveLength(1); // one inline script: one hash in the content policy
  new Function(inline[0])();
}

afterEach(resetRoot);

describe('first paint', () => {
  it.each([
    [undefined, 'classic', 'classic'],
    [{ theme: 'elegant' }, 'dark', 'elegant'],
    [{ theme: 'classic' }, 'classic', 'classic'],
    [{ theme: 'Elegant' }, 'classic', 'classic'],
    [{ theme: 42 }, 'classic', 'classic'],
  ])('with boot %j the root carries %s', (boot, cls, ui) => {
    resetRoot();
    if (boot) (window as { __quorvane_boot?: unknown }).__quorvane_boot = boot;
    runFirstPaintScript();
    expect(root().classList.contains(cls)).toBe(true);
    expect(root().classList.contains(cls === 'dark' ? 'classic' : 'dark')).toBe(false);
    expect(root().getAttribute('data-ui')).toBe(ui);
  });
});

describe('theme context', () => {
  it('starts classic even after an elegant first paint', () => {
    applyRootMarkers('elegant');
    const host = document.createElement('div');
    let seen = '';
    function Probe() {
      seen = useTheme().mode;
      return null;
    }
    act(() => render(<ThemeProvider><Probe /></ThemeProvider>, host));
    expect(seen).toBe('classic');
    expect([...root().classList]).toEqual(['classic']);
    expect(root().getAttribute('data-ui')).toBe('classic');
    render(null, host);
  });

  it('moves the markers both ways', () => {
    applyRootMarkers('classic');
    applyRootMarkers('elegant');
    expect([...root().classList]).toEqual(['dark']);
    applyRootMarkers('classic');
    expect([...root().classList]).toEqual(['classic']);
  });
});

describe('ladder skin variables', () => {
  it('are replaced by a new skin and removed when the mode leaves classic', () => {
    applySkinVariables({ '--gt-paper': '#ffffff', '--gt-ink': '#000000' }, 'classic');
    expect(root().style.getPropertyValue('--gt-paper')).toBe('#ffffff');
    applySkinVariables({ '--gt-paper': '#161719', 'color': 'red' }, 'classic');
    expect(root().style.getPropertyValue('--gt-paper')).toBe('#161719');
    expect(root().style.getPropertyValue('--gt-ink')).toBe('');
    expect(root().style.getPropertyValue('color')).toBe('');
    applySkinVariables({ '--gt-paper': '#161719' }, 'elegant');
    expect(root().style.getPropertyValue('--gt-paper')).toBe('');
  });
});
