// Reading the user channel: both message forms, and the legs a trade gives the trader's own
// orders, starting from Polymarket's documented messages.
#include "orders/user_messages.h"

#include <gtest/gtest.h>

#include <set>

#include "orders/tests/documented_user_messages.h"

namespace quorvane::orders {
namespace {

using namespace testing;
using nlohmann::json;
using relay::Decimal;
using relay::Side;

Decimal dec(const char* text) { return *Decimal::parse(text); }

std::function<bool(const std::string&)> own(std::set<std::string> ids) {
  return [ids = std::move(ids)](const std::string& id) { return ids.contains(id); };
}

TEST(UserMessages, ReadsEveryFormAndIgnoresTheRest) {
  const std::string order = kDocumentedOrder;
  const std::string trade = kDocumentedTrade;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<UserEventType, std::string>> expected;  // type, token
  };
  const std::vector<Case> cases = {
      {"documented order", order, {{UserEventType::order, kDocToken}}},
      {"documented trade", trade, {{UserEventType::trade, kDocToken}}},
      {"a list of both",
       "[" + order + "," + trade + "]",
       {{UserEventType::order, kDocToken}, {UserEventType::trade, kDocToken}}},
      {"relay form",
       R"({"type":"user_trade","token_id":"7","status":"MATCHED","payload":{"id":"t"}})",
       {{UserEventType::trade, "7"}}},
      {"relay form, token in the payload",
       R"({"type":"user_order","payload":{"id":"o","token_id":"8"}})",
       {{UserEventType::order, "8"}}},
      {"payload wrapped by type",
       R"({"type":"order","payload":{"id":"o","token_id":"9"}})",
       {{UserEventType::order, "9"}}},
      {"token_id when asset_id is absent",
       R"({"event_type":"trade","token_id":"5","id":"t"})",
       {{UserEventType::trade, "5"}}},
      {"no token", R"({"event_type":"order","id":"o"})", {}},
      {"unknown event", R"({"event_type":"book","asset_id":"1"})", {}},
      {"pong", "PONG", {}},
      {"broken json", R"({"event_type":"order",)", {}},
      {"scalar", "42", {}},
  };
  for (const Case& c : cases) {
    auto events = read_user_messages(c.text);
    ASSERT_EQ(events.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].type, c.expected[i].first) << c.name;
      EXPECT_EQ(events[i].token_id, c.expected[i].second) << c.name;
    }
  }
  auto relayed = read_user_messages(cases[3].text);
  EXPECT_EQ(relayed[0].status, "MATCHED");
  EXPECT_EQ(relayed[0].payload, json({{"id", "t"}}));
  EXPECT_EQ(read_user_messages(order)[0].status, "LIVE");
}

TEST(UserMessages, DocumentedMakerTradeGivesOnlyTheTradersOwnLeg) {
  auto trade = read_trade(json::parse(kDocumentedTrade));
  ASSERT_TRUE(trade);
  EXPECT_FALSE(trade->taker.has_value());
  EXPECT_EQ(trade->match_time_ms, 1'672'290'701'000);

  // The trader owns the resting SELL: the counterparty's taker order is no leg.
  auto legs = trade_legs(*trade, own({kDocMakerOrder}));
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].key, std::string(kDocTradeId) + ":" + kDocMakerOrder);
  EXPECT_EQ(legs[0].token, kDocToken);
  EXPECT_EQ(legs[0].side, Side::sell);  // the taker bought the maker's token
  EXPECT_EQ(legs[0].quantity, dec("10"));
  EXPECT_EQ(legs[0].price, dec("0.57"));
  EXPECT_FALSE(legs[0].taker);

  // The trader owns the taker order instead.
  legs = trade_legs(*trade, own({kDocTakerOrder}));
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].order_id, kDocTakerOrder);
  EXPECT_EQ(legs[0].side, Side::buy);
  EXPECT_TRUE(legs[0].taker);

  // Neither order is the trader's: nothing is booked.
  EXPECT_TRUE(trade_legs(*trade, own({})).empty());
}

TEST(UserMessages, MakerLegsAmongOtherTradersOrders) {
  json doc = json::parse(kDocumentedTrade);
  doc["side"] = "sell";                                // any case
  doc["maker_orders"].push_back({{"asset_id", "999"},  // the complementary token, minted
                                 {"matched_amount", "4"},
                                 {"order_id", "0xmine"},
                                 {"price", "0.40"}});
  doc["maker_orders"].push_back({{"asset_id", kDocToken},
                                 {"matched_amount", "3"},
                                 {"order_id", "0xalso-mine"},
                                 {"side", "buy"},
                                 {"price", "0.58"}});
  doc["maker_orders"].push_back(
      {{"matched_amount", "2"}, {"order_id", "0xno-token"}, {"price", "0.5"}});
  auto trade = read_trade(doc);
  ASSERT_TRUE(trade);
  auto legs = trade_legs(*trade, own({"0xmine", "0xalso-mine", "0xno-token"}));
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_EQ(legs[0].order_id, "0xmine");
  EXPECT_EQ(legs[0].side, Side::sell);  // same as the taker on the other token
  EXPECT_EQ(legs[0].token, "999");
  EXPECT_EQ(legs[1].order_id, "0xalso-mine");
  EXPECT_EQ(legs[1].side, Side::buy);  // its own side wins

  // An explicit MAKER side only books known makers; an explicit TAKER books the taker.
  doc["trader_side"] = "maker";
  legs = trade_legs(*read_trade(doc), own({kDocTakerOrder, "0xmine"}));
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].order_id, "0xmine");
  doc["trader_side"] = "TAKER";
  legs = trade_legs(*read_trade(doc), own({}));
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].order_id, kDocTakerOrder);
}

TEST(UserMessages, StatusesInAnySpellingAndTimesInSecondsOrMilliseconds) {
  struct Case {
    json status;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{{"MATCHED", "MATCHED"},
                                         {"TRADE_STATUS_CONFIRMED", "CONFIRMED"},
                                         {"trade_status_failed", "FAILED"},
                                         {"Retrying", "RETRYING"},
                                         {"ORDER_STATUS_CANCELED", "CANCELED"},
                                         {nullptr, ""}}) {
    EXPECT_EQ(normalised_status(&c.status), c.expected) << c.status.dump();
  }
  struct Time {
    json value;
    std::optional<std::int64_t> ms;
  };
  for (const Time& t : std::vector<Time>{{"1672290701", 1'672'290'701'000},
                                         {1672290701, 1'672'290'701'000},
                                         {"1672290701123", 1'672'290'701'123},
                                         {1672290701123LL, 1'672'290'701'123},
                                         {"yesterday", std::nullopt},
                                         {-5, std::nullopt}}) {
    EXPECT_EQ(epoch_ms(&t.value), t.ms) << t.value.dump();
  }
}

TEST(UserMessages, EffectiveTakerPrice) {
  json doc{{"id", "t"},    {"asset_id", "A"}, {"side", "BUY"}, {"taker_order_id", "0xt"},
           {"size", "10"}, {"price", "0.60"}};
  auto with_makers = [&](json makers, const char* size = "10") {
    json d = doc;
    d["maker_orders"] = std::move(makers);
    d["size"] = size;
    return *read_trade(d);
  };
  struct Case {
    const char* name;
    Trade trade;
    std::optional<Decimal> expected;
  };
  const std::vector<Case> cases = {
      {"weighted mean",
       with_makers(json::array({{{"asset_id", "A"}, {"matched_amount", "6"}, {"price", "0.50"}},
                                {{"asset_id", "A"}, {"matched_amount", "4"}, {"price", "0.55"}}})),
       dec("0.52")},
      {"complementary token counts as 1 - price",
       with_makers(json::array({{{"asset_id", "B"}, {"matched_amount", "10"}, {"price", "0.45"}}})),
       dec("0.55")},
      {"sizes differ by more than 0.1 %",
       with_makers(
           json::array({{{"asset_id", "A"}, {"matched_amount", "9.98"}, {"price", "0.5"}}})),
       std::nullopt},
      {"within 0.1 %",
       with_makers(
           json::array({{{"asset_id", "A"}, {"matched_amount", "9.99"}, {"price", "0.5"}}})),
       dec("0.5")},
      {"prices outside (0, 1) ignored",
       with_makers(json::array({{{"asset_id", "A"}, {"matched_amount", "10"}, {"price", "1"}}})),
       std::nullopt},
      {"no makers", with_makers(json::array()), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(effective_taker_price(c.trade), c.expected) << c.name;

  auto legs = trade_legs(cases[0].trade, own({}));
  ASSERT_TRUE(legs.empty());  // no trader_side and the taker is not the trader's
  json taker = doc;
  taker["trader_side"] = "TAKER";
  taker["maker_orders"] =
      json::array({{{"asset_id", "B"}, {"matched_amount", "10"}, {"price", "0.45"}}});
  legs = trade_legs(*read_trade(taker), own({}));
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].price, dec("0.55"));
}

TEST(UserMessages, UnusableTradesAndLegs) {
  EXPECT_FALSE(read_trade(json::array()));
  EXPECT_FALSE(read_trade(json{{"status", "MATCHED"}}));
  json doc{{"id", "t"}, {"trader_side", "TAKER"}, {"taker_order_id", "0xt"}, {"asset_id", "A"}};
  struct Case {
    const char* name;
    json patch;
  };
  for (const Case& c : std::vector<Case>{
           {"no side", {{"size", "1"}, {"price", "0.5"}}},
           {"odd side", {{"side", "HOLD"}, {"size", "1"}, {"price", "0.5"}}},
           {"zero size", {{"side", "BUY"}, {"size", "0"}, {"price", "0.5"}}},
           {"price not a number", {{"side", "BUY"}, {"size", "1"}, {"price", "abc"}}},
       }) {
    json d = doc;
    d.update(c.patch);
    EXPECT_TRUE(trade_legs(*read_trade(d), own({})).empty()) << c.name;
  }
  EXPECT_EQ(fee_fields(json{{"fee_rate_bps", "0"}, {"TakerFee", 1}, {"rebates", 2}, {"id", "x"}}),
            json({{"fee_rate_bps", "0"}, {"TakerFee", 1}, {"rebates", 2}}));
}

}  // namespace
}  // namespace quorvane::orders
