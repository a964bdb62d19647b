import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { copyDiagnostics } from './diagnostics';

type Doc = { execCommand?: unknown };
const TEXT = 'Quorvane diagnostics\nline two';

describe('copyDiagnostics', () => {
  let focused: HTMLInputElement;
  beforeEach(() => {
    focused = document.createElement('input');
    document.body.appendChild(focused);
    focused.focus();
  });
  afterEach(() => {
    delete (document as unknown as Doc).execCommand;
    document.body.innerHTML = '';
  });

  const failure = new Error('bridge closed');
  const cases: {
    name: string;
    reply: unknown;
    clipboard: 'works' | 'rejects' | 'missing';
    command: boolean | 'throws';
    copied: boolean;
    usedClipboard: boolean;
    usedCommand: boolean;
    logged: unknown[] | null;
  }[] = [
    { name: 'the host copied it', reply: { copied: true }, clipboard: 'works', command: true,
      copied: true, usedClipboard: false, usedCommand: false, logged: null },
    { name: 'the page clipboard takes it', reply: { copied: false, text: TEXT }, clipboard: 'works', command: true,
      copied: true, usedClipboard: true, usedCommand: false, logged: null },
    { name: 'clipboard refuses, the copy command works', reply: { copied: false, text: TEXT }, clipboard: 'rejects',
      command: true, copied: true, usedClipboard: true, usedCommand: true, logged: null },
    { name: 'clipboard refuses, the copy command declines', reply: { copied: false, text: TEXT }, clipboard: 'rejects',
      command: false, copied: false, usedClipboard: true, usedCommand: true, logged: [TEXT] },
    { name: 'clipboard refuses, the copy command throws', reply: { copied: false, text: TEXT }, clipboard: 'rejects',
      command: 'throws', copied: false, usedClipboard: true, usedCommand: true, logged: [TEXT] },
    { name: 'no clipboard at all, the copy command works', reply: { copied: false, text: TEXT }, clipboard: 'missing',
      command: true, copied: true, usedClipboard: false, usedCommand: true, logged: null },
    { name: 'no clipboard at all, the copy command declines', reply: { copied: false, text: TEXT },
      clipboard: 'missing', command: false, copied: false, usedClipboard: false, usedCommand: true, logged: [TEXT] },
    { name: 'the bridge call fails', reply: failure, clipboard: 'works', command: true,
      copied: false, usedClipboard: false, usedCommand: false, logged: [expect.any(String), failure] },
  ];

  it.each(cases)('$name', async (c) => {
    const read = vi.fn(() => (c.reply instanceof Error ? Promise.reject(c.reply) : Promise.resolve(c.reply)));
    const writeText = vi.fn((_: string) => (c.clipboard === 'rejects' ? Promise.reject(new Error('denied')) : Promise.resolve()));
    const seen: { value: string; selected: string; attached: boolean }[] = [];
    (document as unknown as Doc).execCommand = vi.fn((name: string) => {
      expect(name).toBe('copy');
      const area = document.querySelector('textarea')!;
      seen.push({
        value: area.value,
        selected: area.value.slice(area.selectionStart ?? 0, area.selectionEnd ?? 0),
        attached: area.isConnected,
      });
      if (c.command === 'throws') throw new Error('not allowed');
      return c.command;
    });
    const log = vi.fn();

    const snapshot = { connection: 'down' };
    const result = await copyDiagnostics(snapshot, {
      read,
      clipboard: c.clipboard === 'missing' ? null : { writeText },
      log,
    });

    expect(result).toBe(c.copied);
    expect(read).toHaveBeenCalledWith({ snapshot });
    expect(writeText.mock.calls).toEqual(c.usedClipboard ? [[TEXT]] : []);
    expect(seen).toEqual(c.usedCommand ? [{ value: TEXT, selected: TEXT, attached: true }] : []);
    expect(log.mock.calls).toEqual(c.logged ? [c.logged] : []);
    expect(document.querySelector('textarea')).toBeNull();
    expect(document.activeElement).toBe(focused);
  });

  it('asks for the current diagnostics when no snapshot is given', async () => {
    const read = vi.fn(() => Promise.resolve({ copied: true }));
    await expect(copyDiagnostics(undefined, { read })).resolves.toBe(true);
    expect(read).toHaveBeenCalledWith({ snapshot: null });
  });

  it('a reply without text is logged and reported as not copied', async () => {
    const log = vi.fn();
    const writeText = vi.fn(() => Promise.resolve());
    const result = await copyDiagnostics(undefined, {
      read: () => Promise.resolve({ copied: false }),
      clipboard: { writeText },
      log,
    });
    expect(result).toBe(false);
    expect(writeText).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledOnce();
  });
});
