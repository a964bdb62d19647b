// The page inside the desktop host: calls go through the script-message handler, whose
// promise carries the reply; pushes arrive through the global dispatcher.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { appVersion, bridge, insideHost, useTopic } from '.';

type HostWindow = Window & { __quorvane?: { dispatch(message: unknown): void } };

const posted: string[] = [];
(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    quorvane: {
      postMessage(message: string) {
        posted.push(message);
        const { id, cmd } = JSON.parse(message);
        return Promise.resolve(
          JSON.stringify(cmd === 'app_version' ? { id, ok: '0.1.25' } : { id, err: `unknown command ${cmd}` }),
        );
      },
    },
  },
};

function Book() {
  const book = useTopic<{ best: number } | null>('book', null);
  return <span>{book === null ? 'vazio' : `best ${book.best}`}</span>;
}

describe('inside the host', () => {
  it('calls through the message handler and resolves with its reply', async () => {
    expect(insideHost()).toBe(true);
    await expect(appVersion()).resolves.toBe('0.1.25');
    await expect(bridge().invoke('nope', { a: 1 })).rejects.toThrow('unknown command nope');
    expect(JSON.parse(posted[1])).toMatchObject({ cmd: 'nope', args: { a: 1 } });
  });

  it('renders pushed topics through the dispatcher the host calls', () => {
    const host = document.createElement('div');
    act(() => render(<Book />, host));
    expect(host.textContent).toBe('vazio');
    const dispatch = (window as HostWindow).__quorvane!.dispatch;
    act(() => dispatch(JSON.stringify({ topic: 'book', value: { best: 0.52 } })));
    expect(host.textContent).toBe('best 0.52');
    act(() => dispatch(JSON.stringify({ topic: 'orders', value: [] })));
    expect(host.textContent).toBe('best 0.52');

    // A view mounted after the push starts from the latest value.
    const late = document.createElement('div');
    act(() => render(<Book />, late));
    expect(late.textContent).toBe('best 0.52');
    expect(bridge().current('book')).toEqual({ best: 0.52 });
    act(() => render(null, host));
    act(() => render(null, late));
  });
});
