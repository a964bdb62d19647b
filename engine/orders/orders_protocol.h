// The commands of the trading account shared by every window with a wallet.
#pragma once

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::orders::protocol {

using bridge::Nothing;

namespace cmd {
/// Reads the account's balance and approvals at Polymarket and says in one phrase what is
/// missing for trading (or that all is in order).
QV_COMMAND(AccountCheck, "account_check", Nothing, foundation::protocol::Phrase);
}  // namespace cmd

using Commands = bridge::List<cmd::AccountCheck>;
using Topics = bridge::List<>;

}  // namespace quorvane::orders::protocol
