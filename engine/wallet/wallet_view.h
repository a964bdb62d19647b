// The wallet's part of one window: its relay client (server choice by the stored record,
// transport mode read from the preferences on each call), the Wallet, the wallet panel
// and the panel's commands on the window's table. Other parts of the view that talk to
// Polymarket or the relay may share client() and wallet().
#pragma once

#include <string>

#include "bridge/bridge.h"
#include "foundation/diag_log.h"
#include "foundation/preference_store.h"
#include "relay/api_client.h"
#include "relay/server_selection.h"
#include "vault/vault.h"
#include "wallet/wallet.h"
#include "wallet/wallet_panel.h"

namespace quorvane::wallet {

class WalletView {
 public:
  /// Everything given must outlive this object; `ladder_window` is true on `/ladder`.
  WalletView(runtime::Runtime& rt, vault::Vault& vault, foundation::StorageArea& prefs,
             foundation::DiagLog& diag, bridge::CommandTable& commands,
             bridge::TopicPublisher& publisher, bool ladder_window, WalletPanel::Hooks hooks = {},
             relay::Endpoints endpoints = relay::endpoints_from_environment());
  WalletView(const WalletView&) = delete;
  WalletView& operator=(const WalletView&) = delete;

  [[nodiscard]] relay::ApiClient& client() { return client_; }
  [[nodiscard]] relay::ServerSelection& servers() { return servers_; }
  [[nodiscard]] Wallet& wallet() { return wallet_; }
  [[nodiscard]] WalletPanel& panel() { return panel_; }

 private:
  relay::ServerSelection servers_;
  relay::ApiClient client_;
  Wallet wallet_;
  WalletPanel panel_;
};

}  // namespace quorvane::wallet
