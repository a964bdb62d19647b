// The per-row model of the ladder grid: depth, P&L, own orders and clicks in progress,
// traded volume and direction, trend ticks, the current-price marks, and the Row record
// the view receives. It reads the window's market data store and never writes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ladder/ladder_format.h"
#include "ladder/price_grid.h"
#include "marketdata/market_data_store.h"
#include "orders/position_book.h"
#include "relay/fees.h"
#include "relay/orders.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

/// Shares of this outcome and of the opposite one, each with its average price (the
/// opposite in its own token's price).
using orders::LadderPosition;

/// The position, the displayed realised result and whether that result is known.
struct PnlInputs {
  std::optional<LadderPosition> position;
  double realized = 0;
  bool pnlConhecido = false;
  bool approx = false;  ///< the displayed result is approximate
};

using relay::FeeDescriptor;
using relay::fill_fee;
using relay::parse_fee_descriptor;

/// Own working orders resting on one row.
struct OrderSummary {
  double backSize = 0;
  std::vector<std::string> backIds;
  double laySize = 0;
  std::vector<std::string> layIds;
};
/// By row price key.
using OrdersByPrice = std::map<PriceKey, OrderSummary>;

/// Orders below this many remaining shares are not drawn (dust left by partial fills).
inline constexpr double kMinShownShares = 5;

/// Summarises working orders by row: orders of `token` as they are, orders of `opp`
/// mirrored to 1 − price with the side turned over, any other token ignored.
[[nodiscard]] OrdersByPrice orders_by_price(const std::vector<relay::Order>& orders,
                                            const std::string& token, const std::string& opp,
                                            const PriceGrid& grid);

/// A click on a Back or Lay cell while it is being processed.
struct ClickMarker {
  std::string id;
  double linha = 0;             ///< the row price clicked
  std::string lado;             ///< "back" or "lay"
  std::optional<double> cotas;  ///< shares, once sized
  runtime::Millis em = 0;
};

struct VooSummary {
  double back = 0;
  double lay = 0;
  int cliquesBack = 0;
  int cliquesLay = 0;
};
using VooByPrice = std::map<PriceKey, VooSummary>;

[[nodiscard]] VooByPrice voo_by_price(const std::vector<ClickMarker>& clicks,
                                      const PriceGrid& grid);

struct TrendTick {
  int slot = 0;
  int dir = 0;
  friend bool operator==(const TrendTick&, const TrendTick&) = default;
};
using TrendByPrice = std::map<PriceKey, std::vector<TrendTick>>;

inline constexpr std::size_t kTrendTicks = 10;

/// The trail of the last distinct row prices traded, slot 0 the oldest.
[[nodiscard]] TrendByPrice trend_by_price(const std::vector<marketdata::TradeMark>& history,
                                          const PriceGrid& grid);

/// The current price (marks the row) and the centre price (where centring goes).
struct PriceMarks {
  std::optional<double> current;
  std::optional<double> centre;
};
[[nodiscard]] PriceMarks price_marks(const marketdata::MarketData& md);

struct LadderOptions {
  bool invertOdds = false;
  bool swapDepth = false;
  bool showFees = true;
  bool groupTicks = true;
  /// Values in dollars (value mode `stake` or `liability`).
  bool stakeMode = false;
  NumberLocale locale = NumberLocale::pt;
  friend bool operator==(const LadderOptions&, const LadderOptions&) = default;
};

enum class OddState : std::uint8_t { none, ltp, mine_back, mine_lay, voo_back, voo_lay };
enum class BetsKind : std::uint8_t { none, back, lay, both, voo };
enum class Bar : std::uint8_t { dn, at, up };
enum class PnlClass : std::uint8_t { flat, up, down };

[[nodiscard]] const char* to_string(OddState s);
[[nodiscard]] const char* to_string(BetsKind k);
[[nodiscard]] const char* to_string(Bar b);
[[nodiscard]] const char* to_string(PnlClass c);

/// Everything one row shows; compared to find the rows that changed.
struct RowCells {
  double p = 0;
  std::string odd;
  OddState oddState = OddState::none;
  bool oddMoney = false;
  std::string backT;  ///< empty: no depth
  double backPct = 0;
  std::string layT;
  double layPct = 0;
  bool pnlShown = false;
  std::string pnlT;
  PnlClass pnlCls = PnlClass::flat;
  bool pnlClick = false;
  BetsKind bets = BetsKind::none;
  std::string betsT;
  bool mine = false;
  std::string volT;  ///< empty: no volume
  int volDir = 0;
  std::array<TrendTick, kTrendTicks> trend{};
  std::uint8_t trendCount = 0;
  Bar bar = Bar::dn;
  friend bool operator==(const RowCells&, const RowCells&) = default;
};

/// The Row record of display index `i`.
[[nodiscard]] nlohmann::json row_json(std::size_t i, const RowCells& cells);

/// The grid over one window's market data store. Derived state (grid, marks, trend) is
/// rebuilt when told which store fields changed; rows are computed on demand.
class LadderRows {
 public:
  /// `md` is the store's state, read at each computation; it must outlive this object.
  explicit LadderRows(const marketdata::MarketData& md, LadderOptions options = {});

  /// Returns whether the row set or its order changed.
  bool set_options(const LadderOptions& options);
  /// Returns whether the row set changed (tick size).
  bool market_changed(marketdata::FieldMask changed);
  void set_tokens(std::string token, std::string opp);
  void set_pnl(PnlInputs pnl) { pnl_ = pnl; }
  void set_fee(std::optional<FeeDescriptor> fee) { fee_ = fee; }
  /// The working-order list (JSON list of order records).
  void set_orders(std::vector<relay::Order> orders);
  void set_clicks(std::vector<ClickMarker> clicks);

  [[nodiscard]] const LadderOptions& options() const { return options_; }
  [[nodiscard]] const PriceGrid& grid() const { return grid_; }
  [[nodiscard]] const PriceMarks& marks() const { return marks_; }
  [[nodiscard]] std::size_t row_count() const { return grid_.size(); }
  /// Ascending row index of a display index.
  [[nodiscard]] std::size_t ascending(std::size_t display) const {
    return options_.invertOdds ? grid_.size() - 1 - display : display;
  }
  [[nodiscard]] double price_at(std::size_t display) const {
    return grid_.price(ascending(display));
  }
  /// Display index of the row covering the current price; none without one.
  [[nodiscard]] std::optional<std::size_t> current_row() const;
  /// Display index nearest the centre price (first on ties), else the middle row.
  [[nodiscard]] std::size_t centre_row() const;

  /// The cells of a display index. O(log book + ticks in the row).
  [[nodiscard]] RowCells cells(std::size_t display) const;
  void cells(std::size_t display, RowCells& out) const;

 private:
  void rebuild_derived();

  const marketdata::MarketData& md_;
  LadderOptions options_;
  PriceGrid grid_;
  PriceMarks marks_;
  std::optional<std::size_t> current_asc_;
  std::string token_;
  std::string opp_;
  PnlInputs pnl_;
  std::optional<FeeDescriptor> fee_;
  std::vector<relay::Order> orders_;
  std::vector<ClickMarker> clicks_;
  OrdersByPrice orders_by_price_;
  VooByPrice voo_by_price_;
  TrendByPrice trend_by_price_;
};

/// The rows of the page's viewport as they were last sent, so that a frame sends only the
/// rows whose cells changed.
class SentRows {
 public:
  /// A new viewport: every row in it goes out with the next `changed`.
  void reset(std::size_t first, std::size_t count) {
    first_ = first;
    sent_.assign(count, RowCells{});
    valid_.assign(count, false);
  }
  /// What was sent no longer counts (the market or the options changed).
  void invalidate() { std::fill(valid_.begin(), valid_.end(), false); }
  /// The viewport's rows whose cells differ from what was sent, as the page reads them;
  /// they count as sent from now on.
  [[nodiscard]] nlohmann::json changed(const LadderRows& rows);

 private:
  std::size_t first_ = 0;
  std::vector<RowCells> sent_;
  std::vector<bool> valid_;
  RowCells scratch_;
};

}  // namespace quorvane::ladder
