#include "ladder/price_grid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ladder/ladder_format.h"

namespace quorvane::ladder {
namespace {

using marketdata::price_key;

struct CountCase {
  double tick;
  bool group;
  std::size_t rows;
  double first;
  double second;
  double last;
};

TEST(PriceGridRows, CountsAndEdgesForEveryTickWithAndWithoutGrouping) {
  const CountCase cases[] = {
      {0.1, true, 9, 0.1, 0.2, 0.9},
      {0.1, false, 9, 0.1, 0.2, 0.9},
      {0.01, true, 99, 0.01, 0.02, 0.99},
      {0.01, false, 99, 0.01, 0.02, 0.99},
      {0.005, true, 101, 0.005, 0.01, 0.995},
      {0.005, false, 199, 0.005, 0.01, 0.995},
      {0.0025, true, 105, 0.0025, 0.005, 0.9975},
      {0.0025, false, 399, 0.0025, 0.005, 0.9975},
      {0.001, true, 117, 0.001, 0.002, 0.999},
      {0.001, false, 999, 0.001, 0.002, 0.999},
      {0.0001, true, 297, 0.0001, 0.0002, 0.9999},
      {0.0001, false, 9999, 0.0001, 0.0002, 0.9999},
      // A tick that is not above 0 counts as a cent.
      {0, true, 99, 0.01, 0.02, 0.99},
      {-1, false, 99, 0.01, 0.02, 0.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tick " << c.tick << (c.group ? " grouped" : ""));
    PriceGrid g(c.tick, c.group);
    ASSERT_EQ(g.size(), c.rows);
    EXPECT_EQ(g.price(0), c.first);
    EXPECT_EQ(g.price(1), c.second);
    EXPECT_EQ(g.prices().back(), c.last);
    for (std::size_t i = 1; i < g.size(); ++i) ASSERT_LT(g.price(i - 1), g.price(i));
  }
}

TEST(PriceGridRows, GroupedThousandthsRunByCentsBetweenTheEdges) {
  PriceGrid g(0.001, true);
  // 0.001 … 0.009, then 0.01 … 0.98 by cents, then 0.990 … 0.999.
  EXPECT_EQ(g.price(8), 0.009);
  EXPECT_EQ(g.price(9), 0.01);
  EXPECT_EQ(g.price(10), 0.02);
  EXPECT_EQ(g.price(106), 0.98);
  EXPECT_EQ(g.price(107), 0.99);
  EXPECT_EQ(g.price(108), 0.991);
}

/// The exchange's decimal text of tick k of n ("0.0025"), built digit by digit.
std::string decimal_text(int k, int n) {
  const long long micro = static_cast<long long>(k) * (1'000'000 / n);
  char buf[32];
  std::snprintf(buf, sizeof buf, "0.%06lld", micro);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  return s;
}

TEST(PriceGridRows, RowPricesAreTheNumbersParsedFromTheExchangesText) {
  for (double tick : {0.1, 0.01, 0.005, 0.0025, 0.001, 0.0001}) {
    PriceGrid g(tick, false);
    for (std::size_t i = 0; i < g.size(); ++i) {
      const std::string text = decimal_text(g.tick_of_row(i), g.n());
      ASSERT_EQ(std::stod(text), g.price(i)) << text;
      ASSERT_EQ(marketdata::parse_price_key(text), g.key_of_row(i)) << text;
      ASSERT_EQ(price_key(g.price(i)), g.key_of_row(i)) << text;
    }
  }
}

TEST(PriceGridRows, OddDecimalsAreThreeOnSingleTickRowsOfFineGrids) {
  struct Case {
    double tick;
    bool group;
    double row;
    int decimals;
    const char* odd;
  };
  const Case cases[] = {
      {0.001, true, 0.001, 3, "1000.000"}, {0.001, true, 0.009, 3, "111.111"},
      {0.001, true, 0.01, 2, "100.00"},    {0.001, true, 0.5, 2, "2.00"},
      {0.001, true, 0.98, 2, "1.02"},      {0.001, true, 0.99, 3, "1.010"},
      {0.001, true, 0.999, 3, "1.001"},    {0.001, false, 0.5, 3, "2.000"},
      {0.001, false, 0.547, 3, "1.828"},   {0.01, true, 0.01, 2, "100.00"},
      {0.01, false, 0.33, 2, "3.03"},      {0.005, true, 0.995, 3, "1.005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tick << " row " << c.row);
    PriceGrid g(c.tick, c.group);
    EXPECT_EQ(g.decimals(c.row), c.decimals);
    EXPECT_EQ(odd_text(c.row, g.decimals(c.row)), c.odd);
  }
  PriceGrid fine(0.001, false);
  for (double p : fine.prices()) ASSERT_EQ(fine.decimals(p), 3);
}

TEST(PriceGridRows, SnapSpanAndCoversFollowTheRowThatHoldsAPrice) {
  PriceGrid g(0.001, true);
  struct Case {
    double p;
    double snapped;
  };
  const Case snaps[] = {{0.547, 0.54},  {0.54, 0.54},   {0.5499, 0.55}, {0.005, 0.005},
                        {0.009, 0.009}, {0.0101, 0.01}, {0.989, 0.98},  {0.99, 0.99},
                        {0.995, 0.995}, {0.0, 0.001},   {1.0, 0.999},   {-3, 0.001}};
  for (const auto& c : snaps) EXPECT_EQ(g.snap(c.p), c.snapped) << c.p;
  EXPECT_EQ(g.span(0.54), 10);
  EXPECT_EQ(g.span(0.98), 10);
  EXPECT_EQ(g.span(0.99), 1);
  EXPECT_EQ(g.span(0.009), 1);
  EXPECT_TRUE(g.covers(0.54, 0.54));
  EXPECT_TRUE(g.covers(0.54, 0.549));
  EXPECT_FALSE(g.covers(0.54, 0.55));
  EXPECT_FALSE(g.covers(0.54, 0.539));
  EXPECT_TRUE(g.covers(0.995, 0.995));
  EXPECT_FALSE(g.covers(0.995, 0.996));
  // Outside the open interval nothing covers the price.
  EXPECT_FALSE(g.covers(0.999, 1.0));
}

TEST(PriceGridSums, AGroupedRowSumsEveryTickItCoversAndNothingElse) {
  PriceGrid g(0.001, true);
  const std::size_t row = g.snap_index(0.54);
  marketdata::PriceLevels bids(marketdata::PriceLevels::Side::bid);
  marketdata::PriceLevels asks(marketdata::PriceLevels::Side::ask);
  marketdata::VolumeMap volume;
  double expected = 0;
  for (int k = 539; k <= 550; ++k) {
    const auto key = price_key(k / 1000.0);
    bids.set(key, k);
    asks.set(key, k);
    volume[key] = k;
    if (k >= 540 && k <= 549) expected += k;
  }
  // A price between two ticks of this grid belongs to no tick.
  bids.set(price_key(0.5475), 1000);
  asks.set(price_key(0.5475), 1000);
  volume[price_key(0.5475)] = 1000;
  EXPECT_EQ(g.sum(bids, row), expected);
  EXPECT_EQ(g.sum(asks, row), expected);
  EXPECT_EQ(g.sum(volume, row), expected);
  // Single-tick rows read their own price only.
  EXPECT_EQ(g.sum(volume, g.snap_index(0.99)), 0);
  volume[price_key(0.99)] = 3;
  EXPECT_EQ(g.sum(volume, g.snap_index(0.99)), 3);
}

TEST(PriceGridSums, DirectionOfAGroupedRowIsThatOfItsBusiestTickWithADirection) {
  PriceGrid g(0.001, true);
  const std::size_t row = g.snap_index(0.54);
  struct Tick {
    double price;
    double volume;
    int dir;
  };
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
    int dir;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"busiest wins", {{0.541, 10, 1}, {0.545, 50, -1}, {0.548, 20, 1}}, -1},
      {"first on ties, scanning up", {{0.542, 30, -1}, {0.546, 30, 1}}, -1},
      {"ticks without a direction do not count", {{0.541, 500, 0}, {0.549, 1, 1}}, 1},
      {"other rows do not count", {{0.55, 500, -1}, {0.549, 1, 1}}, 1},
  };
  for (const auto& c : cases) {
    marketdata::VolumeMap volume;
    marketdata::DirMap dirs;
    for (const auto& t : c.ticks) {
      volume[price_key(t.price)] = t.volume;
      if (t.dir != 0) dirs[price_key(t.price)] = t.dir;
    }
    EXPECT_EQ(g.dir_of(dirs, volume, row), c.dir) << c.name;
  }
  marketdata::VolumeMap volume;
  marketdata::DirMap dirs;
  dirs[price_key(0.99)] = -1;
  EXPECT_EQ(g.dir_of(dirs, volume, g.snap_index(0.99)), -1);
}

}  // namespace
}  // namespace quorvane::ladder
