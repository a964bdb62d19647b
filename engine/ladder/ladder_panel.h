// The parts of a ladder window around its grid that follow the trader's orders and fills:
// the orders panel, the stale-order alert (`ladder_alert`, `ladder_stale_ack`), the chimes
// and the diagnostics, wired to the window's view and, when it trades, its trading.
//
// Runs on the event loop's thread; one per ladder view.
#pragma once

#include <memory>
#include <vector>

#include "bridge/bridge.h"
#include "foundation/diag_log.h"
#include "foundation/preferences.h"
#include "ladder/ladder_chimes.h"
#include "ladder/ladder_diag.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_orders_panel.h"
#include "ladder/stale_alert.h"
#include "relay/api_client.h"
#include "relay/orders.h"
#include "runtime/runtime.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::ladder {

class LadderView;

struct LadderPanelDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  foundation::DiagLog& diag;
  bridge::CommandTable& commands;
  bridge::TopicPublisher& publisher;
  relay::ApiClient& client;
  vault::Vault* vault = nullptr;
  wallet::Wallet* wallet = nullptr;
  DiagCopyFn copy;
};

class LadderPanel {
 public:
  /// Everything in `deps` and `view` must outlive this object; build it after the view's
  /// trading and destroy it before.
  LadderPanel(LadderPanelDeps deps, LadderView& view);
  ~LadderPanel();
  LadderPanel(const LadderPanel&) = delete;
  LadderPanel& operator=(const LadderPanel&) = delete;

  /// The working orders the grid draws changed (and maybe the fills with them).
  void orders_changed(const std::vector<relay::Order>& orders);
  /// The layout, the value mode or the language changed.
  void options_changed();
  /// The window follows another token: the stale-order map starts empty.
  void tokens_changed();

  /// Null when the window does not trade.
  [[nodiscard]] OrdersPanel* orders_panel() { return orders_.get(); }
  [[nodiscard]] StaleAlert* alert() { return alert_.get(); }
  [[nodiscard]] LadderDiag& diagnostics() { return diag_; }

 private:
  void add_commands(bridge::CommandTable& commands);

  LadderView& view_;
  bridge::TopicPublisher& publisher_;
  LayoutRecord layout_;
  LadderChimes chimes_;
  LadderDiag diag_;
  std::unique_ptr<OrdersPanel> orders_;
  std::unique_ptr<StaleAlert> alert_;
};

}  // namespace quorvane::ladder
