#include "ladder/ladder_orders_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/recording_sink.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using nlohmann::json;
using relay::Side;

constexpr const char* kToken = "T";
constexpr const char* kOpp = "O";

relay::Decimal dec(const char* text) { return *relay::Decimal::parse(text); }

relay::Order order(const char* id, const char* token, Side side, const char* price,
                   const char* size, const char* matched = "0") {
  return relay::Order{id, token, side, dec(price), dec(size), dec(matched), "LIVE"};
}

TEST(PanelFormats, MoneyKeepsCentsBelowAThousandAndSignsOnlyRealLosses) {
  const std::pair<double, const char*> cases[] = {
      {1.5, "$1.50"},    {0, "$0.00"},     {999.994, "$999.99"}, {999.996, "$1000"},
      {1234.6, "$1235"}, {-2.5, "-$2.50"}, {-0.001, "$0.00"},    {-1500, "-$1500"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(panel_money(value), text) << value;
}

TEST(PanelFormats, AgesAreWholeUnitsOfSecondsMinutesHoursAndDays) {
  const std::pair<runtime::Millis, const char*> cases[] = {
      {-5'000, "0s"},      {999, "0s"},        {59'999, "59s"},
      {60'000, "1m"},      {3'599'999, "59m"}, {3'600'000, "1h"},
      {86'399'999, "23h"}, {86'400'000, "1d"}, {10 * 86'400'000LL, "10d"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(fill_age(elapsed), text) << elapsed;
}

TEST(UnmatchedRows, SideAndOddFollowTheLadderAndSmallRemaindersHide) {
  const std::vector<relay::Order> orders = {
      order("a", kToken, Side::buy, "0.4", "10"),          // Back at 2.50
      order("b", kToken, Side::sell, "0.6", "20", "5"),    // Lay at 1.67, 15 left
      order("c", kOpp, Side::buy, "0.25", "8"),            // Lay at 1 / 0.75 = 1.33
      order("d", kOpp, Side::sell, "0.8", "1200"),         // Back at 1 / 0.2 = 5.00
      order("e", kToken, Side::buy, "0.5", "5.3", "0.3"),  // exactly 5 left: shown
      order("f", kToken, Side::buy, "0.5", "5.3", "0.31"),
      order("g", "other", Side::buy, "0.5", "100"),
  };
  const auto rows = unmatched_rows(orders, PanelContext{kToken, kOpp, false, false, {}},
                                   [](const std::string& id) { return id == "c"; });
  struct Want {
    const char* id;
    const char* side;
    const char* odd;
    const char* amount;
    bool entry;
  };
  const Want want[] = {
      {"a", "back", "2.50", "10", false}, {"b", "lay", "1.67", "15", false},
      {"c", "lay", "1.33", "8", true},    {"d", "back", "5.00", "1.2K", false},
      {"e", "back", "2.00", "5", false},
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].side.value, want[i].side) << want[i].id;
    EXPECT_EQ(rows[i].odd, want[i].odd) << want[i].id;
    EXPECT_EQ(rows[i].amount, want[i].amount) << want[i].id;
    EXPECT_EQ(rows[i].entry, want[i].entry) << want[i].id;
  }
}

TEST(UnmatchedRows, MoneyModeValuesTheRemainderAtTheOrdersOwnPrice) {
  // The opposite order's money is at its own price (0.25), not the ladder's 0.75.
  const std::vector<relay::Order> orders = {order("a", kToken, Side::buy, "0.4", "10", "2.5"),
                                            order("c", kOpp, Side::buy, "0.25", "8"),
                                            order("d", kOpp, Side::sell, "0.8", "1500")};
  const auto rows = unmatched_rows(orders, PanelContext{kToken, kOpp, true, true, {}}, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].amount, "$3.00");
  EXPECT_EQ(rows[1].amount, "$2.00");
  EXPECT_EQ(rows[2].amount, "$1200");
  EXPECT_FALSE(rows[1].entry) << "no new-entry set: no tag";
}

PanelFill fill(const char* key, const char* asset, Side side, double size, double price,
               runtime::Millis at, bool taker = true) {
  return PanelFill{key, asset, side, size, price, taker, at};
}

TEST(MatchedRows, LayIsASellOfThisOutcomeOrABuyOfTheOther) {
  struct Case {
    PanelFill fill;
    const char* side;
    const char* odd;
  };
  const Case cases[] = {
      {fill("1", kToken, Side::buy, 10, 0.4, 0), "back", "2.50"},
      {fill("2", kToken, Side::sell, 10, 0.4, 0), "lay", "2.50"},
      {fill("3", kOpp, Side::buy, 10, 0.4, 0), "lay", "1.67"},
      {fill("4", kOpp, Side::sell, 10, 0.4, 0), "back", "1.67"},
      // No odd where the ladder price is not above 0.
      {fill("5", kOpp, Side::buy, 10, 1, 0), "lay", "—"},
      {fill("6", kToken, Side::sell, 10, 0, 0), "lay", "—"},
  };
  for (const auto& c : cases) {
    const auto rows = matched_rows({c.fill}, PanelContext{kToken, kOpp, false, false, {}}, 0);
    ASSERT_EQ(rows.size(), 1u) << c.fill.key;
    EXPECT_EQ(rows[0].side.value, c.side) << c.fill.key;
    EXPECT_EQ(rows[0].odd, c.odd) << c.fill.key;
  }
}

TEST(MatchedRows, NewestFirstWithAgesAndOnlyThisMarket) {
  const runtime::Millis now = 1'700'000'000'000;
  const auto rows = matched_rows(
      {fill("old", kToken, Side::buy, 1500, 0.5, now - 3 * 3'600'000),
       fill("new", kOpp, Side::buy, 12.4, 0.5, now - 42'000),
       fill("mid", kToken, Side::sell, 7, 0.5, now - 125'000),
       fill("far", "other", Side::buy, 7, 0.5, now), fill("none", kToken, Side::buy, 0, 0.5, now)},
      PanelContext{kToken, kOpp, false, false, {}}, now);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "new");
  EXPECT_EQ(rows[0].age, "42s");
  EXPECT_EQ(rows[0].amount, "12");
  EXPECT_EQ(rows[1].key, "mid");
  EXPECT_EQ(rows[1].age, "2m");
  EXPECT_EQ(rows[2].key, "old");
  EXPECT_EQ(rows[2].age, "3h");
  EXPECT_EQ(rows[2].amount, "1.5K");
}

TEST(MatchedRows, MoneyAddsTheTakerFeeToBuysAndTakesItFromSellsWhenFeesShow) {
  // Fee of 100 shares at 0.5: 100 × 0.1 × (0.25)^1 = 2.50.
  const relay::FeeDescriptor fd{0.1, 1, true};
  struct Case {
    const char* name;
    PanelFill fill;
    bool show_fees;
    const char* amount;
  };
  const Case cases[] = {
      {"buy pays the fee", fill("b", kToken, Side::buy, 100, 0.5, 0), true, "$52.50"},
      {"sell nets it", fill("s", kToken, Side::sell, 100, 0.5, 0), true, "$47.50"},
      {"opposite buy at its own price", fill("o", kOpp, Side::buy, 100, 0.5, 0), true, "$52.50"},
      {"maker under a taker-only fee", fill("m", kToken, Side::buy, 100, 0.5, 0, false), true,
       "$50.00"},
      {"fees hidden", fill("h", kToken, Side::sell, 100, 0.5, 0), false, "$50.00"},
  };
  for (const auto& c : cases) {
    const auto rows = matched_rows({c.fill}, PanelContext{kToken, kOpp, true, c.show_fees, fd}, 0);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].amount, c.amount) << c.name;
  }
}

struct PanelFixture {
  runtime::FakeRuntime rt;
  foundation::testing::RecordingSink sink;
  bridge::TopicPublisher publisher{rt, sink};
  std::vector<PanelFill> fills;
  bool money = false;
  OrdersPanel panel{rt, publisher, kToken, kOpp, [this] {
                      OrdersPanelPorts p;
                      p.fills = [this] { return fills; };
                      p.money = [this] { return money; };
                      return p;
                    }()};
  json last() {
    rt.advance(bridge::TopicPublisher::kFrameMs);
    return sink.last("ladder_orders").value_or(json());
  }
};

TEST(OrdersPanel, AgesMoveEverySecondWhileMatchedRowsShow) {
  PanelFixture f;
  EXPECT_EQ(f.last(), (json{{"unmatched", json::array()}, {"matched", json::array()}}));

  f.fills.push_back(fill("k", kToken, Side::buy, 10, 0.5, f.rt.now_ms()));
  f.panel.set_orders({order("a", kToken, Side::buy, "0.5", "10")});
  EXPECT_EQ(f.last()["unmatched"].size(), 1u);
  EXPECT_EQ(f.last()["matched"][0]["age"], "0s");
  f.rt.advance(60'000);
  EXPECT_EQ(f.last()["matched"][0]["age"], "1m");

  // A value-mode change shows at once.
  f.money = true;
  f.panel.refresh();
  EXPECT_EQ(f.last()["unmatched"][0]["amount"], "$5.00");

  f.fills.clear();
  f.panel.refresh();
  EXPECT_TRUE(f.last()["matched"].empty());
  const std::size_t pushes = f.sink.pushes.size();
  f.rt.advance(10'000);
  EXPECT_EQ(f.sink.pushes.size(), pushes) << "nothing ticks without matched rows";
}

}  // namespace
}  // namespace quorvane::ladder
