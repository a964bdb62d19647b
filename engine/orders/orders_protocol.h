// The commands of the trading account shared by every window with a wallet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "foundation/foundation_protocol.h"

namespace quorvane::orders::protocol {

using bridge::Nothing;
using bridge::Nullable;
using foundation::protocol::Phrase;

/// A toast to show: title, description phrases (joined with " · ") and variant.
struct OrdersNotice {
  Phrase title;
  std::vector<Phrase> description;
  bool destructive = false;
};
QV_SCHEMA(OrdersNotice, title, description, destructive)

struct OrderCancelArgs {
  std::string id;
};
QV_SCHEMA(OrderCancelArgs, id)

/// `ok`: the orders and the balance are to be read again.
struct OrderCancelResult {
  bool ok = false;
  OrdersNotice notice;
};
QV_SCHEMA(OrderCancelResult, ok, notice)

/// An open order of the account; decimals as exact text.
struct OpenOrder {
  std::string id;
  std::string asset_id;
  std::string side;  ///< "BUY" or "SELL"
  std::string price;
  std::string original_size;
  std::string size_matched;
  std::string status;
};
QV_SCHEMA(OpenOrder, id, asset_id, side, price, original_size, size_matched, status)

/// The account's open orders and where they came from (`memoria`, `outra-janela`,
/// `propria`); on failure no orders and the notice to show.
struct OpenOrdersResult {
  std::vector<OpenOrder> orders;
  std::string fonte;
  std::optional<OrdersNotice> notice;
};
QV_SCHEMA(OpenOrdersResult, orders, fonte, notice)

/// Dollars of collateral; null when unknown (a failed read is not shown).
struct CashBalance {
  Nullable<double> balance;
};
QV_SCHEMA(CashBalance, balance)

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
/// Cancels one order of the markets view's orders panel.
QV_COMMAND(OrdersCancel, "orders_cancel", OrderCancelArgs, OrderCancelResult);
/// The account's open orders, shared with the other windows (at most 2 s old).
QV_COMMAND(OrdersOpen, "orders_open", Nothing, OpenOrdersResult);
QV_COMMAND(CashBalanceRead, "cash_balance", Nothing, CashBalance);
}  // namespace cmd

namespace topic {
QV_TOPIC(OrderHeartbeat, "order_heartbeat", HeartbeatState, State);
}  // namespace topic

using Commands = bridge::List<cmd::AccountCheck, cmd::OrderHeartbeatSet>;
/// The markets view's orders panel.
using MarketsCommands = bridge::List<cmd::OrdersCancel, cmd::OrdersOpen, cmd::CashBalanceRead>;
using Topics = bridge::List<topic::OrderHeartbeat>;

}  // namespace quorvane::orders::protocol
