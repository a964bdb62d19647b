import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showToast, ToastArea, toastMs } from './toast';

describe('toast area', () => {
  let host: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    host = document.createElement('div');
    document.body.appendChild(host);
    act(() => render(<ToastArea />, host));
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
    vi.useRealTimers();
  });

  it('shows one notice at a time, a new one replacing the old, each for 2.5 s', () => {
    act(() => showToast({ title: 'Primeiro' }));
    expect(host.textContent).toBe('Primeiro');
    act(() => {
      vi.advanceTimersByTime(toastMs - 100);
    });
    act(() => showToast({ title: 'Segundo', description: 'detalhe', variant: 'destructive' }));
    expect(host.textContent).toBe('Segundodetalhe');
    expect(host.querySelector('.toast-destructive')).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(toastMs - 1);
    });
    expect(host.textContent).toBe('Segundodetalhe'); // the replacement has its own 2.5 s
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(host.textContent).toBe('');
  });

  it('renders server text as text, never as markup', () => {
    act(() => showToast({ title: '<img src=x onerror=alert(1)>', description: '<b>x</b>' }));
    expect(host.querySelector('img')).toBeNull();
    expect(host.querySelector('b')).toBeNull();
    expect(host.textContent).toContain('<img src=x onerror=alert(1)>');
  });
});
