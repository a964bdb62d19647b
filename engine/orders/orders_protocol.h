// The commands of the trading account shared by every window with a wallet.
#pragma once

#include <string>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::orders::protocol {

using bridge::Nothing;

struct HeartbeatSetArgs {
  bool enabled = false;
};
QV_SCHEMA(HeartbeatSetArgs, enabled)

/// The dead-man switch: whether it is on, and `off`, `on`, `failing` or `unavailable`.
struct HeartbeatState {
  bool enabled = false;
  std::string state = "off";
};
QV_SCHEMA(HeartbeatState, enabled, state)

namespace cmd {
/// Reads the account's balance and approvals at Polymarket and says in one phrase what is
/// missing for trading (or that all is in order).
QV_COMMAND(AccountCheck, "account_check", Nothing, foundation::protocol::Phrase);
/// Turns the dead-man switch on or off (stored for the next start).
QV_COMMAND(OrderHeartbeatSet, "order_heartbeat_set", HeartbeatSetArgs, Nothing);
}  // namespace cmd

namespace topic {
QV_TOPIC(OrderHeartbeat, "order_heartbeat", HeartbeatState, State);
}  // namespace topic

using Commands = bridge::List<cmd::AccountCheck, cmd::OrderHeartbeatSet>;
using Topics = bridge::List<topic::OrderHeartbeat>;

}  // namespace quorvane::orders::protocol
