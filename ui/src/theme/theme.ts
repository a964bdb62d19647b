// The application theme in a window: the mode markers on the document root, the theme
// context (classic at start in every window), and the ladder skin's variables, which
// sit on the root as inline custom properties while the mode is classic.
import { createContext, createElement, type ComponentChildren } from 'preact';
import { useContext, useLayoutEffect, useState } from 'preact/hooks';
import { themeSet } from '../bridge';
import './tokens.css';

export type ThemeMode = 'classic' | 'elegant';

/** Puts a mode's markers on the root: one of `classic` / `dark`, and `data-ui`. */
export function applyRootMarkers(mode: ThemeMode, root: HTMLElement = document.documentElement): void {
  root.classList.toggle('dark', mode === 'elegant');
  root.classList.toggle('classic', mode === 'classic');
  root.setAttribute('data-ui', mode);
}

// The variables this module last put on each root, so a new skin replaces them exactly.
const applied = new WeakMap<HTMLElement, string[]>();

/** Sets the ladder skin's variables on the root while classic; removes them otherwise or
 * when `vars` is null. Names must begin with "--". */
export function applySkinVariables(
  vars: Readonly<Record<string, string>> | null,
  mode: ThemeMode,
  root: HTMLElement = document.documentElement,
): void {
  for (const name of applied.get(root) ?? []) root.style.removeProperty(name);
  applied.delete(root);
  if (!vars || mode !== 'classic') return;
  const names: string[] = [];
  for (const [name, value] of Object.entries(vars)) {
    if (!name.startsWith('--')) continue;
    root.style.setProperty(name, value);
    names.push(name);
  }
  applied.set(root, names);
}

export type ThemeState = { mode: ThemeMode; changeMode: (mode: ThemeMode) => void };

const ThemeContext = createContext<ThemeState>({ mode: 'classic', changeMode: () => {} });

/** Stores the mode text; a failing write is ignored, as the mode already changed. */
function storeMode(mode: ThemeMode): void {
  themeSet({ mode }).catch(() => {});
}

export function ThemeProvider(props: { children?: ComponentChildren }) {
  const [mode, setMode] = useState<ThemeMode>('classic');
  // Before paint, so that a stored "elegant" painted first is replaced without a flash.
  useLayoutEffect(() => applyRootMarkers(mode), [mode]);
  const changeMode = (next: ThemeMode) => {
    setMode(next);
    storeMode(next);
  };
  return createElement(ThemeContext.Provider, { value: { mode, changeMode } }, props.children);
}

export function useTheme(): ThemeState {
  return useContext(ThemeContext);
}
