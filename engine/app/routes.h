// The route → parts table: what a window builds for the route its page is on, torn down
// as a whole when the page leaves that route. Parts that live as long as the window (its
// foundation, terms, ladder records, account, wallet) are not here.
//
// Runs on the event loop's thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "foundation/view_foundation.h"
#include "ladder/ladder_view.h"
#include "markets/account_panels.h"
#include "markets/browser_view.h"
#include "orders/order_heartbeat.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "trading/account.h"
#include "trading/exchange_status.h"
#include "update/update_view.h"
#include "wallet/wallet_view.h"

namespace quorvane::markets {
class MarketsSkinView;
}

namespace quorvane::app {

/// The window-wide parts a route's parts are built on; all outlive them.
struct WindowParts {
  runtime::Runtime& rt;
  foundation::ViewFoundation& foundation;
  bridge::TopicPublisher& publisher;
  trading::Account& account;
  /// Null without a vault: the window then places no orders.
  wallet::WalletView* wallet = nullptr;
  trading::ExchangeStatusMonitor* status = nullptr;
  /// The process's dead-man switch; null without a vault.
  orders::OrderHeartbeat* heartbeat = nullptr;
  /// The windows' channels.
  foundation::BroadcastHub* hub = nullptr;
  /// The markets list's skin (its dark switch); null in ladder windows.
  markets::MarketsSkinView* markets_skin = nullptr;
  /// The main window's account-orders store and relay assignment; null elsewhere.
  orders::AccountOrdersStore* orders_store = nullptr;
  markets::MarketsView* markets_view = nullptr;
  /// The window's own operations (collapse, the ladder registry); null without them.
  ladder::LadderWindows* ladder_windows = nullptr;
  /// The window's side of self-update; null in ladder windows.
  update::UpdateView* update = nullptr;
};

/// The parts of one route; a route without engine parts has none of them.
struct RouteParts {
  /// The route's commands; the window's table falls back to it. First, so it goes last.
  bridge::CommandTable commands;
  /// `/ladder`: the grid and its market stream.
  std::unique_ptr<ladder::LadderView> ladder;
  /// `/markets`: the markets list with its catalogue and live odds.
  std::unique_ptr<markets::BrowserView> browser;
  /// `/markets`: the account, positions and orders panels.
  std::unique_ptr<markets::AccountPanels> panels;
  /// `/markets`: the update button of the title bar. Last: it reads the panels' orders.
  std::unique_ptr<update::UpdateButton> update_button;

  /// A page (re)loaded on the route: everything the route shows is sent again.
  void start();
};

/// The path of a view address: `/ladder?token=1#x` → `/ladder`.
[[nodiscard]] std::string_view route_path(std::string_view url);

/// The parts of the route `url` names.
[[nodiscard]] std::unique_ptr<RouteParts> build_route(const WindowParts& window,
                                                      const std::string& url);

}  // namespace quorvane::app
