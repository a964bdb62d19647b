// The orders panel under a ladder: the trader's unmatched orders on this market (as the
// grid shows them) and the fills of this market the window knows, newest first, published
// on `ladder_orders`. Ages tick while matched rows are shown.
//
// Runs on the event loop's thread; one per ladder window that trades.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "ladder/ladder_window_protocol.h"
#include "relay/fees.h"
#include "relay/orders.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

/// A fill of an own order, as the window remembered it.
struct PanelFill {
  std::string key;
  std::string asset;
  relay::Side side = relay::Side::buy;
  double size = 0;
  double price = 0;
  bool taker = false;
  runtime::Millis at = 0;  ///< when it was seen, ms since the epoch
};

/// What the rows depend on besides the orders and fills.
struct PanelContext {
  std::string token;
  std::string opp;
  bool money = false;      ///< amounts in dollars (value mode stake or liability)
  bool show_fees = false;  ///< the layout's `showFees`
  std::optional<relay::FeeDescriptor> fee;
};

/// "$" and 2 decimals, none from 1,000; "-" before negatives.
[[nodiscard]] std::string panel_money(double value);
/// Whole units of the time since a fill: "42s", "3m", "5h", "2d"; never below "0s".
[[nodiscard]] std::string fill_age(runtime::Millis elapsed);

/// The orders the grid draws: of this outcome or the opposite one, with at least 5 shares
/// left, in list order.
[[nodiscard]] std::vector<relay::Order> shown_orders(const std::vector<relay::Order>& orders,
                                                     const std::string& token,
                                                     const std::string& opp);
/// One row per shown order; `is_entry` may be empty.
[[nodiscard]] std::vector<protocol::UnmatchedRow> unmatched_rows(
    const std::vector<relay::Order>& orders, const PanelContext& context,
    const std::function<bool(const std::string&)>& is_entry);
/// One row per fill of this outcome or the opposite one, newest first.
[[nodiscard]] std::vector<protocol::MatchedRow> matched_rows(std::vector<PanelFill> fills,
                                                             const PanelContext& context,
                                                             runtime::Millis now);

struct OrdersPanelPorts {
  std::function<std::vector<PanelFill>()> fills;
  /// The order was placed as a new entry; empty: none is.
  std::function<bool(const std::string&)> is_entry;
  std::function<std::optional<relay::FeeDescriptor>()> fee;
  std::function<bool()> money;
  std::function<bool()> show_fees;
};

class OrdersPanel {
 public:
  static constexpr runtime::Millis kAgeTickMs = 1'000;

  /// `rt` and `publisher` must outlive the panel. Publishes the first state at once.
  OrdersPanel(runtime::Runtime& rt, bridge::TopicPublisher& publisher, std::string token,
              std::string opp, OrdersPanelPorts ports);
  OrdersPanel(const OrdersPanel&) = delete;
  OrdersPanel& operator=(const OrdersPanel&) = delete;

  /// The window's working orders (the fills may have changed with them).
  void set_orders(std::vector<relay::Order> orders);
  /// The fills, the value mode or the layout changed.
  void refresh();
  [[nodiscard]] const protocol::OrdersPanelState& state() const { return state_; }
  /// The working orders this ladder shows.
  [[nodiscard]] std::vector<relay::Order> shown() const {
    return shown_orders(orders_, token_, opp_);
  }

 private:
  runtime::Runtime& rt_;
  bridge::TopicPublisher& publisher_;
  std::string token_;
  std::string opp_;
  OrdersPanelPorts ports_;
  std::vector<relay::Order> orders_;
  protocol::OrdersPanelState state_;
  runtime::Timer ages_;
};

}  // namespace quorvane::ladder
