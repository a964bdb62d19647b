// Copying diagnostics: the engine builds the text and the desktop host copies it; without a
// host clipboard the page tries its own ways, and the console is the last resort so the
// text is never lost.
import { diagCopy } from './protocol.gen';

export type DiagnosticsDeps = {
  /** Asks the engine for the text (or has it copied); the bridge's diag_copy by default. */
  read?: (args: { snapshot: unknown }) => Promise<unknown>;
  /** Absent key: the page's own clipboard; null: no clipboard at all. */
  clipboard?: Pick<Clipboard, 'writeText'> | null;
  doc?: Document;
  log?: (...values: unknown[]) => void;
};

/** Resolves true when the text reached a clipboard; never rejects. */
export async function copyDiagnostics(snapshot?: unknown, deps: DiagnosticsDeps = {}): Promise<boolean> {
  const read = deps.read ?? diagCopy;
  const clipboard = 'clipboard' in deps ? deps.clipboard : globalThis.navigator?.clipboard;
  const doc = deps.doc ?? document;
  const log = deps.log ?? console.log;

  let reply: { copied?: boolean; text?: unknown };
  try {
    reply = ((await read({ snapshot: snapshot ?? null })) ?? {}) as typeof reply;
  } catch (e) {
    log('diagnostics could not be read:', e);
    return false;
  }
  if (reply.copied === true) return true;
  if (typeof reply.text !== 'string') {
    log('diagnostics came back without text:', reply);
    return false;
  }
  const text = reply.text;

  if (clipboard) {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // WebKit refuses the async clipboard outside a secure context or a user gesture.
    }
  }
  if (copyCommand(doc, text)) return true;
  log(text);
  return false;
}

function copyCommand(doc: Document, text: string): boolean {
  const area = doc.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.setAttribute('aria-hidden', 'true');
  Object.assign(area.style, {
    position: 'fixed',
    top: '0',
    left: '0',
    width: '1px',
    height: '1px',
    opacity: '0',
    pointerEvents: 'none',
  });
  // Selecting moves focus; the ladder's keys must keep going where they went before.
  const before = doc.activeElement as HTMLElement | null;
  doc.body.appendChild(area);
  try {
    area.focus();
    area.select();
    return typeof doc.execCommand === 'function' && doc.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    area.remove();
    if (before && before !== doc.body && typeof before.focus === 'function') before.focus();
  }
}
