#include "marketdata/book_rules.h"

#include <optional>

#include <gtest/gtest.h>

namespace quorvane::marketdata {
namespace {

TEST(BookRules, CrossedWhenBothSidesExistAndTheAskIsNotAboveTheBid) {
  struct Case {
    double bid, ask;
    bool crossed;
  };
  const Case cases[] = {
      {0.50, 0.50, true}, {0.50, 0.49, true}, {0.50, 0.51, false}, {0, 0.40, false},  // no bids
      {0.40, 0, false},  // no asks, as the summary reads them
      {0.40, 1, false},  // no asks, as the store holds them
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_crossed(c.bid, c.ask), c.crossed) << c.bid << " " << c.ask;
}

TEST(BookRules, MidSitsOnTheTickAndTheLadderTakesItOnlyFromAnOpenBook) {
  EXPECT_EQ(mid_on_tick(0.40, 0.47, 0.05), 0.45);
  EXPECT_EQ(mid_on_tick(0.40, 0.46, 0.01), 0.43);
  EXPECT_EQ(mid_on_tick(0.481, 0.485, 0.001), 0.483);
  EXPECT_EQ(mid_on_tick(0.40, 0.46, 0), 0.43);  // no usable tick: the cent grid
  struct Case {
    double bid, ask;
    std::optional<double> mid;
  };
  const Case cases[] = {
      {0.40, 0.46, 0.43},      {0.50, 0.50, std::nullopt}, {0.52, 0.50, std::nullopt},
      {0, 0.46, std::nullopt}, {0.40, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_book_mid(c.bid, c.ask, 0.01), c.mid) << c.bid << " " << c.ask;
  }
}

TEST(BookRules, SnapshotShowsATrustedLastPriceElseTheFirstFallback) {
  struct Case {
    const char* name;
    std::optional<double> offered;
    std::optional<double> bid, ask;  ///< absent: that side is empty
    double tick;
    std::optional<double> current;
    bool ressync;
    std::optional<double> want;
  };
  const std::optional<double> none;
  const Case cases[] = {
      {"trusted", 0.42, 0.40, 0.47, 0.01, none, false, 0.42},
      {"zero: the mid on the tick", 0, 0.40, 0.47, 0.05, none, false, 0.45},
      {"absent: the mid", none, 0.40, 0.46, 0.01, none, false, 0.43},
      {"far below the bid", 0.2, 0.40, 0.46, 0.01, none, false, 0.43},
      {"far above the ask", 0.57, 0.40, 0.46, 0.01, none, false, 0.43},
      {"far from a one-sided book is still trusted", 0.9, 0.33, none, 0.01, none, false, 0.9},
      {"only asks", 0, none, 0.61, 0.01, none, false, 0.61},
      {"only bids", none, 0.33, none, 0.01, none, false, 0.33},
      {"empty book", 0, none, none, 0.01, none, false, none},
      {"resync keeps the current price", 0, 0.35, 0.37, 0.01, 0.40, true, 0.40},
      {"a first snapshot ignores it", 0, 0.35, 0.37, 0.01, 0.40, false, 0.36},
      {"a trusted price replaces it", 0.36, 0.35, 0.37, 0.01, 0.40, true, 0.36},
  };
  for (const auto& c : cases) {
    SnapshotPriceInput in;
    in.offered = c.offered;
    in.has_bids = c.bid.has_value();
    in.has_asks = c.ask.has_value();
    in.best_bid = c.bid.value_or(0);
    in.best_ask = c.ask.value_or(1);
    in.tick = c.tick;
    in.current = c.current;
    in.ressync = c.ressync;
    EXPECT_EQ(snapshot_last_price(in), c.want) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::marketdata
