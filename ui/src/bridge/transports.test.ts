import { afterEach, describe, expect, it } from 'vitest';
import { insideHost } from './transports';

describe('insideHost', () => {
  afterEach(() => {
    delete (window as { webkit?: unknown }).webkit;
  });

  it('is true only when the host bridge object is on the window', () => {
    expect(insideHost(window)).toBe(false);
    (window as { webkit?: unknown }).webkit = { messageHandlers: {} };
    expect(insideHost(window)).toBe(false);
    (window as { webkit?: unknown }).webkit = { messageHandlers: { quorvane: { postMessage: () => Promise.resolve() } } };
    expect(insideHost(window)).toBe(true);
  });
});
