// The markets view's orders panel on demand: `orders_cancel {id}` cancels one order,
// `orders_open {}` gives the account's open orders (through the account-orders store, at
// most 2 s old, when the funder is known; else from the relay), `cash_balance {}` the
// collateral in dollars.
//
// Runs on the event loop's thread; one per markets view.
#pragma once

#include "bridge/bridge.h"
#include "foundation/text.h"
#include "orders/account_orders_store.h"
#include "relay/api_client.h"
#include "runtime/task.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

class MarketOrdersCommands {
 public:
  static constexpr runtime::Millis kMaxAgeMs = 2'000;

  /// Registers the commands; everything given must outlive this object.
  MarketOrdersCommands(bridge::CommandTable& commands, wallet::Wallet& wallet,
                       relay::ApiClient& client, AccountOrdersStore& store, foundation::LogFn log);
  MarketOrdersCommands(const MarketOrdersCommands&) = delete;
  MarketOrdersCommands& operator=(const MarketOrdersCommands&) = delete;

 private:
  runtime::Task<void> cancel(std::string id, bridge::ReplyFn reply);
  runtime::Task<void> open(bridge::ReplyFn reply);
  runtime::Task<void> balance(bridge::ReplyFn reply);

  wallet::Wallet& wallet_;
  relay::ApiClient& client_;
  AccountOrdersStore& store_;
  foundation::LogFn log_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
