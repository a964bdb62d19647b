// The wallet's part of one window: the Wallet over the window's account, the wallet panel
// and the panel's commands on the window's table. Other parts of the view may share
// wallet().
#pragma once

#include "bridge/bridge.h"
#include "foundation/diag_log.h"
#include "trading/account.h"
#include "vault/vault.h"
#include "wallet/wallet.h"
#include "wallet/wallet_panel.h"

namespace quorvane::wallet {

class WalletView {
 public:
  /// Everything given must outlive this object.
  WalletView(runtime::Runtime& rt, vault::Vault& vault, trading::Account& account,
             bridge::CommandTable& commands, bridge::TopicPublisher& publisher,
             WalletPanel::Hooks hooks = {});
  WalletView(const WalletView&) = delete;
  WalletView& operator=(const WalletView&) = delete;

  [[nodiscard]] Wallet& wallet() { return wallet_; }
  [[nodiscard]] WalletPanel& panel() { return panel_; }

 private:
  Wallet wallet_;
  WalletPanel panel_;
};

}  // namespace quorvane::wallet
