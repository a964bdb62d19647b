// One ladder window's bookkeeping of the user stream: which legs of which trades were
// counted, which trades failed, which orders the stream reported live, the fills seen per
// market condition (persisted for the fee account) and the window's recent local fills.
// Order and trade events become calls into the position, the order bookkeeping and the
// book through ports; every port may be empty.
//
// Runs on the event loop's thread. Counting is exact (relay::Decimal millionths).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/preferences.h"
#include "foundation/text.h"
#include "orders/user_messages.h"
#include "relay/decimal.h"
#include "relay/orders.h"
#include "relay/trades.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::orders {

/// What applying a matched quantity to the position did.
enum class ApplyResult { filled, nofill, unhandled };

/// A cumulative matched quantity of one order, for the position.
struct MatchInput {
  std::string order_id;
  std::string token;
  relay::Side side = relay::Side::buy;
  relay::Decimal matched;  ///< cumulative for the order
  relay::Decimal price;
  bool cancel = false;
  bool placement = false;
  std::string origin;
};

/// A fill the fee account remembers per leg key.
struct FillSeen {
  relay::Decimal q;
  relay::Decimal p;
  bool t = false;  ///< this side was the taker
  std::string a;
  relay::Side s = relay::Side::buy;
  runtime::Millis em = 0;
  std::string h;  ///< transaction hash, empty while unknown
};

struct LocalFill {
  std::string key;
  relay::Fill fill;  ///< `time` in whole seconds
};

struct FillTrackerPorts {
  /// The position applies the cumulative matched quantity of an order.
  std::function<ApplyResult(const MatchInput&)> apply_matched;
  /// order id, token, side, quantity, trade price.
  std::function<void(const std::string&, const std::string&, relay::Side, relay::Decimal,
                     relay::Decimal)>
      correct_fill_price;
  /// The position takes back a counted leg (leg, quantity counted, leg key).
  std::function<void(const FillLeg&, relay::Decimal, const std::string&)> undo_leg;
  std::function<void()> refresh_position;
  /// The throttled read of the window's orders.
  std::function<void()> request_orders;
  std::function<bool(const std::string&)> is_dead;
  std::function<void(const std::string&)> mark_dead;
  std::function<void(const std::string&)> release_reservation;
  std::function<void(const std::string&)> drop_pending;
  std::function<void(const std::string&)> drop_in_flight;
  /// The order matched this much: pending record and read list follow.
  std::function<void(const std::string&, relay::Decimal)> update_matched;
  /// A placement: the cancel retry memory decides whether to cancel again.
  std::function<void(const std::string&)> on_placement_retry;
  std::function<void(const std::string&)> forget_retry;
  /// The settlement tracker: trade id and normalised status.
  std::function<void(const std::string&, const std::string&)> on_trade_status;
  /// Counted or applied by the position, or one of the trader's own order ids.
  std::function<bool(const std::string&)> is_known_order;
  /// GET of one order; nothing on any failure.
  std::function<runtime::Task<std::optional<nlohmann::json>>(std::string)> read_order;
  std::function<bool()> book_live;
  /// Shares the book shows at a price on a side (bids for BUY, asks for SELL).
  std::function<relay::Decimal(relay::Side, relay::Decimal)> book_size_at;
  /// `ressincronizar` of the market data store.
  std::function<void()> resync;
  /// A new own fill; the window plays its tone when the sound is on.
  std::function<void(relay::Side)> play_tone;
  /// The orders the last read of the window's orders showed.
  std::function<std::vector<relay::Order>()> read_list;
  /// The pushed-live orders or the local fills changed.
  std::function<void()> changed;
};

struct FillTrackerDeps {
  runtime::Runtime& rt;
  /// Where fills seen are kept; none keeps them in memory only.
  foundation::Preferences* prefs = nullptr;
  foundation::LogFn log;
};

class FillTracker {
 public:
  static constexpr runtime::Millis kRefreshAfterFillMs = 8'500;
  static constexpr std::array<runtime::Millis, 2> kUnhandledRefreshMs = {1'500, 4'000};
  static constexpr runtime::Millis kPushedLifeMs = 300'000;
  static constexpr relay::Decimal kPushedMinRemaining = relay::Decimal::from_micros(5'000'000);
  static constexpr std::size_t kProbeMax = 8;
  static constexpr runtime::Millis kProbeAfterMs = 3'000;
  static constexpr runtime::Millis kProbeEveryMs = 10'000;
  static constexpr runtime::Millis kMissingCheckMs = 6'000;
  static constexpr runtime::Millis kResyncEveryMs = 30'000;
  static constexpr std::size_t kSeenKept = 2'000;
  static constexpr runtime::Millis kSeenLifeMs = 7LL * 24 * 60 * 60 * 1000;
  static constexpr runtime::Millis kSeenWriteDelayMs = 1'000;
  static constexpr runtime::Millis kLocalFillLifeMs = 120'000;
  /// A matched quantity at or below this is nothing.
  static constexpr relay::Decimal kDust = relay::kCent;

  /// Everything in `deps` must outlive the tracker.
  FillTracker(FillTrackerDeps deps, FillTrackerPorts ports);
  /// Writes a pending change of the fills seen.
  ~FillTracker();
  FillTracker(const FillTracker&) = delete;
  FillTracker& operator=(const FillTracker&) = delete;

  /// The window's token, opposite token and condition. Any change resets the bookkeeping;
  /// a new condition loads its fills seen (after sweeping the expired ones).
  void set_market(std::string token, std::string opposite, std::string condition);

  /// One text frame of the user stream.
  void on_text(std::string_view text);
  void dispatch(const UserEvent& event);
  /// The steps of an order or trade event without the dispatch around them.
  ApplyResult handle_order(const nlohmann::json& payload);
  ApplyResult handle_trade(const nlohmann::json& payload);

  /// The orders the stream reported live that the read list does not show (yet). Prunes
  /// the registry; when the list changed, probes the old enough orders.
  std::vector<relay::Order> pushed_live();

  [[nodiscard]] const std::vector<LocalFill>& local_fills() const { return local_; }
  /// REST fills, then the local fills younger than 120 s that no REST fill matches.
  [[nodiscard]] std::vector<relay::Fill> merged_fills(const std::vector<relay::Fill>& rest) const;

  [[nodiscard]] const std::vector<std::pair<std::string, FillSeen>>& fills_seen() const {
    return seen_;
  }
  [[nodiscard]] relay::Decimal counted_by_trades(const std::string& order_id) const;
  [[nodiscard]] relay::Decimal failed_quantity(const std::string& order_id) const;

  /// Writes the fills seen now (the page was hidden or the window closes).
  void flush_fills_seen();
  /// Removes every fills-seen key whose write is 7 days old or unreadable.
  static void sweep_expired_fills_seen(foundation::StorageArea& area, runtime::Millis now);

 private:
  struct Pushed {
    relay::Order order;
    runtime::Millis confirmed_at = 0;
    std::optional<runtime::Millis> probed_at;
  };

  void reset();
  void later(runtime::Millis delay, std::function<void()> fn);
  void refresh_position();
  [[nodiscard]] bool own_token(const std::string& token) const;
  [[nodiscard]] bool dead(const std::string& id) const;
  void check_missing(std::string id, relay::Side side, relay::Decimal price);
  runtime::Task<void> probe(std::string id);
  void remember_seen(const FillLeg& leg, const std::string& hash);
  void forget_seen(const std::string& key);
  void load_seen();
  void schedule_seen_write();
  void write_seen();
  void log(std::string_view tag, foundation::DiagData data) const;

  FillTrackerDeps deps_;
  FillTrackerPorts ports_;
  std::string token_;
  std::string opposite_;
  std::string condition_;

  std::map<std::string, relay::Decimal> counted_;           // leg key
  std::map<std::string, relay::Decimal> counted_by_order_;  // order id
  std::set<std::string> failed_keys_;
  std::map<std::string, relay::Decimal> failed_by_order_;
  std::map<std::string, Pushed> pushed_;
  std::vector<std::string> last_pushed_ids_;
  std::vector<LocalFill> local_;

  std::vector<std::pair<std::string, FillSeen>> seen_;
  bool seen_dirty_ = false;
  runtime::Timer seen_timer_;

  runtime::Timer missing_timer_;
  std::optional<runtime::Millis> last_resync_;
  std::vector<runtime::Timer> timers_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
