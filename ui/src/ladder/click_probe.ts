// Optional measurement of a click's way to the wire: with the query key `probe=click` the
// page logs when its handler met each primary press on the grid (wall-clock ms), so a bench
// can split the time from the mouse to the order request into the page's part and the
// engine's. The line is written after the gesture went out, so measuring does not delay it.
const enabled = typeof location !== 'undefined' && new URLSearchParams(location.search).get('probe') === 'click';

/** Call first in the handler; call the answer after the gesture was sent. */
export function probeClick(): () => void {
  if (!enabled) return () => {};
  const at = performance.timeOrigin + performance.now();
  return () => setTimeout(() => console.info(`ladder_click {"at":${at.toFixed(3)}}`), 0);
}
