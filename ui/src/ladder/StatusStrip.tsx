// The ladder's status strip: the user stream's light, the one badge (exchange, else book),
// the dead-man switch when it is on and, while the market feed is quiet past 3 s, the age
// of its last message; the window's tools at the right end.
import type { ComponentChildren } from 'preact';
import type { Texts } from '../trading/exchange_status';
import type { StripBadge } from './status_badge';
import './status.css';

export type UserWs = 'offline' | 'connecting' | 'live';

export type StatusStripProps = {
  badge: StripBadge | null;
  feedAge: number | null;
  texts: Texts;
  /** Null in a window that places no orders. */
  userWs?: UserWs | null;
  deadMan?: boolean;
  /** Drawn at the right end (the window's tool buttons). */
  children?: ComponentChildren;
};

const LIGHT: Record<UserWs, string> = { offline: '#cc0000', connecting: '#d08700', live: '#008000' };

export function StatusStrip({ badge, feedAge, texts, userWs = null, deadMan = false, children }: StatusStripProps) {
  return (
    <div class="gt-status">
      {userWs && (
        <span
          class="gt-user-ws"
          data-state={userWs}
          style={{ background: LIGHT[userWs] }}
          title={texts('ladder.userWs.titulo', texts(`ladder.userWs.${userWs}`))}
        />
      )}
      {badge && (
        <span class="gt-badge" data-badge={badge.key} style={{ background: badge.ground }} title={badge.tip}>
          {badge.label}
        </span>
      )}
      {deadMan && (
        <span class="gt-dead-man" title={texts('ladder.deadManAjuda')}>
          {texts('ladder.deadMan')}
        </span>
      )}
      {feedAge !== null && (
        <span class="gt-feed-age" title={texts('ladder.feedAgeHint', feedAge)}>
          {texts('ladder.feedAge', feedAge)}
        </span>
      )}
      {children && <span class="gt-tools">{children}</span>}
    </div>
  );
}
