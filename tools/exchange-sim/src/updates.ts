// The program's update endpoint, on the control server: the release manifest a test sets
// and the packages it names. Nothing set: 204, no update.
import type { Reply, Router } from './http.js';

interface Served {
  manifest: unknown;
  files: Map<string, Buffer>;
  chunked: boolean;
  manifestReads: number;
  fileReads: Map<string, number>;
  /** The user agent and accepted types of the last manifest read. */
  lastRead: { userAgent: string; accept: string } | null;
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function updateRoutes(r: Router): void {
  const served: Served = { manifest: null, files: new Map(), chunked: false, manifestReads: 0, fileReads: new Map(), lastRead: null };

  // {manifest: object | null, files?: {name: base64}, chunked?: boolean}: what is served from
  // now on (files replace the earlier ones); `chunked` sends packages without a length.
  r.on('POST', '/updates', (ctx) => {
    const b = ctx.json();
    if (!('manifest' in b) || (b.manifest !== null && (typeof b.manifest !== 'object' || Array.isArray(b.manifest)))) {
      return { status: 400, body: { error: 'manifest must be an object or null' } };
    }
    const files = b.files ?? {};
    if (typeof files !== 'object' || Array.isArray(files)) return { status: 400, body: { error: 'files must map names to base64' } };
    const next = new Map<string, Buffer>();
    for (const [name, data] of Object.entries(files)) {
      if (!/^[A-Za-z0-9._-]+$/.test(name)) return { status: 400, body: { error: `bad file name ${name}` } };
      if (typeof data !== 'string' || !BASE64.test(data)) return { status: 400, body: { error: `${name} is not base64` } };
      next.set(name, Buffer.from(data, 'base64'));
    }
    if (b.chunked !== undefined && typeof b.chunked !== 'boolean') return { status: 400, body: { error: 'chunked must be true or false' } };
    served.manifest = b.manifest;
    served.files = next;
    served.chunked = b.chunked === true;
    served.manifestReads = 0;
    served.fileReads = new Map();
    return { body: { files: [...next.keys()], chunked: served.chunked } };
  });

  r.on('GET', '/updates', () => ({
    body: { manifest: served.manifest, files: [...served.files.keys()], chunked: served.chunked, manifestReads: served.manifestReads, fileReads: Object.fromEntries(served.fileReads), lastRead: served.lastRead },
  }));

  r.on('GET', '/updates/latest.json', (ctx): Reply => {
    served.manifestReads++;
    served.lastRead = { userAgent: String(ctx.headers['user-agent'] ?? ''), accept: String(ctx.headers.accept ?? '') };
    if (served.manifest === null) return { status: 204 };
    return { body: served.manifest };
  });

  r.on('GET', '/updates/files/{name}', (ctx): Reply => {
    const name = ctx.params[0];
    const bytes = served.files.get(name);
    if (!bytes) return { status: 404, body: { error: 'no such file' } };
    served.fileReads.set(name, (served.fileReads.get(name) ?? 0) + 1);
    return { bytes, chunked: served.chunked, headers: { 'content-type': 'application/octet-stream' } };
  });
}
