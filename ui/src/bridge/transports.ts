// The two ways a page reaches its engine: the desktop host's script-message handler, or
// the development host's WebSocket.
import { Bridge, type Transport } from './client';

type HostHandler = { postMessage(message: string): Promise<unknown> };
type HostWindow = Window & {
  webkit?: { messageHandlers?: { quorvane?: HostHandler } };
  __quorvane?: { dispatch(message: unknown): void };
};

function hostHandler(w: Window): HostHandler | undefined {
  return (w as HostWindow).webkit?.messageHandlers?.quorvane;
}

/** True inside the desktop host: its bridge object is on the window. */
export function insideHost(w: Window = window): boolean {
  return hostHandler(w) !== undefined;
}

/** The host answers each postMessage with the reply; pushes come through __quorvane.dispatch. */
export function hostTransport(w: Window): Transport {
  const handler = hostHandler(w)!;
  return { send: (message) => handler.postMessage(message) };
}

/**
 * The development host: one socket per page. Its session cookie authenticates the
 * socket; the page tells which view it is so the devhost can give it a label.
 */
export function socketTransport(w: Window, bridge: () => Bridge): Transport {
  const loc = w.location;
  const scheme = loc.protocol === 'https:' ? 'wss:' : 'ws:';
  const query = new URLSearchParams({ view: loc.pathname + loc.search, name: w.name });
  const socket = new WebSocket(`${scheme}//${loc.host}/bridge?${query}`);
  const queue: string[] = [];
  socket.addEventListener('open', () => {
    for (const m of queue.splice(0)) socket.send(m);
  });
  socket.addEventListener('message', (e) => bridge().receive(e.data));
  socket.addEventListener('close', () => bridge().close('bridge closed'));
  return {
    send(message) {
      if (socket.readyState === WebSocket.OPEN) socket.send(message);
      else if (socket.readyState === WebSocket.CONNECTING) queue.push(message);
      else throw new Error('bridge closed');
    },
  };
}

let instance: Bridge | null = null;

/** This page's bridge, created on first use; installs the host's push dispatcher. */
export function bridge(): Bridge {
  if (instance) return instance;
  const w = window as HostWindow;
  if (insideHost(w)) {
    instance = new Bridge(hostTransport(w));
  } else {
    instance = new Bridge(socketTransport(w, () => instance!));
  }
  const b = instance;
  w.__quorvane = { dispatch: (message: unknown) => b.receive(message) };
  return b;
}

/** For protocol.gen.ts: the views call commands through its typed functions. */
export function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function subscribe(topic: string, fn: (value: unknown) => void): () => void {
  return bridge().subscribe(topic, fn);
}

export function listen(topic: string, fn: (value: unknown) => void): () => void {
  return bridge().listen(topic, fn);
}
