// The page's half of the per-window bridge. Calls are {"id", "cmd", "args"} and are
// answered by {"id", "ok"} or {"id", "err"}; pushes are {"topic", "value"}: a state
// topic's full current value, or a stream's delta. The typed functions of protocol.gen.ts
// are the way in; this is the machinery under them.

export type Reply = { id: number; ok?: unknown; err?: string };
export type Push = { topic: string; value: unknown };

/** How calls leave the page. Replies may come back from send() or through receive(). */
export interface Transport {
  send(message: string): Promise<unknown> | void;
}

/** A call refused or failed by the engine; the message is the text for the trader. */
export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

type Listener = (value: unknown) => void;

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly latest = new Map<string, unknown>();
  private closedWith: string | null = null;

  constructor(private readonly transport: Transport) {}

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.closedWith !== null) return Promise.reject(new BridgeError(this.closedWith));
    const id = this.nextId++;
    const answer = new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    });
    let sent: Promise<unknown> | void;
    try {
      sent = this.transport.send(JSON.stringify({ id, cmd, args }));
    } catch (e) {
      this.settle(id, { id, err: errorText(e) });
      return answer;
    }
    if (sent) {
      sent.then(
        (reply) => {
          if (reply !== undefined && reply !== null) this.receive(reply);
        },
        (e) => this.settle(id, { id, err: errorText(e) }),
      );
    }
    return answer;
  }

  /** Feeds one message from the engine: a reply or a push, as JSON text or parsed. */
  receive(message: unknown): void {
    let msg: unknown = message;
    if (typeof message === 'string') {
      try {
        msg = JSON.parse(message);
      } catch {
        console.error('bridge: unreadable message', message);
        return;
      }
    }
    if (!isObject(msg)) return;
    if (typeof msg.topic === 'string') {
      this.publish(msg.topic, msg.value);
    } else if (typeof msg.id === 'number') {
      this.settle(msg.id, msg as Reply);
    }
  }

  /** Calls fn with the topic's latest value now (when one arrived) and on every push. */
  subscribe(topic: string, fn: Listener): () => void {
    let set = this.listeners.get(topic);
    if (!set) this.listeners.set(topic, (set = new Set()));
    set.add(fn);
    if (this.latest.has(topic)) fn(this.latest.get(topic));
    return () => {
      set!.delete(fn);
      if (set!.size === 0) this.listeners.delete(topic);
    };
  }

  /** Calls fn on every push of a stream topic: deltas, never the one before. */
  listen(topic: string, fn: Listener): () => void {
    let set = this.listeners.get(topic);
    if (!set) this.listeners.set(topic, (set = new Set()));
    set.add(fn);
    return () => {
      set!.delete(fn);
      if (set!.size === 0) this.listeners.delete(topic);
    };
  }

  /** The latest value pushed on a topic, undefined before the first push. */
  current(topic: string): unknown {
    return this.latest.get(topic);
  }

  /** The engine is gone: every pending and later call fails with this text. */
  close(reason: string): void {
    this.closedWith = reason;
    for (const id of [...this.pending.keys()]) this.settle(id, { id, err: reason });
  }

  private settle(id: number, reply: Reply): void {
    const entry = this.pending.get(id);
    if (!entry) return; // late or foreign reply
    this.pending.delete(id);
    if (typeof reply.err === 'string') {
      entry.reject(new BridgeError(reply.err));
    } else if ('ok' in reply) {
      entry.resolve(reply.ok);
    } else {
      entry.reject(new BridgeError('malformed reply'));
    }
  }

  private publish(topic: string, value: unknown): void {
    this.latest.set(topic, value);
    const set = this.listeners.get(topic);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(value);
      } catch (e) {
        console.error(`bridge: listener of ${topic} failed`, e);
      }
    }
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : 'bridge call failed';
}
