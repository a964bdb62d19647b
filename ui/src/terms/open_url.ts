// Opens an address in the user's default browser: through the host inside it, otherwise a
// new tab that cannot reach back to this page.
import { insideHost, openUrl } from '../bridge';

export const OPEN_FAILED = 'Não foi possível abrir a URL no navegador';

/** True when a browser was asked to open it; failures are written to the console. */
export async function openExternal(url: string): Promise<boolean> {
  try {
    if (insideHost()) {
      await openUrl({ url });
      return true;
    }
    const w = window.open(url, '_blank', 'noopener,noreferrer');
    // With noopener the result is null even on success; only a throw is a failure here.
    void w;
    return true;
  } catch (e) {
    console.error(OPEN_FAILED, url, e);
    return false;
  }
}
