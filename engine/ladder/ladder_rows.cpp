#include "ladder/ladder_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "marketdata/book_rules.h"

namespace quorvane::ladder {
namespace {

using marketdata::price_key;
using marketdata::round6;
using nlohmann::json;

constexpr double kMoneyDepthScale = 2'500;
constexpr double kSharesDepthScale = 5'000;

}  // namespace

OrdersByPrice orders_by_price(const std::vector<relay::Order>& orders, const std::string& token,
                              const std::string& opp, const PriceGrid& grid) {
  OrdersByPrice out;
  if (grid.size() == 0) return out;
  const relay::Decimal min_shown = relay::Decimal::from_micros(
      static_cast<std::int64_t>(kMinShownShares) * relay::Decimal::kScale);
  for (const auto& o : orders) {
    const bool direct = !token.empty() && o.asset_id == token;
    const bool mirrored = !direct && !opp.empty() && o.asset_id == opp;
    if (!direct && !mirrored) continue;
    // Exact: 5.3 − 0.3 counts as 5 shares.
    const relay::Decimal remaining = o.remaining();
    if (remaining < min_shown) continue;
    if (!o.price.is_price()) continue;
    const relay::Decimal ladder_price = direct ? o.price : relay::kOne - o.price;
    const bool lay =
        (direct && o.side == relay::Side::sell) || (mirrored && o.side == relay::Side::buy);
    auto& row = out[grid.key_of_row(grid.snap_index(ladder_price.to_double()))];
    if (lay) {
      row.laySize += remaining.to_double();
      row.layIds.push_back(o.id);
    } else {
      row.backSize += remaining.to_double();
      row.backIds.push_back(o.id);
    }
  }
  return out;
}

VooByPrice voo_by_price(const std::vector<ClickMarker>& clicks, const PriceGrid& grid) {
  VooByPrice out;
  if (grid.size() == 0) return out;
  for (const auto& c : clicks) {
    if (c.lado != "back" && c.lado != "lay") continue;
    auto& row = out[grid.key_of_row(grid.snap_index(c.linha))];
    const double shares = c.cotas && std::isfinite(*c.cotas) && *c.cotas > 0 ? *c.cotas : 0;
    if (c.lado == "back") {
      row.back += shares;
      ++row.cliquesBack;
    } else {
      row.lay += shares;
      ++row.cliquesLay;
    }
  }
  return out;
}

TrendByPrice trend_by_price(const std::vector<marketdata::TradeMark>& history,
                            const PriceGrid& grid) {
  TrendByPrice out;
  if (grid.size() == 0) return out;
  std::vector<std::pair<PriceKey, int>> kept;
  for (const auto& t : history) {
    if (!std::isfinite(t.price)) continue;
    const PriceKey key = grid.key_of_row(grid.snap_index(t.price));
    if (!kept.empty() && kept.back().first == key) continue;
    kept.emplace_back(key, t.dir);
  }
  const std::size_t first = kept.size() > kTrendTicks ? kept.size() - kTrendTicks : 0;
  for (std::size_t i = first; i < kept.size(); ++i) {
    out[kept[i].first].push_back(TrendTick{static_cast<int>(i - first), kept[i].second});
  }
  return out;
}

PriceMarks price_marks(const marketdata::MarketData& md) {
  PriceMarks m;
  const std::optional<double> mid = marketdata::open_book_mid(md.bestBid, md.bestAsk, md.tickSize);
  const auto& ltp = md.lastTradePrice;
  if (ltp && *ltp > 0 && *ltp < 1) {
    m.current = ltp;
  } else if (mid) {
    m.current = mid;
  } else if (ltp && std::isfinite(*ltp)) {
    m.current = ltp;
  }
  m.centre = mid ? mid : m.current;
  return m;
}

const char* to_string(OddState s) {
  switch (s) {
    case OddState::ltp:
      return "ltp";
    case OddState::mine_back:
      return "mine-back";
    case OddState::mine_lay:
      return "mine-lay";
    case OddState::voo_back:
      return "voo-back";
    case OddState::voo_lay:
      return "voo-lay";
    case OddState::none:
      break;
  }
  return "none";
}

const char* to_string(BetsKind k) {
  switch (k) {
    case BetsKind::back:
      return "back";
    case BetsKind::lay:
      return "lay";
    case BetsKind::both:
      return "both";
    case BetsKind::voo:
      return "voo";
    case BetsKind::none:
      break;
  }
  return "none";
}

const char* to_string(Bar b) {
  switch (b) {
    case Bar::at:
      return "at";
    case Bar::up:
      return "up";
    case Bar::dn:
      break;
  }
  return "dn";
}

const char* to_string(PnlClass c) {
  switch (c) {
    case PnlClass::up:
      return "up";
    case PnlClass::down:
      return "down";
    case PnlClass::flat:
      break;
  }
  return "flat";
}

json row_json(std::size_t i, const RowCells& c) {
  json row = json::object();
  row["i"] = i;
  row["p"] = c.p;
  row["odd"] = c.odd;
  row["oddState"] = to_string(c.oddState);
  row["oddMoney"] = c.oddMoney;
  row["back"] = c.backT.empty() ? json(nullptr) : json{{"t", c.backT}, {"pct", c.backPct}};
  row["lay"] = c.layT.empty() ? json(nullptr) : json{{"t", c.layT}, {"pct", c.layPct}};
  row["pnl"] = c.pnlShown ? json{{"t", c.pnlT}, {"cls", to_string(c.pnlCls)}} : json(nullptr);
  row["pnlClick"] = c.pnlClick;
  row["mybets"] =
      c.bets == BetsKind::none ? json(nullptr) : json{{"t", c.betsT}, {"kind", to_string(c.bets)}};
  row["mine"] = c.mine;
  row["vol"] = c.volT.empty() ? json(nullptr) : json{{"t", c.volT}, {"dir", c.volDir}};
  json trend = json::array();
  for (std::size_t k = 0; k < c.trendCount; ++k) {
    trend.push_back({{"slot", c.trend[k].slot}, {"dir", c.trend[k].dir}});
  }
  row["trend"] = std::move(trend);
  row["bar"] = to_string(c.bar);
  return row;
}

LadderRows::LadderRows(const marketdata::MarketData& md, LadderOptions options)
    : md_(md), options_(options), grid_(md.tickSize, options.groupTicks) {
  rebuild_derived();
}

bool LadderRows::set_options(const LadderOptions& options) {
  const bool regroup = options.groupTicks != options_.groupTicks;
  const bool reorder = options.invertOdds != options_.invertOdds;
  options_ = options;
  if (regroup) {
    grid_ = PriceGrid(md_.tickSize, options_.groupTicks);
    rebuild_derived();
  }
  return regroup || reorder;
}

bool LadderRows::market_changed(marketdata::FieldMask changed) {
  bool rebuilt = false;
  if ((changed & marketdata::kTickSize) != 0) {
    PriceGrid next(md_.tickSize, options_.groupTicks);
    if (!(next == grid_)) {
      grid_ = std::move(next);
      rebuilt = true;
    }
  }
  if (rebuilt) {
    rebuild_derived();
    return true;
  }
  if ((changed & marketdata::kTradeHistory) != 0) {
    trend_by_price_ = trend_by_price(*md_.tradeHistory, grid_);
  }
  if ((changed & (marketdata::kBestBid | marketdata::kBestAsk | marketdata::kLastTradePrice |
                  marketdata::kTickSize)) != 0) {
    marks_ = price_marks(md_);
    current_asc_.reset();
    if (marks_.current && grid_.size() > 0) {
      const std::size_t idx = grid_.snap_index(*marks_.current);
      if (grid_.covers(grid_.price(idx), *marks_.current)) current_asc_ = idx;
    }
  }
  return false;
}

void LadderRows::set_tokens(std::string token, std::string opp) {
  token_ = std::move(token);
  opp_ = std::move(opp);
  orders_by_price_ = orders_by_price(orders_, token_, opp_, grid_);
}

void LadderRows::set_orders(std::vector<relay::Order> orders) {
  orders_ = std::move(orders);
  orders_by_price_ = orders_by_price(orders_, token_, opp_, grid_);
}

void LadderRows::set_clicks(std::vector<ClickMarker> clicks) {
  clicks_ = std::move(clicks);
  voo_by_price_ = voo_by_price(clicks_, grid_);
}

void LadderRows::rebuild_derived() {
  orders_by_price_ = orders_by_price(orders_, token_, opp_, grid_);
  voo_by_price_ = voo_by_price(clicks_, grid_);
  trend_by_price_ = trend_by_price(*md_.tradeHistory, grid_);
  market_changed(marketdata::kBestBid);
}

std::optional<std::size_t> LadderRows::current_row() const {
  if (!current_asc_) return std::nullopt;
  return ascending(*current_asc_);  // the mapping is its own inverse
}

std::size_t LadderRows::centre_row() const {
  const std::size_t n = grid_.size();
  if (n == 0) return 0;
  if (!marks_.centre || !std::isfinite(*marks_.centre)) return n / 2;
  const double c = *marks_.centre;
  const auto& prices = grid_.prices();
  const std::size_t hi =
      static_cast<std::size_t>(std::lower_bound(prices.begin(), prices.end(), c) - prices.begin());
  std::size_t best = std::min(hi, n - 1);
  if (hi > 0) {
    const double below = c - prices[hi - 1];
    const double above = hi < n ? prices[hi] - c : below + 1;
    // On a tie the row that comes first in display order wins.
    if (below < above || (below == above && !options_.invertOdds)) best = hi - 1;
  }
  return ascending(best);
}

RowCells LadderRows::cells(std::size_t display) const {
  RowCells out;
  cells(display, out);
  return out;
}

void LadderRows::cells(std::size_t display, RowCells& out) const {
  const std::size_t asc = ascending(display);
  const double p = grid_.price(asc);
  const PriceKey key = grid_.key_of_row(asc);
  const bool money = options_.stakeMode;
  out.p = p;

  // Depth: each side clipped at the inside of the book unless the book is crossed.
  double bid_sum = grid_.sum(*md_.bids, asc);
  double ask_sum = grid_.sum(*md_.asks, asc);
  const double bb = md_.bestBid;
  const double ba = md_.bestAsk;
  const bool crossed = marketdata::is_crossed(bb, ba);
  if (!crossed) {
    if (ba > 0 && p >= ba) bid_sum = 0;
    if (bb > 0 && p <= bb) ask_sum = 0;
  }
  double back = options_.swapDepth ? ask_sum : bid_sum;
  double lay = options_.swapDepth ? bid_sum : ask_sum;
  if (money) {
    back *= p;
    lay *= p;
  }
  const double scale = money ? kMoneyDepthScale : kSharesDepthScale;
  auto pct = [scale](double v) { return std::round(std::min(100.0, v / scale * 100) * 10) / 10; };
  out.backT = back == 0 ? std::string() : book_amount(back, options_.locale);
  out.backPct = back == 0 ? 0 : pct(back);
  out.layT = lay == 0 ? std::string() : book_amount(lay, options_.locale);
  out.layPct = lay == 0 ? 0 : pct(lay);

  // P&L of closing at this row.
  const bool has_pos = pnl_.position && pnl_.position->held();
  out.pnlClick = has_pos;
  out.pnlShown = false;
  out.pnlT.clear();
  out.pnlCls = PnlClass::flat;
  if (pnl_.pnlConhecido && (has_pos || std::fabs(pnl_.realized) > 0.005)) {
    double closing = 0;
    double fee = 0;
    if (has_pos) {
      const auto& pos = *pnl_.position;
      closing = pos.size * (p - pos.avgPrice) + pos.oppSize * (1 - p - pos.oppAvg);
      if (options_.showFees && fee_) {
        const double net = pos.size - pos.oppSize;
        if (net >= 0.01) fee = fill_fee(fee_, net, p, true);
        if (net <= -0.01) fee = fill_fee(fee_, -net, 1 - p, true);
      }
    }
    const double shown = pnl_.realized + closing - fee;
    out.pnlShown = true;
    out.pnlT = pnl_text(shown);
    out.pnlCls = std::fabs(shown) < 0.005 ? PnlClass::flat
                 : shown > 0              ? PnlClass::up
                                          : PnlClass::down;
  }

  // Own orders and clicks in progress.
  OrderSummary none_orders;
  VooSummary none_clicks;
  auto oit = orders_by_price_.find(key);
  auto vit = voo_by_price_.find(key);
  const OrderSummary& own = oit != orders_by_price_.end() ? oit->second : none_orders;
  const VooSummary& voo = vit != voo_by_price_.end() ? vit->second : none_clicks;
  const bool own_back = own.backSize > 0;
  const bool own_lay = own.laySize > 0;
  const bool click_back = !own_back && voo.cliquesBack > 0;
  const bool click_lay = !own_lay && voo.cliquesLay > 0;
  double size = own_back     ? own.backSize
                : own_lay    ? own.laySize
                : click_back ? voo.back
                : click_lay  ? voo.lay
                             : 0;
  if (money) size *= p;
  out.mine = own_back || own_lay;
  out.bets = own_back && own_lay       ? BetsKind::both
             : own_back                ? BetsKind::back
             : own_lay                 ? BetsKind::lay
             : click_back || click_lay ? BetsKind::voo
                                       : BetsKind::none;
  out.betsT = out.bets != BetsKind::none && size > 0 ? compact_amount(size) : std::string();
  const bool at_current = current_asc_ && *current_asc_ == asc;
  out.oddState = own_back     ? OddState::mine_back
                 : own_lay    ? OddState::mine_lay
                 : click_back ? OddState::voo_back
                 : click_lay  ? OddState::voo_lay
                 : at_current ? OddState::ltp
                              : OddState::none;
  out.oddMoney = false;
  if (out.bets != BetsKind::none && size > 0) {
    out.oddMoney = money;
    out.odd = money ? "$" + compact_amount(size) : compact_amount(size);
  } else {
    out.odd = odd_text(p, grid_.decimals(p));
  }

  // Traded volume and the direction of the last trade there.
  const double volume = grid_.sum(*md_.volumeByPrice, asc);
  out.volT = volume_amount(money ? volume * p : volume);
  out.volDir = out.volT.empty() ? 0 : grid_.dir_of(*md_.tradeDirByPrice, *md_.volumeByPrice, asc);

  out.trendCount = 0;
  auto tit = trend_by_price_.find(key);
  if (tit != trend_by_price_.end()) {
    for (const auto& t : tit->second) {
      if (out.trendCount < kTrendTicks) out.trend[out.trendCount++] = t;
    }
  }
  for (std::size_t k = out.trendCount; k < kTrendTicks; ++k) out.trend[k] = TrendTick{};

  if (!marks_.current) {
    out.bar = Bar::dn;
  } else if (at_current) {
    out.bar = Bar::at;
  } else {
    out.bar = p < *marks_.current ? Bar::up : Bar::dn;
  }
}

nlohmann::json SentRows::changed(const LadderRows& rows) {
  nlohmann::json out = nlohmann::json::array();
  const std::size_t end = std::min(first_ + sent_.size(), rows.row_count());
  for (std::size_t i = first_; i < end; ++i) {
    const std::size_t slot = i - first_;
    rows.cells(i, scratch_);
    if (valid_[slot] && sent_[slot] == scratch_) continue;
    std::swap(sent_[slot], scratch_);
    valid_[slot] = true;
    out.push_back(row_json(i, sent_[slot]));
  }
  return out;
}

}  // namespace quorvane::ladder
