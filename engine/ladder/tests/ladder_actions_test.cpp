#include "ladder/ladder_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::ladder {
namespace {

using nlohmann::json;

relay::Order order(std::string id, std::string token, relay::Side side, const char* price,
                   const char* size, const char* matched = "0") {
  relay::Order o;
  o.id = std::move(id);
  o.asset_id = std::move(token);
  o.side = side;
  o.price = *relay::Decimal::parse(price);
  o.original_size = *relay::Decimal::parse(size);
  o.size_matched = *relay::Decimal::parse(matched);
  return o;
}

TEST(ClickSize, EachValueModeGivesTheSharesOfTheClick) {
  struct Case {
    const char* name;
    double size;
    double price;
    bool lay;
    const char* mode;
    double want;
  };
  const Case cases[] = {
      {"shares are taken as they are", 50, 0.25, false, "cotas", 50},
      {"stake on Back: the money spent", 50, 0.25, false, "stake", 200},
      {"stake on Lay: the money won if this outcome loses", 50, 0.25, true, "stake", 200},
      {"liability on Back is the stake", 50, 0.25, false, "liability", 200},
      {"liability on Lay: the money risked", 50, 0.25, true, "liability", 66.67},
      {"rounded to the cent", 10, 0.30, false, "stake", 33.33},
      {"an unknown mode reads as shares", 7, 0.5, true, "bogus", 7},
  };
  for (const auto& c : cases) {
    const auto got = click_shares(c.size, c.price, c.lay, c.mode);
    ASSERT_TRUE(got) << c.name;
    EXPECT_DOUBLE_EQ(*got, c.want) << c.name;
  }
  EXPECT_FALSE(click_shares(50, 0, false, "stake")) << "division by a zero price";
}

TEST(ClickSize, ValueModesToggleInTheirOrder) {
  EXPECT_EQ(next_value_mode("cotas"), "stake");
  EXPECT_EQ(next_value_mode("stake"), "liability");
  EXPECT_EQ(next_value_mode("liability"), "cotas");
  EXPECT_EQ(next_value_mode("nonsense"), "stake");
}

TEST(FreeShares, OpenSellsAndYoungReservationsAreHeld) {
  const std::vector<relay::Order> working = {
      order("s1", "T", relay::Side::sell, "0.6", "30", "10"),  // 20 left
      order("b1", "T", relay::Side::buy, "0.4", "50"),         // a buy holds nothing
      order("s2", "O", relay::Side::sell, "0.3", "40"),        // another token
  };
  const std::vector<orders::Reservation> reservations = {
      {"r-young", "T", 15, 1'000},
      {"s1", "T", 30, 1'000},  // already counted as a working order
      {"r-old", "T", 40, 1'000 - kReservationMs},
  };
  EXPECT_DOUBLE_EQ(free_shares(100, "T", working, reservations, 1'000), 65);
  EXPECT_DOUBLE_EQ(free_shares(100, "T", working, reservations, 1'000, true), 85)
      << "after a cancel only the sells in flight count";
  EXPECT_DOUBLE_EQ(free_shares(10, "T", working, reservations, 1'000), 0) << "floored at 0";
  EXPECT_EQ(open_sells("T", working), 1);
}

TEST(Pairs, ExcessesAreFlooredToTheCent) {
  EXPECT_EQ(pairs_of(100, 40), (Pairs{40, 60, 0}));
  EXPECT_EQ(pairs_of(10.299, 10), (Pairs{10, 0.29, 0}));
  EXPECT_EQ(pairs_of(0, 3.5), (Pairs{0, 0, 3.5}));
}

TEST(Minimum, SharesFirstThenDollars) {
  EXPECT_TRUE(check_minimum(5, 0.2).ok);
  EXPECT_EQ(check_minimum(4.99, 0.9).barrou, "cotas");
  EXPECT_EQ(check_minimum(9, 0.1).barrou, "usd");
  EXPECT_EQ(minimum_phrase("cotas"), Phrase::of("ladder.avisos.minimoCotas", {"5"}));
  EXPECT_EQ(minimum_phrase("usd"), Phrase::of("ladder.avisos.minimoUsd", {"1"}));
}

TEST(Netting, ClickPlansOfTheWorkedExamplesAndTheEdges) {
  using Stop = ClickPlan::Stop;
  struct Case {
    const char* name;
    double h, u, b, free, covered;
    Netting want;
    double sell, buy;
    bool dust;
    Stop stop;
    const char* barrou;
  };
  // Lay clicks of 30 at row 0.60 buy the opposite outcome at 0.40.
  const Case cases[] = {
      {"100 free Back: sells 30, buys nothing",
       30,
       0.4,
       100,
       100,
       0,
       {30, 0, 0, 0},
       30,
       0,
       false,
       Stop::none,
       ""},
      {"20 Back: sells 20, buys 10",
       30,
       0.4,
       20,
       20,
       0,
       {20, 0, 10, 0},
       20,
       10,
       false,
       Stop::none,
       ""},
      {"100 Back, 80 in an own sell: sells the 20 free, buys the rest",
       30,
       0.4,
       100,
       20,
       0,
       {20, 10, 10, 0},
       20,
       10,
       false,
       Stop::none,
       ""},
      {"100 pairs: nothing to reduce, 30 new",
       30,
       0.4,
       100,
       100,
       100,
       {0, 0, 30, 30},
       0,
       30,
       false,
       Stop::none,
       ""},
      {"3 free Back: the sale is dust, 27 bought",
       30,
       0.4,
       3,
       3,
       0,
       {3, 0, 27, 0},
       0,
       27,
       true,
       Stop::none,
       ""},
      {"a small sale with locked shares and a small buy stops",
       6,
       0.5,
       100,
       3,
       0,
       {3, 3, 3, 0},
       0,
       0,
       false,
       Stop::locked,
       ""},
      {"reduced, 4 left under the minimum",
       30,
       0.5,
       26,
       26,
       0,
       {26, 0, 4, 0},
       26,
       0,
       false,
       Stop::abatido,
       "cotas"},
      {"nothing sold, the leftover under $1",
       8,
       0.1,
       50,
       50,
       50,
       {0, 0, 8, 8},
       0,
       0,
       false,
       Stop::nada_a_abrir,
       "usd"},
      {"no opposite position: the size as clicked",
       4,
       0.5,
       0,
       0,
       0,
       {0, 0, 4, 0},
       0,
       4,
       false,
       Stop::none,
       ""},
      {"buys in flight count as covered",
       30,
       0.4,
       50,
       50,
       40,
       {10, 0, 20, 20},
       10,
       20,
       false,
       Stop::none,
       ""},
      {"free shares are floored to the cent",
       10,
       0.5,
       10,
       0.299999,
       0,
       {0.29, 9.7, 9.7, 0},
       0,
       9.7,
       true,
       Stop::none,
       ""},
  };
  for (const auto& c : cases) {
    const ClickPlan p = plan_click(c.h, c.u, c.b, c.free, c.covered);
    EXPECT_EQ(p.n, c.want) << c.name;
    EXPECT_DOUBLE_EQ(p.sell, c.sell) << c.name;
    EXPECT_DOUBLE_EQ(p.buy, c.buy) << c.name;
    EXPECT_EQ(p.dust, c.dust) << c.name;
    EXPECT_EQ(p.stop, c.stop) << c.name;
    EXPECT_EQ(p.barrou, c.barrou) << c.name;
  }
}

TEST(ExitPlan, FreeExcessIsSoldAndLockedExcessBoughtOnTheOtherSide) {
  struct Case {
    const char* name;
    orders::LadderPosition pos;
    double free_back, free_lay;
    bool opposite;
    double sb, sl, ol, ob, locked;
  };
  const Case cases[] = {
      {"back excess, all free", {50, 0.4, 20, 0.5}, 50, 20, true, 30, 0, 0, 0, 0},
      {"back excess partly locked", {50, 0.4, 0, 0}, 10, 0, true, 10, 0, 40, 0, 40},
      {"lay excess", {0, 0, 30, 0.3}, 0, 30, true, 0, 30, 0, 0, 0},
      {"lay excess locked", {0, 0, 30, 0.3}, 0, 5, true, 0, 5, 0, 25, 25},
      {"no opposite token: nothing to buy instead", {50, 0.4, 0, 0}, 0, 0, false, 0, 0, 0, 0, 50},
      {"pairs only", {20, 0.4, 20, 0.5}, 20, 20, true, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ExitPlan p = plan_exit(c.pos, c.free_back, c.free_lay, c.opposite);
    EXPECT_DOUBLE_EQ(p.sell_back, c.sb) << c.name;
    EXPECT_DOUBLE_EQ(p.sell_lay, c.sl) << c.name;
    EXPECT_DOUBLE_EQ(p.buy_lay, c.ol) << c.name;
    EXPECT_DOUBLE_EQ(p.buy_back, c.ob) << c.name;
    EXPECT_DOUBLE_EQ(p.locked, c.locked) << c.name;
  }
  EXPECT_NEAR(exit_result({10, 0.4, 0, 0}, 0.5), 1.0, 1e-12);
  EXPECT_NEAR(exit_result({0, 0, 10, 0.3}, 0.5), 2.0, 1e-12);
}

TEST(ClosePlan, LegsLimitsAndExpectedFillsThroughTheBook) {
  CloseBook book;
  book.bestBid = 0.50;
  book.bestAsk = 0.55;
  book.current = 0.52;
  book.bids.levels = {{0.50, 10}, {0.47, 0}, {1.2, 50}, {0.45, 100}};
  book.asks.levels = {{0.55, 5}, {0.60, 100}};
  const ClosePlan plan = plan_close({40, 0.40, 20, 0.30}, book, true, 0.01);
  ASSERT_EQ(plan.legs.size(), 1u);
  EXPECT_DOUBLE_EQ(plan.pairs.pairs, 20);
  const CloseLeg& back = plan.legs[0];
  EXPECT_FALSE(back.opposite);
  EXPECT_DOUBLE_EQ(back.quantity, 20);
  EXPECT_NEAR(back.limit, 0.45, 1e-9);
  EXPECT_DOUBLE_EQ(back.fallback, 0.50);
  // 10 at 0.50 and 10 at 0.45; the empty and the out-of-range levels skipped.
  EXPECT_NEAR(back.expected, 0.475, 1e-12);
  EXPECT_TRUE(back.sellable);

  const ClosePlan lay = plan_close({0, 0, 10, 0.30}, book, true, 0.01);
  ASSERT_EQ(lay.legs.size(), 1u);
  EXPECT_TRUE(lay.legs[0].opposite);
  EXPECT_NEAR(lay.legs[0].limit, 0.40, 1e-9);
  EXPECT_NEAR(lay.legs[0].fallback, 0.45, 1e-9);
  EXPECT_NEAR(lay.legs[0].expected, 0.425, 1e-12);  // 5 at 0.45, 5 at 0.40
  EXPECT_NEAR(lay.result(), (0.425 - 0.30) * 10, 1e-9);
  EXPECT_FALSE(plan_close({0, 0, 10, 0.30}, book, false, 0.01).legs[0].sellable)
      << "without the opposite token its leg cannot be sold";

  CloseBook empty;
  empty.current = 0.30;
  const ClosePlan nobody = plan_close({40, 0.40, 0, 0}, empty, true, 0.01);
  ASSERT_EQ(nobody.legs.size(), 1u);
  EXPECT_FALSE(nobody.legs[0].sellable);
  EXPECT_NEAR(nobody.legs[0].limit, 0.25, 1e-9);
  EXPECT_NEAR(nobody.worth(), 12, 1e-9);
  EXPECT_TRUE(plan_close({20, 0.4, 20, 0.5}, book, true, 0.01).legs.empty());
}

TEST(TradeTexts, ConfirmationCarriesItsOptionalParts) {
  ClosePlan plan;
  plan.pairs = {3, 40, 5};
  plan.legs = {CloseLeg{false, 40, 0.45, 0.5, 0.48, true, 0.40},
               CloseLeg{true, 5, 0.4, 0.45, 0, false, 0.30}};
  const Notice n = confirm_close_notice(plan, 2, true);
  EXPECT_EQ(n.title, Phrase::of("ladder.trade.confirmarSaida"));
  ASSERT_EQ(n.description.size(), 1u);
  const auto& args = n.description[0].args;
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0]["key"], "ladder.trade.confirmarCancela");
  EXPECT_EQ(args[0]["args"], json::array({"2"}));
  EXPECT_EQ(args[1], "45");
  EXPECT_EQ(args[2]["key"], "ladder.trade.confirmarDuasPontas");
  EXPECT_EQ(args[3]["key"], "ladder.trade.confirmarSoUma");
  // 40 × (0.48 − 0.40) + 5 × (0.45 − 0.30), the fallback standing in for no fill.
  EXPECT_EQ(args[4], "+$3,95");
  EXPECT_EQ(args[5]["key"], "ladder.trade.confirmarPares");

  plan.pairs.pairs = 0;
  plan.legs.pop_back();
  const auto plain = confirm_close_notice(plan, 0, false).description[0].args;
  EXPECT_EQ(plain[0], "");
  EXPECT_EQ(plain[2]["key"], "ladder.trade.confirmarUmaPonta");
  EXPECT_EQ(plain[3], "");
  EXPECT_EQ(plain[5], "");

  EXPECT_EQ(signed_money(-0.2, false), "-$0.20");
  EXPECT_EQ(lock_label(0.4, true), "Travar em 2.50");
  EXPECT_EQ(leftover_notice(true, 4, 0.5, "cotas", true).description[0],
            Phrase::nested("ladder.trade.sobraAjuda",
                           {"4,00", "2,00", foundation::as_arg(minimum_phrase("cotas"))}));
}

}  // namespace
}  // namespace quorvane::ladder
