import { describe, expect, it } from 'vitest';
import { currentAddress, currentRoute, navigate, onNavigate } from './router';

describe('routes', () => {
  it.each([
    ['/', '/', '/'],
    ['/markets', '/markets', '/markets'],
    ['/settings', '/settings', '/settings'],
    ['/ladder?token=1&popup=true', '/ladder', '/ladder?token=1&popup=true'],
    ['/foo', '/', '/'],
    ['/markets/extra', '/', '/'],
    ['/index.html', '/', '/'],
    ['/?t=secret', '/', '/?t=secret'],
  ])('%s shows %s and leaves the address %s', (start, route, address) => {
    history.replaceState(null, '', start);
    const before = history.length;
    expect(currentRoute()).toBe(route);
    expect(location.pathname + location.search).toBe(address);
    expect(history.length).toBe(before); // a redirect replaces the entry
  });

  it('navigate with replace swaps the entry, without replace pushes one', () => {
    history.replaceState(null, '', '/');
    const before = history.length;
    navigate('/settings', { replace: true });
    expect(location.pathname).toBe('/settings');
    expect(history.length).toBe(before);
    navigate('/markets');
    expect(location.pathname).toBe('/markets');
    expect(history.length).toBe(before + 1);
  });

  it('tells listeners of every move without a load, with the address and its query', () => {
    history.replaceState(null, '', '/');
    const seen: string[] = [];
    const stop = onNavigate(() => seen.push(currentAddress()));
    navigate('/ladder?token=1&popup=true');
    navigate('/ladder?token=2&popup=true', { replace: true });
    window.dispatchEvent(new PopStateEvent('popstate'));
    stop();
    navigate('/markets');
    expect(seen).toEqual([
      '/ladder?token=1&popup=true',
      '/ladder?token=2&popup=true',
      '/ladder?token=2&popup=true',
    ]);
  });
});
