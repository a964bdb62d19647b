import { describe, expect, it, vi } from 'vitest';
import { Bridge, BridgeError, type Transport } from './client';

/** A transport that records calls; replies are fed by the test through receive(). */
function recording(): Transport & { sent: { id: number; cmd: string; args: unknown }[] } {
  const sent: { id: number; cmd: string; args: unknown }[] = [];
  return {
    sent,
    send(message: string) {
      sent.push(JSON.parse(message));
    },
  };
}

describe('Bridge calls', () => {
  it('matches replies to calls by id, whatever order they come back in', async () => {
    const t = recording();
    const b = new Bridge(t);
    const first = b.invoke('a', { x: 1 });
    const second = b.invoke('b');
    expect(t.sent.map((m) => m.cmd)).toEqual(['a', 'b']);
    expect(t.sent[0].args).toEqual({ x: 1 });
    expect(t.sent[1].args).toEqual({});
    expect(t.sent[0].id).not.toBe(t.sent[1].id);

    b.receive(JSON.stringify({ id: t.sent[1].id, ok: 'B' }));
    b.receive({ id: t.sent[0].id, ok: { v: 'A' } }); // the host may hand over parsed values
    await expect(second).resolves.toBe('B');
    await expect(first).resolves.toEqual({ v: 'A' });
  });

  it.each([
    ['an error text', { err: 'command set_title not allowed' }, 'command set_title not allowed'],
    ['neither ok nor err', {}, 'malformed reply'],
  ])('rejects with a BridgeError for %s', async (_name, body, text) => {
    const t = recording();
    const b = new Bridge(t);
    const p = b.invoke('x');
    b.receive({ id: t.sent[0].id, ...body });
    const e = await p.catch((err: unknown) => err);
    expect(e).toBeInstanceOf(BridgeError);
    expect((e as Error).message).toBe(text);
  });

  it('a null ok is a value, not a failure', async () => {
    const t = recording();
    const b = new Bridge(t);
    const p = b.invoke('x');
    b.receive({ id: t.sent[0].id, ok: null });
    await expect(p).resolves.toBeNull();
  });

  it('ignores unknown, duplicate and unreadable replies without settling other calls', async () => {
    const t = recording();
    const b = new Bridge(t);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const p = b.invoke('x');
    const id = t.sent[0].id;
    b.receive('{not json');
    b.receive({ id: id + 100, ok: 'stray' });
    b.receive([1, 2]);
    b.receive(null);
    b.receive({ id, ok: 'first' });
    b.receive({ id, ok: 'second' });
    await expect(p).resolves.toBe('first');
    errors.mockRestore();
  });

  it('takes the reply from the host transport promise, and its rejection as the error', async () => {
    let n = 0;
    const b = new Bridge({
      send(message: string) {
        const { id } = JSON.parse(message);
        return ++n === 1 ? Promise.resolve(JSON.stringify({ id, ok: 7 })) : Promise.reject(new Error('handler gone'));
      },
    });
    await expect(b.invoke('one')).resolves.toBe(7);
    await expect(b.invoke('two')).rejects.toThrow('handler gone');
  });

  it('fails a call whose send throws, and every call once closed', async () => {
    const b = new Bridge({
      send() {
        throw new Error('socket closed');
      },
    });
    await expect(b.invoke('x')).rejects.toThrow('socket closed');

    const t = recording();
    const c = new Bridge(t);
    const pending = c.invoke('slow');
    c.close('bridge closed');
    await expect(pending).rejects.toThrow('bridge closed');
    await expect(c.invoke('later')).rejects.toBeInstanceOf(BridgeError);
    expect(t.sent).toHaveLength(1);
  });
});

describe('Bridge pushes', () => {
  it('delivers each push to the topic subscribers, and the latest value to late subscribers', () => {
    const b = new Bridge(recording());
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const stop = b.subscribe('book', (v) => seen.push(v));
    b.subscribe('orders', (v) => other.push(v));
    b.receive(JSON.stringify({ topic: 'book', value: { bids: [1] } }));
    b.receive({ topic: 'book', value: null });
    expect(seen).toEqual([{ bids: [1] }, null]);
    expect(other).toEqual([]);

    const late: unknown[] = [];
    b.subscribe('book', (v) => late.push(v));
    expect(late).toEqual([null]);

    stop();
    b.receive({ topic: 'book', value: 3 });
    expect(seen).toHaveLength(2);
    expect(late).toEqual([null, 3]);
    expect(b.current('book')).toBe(3);
    expect(b.current('never')).toBeUndefined();
  });

  it('a stream listener hears only the deltas pushed after it joined', () => {
    const b = new Bridge(recording());
    b.receive({ topic: 'ladder.rows', value: { rows: [1] } });
    const heard: unknown[] = [];
    const stop = b.listen('ladder.rows', (v) => heard.push(v));
    expect(heard).toEqual([]);
    b.receive({ topic: 'ladder.rows', value: { rows: [2] } });
    stop();
    b.receive({ topic: 'ladder.rows', value: { rows: [3] } });
    expect(heard).toEqual([{ rows: [2] }]);
  });

  it('a failing subscriber does not keep the others from their value', () => {
    const b = new Bridge(recording());
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: unknown[] = [];
    b.subscribe('t', () => {
      throw new Error('boom');
    });
    b.subscribe('t', (v) => seen.push(v));
    b.receive({ topic: 't', value: 1 });
    expect(seen).toEqual([1]);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });

  it('a push whose topic looks like an id is still a push', () => {
    const t = recording();
    const b = new Bridge(t);
    const seen: unknown[] = [];
    b.subscribe('1', (v) => seen.push(v));
    void b.invoke('x');
    b.receive({ topic: '1', id: t.sent[0].id, value: 'v' });
    expect(seen).toEqual(['v']);
  });
});
