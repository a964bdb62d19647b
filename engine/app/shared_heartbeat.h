// The process's one dead-man switch, with the relay client and wallet it signs through:
// one chain of heartbeat ids per account, whichever windows are open. The first window
// with a vault makes it; it starts from the stored setting.
//
// Runs on the event loop's thread.
#pragma once

#include <memory>

#include "foundation/diag_log.h"
#include "foundation/preference_store.h"
#include "orders/order_heartbeat.h"
#include "runtime/runtime.h"
#include "trading/account.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::app {

class SharedHeartbeat {
 public:
  /// `store` and `vault` must outlive this object.
  SharedHeartbeat(runtime::Runtime& rt, foundation::PreferenceStore& store, vault::Vault& vault);
  SharedHeartbeat(const SharedHeartbeat&) = delete;
  SharedHeartbeat& operator=(const SharedHeartbeat&) = delete;

  [[nodiscard]] orders::OrderHeartbeat& heartbeat() { return heartbeat_; }

 private:
  foundation::StorageArea area_;
  foundation::DiagLog diag_;
  trading::Account account_;
  wallet::Wallet wallet_;
  orders::OrderHeartbeat heartbeat_;
};

}  // namespace quorvane::app
