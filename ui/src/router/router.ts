// Client-side routes: every window loads the same entry document and shows the view its
// path names. Paths outside the table go to the root, replacing the history entry.
import { useEffect, useState } from 'preact/hooks';

export const routePaths = ['/', '/markets', '/settings', '/ladder'] as const;
export type RoutePath = (typeof routePaths)[number];

export function isRoute(path: string): path is RoutePath {
  return (routePaths as readonly string[]).includes(path);
}

const changeEvent = 'quorvane:navigate';

/** Moves this window to another view path (query allowed) without a page load. */
export function navigate(to: string, opts: { replace?: boolean } = {}): void {
  if (opts.replace) history.replaceState(null, '', to);
  else history.pushState(null, '', to);
  window.dispatchEvent(new Event(changeEvent));
}

/** The current route; an unknown path is replaced by `/` before it is returned. */
export function currentRoute(): RoutePath {
  const path = location.pathname;
  if (isRoute(path)) return path;
  history.replaceState(null, '', '/');
  return '/';
}

/** The address this window's page is on: its path and query. */
export function currentAddress(): string {
  return location.pathname + location.search;
}

/** Calls `listener` each time this window moves to another address without loading. */
export function onNavigate(listener: () => void): () => void {
  window.addEventListener('popstate', listener);
  window.addEventListener(changeEvent, listener);
  return () => {
    window.removeEventListener('popstate', listener);
    window.removeEventListener(changeEvent, listener);
  };
}

export function useRoute(): RoutePath {
  const [route, setRoute] = useState<RoutePath>(currentRoute);
  useEffect(() => onNavigate(() => setRoute(currentRoute())), []);
  return route;
}
