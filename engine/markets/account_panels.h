// The markets view's account: the trader's wallet and balance in the window's frame, the
// positions panel (open, settled and to redeem, with sums) and the open-orders panel with
// its cancel button, and a ladder opened from a position.
//
// View commands: markets_panels {positions?, orders?} → null (opening a panel reads it);
// positions_refresh {} → null; orders_refresh {} → null; orders_cancel_row {key} → null;
// position_ladder {tokenId} → {link, token, title}. Topics: markets_account,
// markets_panels, positions_panel, orders_panel, markets_toast.
//
// Runs on the event loop's thread; one per markets page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "foundation/language.h"
#include "foundation/notice.h"
#include "foundation/text.h"
#include "markets/markets_protocol.h"
#include "markets/markets_view.h"
#include "orders/account_orders_store.h"
#include "relay/api_client.h"
#include "relay/orders.h"
#include "relay/positions.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "wallet/wallet.h"

namespace quorvane::markets {

// ---- formats

/// "$1,234.56" / "$1.234,56" (pt); "-$" when negative, "+$" when `sign` and not negative.
[[nodiscard]] std::string money_format(double value, bool sign, bool portuguese);
/// Price × 100 with 1 decimal and "¢": "40.0¢" / "40,0¢".
[[nodiscard]] std::string cents_format(double price, bool portuguese);
/// "+25.00%" ("+" only above 0).
[[nodiscard]] std::string percent_format(double value, bool portuguese);

/// The title of a position's ladder: "{event} — {market} · {outcome}" when the title has a
/// colon (split at the first), else "{title} · {outcome}".
[[nodiscard]] std::string position_ladder_title(std::string_view title, std::string_view outcome);

// ---- positions

/// Positions read by the transport mode: `indirect` the relay's `/order/positions`;
/// `direct` the data API's `/v2/positions` (at most 10 pages, rows mapped as the position
/// book maps them); `auto` the data API, then the relay after a 403 or no answer.
[[nodiscard]] runtime::Task<relay::ApiResult<std::vector<relay::Position>>> read_positions(
    relay::ApiClient& client, std::string wallet);

struct PositionTotals {
  relay::Decimal invested, value, pnl;
  double pct = 0;  ///< pnl ÷ invested × 100, 0 with nothing invested
  std::size_t count = 0;
};

struct PositionSplit {
  /// Not redeemable; by value, then invested, both descending.
  std::vector<relay::Position> active;
  /// Redeemable; by value, then |pnl|, both descending.
  std::vector<relay::Position> settled;
  std::size_t to_redeem = 0;  ///< settled ones worth at least 0.01
  PositionTotals totals;      ///< over the active ones
};
[[nodiscard]] PositionSplit split_positions(std::vector<relay::Position> positions);

[[nodiscard]] protocol::PositionRow position_row(const relay::Position& p, bool portuguese);
[[nodiscard]] protocol::PositionsPanel positions_panel(const PositionSplit& split, bool loading,
                                                       bool portuguese);
[[nodiscard]] protocol::OrderRow order_row(const relay::Order& order);

// ---- the part

struct AccountPanelsDeps {
  runtime::Runtime& rt;
  bridge::CommandTable& commands;
  bridge::TopicPublisher& publisher;
  wallet::Wallet& wallet;
  relay::ApiClient& client;
  /// The window's account-orders store (the ladders read the account's orders with it).
  orders::AccountOrdersStore& store;
  foundation::Language& language;
  /// Assigns the relay server when the funder changes; none in tests that skip it.
  MarketsView* assignment = nullptr;
  foundation::LogFn log;
};

class AccountPanels {
 public:
  static constexpr runtime::Millis kBalancePeriodMs = 30'000;
  static constexpr runtime::Millis kOrdersMaxAgeMs = 2'000;

  /// The first token id of the first market of the event list that has one, "" when none.
  using FirstToken = std::function<std::string()>;

  /// Registers the commands; everything in `deps` must outlive this object.
  explicit AccountPanels(AccountPanelsDeps deps);
  ~AccountPanels();
  AccountPanels(const AccountPanels&) = delete;
  AccountPanels& operator=(const AccountPanels&) = delete;

  /// Where an account without a funder is detected from; the list's owner sets it.
  void set_first_token(FirstToken first_token) { first_token_ = std::move(first_token); }

  /// The page (re)loaded: the topics again and the account recognised.
  void start();
  /// Recognises the account (the page opened, the event list changed). Silent; a call
  /// while one runs runs once more after it.
  void recognise();

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const std::string& funder() const { return funder_; }
  /// The trader's open orders as the title bar counts them.
  [[nodiscard]] int open_order_count() const { return static_cast<int>(orders_.size()); }

 private:
  runtime::Task<void> recognise_flow();
  runtime::Task<void> read_positions_flow();
  runtime::Task<void> read_orders_flow(bool notify, runtime::Millis max_age_ms = kOrdersMaxAgeMs);
  runtime::Task<void> read_balance_flow();
  runtime::Task<void> cancel_flow(std::string id, bridge::Reply<bridge::Nothing> reply);

  /// The key or the credentials went away.
  void forget();
  void set_panels(const protocol::PanelsArgs& args);
  void toast(const foundation::Notice& notice);
  [[nodiscard]] bool portuguese();

  void publish_account();
  void publish_panels();
  void publish_positions();
  void publish_orders();

  AccountPanelsDeps deps_;
  FirstToken first_token_;

  bool ready_ = false;
  std::string funder_;
  std::string wallet_label_;
  std::optional<double> balance_;
  bool recognising_ = false;
  bool recognise_again_ = false;

  bool positions_open_ = false;
  bool orders_open_ = false;

  PositionSplit positions_;
  bool positions_loading_ = false;
  std::uint64_t positions_seq_ = 0;

  std::vector<relay::Order> orders_;
  bool orders_loading_ = false;
  std::uint64_t orders_seq_ = 0;

  std::uint64_t toast_seq_ = 0;
  runtime::Timer balance_timer_;
  foundation::Subscription language_sub_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::markets
