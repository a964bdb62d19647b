// The wallet tab's account check on demand: `account_check {}` → the phrase of what the
// trading account lacks, checked against the standard exchange (no market is in view).
//
// Runs on the event loop's thread; one per window with a wallet.
#pragma once

#include "bridge/bridge.h"
#include "relay/api_client.h"
#include "runtime/task.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

class AccountCheckCommand {
 public:
  /// Registers the command; everything given must outlive this object.
  AccountCheckCommand(bridge::CommandTable& commands, wallet::Wallet& wallet,
                      relay::ApiClient& client);
  AccountCheckCommand(const AccountCheckCommand&) = delete;
  AccountCheckCommand& operator=(const AccountCheckCommand&) = delete;

 private:
  runtime::Task<void> run(bridge::ReplyFn reply);

  wallet::Wallet& wallet_;
  relay::ApiClient& client_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
