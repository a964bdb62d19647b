/** The markets list; its catalogue, favourites and panels plug in here. */
export function MarketsRoute() {
  return (
    <main class="view view-markets" data-route="/markets">
      <header class="view-header">
        <h1>Quorvane</h1>
      </header>
    </main>
  );
}
