import { useEffect } from 'preact/hooks';

const untitled = 'Quorvane — Ladder';

/** One outcome's ladder; the grid, header and panels plug in here. */
export function LadderRoute() {
  const title = new URLSearchParams(location.search).get('title') ?? '';
  const shown = title === '' ? untitled : title;
  useEffect(() => {
    document.title = shown;
  }, [shown]);
  return (
    <main class="view view-ladder" data-route="/ladder">
      <header class="ladder-titlebar">
        <span class="ladder-title">{shown}</span>
      </header>
    </main>
  );
}
