// The ladder's status strip: the one badge (exchange, else book) and, while the market
// feed is quiet past 3 s, the age of its last message.
import type { Texts } from '../trading/exchange_status';
import type { StripBadge } from './status_badge';
import './status.css';

export type StatusStripProps = { badge: StripBadge | null; feedAge: number | null; texts: Texts };

export function StatusStrip({ badge, feedAge, texts }: StatusStripProps) {
  return (
    <div class="gt-status">
      {badge && (
        <span class="gt-badge" data-badge={badge.key} style={{ background: badge.ground }} title={badge.tip}>
          {badge.label}
        </span>
      )}
      {feedAge !== null && (
        <span class="gt-feed-age" title={texts('ladder.feedAgeHint', feedAge)}>
          {texts('ladder.feedAge', feedAge)}
        </span>
      )}
    </div>
  );
}
