// The trader's position and realised result in a ladder window's market: both outcomes'
// shares with their averages, moved at once by own fills (stream or acknowledgement) and
// reconciled with REST readings that must never undo a fill that just happened. Also the
// session's fee account, the displayed result, the two outcome scenarios and a 5-minute
// cache per market so that a reopened window shows the result at once.
//
// Shares are exact micro-shares and money sums are exact picodollars (1e-12 dollars): every
// exchange amount is a whole number of millionths, so a product of a size and a price is a
// whole number of picodollars and sums of them never drift. Only averages (quotients) and
// the interface figures are doubles.
//
// Runs on the event loop's thread; one per ladder window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/preference_store.h"
#include "foundation/text.h"
#include "relay/decimal.h"
#include "relay/fees.h"
#include "relay/orders.h"
#include "relay/trades.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::orders {

/// Dollars in units of 1e-12: a micro-share times a micro-dollar price.
__extension__ typedef __int128 Pico;
inline constexpr Pico kPicoPerDollar = 1'000'000'000'000;

[[nodiscard]] Pico pico_of(relay::Decimal shares, relay::Decimal price);
/// A price that is not a whole number of millionths (an acknowledgement's cash ÷ shares).
[[nodiscard]] Pico pico_of(relay::Decimal shares, double price);
[[nodiscard]] Pico pico_from_dollars(double dollars);
[[nodiscard]] double to_dollars(Pico value);
/// value × num ÷ den rounded to the nearest unit; den > 0.
[[nodiscard]] Pico scale(Pico value, std::int64_t num, std::int64_t den);

/// One outcome's shares and what they cost.
struct Holding {
  relay::Decimal size;
  Pico cost = 0;
  /// cost ÷ size; 0 without shares.
  [[nodiscard]] double average() const;
  friend bool operator==(const Holding&, const Holding&) = default;
};

/// The window's token (`prim`) and the opposite token (`opp`).
struct ExactPosition {
  Holding prim;
  Holding opp;
  [[nodiscard]] Holding& side(bool is_prim) { return is_prim ? prim : opp; }
  [[nodiscard]] const Holding& side(bool is_prim) const { return is_prim ? prim : opp; }
  friend bool operator==(const ExactPosition&, const ExactPosition&) = default;
};

/// The ladder's figures; averages are 0 when the size is 0.
struct LadderPosition {
  double size = 0;
  double avgPrice = 0;
  double oppSize = 0;
  double oppAvg = 0;
  [[nodiscard]] bool held() const { return size > 0 || oppSize > 0; }
  friend bool operator==(const LadderPosition&, const LadderPosition&) = default;
};
[[nodiscard]] LadderPosition ladder_of(const ExactPosition& position);

enum class MatchResult { filled, nofill, unhandled };

/// An order's cumulative matched quantity as the stream reports it.
struct MatchedUpdate {
  std::string order_id;
  std::string token;
  relay::Side side = relay::Side::buy;
  relay::Decimal matched;  ///< cumulative
  relay::Decimal price;
  bool cancel = false;
  bool placement = false;
  /// The order event's type or status, or "trade:{status}" for trade legs.
  std::string origin;
};

/// One own order's share of a trade, as far as undoing it needs.
struct FillLegRef {
  std::string order_id;
  std::string token;
  relay::Side side = relay::Side::buy;
  relay::Decimal price;
};

struct Scenario {
  double ifThisWins = 0;
  double ifThisLoses = 0;
  double edge = 0;
  bool locked = false;
  friend bool operator==(const Scenario&, const Scenario&) = default;
};
[[nodiscard]] Scenario scenario(double result, const std::optional<LadderPosition>& position);

/// Whether a REST realised value may replace the local one, so that a stale or momentary
/// REST figure does not overwrite what fills just changed.
class RealisedAcceptance {
 public:
  static constexpr runtime::Millis kPendingMs = 30'000;
  static constexpr runtime::Millis kJumpRepeatMs = 5'000;
  static constexpr runtime::Millis kMergeWindowMs = 120'000;

  [[nodiscard]] bool offer(double rest, double local, runtime::Millis now);
  void mark_local_change(runtime::Millis now);
  void merge_started(runtime::Millis now);
  [[nodiscard]] bool seeded() const { return seeded_; }
  /// The window counts as seeded from the cache: jumps from the cached value are checked.
  void reset() { *this = RealisedAcceptance{}; }

 private:
  void accept(double value);

  bool seeded_ = false;
  std::optional<double> baseline_;
  runtime::Millis pending_since_ = 0;
  bool saw_non_zero_ = false;
  int zero_streak_ = 0;
  struct Jump {
    double valor = 0;
    runtime::Millis desde = 0;
  };
  std::optional<Jump> salto_pendente_;
  runtime::Millis salto_livre_ate_ = 0;
};

/// A fills-seen entry of the user stream (leg key and what it recorded).
struct SeenFill {
  std::string key;
  double q = 0;
  double p = 0;
  bool taker = false;
  std::string asset;  ///< empty when unknown
  std::string side;   ///< "BUY", "SELL" or empty
  runtime::Millis em = 0;
  std::string hash;
};

/// One token's row of a REST reading. `cost` is set when the source computed it exactly.
struct RestRow {
  std::string token;
  relay::Decimal size;
  relay::Decimal avg;
  std::optional<Pico> cost;
};

/// What a REST refresh read.
struct RestReading {
  std::vector<RestRow> rows;
  std::optional<Pico> realized;  ///< with a condition only
  bool approx = false;
  std::optional<std::vector<relay::Fill>> fills;
  bool taxaConhecida = false;
};

/// Everything the ladder shows of the position and the result.
struct PositionOutput {
  std::optional<LadderPosition> position;
  double realized = 0;
  double displayed = 0;  ///< realised minus fees
  bool pnlConhecido = false;
  bool pnlApprox = false;
  bool approx = false;  ///< the displayed result is approximate
  double fee_total = 0;
  int unsided = 0;
  Scenario scenario;
};

/// What the window provides; every member may be empty.
struct PositionPorts {
  /// The trader's funder address when the key is armed and credentials exist.
  std::function<std::optional<std::string>()> wallet;
  /// The REST source (condition may be empty); nothing on failure.
  std::function<runtime::Task<std::optional<RestReading>>(std::string condition,
                                                          std::string wallet)>
      read_rest;
  /// The window token's current price.
  std::function<std::optional<double>()> current_price;
  /// The set of the trader's own order ids.
  std::function<bool(const std::string&)> own_order;
  /// The fills-seen entries of the condition.
  std::function<std::vector<SeenFill>()> fills_seen;
  /// Drops a leg from the fills-seen store and the local fills.
  std::function<void(const std::string& key)> forget_leg;
  /// REST fills to show merged with the local fills.
  std::function<void(const std::vector<relay::Fill>&)> rest_fills;
  std::function<bool()> show_fees;
  std::function<std::optional<relay::FeeDescriptor>()> fee_descriptor;
  std::function<void()> changed;
};

struct PositionDeps {
  runtime::Runtime& rt;
  foundation::StorageArea& area;
  foundation::LogFn log;
  PositionPorts ports;
};

inline constexpr const char* kPnlCachePrefix = "quorvane_pnl_";
inline constexpr runtime::Millis kPnlCacheMs = 300'000;

/// The cache entry of a condition, when valid at `now`.
struct CachedPnl {
  std::optional<LadderPosition> position;
  double realized = 0;
  bool approx = false;
};
[[nodiscard]] std::optional<CachedPnl> read_pnl_cache(const foundation::StorageArea& area,
                                                      const std::string& condition,
                                                      runtime::Millis now);
/// Removes every entry that is 5 minutes old or more, lacks `at` or cannot be read.
void sweep_pnl_cache(foundation::StorageArea& area, runtime::Millis now);

class PositionBook {
 public:
  static constexpr runtime::Millis kHoldMs = 90'000;
  static constexpr runtime::Millis kQuietMs = 8'000;
  static constexpr runtime::Millis kDeferSlackMs = 500;
  static constexpr runtime::Millis kYoungSeenMs = 600'000;

  explicit PositionBook(PositionDeps deps);
  PositionBook(const PositionBook&) = delete;
  PositionBook& operator=(const PositionBook&) = delete;

  /// Opening, or a change of token, opposite token or condition: clears the bookkeeping,
  /// reads the cache and refreshes when a wallet is known. The same market again: nothing.
  void set_market(std::string token, std::string opp_token, std::string condition);

  MatchResult apply_matched(const MatchedUpdate& update);
  void correct_fill_price(const std::string& order_id, const std::string& token, relay::Side side,
                          relay::Decimal quantity, relay::Decimal trade_price);
  void undo_leg(const FillLegRef& leg, relay::Decimal quantity, const std::string& key);
  /// A buy acknowledged "matched" or "delayed".
  void optimistic_buy(const relay::OrderAnswer& answer, const std::string& token, double price,
                      double size);
  void optimistic_sell(const relay::OrderAnswer& answer, const std::string& token, double price,
                       double size);
  void refresh();
  void merge_started();
  /// The fills-seen store, the fee descriptor or the fee switch changed.
  void fees_changed();

  /// Counted, applied optimistically, or one of the trader's own orders.
  [[nodiscard]] bool known(const std::string& order_id) const;
  [[nodiscard]] relay::Decimal counted(const std::string& order_id) const;
  [[nodiscard]] const PositionOutput& output() const { return out_; }
  [[nodiscard]] const std::optional<ExactPosition>& exact_position() const { return pos_; }
  [[nodiscard]] Pico realized_exact() const { return realized_; }
  /// Whether the fills seen cover the session's fees; none until decided.
  [[nodiscard]] std::optional<bool> coverage() const { return coverage_; }

 private:
  struct Optimistic {
    bool is_prim = true;
    double price = 0;
    runtime::Millis applied_at = 0;
  };
  struct LimitFill {
    relay::Decimal q;
    relay::Decimal p;
  };
  struct Hold {
    ExactPosition pos;
    ExactPosition before;
    runtime::Millis until = 0;
    std::string order_id;
  };

  void clear();
  [[nodiscard]] std::optional<bool> side_of(const std::string& token) const;
  ExactPosition& position();
  void start_hold(const ExactPosition& before, const std::string& order_id);
  void mark_realised_change();
  void local_change();
  void sell_from(bool is_prim, relay::Decimal quantity, relay::Decimal price,
                 const std::string& order_id, double reading_price, bool exact_price);
  void defer_refresh(runtime::Millis elapsed);
  runtime::Task<void> run_refresh();
  void apply_reading(const RestReading& reading);
  std::optional<ExactPosition> read_rows(const RestReading& reading) const;
  void complete_averages(ExactPosition& rest);
  void write_cache();
  void publish();
  void recompute_fees();
  void log(std::string_view tag, foundation::DiagData data) const;

  runtime::Runtime& rt_;
  foundation::StorageArea& area_;
  foundation::LogFn log_;
  PositionPorts ports_;

  std::string token_, opp_token_, condition_;
  bool opened_ = false;

  std::optional<ExactPosition> pos_;
  Pico realized_ = 0;
  bool pnl_conhecido_ = false;
  bool pnl_approx_ = false;

  std::map<std::string, relay::Decimal> counted_;
  std::map<std::string, Optimistic> optimistic_;
  /// The side's cost and size when a sale of the order was applied: its average, exactly.
  std::map<std::string, Holding> sale_average_;
  std::map<std::string, LimitFill> limit_fills_;
  std::optional<Hold> hold_;
  bool authority_prim_ = false;
  bool authority_opp_ = false;
  runtime::Millis last_local_ = 0;
  runtime::Millis last_rest_apply_ = 0;
  RealisedAcceptance acceptance_;
  std::optional<std::vector<relay::Fill>> rest_fee_fills_;
  std::optional<bool> coverage_;

  std::uint64_t sequence_ = 0;
  std::uint64_t epoch_ = 0;
  runtime::Timer deferred_;
  runtime::TaskScope scope_;

  // Fee figures last logged.
  double fee_total_ = 0;
  int unsided_ = 0;
  std::string fee_source_;
  std::optional<double> shown_result_;

  PositionOutput out_;
};

}  // namespace quorvane::orders
