// Whether a ladder settings modal is open in this window: the window's shortcuts stay
// quiet meanwhile.
let open = 0;

export function settingsModalOpened(): () => void {
  open += 1;
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    open -= 1;
  };
}

/** True while a ladder settings modal is open. */
export function ladderSettingsOpen(): boolean {
  return open > 0;
}
