import { LadderView } from '../ladder/LadderView';

/** One outcome's ladder. */
export function LadderRoute() {
  return <LadderView />;
}
