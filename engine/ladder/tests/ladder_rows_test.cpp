#include "ladder/ladder_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::ladder {
namespace {

using marketdata::MarketData;
using marketdata::MarketDataStore;
using marketdata::price_key;
using nlohmann::json;

using Levels = std::vector<std::pair<double, double>>;

class LadderRowsTest : public ::testing::Test {
 protected:
  void tick(double t) {
    store.modify_for_test([&](MarketData& s) {
      s.tickSize = t;
      return marketdata::kTickSize;
    });
    rows.market_changed(marketdata::kTickSize);
  }
  void book(const Levels& bids, const Levels& asks) {
    const marketdata::FieldMask mask =
        marketdata::kBids | marketdata::kAsks | marketdata::kBestBid | marketdata::kBestAsk;
    store.modify_for_test([&](MarketData& s) {
      auto& b = MarketDataStore::writable(s.bids);
      auto& a = MarketDataStore::writable(s.asks);
      b.clear();
      a.clear();
      for (auto [p, size] : bids) b.set(price_key(p), size);
      for (auto [p, size] : asks) a.set(price_key(p), size);
      s.bestBid = marketdata::best_bid_of(b);
      s.bestAsk = marketdata::best_ask_of(a);
      return mask;
    });
    rows.market_changed(mask);
  }
  void last(std::optional<double> p) {
    store.modify_for_test([&](MarketData& s) {
      s.lastTradePrice = p;
      return marketdata::kLastTradePrice;
    });
    rows.market_changed(marketdata::kLastTradePrice);
  }
  void options(LadderOptions o) { rows.set_options(o); }
  /// The cells of the row whose price is p.
  RowCells at(double p) {
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
      if (rows.price_at(i) == p) return rows.cells(i);
    }
    ADD_FAILURE() << "no row at " << p;
    return {};
  }
  std::size_t display_of(double p) {
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
      if (rows.price_at(i) == p) return i;
    }
    ADD_FAILURE() << "no row at " << p;
    return 0;
  }

  MarketDataStore store;
  LadderRows rows{store.state()};
};

TEST_F(LadderRowsTest, GroupedRowShowsBidsUpToTheBestBidAndNoLayDepthInsideIt) {
  tick(0.001);
  book({{0.440, 5}, {0.450, 10}, {0.451, 20}, {0.452, 30}}, {{0.458, 40}, {0.460, 7}});
  ASSERT_EQ(rows.row_count(), 117u);
  const RowCells r45 = at(0.45);
  EXPECT_EQ(r45.backT, "60");
  EXPECT_EQ(r45.layT, "") << "the row is not above the best bid";
  EXPECT_EQ(at(0.44).backT, "5");
  EXPECT_EQ(at(0.46).layT, "7");
  EXPECT_EQ(at(0.46).backT, "");
}

TEST_F(LadderRowsTest, CrossedBookShowsBothSidesAsReceived) {
  book({{0.49, 30}, {0.50, 100}}, {{0.48, 50}, {0.49, 20}});
  const RowCells r49 = at(0.49);
  EXPECT_EQ(r49.backT, "30");
  EXPECT_EQ(r49.layT, "20");
  EXPECT_EQ(at(0.50).backT, "100");
  EXPECT_EQ(at(0.48).layT, "50");
  // A bid equal to the ask is crossed too.
  book({{0.49, 30}}, {{0.49, 20}, {0.50, 100}});
  EXPECT_EQ(at(0.49).backT, "30");
  EXPECT_EQ(at(0.49).layT, "20");
}

TEST_F(LadderRowsTest, DepthColumnsSwapMoneyModeAndPercentages) {
  book({{0.40, 1'234}, {0.39, 6'000}}, {{0.60, 50}});
  struct Case {
    const char* name;
    LadderOptions opt;
    double row;
    const char* back;
    double back_pct;
    const char* lay;
  };
  LadderOptions shares;
  LadderOptions en;
  en.locale = NumberLocale::en;
  LadderOptions swapped;
  swapped.swapDepth = true;
  LadderOptions money;
  money.stakeMode = true;
  const Case cases[] = {
      {"shares", shares, 0.40, "1.234", 24.7, ""},
      {"english grouping", en, 0.40, "1,234", 24.7, ""},
      {"capped at 100%", shares, 0.39, "6.000", 100, ""},
      {"swapped: Back shows the asks", swapped, 0.60, "50", 1, ""},
      {"swapped: Lay shows the bids", swapped, 0.40, "", 0, "1.234"},
      {"money: dollars on a 2,500 scale", money, 0.40, "494", 19.7, ""},
  };
  for (const auto& c : cases) {
    options(c.opt);
    const RowCells r = at(c.row);
    EXPECT_EQ(r.backT, c.back) << c.name;
    EXPECT_DOUBLE_EQ(r.backPct, c.back_pct) << c.name;
    EXPECT_EQ(r.layT, c.lay) << c.name;
  }
}

TEST_F(LadderRowsTest, NoCurrentPriceMarksNoRowAndCentresOnTheMiddle) {
  book({{0.40, 10}}, {});  // one-sided: no mid
  EXPECT_FALSE(rows.marks().current);
  EXPECT_FALSE(rows.current_row());
  EXPECT_EQ(rows.centre_row(), 49u);
  for (std::size_t i = 0; i < rows.row_count(); ++i) {
    const RowCells r = rows.cells(i);
    ASSERT_EQ(r.bar, Bar::dn);
    ASSERT_NE(r.oddState, OddState::ltp);
  }
}

TEST_F(LadderRowsTest, CurrentPriceIsTheLastTradeElseTheMidRoundedToTheTick) {
  book({{0.40, 10}}, {{0.44, 10}});
  EXPECT_EQ(rows.marks().current, 0.42);
  EXPECT_EQ(rows.marks().centre, 0.42);
  ASSERT_TRUE(rows.current_row());
  EXPECT_EQ(*rows.current_row(), display_of(0.42));
  EXPECT_EQ(rows.centre_row(), display_of(0.42));
  EXPECT_EQ(at(0.42).oddState, OddState::ltp);
  EXPECT_EQ(at(0.42).bar, Bar::at);
  EXPECT_EQ(at(0.41).bar, Bar::up);
  EXPECT_EQ(at(0.43).bar, Bar::dn);

  // A trade marks its own price while centring stays on the mid of the book.
  last(0.55);
  EXPECT_EQ(*rows.current_row(), display_of(0.55));
  EXPECT_EQ(rows.centre_row(), display_of(0.42));
  EXPECT_EQ(at(0.50).bar, Bar::up);

  // Without a two-sided book the last trade is both.
  book({}, {});
  EXPECT_EQ(rows.centre_row(), display_of(0.55));
}

TEST_F(LadderRowsTest, InvertedOddsReverseTheDisplayOrder) {
  book({{0.40, 10}}, {{0.44, 10}});
  LadderOptions inverted;
  inverted.invertOdds = true;
  EXPECT_TRUE(rows.set_options(inverted));
  EXPECT_EQ(rows.price_at(0), 0.99);
  EXPECT_EQ(rows.price_at(98), 0.01);
  EXPECT_EQ(*rows.current_row(), display_of(0.42));
  EXPECT_EQ(rows.centre_row(), display_of(0.42));
  EXPECT_EQ(rows.cells(display_of(0.40)).backT, "10");
}

TEST_F(LadderRowsTest, CentringGoesToTheNearestRowNotTheRowHoldingThePrice) {
  tick(0.001);
  book({{0.456, 10}}, {{0.458, 10}});  // mid 0.457, nearer the 0.46 row
  EXPECT_EQ(rows.centre_row(), display_of(0.46));
  EXPECT_EQ(*rows.current_row(), display_of(0.45));
}

TEST_F(LadderRowsTest, OwnOrdersAreDrawnOnTheirRowMirroredFromTheOppositeToken) {
  tick(0.001);
  rows.set_tokens("T", "O");
  const json orders = json::parse(R"([
    {"id":"b1","asset_id":"T","side":"BUY","price":"0.547","original_size":"10","size_matched":"0"},
    {"id":"b2","asset_id":"T","side":"BUY","price":"0.543","original_size":"10","size_matched":"5.01"},
    {"id":"b3","token_id":"T","side":"buy","price":0.541,"size":8,"size_matched":3},
    {"id":"l1","asset_id":"O","side":"BUY","price":"0.40","original_size":"12"},
    {"id":"k1","asset_id":"O","side":"SELL","price":"0.40","original_size":"7"},
    {"id":"s1","asset_id":"T","side":"SELL","price":"0.70","original_size":"5.3","size_matched":"0.3"},
    {"id":"x1","asset_id":"Z","side":"BUY","price":"0.30","original_size":"100"},
    {"id":"x2","asset_id":"T","side":"BUY","price":"abc","original_size":"100"},
    {"id":"x3","asset_id":"T","side":"BUY","price":"1","original_size":"100"},
    {"id":"x4","asset_id":"T","side":"HOLD","price":"0.30","original_size":"100"},
    "junk", 7
  ])");
  rows.set_orders(orders);
  const OrdersByPrice by = orders_by_price(orders, "T", "O", rows.grid());
  ASSERT_EQ(by.size(), 3u);
  const auto& r54 = by.at(price_key(0.54));
  EXPECT_EQ(r54.backSize, 15);  // 4.99 left of b2 is not drawn; exactly 5 of b3 is
  EXPECT_EQ(r54.backIds, (std::vector<std::string>{"b1", "b3"}));
  const auto& r60 = by.at(price_key(0.60));
  EXPECT_EQ(r60.laySize, 12);
  EXPECT_EQ(r60.layIds, std::vector<std::string>{"l1"});
  EXPECT_EQ(r60.backSize, 7);
  EXPECT_EQ(r60.backIds, std::vector<std::string>{"k1"});
  EXPECT_EQ(by.at(price_key(0.70)).laySize, 5);

  EXPECT_EQ(at(0.54).bets, BetsKind::back);
  EXPECT_EQ(at(0.54).betsT, "15");
  EXPECT_TRUE(at(0.54).mine);
  EXPECT_EQ(at(0.60).bets, BetsKind::both);
  EXPECT_EQ(at(0.60).oddState, OddState::mine_back) << "Back wins when both rest";
  EXPECT_EQ(at(0.60).odd, "7");
  EXPECT_EQ(at(0.70).oddState, OddState::mine_lay);
}

TEST_F(LadderRowsTest, ClicksInProgressShowOnlyWhereNoOwnOrderOfTheirSideRests) {
  rows.set_tokens("T", "");
  rows.set_orders(json::parse(
      R"([{"id":"b1","asset_id":"T","side":"BUY","price":"0.50","original_size":"20"}])"));
  rows.set_clicks({{"c1", 0.50, "back", 3.0, 0},
                   {"c2", 0.50, "lay", 4.0, 0},
                   {"c3", 0.30, "back", 1'500.0, 0},
                   {"c4", 0.30, "back", std::nullopt, 0},
                   {"c5", 0.20, "lay", 6.0, 0},
                   {"c6", 0.10, "lay", std::nullopt, 0}});
  struct Case {
    double row;
    OddState state;
    BetsKind kind;
    const char* bets;
    const char* odd;
  };
  const Case cases[] = {
      {0.50, OddState::mine_back, BetsKind::back, "20", "20"},
      {0.30, OddState::voo_back, BetsKind::voo, "1.5K", "1.5K"},
      {0.20, OddState::voo_lay, BetsKind::voo, "6", "6"},
      // A click not sized yet keeps the odd in its cell.
      {0.10, OddState::voo_lay, BetsKind::voo, "", "10.00"},
      {0.40, OddState::none, BetsKind::none, "", "2.50"},
  };
  for (const auto& c : cases) {
    const RowCells r = at(c.row);
    EXPECT_EQ(r.oddState, c.state) << c.row;
    EXPECT_EQ(r.bets, c.kind) << c.row;
    EXPECT_EQ(r.betsT, c.bets) << c.row;
    EXPECT_EQ(r.odd, c.odd) << c.row;
    EXPECT_FALSE(r.oddMoney);
  }
  EXPECT_FALSE(at(0.30).mine);

  LadderOptions money;
  money.stakeMode = true;
  options(money);
  EXPECT_EQ(at(0.50).odd, "$10");
  EXPECT_TRUE(at(0.50).oddMoney);
  EXPECT_EQ(at(0.30).betsT, "450");
}

TEST_F(LadderRowsTest, PnlColumnRules) {
  struct Case {
    const char* name;
    PnlInputs in;
    bool fees;
    double row;
    const char* text;  ///< nullptr: empty cell
    PnlClass cls;
    bool click;
  };
  const LadderPosition ten_at_40{10, 0.40, 0, 0};
  const LadderPosition opp_ten_at_30{0, 0, 10, 0.30};
  const Case cases[] = {
      {"result not known", {ten_at_40, 5, false}, false, 0.50, nullptr, PnlClass::flat, true},
      {"no position, result within half a cent",
       {std::nullopt, 0.004, true},
       false,
       0.5,
       nullptr,
       PnlClass::flat,
       false},
      {"no position, a realised result",
       {std::nullopt, -1.25, true},
       false,
       0.9,
       "-1.25",
       PnlClass::down,
       false},
      {"empty position counts as none",
       {LadderPosition{}, 0, true},
       false,
       0.5,
       nullptr,
       PnlClass::flat,
       false},
      {"closing this outcome", {ten_at_40, 0, true}, false, 0.50, "1.00", PnlClass::up, true},
      {"closing at the entry is flat",
       {ten_at_40, 0, true},
       false,
       0.40,
       "0.00",
       PnlClass::flat,
       true},
      {"closing the opposite outcome",
       {opp_ten_at_30, 0.5, true},
       false,
       0.60,
       "1.50",
       PnlClass::up,
       true},
      {"exit fee of this outcome at the row",
       {ten_at_40, 0, true},
       true,
       0.50,
       "0.95",
       PnlClass::up,
       true},
      {"exit fee of the opposite outcome at 1 - p",
       {opp_ten_at_30, 0, true},
       true,
       0.60,
       "0.95",
       PnlClass::up,
       true},
      {"no decimals from 100",
       {LadderPosition{1'000, 0.2, 0, 0}, 0, true},
       false,
       0.40,
       "200",
       PnlClass::up,
       true},
  };
  rows.set_fee(parse_fee_descriptor(json{{"r", 0.02}}));
  for (const auto& c : cases) {
    LadderOptions o;
    o.showFees = c.fees;
    options(o);
    rows.set_pnl(c.in);
    const RowCells r = at(c.row);
    EXPECT_EQ(r.pnlShown, c.text != nullptr) << c.name;
    if (c.text) {
      EXPECT_EQ(r.pnlT, c.text) << c.name;
    }
    EXPECT_EQ(r.pnlCls, c.cls) << c.name;
    EXPECT_EQ(r.pnlClick, c.click) << c.name;
  }
}

TEST(LadderFees, DescriptorAndFillFee) {
  EXPECT_FALSE(parse_fee_descriptor(json{{"r", 0}}));
  EXPECT_FALSE(parse_fee_descriptor(json{{"r", "0.02"}}));
  EXPECT_FALSE(parse_fee_descriptor(json(nullptr)));
  const auto fd = parse_fee_descriptor(json{{"r", 0.02}, {"e", 0}});
  ASSERT_TRUE(fd);
  EXPECT_EQ(fd->e, 1);
  EXPECT_TRUE(fd->to);
  EXPECT_DOUBLE_EQ(fill_fee(fd, 10, 0.5, true), 0.05);
  EXPECT_EQ(fill_fee(fd, 10, 0.5, false), 0) << "taker-only";
  EXPECT_EQ(fill_fee(fd, 10, 1.0, true), 0);
  const auto both = parse_fee_descriptor(json{{"r", 0.1}, {"e", 2}, {"to", false}});
  EXPECT_DOUBLE_EQ(fill_fee(both, 100, 0.2, false), 100 * 0.1 * 0.16 * 0.16);
}

TEST_F(LadderRowsTest, VolumeAndDirectionSumTheTicksOfARow) {
  tick(0.001);
  store.modify_for_test([](MarketData& s) {
    auto& v = MarketDataStore::writable(s.volumeByPrice);
    v[price_key(0.547)] = 12'000;
    v[price_key(0.541)] = 350;
    v[price_key(0.995)] = 2'000'000;
    MarketDataStore::writable(s.tradeDirByPrice)[price_key(0.547)] = -1;
    return marketdata::kVolumeByPrice | marketdata::kTradeDirByPrice;
  });
  EXPECT_EQ(at(0.54).volT, "12.35K");
  EXPECT_EQ(at(0.54).volDir, -1);
  EXPECT_EQ(at(0.995).volT, "2.000M");
  EXPECT_EQ(at(0.995).volDir, 0);
  EXPECT_EQ(at(0.55).volT, "");
  LadderOptions money;
  money.stakeMode = true;
  options(money);
  EXPECT_EQ(at(0.54).volT, "6669");
}

TEST_F(LadderRowsTest, TrendKeepsTheLastTenDistinctRowsOfTrades) {
  tick(0.001);
  std::vector<marketdata::TradeMark> history;
  // Trades at 0.541 and 0.548 share the 0.54 row, so the second is a repeat and drops.
  const double prices[] = {0.30, 0.31, 0.32, 0.33, 0.541, 0.548, 0.55,
                           0.56, 0.55, 0.56, 0.57, 0.58,  0.59,  0.995};
  int dir = 1;
  for (double p : prices) history.push_back({p, dir = -dir});
  store.modify_for_test([&](MarketData& s) {
    MarketDataStore::writable(s.tradeHistory) = history;
    return marketdata::kTradeHistory;
  });
  rows.market_changed(marketdata::kTradeHistory);
  const TrendByPrice trend = trend_by_price(history, rows.grid());
  // Kept: 0.32 0.33 0.54 0.55 0.56 0.55 0.56 0.57 0.58 0.59 0.995 minus the oldest.
  EXPECT_EQ(trend.count(price_key(0.32)), 0u);
  EXPECT_EQ(trend.at(price_key(0.33)), (std::vector<TrendTick>{{0, 1}}));
  EXPECT_EQ(trend.at(price_key(0.54)), (std::vector<TrendTick>{{1, -1}}));
  EXPECT_EQ(trend.at(price_key(0.55)), (std::vector<TrendTick>{{2, -1}, {4, -1}}));
  EXPECT_EQ(trend.at(price_key(0.995)), (std::vector<TrendTick>{{9, 1}}));
  const RowCells r = at(0.55);
  ASSERT_EQ(r.trendCount, 2);
  EXPECT_EQ(r.trend[1], (TrendTick{4, -1}));
}

TEST_F(LadderRowsTest, RowRecordCarriesEveryCell) {
  rows.set_tokens("T", "");
  book({{0.40, 10}}, {{0.44, 20}});
  rows.set_orders(json::parse(
      R"([{"id":"b1","asset_id":"T","side":"BUY","price":"0.40","original_size":"1500"}])"));
  const json r = row_json(display_of(0.40), at(0.40));
  EXPECT_EQ(r["i"], display_of(0.40));
  EXPECT_EQ(r["p"], 0.40);
  EXPECT_EQ(r["odd"], "1.5K");
  EXPECT_EQ(r["oddState"], "mine-back");
  EXPECT_EQ(r["back"], (json{{"t", "10"}, {"pct", 0.2}}));
  EXPECT_TRUE(r["lay"].is_null());
  EXPECT_TRUE(r["pnl"].is_null());
  EXPECT_EQ(r["mybets"], (json{{"t", "1.5K"}, {"kind", "back"}}));
  EXPECT_EQ(r["mine"], true);
  EXPECT_TRUE(r["vol"].is_null());
  EXPECT_EQ(r["trend"], json::array());
  EXPECT_EQ(r["bar"], "up");
  EXPECT_EQ(row_json(0, at(0.42))["oddState"], "ltp");
}

}  // namespace
}  // namespace quorvane::ladder
