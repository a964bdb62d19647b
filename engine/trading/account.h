// One window's account: the relay client every part of the window talks through (server
// choice by the stored record, transport mode read from the preferences on each call). The
// ladder, markets and wallet parts receive it; none builds a client of its own. A ladder's
// orders, fills and position live with its trading part (ladder/ladder_trading.h).
//
// Runs on the event loop's thread.
#pragma once

#include "foundation/diag_log.h"
#include "foundation/preference_store.h"
#include "relay/api_client.h"
#include "relay/endpoints.h"
#include "relay/server_selection.h"
#include "runtime/runtime.h"

namespace quorvane::trading {

class Account {
 public:
  /// Everything given must outlive this object; `ladder_window` keeps the relay server
  /// read first for the window's life.
  Account(runtime::Runtime& rt, foundation::StorageArea& prefs, foundation::DiagLog& diag,
          bool ladder_window, relay::Endpoints endpoints = relay::endpoints_from_environment());
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  [[nodiscard]] relay::ApiClient& client() { return client_; }
  [[nodiscard]] relay::ServerSelection& servers() { return servers_; }
  [[nodiscard]] foundation::DiagLog& diag() { return diag_; }

 private:
  foundation::DiagLog& diag_;
  relay::ServerSelection servers_;
  relay::ApiClient client_;
};

}  // namespace quorvane::trading
