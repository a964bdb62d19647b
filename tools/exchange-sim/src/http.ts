// A small router over node's http server, with per-route fault injection so tests can make
// any endpoint answer 403 or 5xx, answer a CDN's HTML page or a cut-off body, never answer,
// answer slowly, drop the connection, or run the request and then drop its answer.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Ctx {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: http.IncomingHttpHeaders;
  body: string;
  params: string[];
  json(): any;
}

export interface Reply {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  raw?: boolean;
  /** Bytes sent as they are, with their length unless `chunked` (then piece by piece). */
  bytes?: Buffer;
  chunked?: boolean;
}

export type Handler = (ctx: Ctx) => Reply | Promise<Reply>;

export const FAULT_KINDS = ['status', 'page', 'garbage', 'hang', 'slow', 'drop', 'drop-after', 'ws-never-open', 'ws-drop', 'ws-silent'] as const;
export type FaultKind = (typeof FAULT_KINDS)[number];

/** The HTML page a CDN in front of Polymarket answers with: a block (403), a rate limit
 * (429), an error (5xx), or a challenge or portal page served with 200. Fixed text, so a run
 * is repeatable. */
export function cdnPage(status: number): string {
  const title =
    status === 403
      ? 'Attention Required! | Cloudflare'
      : status === 429
        ? '429 Too Many Requests'
        : status >= 500
          ? `${status} ${http.STATUS_CODES[status] ?? 'Error'} | Cloudflare`
          : 'Just a moment...';
  const text =
    status === 403
      ? 'Sorry, you have been blocked. You are unable to access polymarket.com.'
      : status === 429
        ? 'You have sent too many requests in a given amount of time.'
        : status >= 500
          ? 'The web server reported an error.'
          : 'Checking your browser before accessing polymarket.com.';
  return `<!DOCTYPE html>\n<html lang="en-US"><head><title>${title}</title><meta charset="UTF-8"></head>\n<body><h1>${title}</h1><p>${text}</p><p>Ray ID: 8f2c4a1b9d3e7f60</p></body></html>\n`;
}

export interface Fault {
  service: string;
  method?: string;
  /** A path prefix, or a regular expression when written /…/. */
  path: string;
  kind: FaultKind;
  status?: number;
  body?: unknown;
  delayMs?: number;
  /** How many requests it hits; unlimited when absent. */
  times?: number;
}

export class FaultTable {
  private faults: Fault[] = [];

  add(f: Fault): void {
    this.faults.push({ ...f });
  }

  clear(): void {
    this.faults = [];
  }

  list(): Fault[] {
    return this.faults;
  }

  /** Finds (and consumes one use of) the first fault for this request. */
  take(service: string, method: string, path: string, ws = false): Fault | null {
    for (let i = 0; i < this.faults.length; i++) {
      const f = this.faults[i];
      if (f.service !== service) continue;
      if (ws !== f.kind.startsWith('ws-')) continue;
      if (f.method && f.method.toUpperCase() !== method) continue;
      const re = f.path.length > 2 && f.path.startsWith('/') && f.path.endsWith('/') && f.path !== '/' ? new RegExp(f.path.slice(1, -1)) : null;
      if (re ? !re.test(path) : !path.startsWith(f.path)) continue;
      if (f.times !== undefined) {
        f.times--;
        if (f.times <= 0) this.faults.splice(i, 1);
      }
      return f;
    }
    return null;
  }
}

interface Route {
  method: string;
  re: RegExp;
  handler: Handler;
}

export class Router {
  private routes: Route[] = [];

  constructor(
    readonly service: string,
    private faults: FaultTable,
    private prefix = '',
  ) {}

  on(method: string, pattern: string | RegExp, handler: Handler): this {
    const re = typeof pattern === 'string' ? new RegExp('^' + this.prefix + pattern.replace(/\{[^}]+\}/g, '([^/]+)') + '$') : pattern;
    this.routes.push({ method, re, handler });
    return this;
  }

  async handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const method = (req.method ?? 'GET').toUpperCase();
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    const body = Buffer.concat(chunks).toString('utf8');
    if (method === 'OPTIONS') {
      // Browser pre-flight for pages served from another origin (the development host).
      send(res, {
        status: 204,
        headers: {
          'access-control-allow-methods': 'GET, POST, DELETE, OPTIONS',
          'access-control-allow-headers': req.headers['access-control-request-headers'] ?? '*',
          'access-control-max-age': '600',
        },
      });
      return;
    }
    const fault = this.faults.take(this.service, method, url.pathname);
    if (fault) {
      if (fault.kind === 'hang') return; // the socket stays open until the client gives up
      if (fault.kind === 'drop') {
        req.socket.destroy();
        return;
      }
      if (fault.kind === 'drop-after') {
        // The request takes effect; only its answer is lost, so the caller cannot know.
        await this.dispatch({ method, path: url.pathname, query: url.searchParams, headers: req.headers, body });
        if (fault.status === undefined) req.socket.destroy();
        else send(res, { status: fault.status });
        return;
      }
      if (fault.kind === 'slow') await new Promise((r) => setTimeout(r, fault.delayMs ?? 3000));
      if (fault.kind === 'page') {
        const status = fault.status ?? 200;
        const html = typeof fault.body === 'string' ? fault.body : cdnPage(status);
        send(res, { status, body: html, raw: true, headers: { 'content-type': 'text/html; charset=UTF-8', server: 'cloudflare', 'cf-ray': '8f2c4a1b9d3e7f60-GRU' } });
        return;
      }
      if (fault.kind === 'garbage') {
        // The route's own answer cut in half, labelled JSON: a body that does not parse.
        let text = typeof fault.body === 'string' ? fault.body : '';
        if (!text) {
          const real = await this.dispatch({ method, path: url.pathname, query: url.searchParams, headers: req.headers, body });
          const whole = typeof real.body === 'string' ? real.body : JSON.stringify(real.body ?? {});
          text = whole.slice(0, Math.max(1, Math.floor(whole.length / 2)));
        }
        send(res, { status: fault.status ?? 200, body: text, raw: true, headers: { 'content-type': 'application/json' } });
        return;
      }
      if (fault.kind === 'status') {
        const text = http.STATUS_CODES[fault.status ?? 500] ?? 'error';
        // The relay words its errors as `detail`, Polymarket as `error`.
        send(res, { status: fault.status ?? 500, body: fault.body ?? (this.service === 'relay' ? { detail: text } : { error: text }) });
        return;
      }
    }
    const reply = await this.dispatch({ method, path: url.pathname, query: url.searchParams, headers: req.headers, body });
    send(res, reply);
  }

  /** Runs a request without a socket (the relay forwards signed envelopes this way). */
  async dispatch(r: { method: string; path: string; query: URLSearchParams; headers: http.IncomingHttpHeaders; body: string }): Promise<Reply> {
    for (const route of this.routes) {
      if (route.method !== r.method && !(route.method === 'GET' && r.method === 'HEAD')) continue;
      const mt = route.re.exec(r.path);
      if (!mt) continue;
      const ctx: Ctx = {
        ...r,
        params: mt.slice(1).map(decodeURIComponent),
        json() {
          if (!r.body) return {};
          const v = JSON.parse(r.body);
          // Every body this API takes is an object; anything else reads as an empty one.
          return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
        },
      };
      try {
        return await route.handler(ctx);
      } catch (e) {
        if (e instanceof SyntaxError) return { status: 400, body: { error: 'Invalid payload' } };
        return { status: 500, body: { error: String((e as Error).message ?? e) } };
      }
    }
    return { status: 404, body: { error: 'not found' } };
  }
}

export function send(res: http.ServerResponse, r: Reply): void {
  if (res.headersSent || res.destroyed) return;
  const status = r.status ?? 200;
  const headers: Record<string, string> = { 'access-control-allow-origin': '*', 'access-control-expose-headers': '*', ...(r.headers ?? {}) };
  if (r.bytes) {
    if (!r.chunked) headers['content-length'] = String(r.bytes.length);
    res.writeHead(status, headers);
    if (!r.chunked) {
      res.end(r.bytes);
      return;
    }
    const piece = 64 * 1024;
    for (let at = 0; at < r.bytes.length; at += piece) res.write(r.bytes.subarray(at, at + piece));
    res.end();
    return;
  }
  let text = '';
  if (status !== 304 && r.body !== undefined) {
    if (typeof r.body === 'string' && r.raw) text = r.body;
    else {
      text = JSON.stringify(r.body);
      headers['content-type'] ??= 'application/json';
    }
  }
  res.writeHead(status, headers);
  res.end(text);
}

export async function listen(server: http.Server): Promise<number> {
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  return (server.address() as AddressInfo).port;
}
