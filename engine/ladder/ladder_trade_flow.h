// The trader's gestures on a ladder carried out: a Back or Lay click with netting against the
// opposite shares, cancels (at a row, all, one side, one order), the exit at an odd from the
// P&L column and the close at market with its confirming second click. Decides which orders
// go out and in which sequence; the submissions and the cancel primitive behind the ports do
// the sending and report their own refusals.
//
// Runs on the event loop's thread; one per ladder window with trading.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diag_log.h"
#include "ladder/ladder_actions.h"
#include "ladder/ladder_rows.h"
#include "orders/order_submitter.h"
#include "orders/position_book.h"
#include "relay/orders.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::ladder {

/// What the window provides; every member may be empty except the submissions and cancel.
struct TradeFlowPorts {
  std::function<void(const Notice&)> notify;
  std::function<runtime::Task<bool>(orders::BuyRequest)> buy;
  std::function<runtime::Task<bool>(orders::SellRequest)> sell;
  /// The cancel primitive with its preparation and follow-up: the ids still alive after it.
  std::function<runtime::Task<std::vector<std::string>>(std::vector<std::string>,
                                                        bool refresh_position)>
      cancel;
  /// Reads the open orders again at once.
  std::function<void()> read_orders;
  std::function<void()> refresh_position;
  /// Null while the position is not loaded.
  std::function<std::optional<orders::LadderPosition>()> position;
  std::function<std::vector<relay::Order>()> working;
  std::function<std::vector<orders::Reservation>()> reservations;
  /// Shares of a token's buys in flight, younger than 15 s.
  std::function<double(const std::string&)> buying;
  /// The store's tick size, 0 when unknown.
  std::function<double()> tick;
  std::function<std::string()> value_mode;
  /// The layout's `cancelarAntesDeSair`.
  std::function<std::string()> cancel_before_exit;
  std::function<CloseBook()> book;
  std::function<bool()> portuguese;
  std::function<void(const std::vector<ClickMarker>&)> markers;
  /// The close's arming changed.
  std::function<void()> changed;
  foundation::LogFn log;
};

class TradeFlow {
 public:
  static constexpr runtime::Millis kMarkerLifeMs = 20'000;
  static constexpr runtime::Millis kArmMs = 3'000;

  /// `opposite` is empty when the window does not know the opposite outcome.
  TradeFlow(runtime::Runtime& rt, TradeFlowPorts ports, std::string token, std::string opposite);
  ~TradeFlow();
  TradeFlow(const TradeFlow&) = delete;
  TradeFlow& operator=(const TradeFlow&) = delete;

  /// A Back or Lay press at row price `price` with the selected size `size`.
  void trade(bool lay, double price, double size);
  /// The ids at a row: Back ones then Lay ones; false when none.
  bool cancel_at(double price);
  /// Every working order, or one side of them.
  void cancel_all();
  void cancel_side(bool lay);
  void cancel_one(std::string id);
  /// A click on the P&L cell of row `price`.
  void close_at(double price);
  /// The Fechar button or its shortcut (`shortcut`: the "no position" text differs).
  void close_market(bool shortcut);

  [[nodiscard]] bool close_armed() const { return armed_at_ != 0; }
  [[nodiscard]] const std::vector<ClickMarker>& markers() const { return markers_; }

  /// The runs themselves, awaitable for tests and for callers that must wait.
  [[nodiscard]] runtime::Task<void> run_trade(bool lay, double price, double size);
  [[nodiscard]] runtime::Task<void> run_cancel(std::vector<std::string> ids, bool refresh_position);
  [[nodiscard]] runtime::Task<void> run_close_at(double price);
  [[nodiscard]] runtime::Task<void> run_close_market(bool shortcut);

 private:
  struct MarkerGuard;
  [[nodiscard]] std::vector<std::string> side_ids(std::optional<bool> lay) const;
  [[nodiscard]] bool is_lay(const relay::Order& o) const;
  [[nodiscard]] double free_of(const std::string& token, double held, bool ignore_open_sells) const;
  [[nodiscard]] bool pt() const;
  [[nodiscard]] double tick() const;
  [[nodiscard]] std::optional<orders::LadderPosition> position() const;
  [[nodiscard]] std::vector<relay::Order> working() const;
  void notify(const Notice& n);
  void log(std::string_view tag, foundation::DiagData data);
  void publish_markers();
  void disarm();
  /// Cancels `ids` and waits: true when none stayed alive (toast and re-read when some did).
  runtime::Task<bool> cancel_before(std::vector<std::string> ids);

  runtime::Runtime& rt_;
  TradeFlowPorts ports_;
  std::string token_;
  std::string opposite_;
  std::vector<ClickMarker> markers_;
  std::uint64_t marker_seq_ = 0;
  std::string last_dust_token_;
  runtime::Millis armed_at_ = 0;
  runtime::Timer arm_timer_;
  bool closing_ = false;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::ladder
