// Polymarket's status page summary.
import type { Sim } from './sim.js';
import { Router } from './http.js';

export function statusRoutes(sim: Sim, r: Router): Router {
  const summary = () => ({
    body: {
      page: { name: 'Polymarket', url: 'https://status.polymarket.invalid', status: sim.statusPage.status },
      activeIncidents: sim.statusPage.incidents.map((x, i) => ({
        id: `inc-${i + 1}`,
        name: x.name,
        impact: x.impact,
        status: 'INVESTIGATING',
        started: new Date().toISOString(),
      })),
      activeMaintenances: [],
    },
  });
  r.on('GET', '/summary.json', summary);
  r.on('GET', '/', summary);
  return r;
}
