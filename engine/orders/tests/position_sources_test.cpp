// Where a position refresh reads: the data API's three reads at once and the realised
// result walked from the activity, the relay's market profit, the transport rule between
// them, and the relay's position list without a condition.
#include "orders/position_sources.h"

#include <gtest/gtest.h>

#include <string>

#include "relay/tests/client_fixture.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::Decimal;
using relay::TransportMode;
using relay::testing::kData;
using relay::testing::kRelay;

const std::string kCondition = "0x" + std::string(64, 'c');
constexpr const char* kWallet = "0xWallet";

Pico dollars(const char* text) { return pico_of(*Decimal::parse(text), relay::kOne); }

json page(json rows) { return json{{"data", std::move(rows)}, {"pagination", json::object()}}; }

const json kActivity = json::parse(R"([
  {"type":"TRADE","asset":"Y","side":"BUY","size":"10","price":"0.40","transaction_hash":"0x1","timestamp":100},
  {"type":"TRADE","token_id":"N","side":"buy","size":10,"price":0.55,"transaction_hash":"0x2","timestamp":101},
  {"type":"MERGE","size":"4","timestamp":102},
  {"type":"TRADE","asset":"Y","side":"SELL","size":"2","price":"0.70","transaction_hash":"0x3","timestamp":103}
])");
const json kPositions = json::parse(R"([
  {"asset":"Y","current_size":"4","current_price":"0.6","entry_cost_usdc":"1.6","unrealized_pnl":"0.8"},
  {"asset":"N","current_size":"6.5","avgPrice":"0.51"}
])");
const json kAllTrades = json::parse(R"([
  {"asset":"Y","side":"BUY","size":"10","price":"0.4","transaction_hash":"0x1"},
  {"asset":"Y","side":"SELL","size":"2","price":"0.7","transaction_hash":"0x3"},
  {"asset":"N","side":"BUY","size":"10","price":"0.55","transaction_hash":"0x2"}
])");
const json kTakerTrades = json::parse(R"([
  {"asset":"Y","side":"SELL","size":"2","price":"0.700000","transaction_hash":"0x3"}
])");

TEST(ActivityWalkTest, Table) {
  struct Case {
    const char* name;
    const char* rows;
    double realized;
    bool approx;
  } cases[] = {
      {"merge values both legs at their averages", R"([
        {"type":"TRADE","asset":"Y","side":"BUY","size":"10","price":"0.40"},
        {"type":"TRADE","asset":"N","side":"BUY","size":"10","price":"0.55"},
        {"type":"MERGE","size":"10"}])",
       0.5, false},
      {"a sale beyond the held size realises on the held size", R"([
        {"type":"TRADE","asset":"Y","side":"BUY","size":"3","price":"0.20"},
        {"type":"TRADE","asset":"Y","side":"SELL","size":"5","price":"0.50"}])",
       0.9, false},
      {"a redemption makes the result approximate", R"([
        {"type":"TRADE","asset":"Y","side":"BUY","size":"3","price":"0.20"},
        {"type":"REDEEM","size":"3"}])",
       0, true},
      {"a merge with one token held cannot be valued", R"([
        {"type":"TRADE","asset":"Y","side":"BUY","size":"3","price":"0.20"},
        {"type":"MERGE","size":"3"}])",
       0, true},
      {"a merge beyond a held size cannot be valued", R"([
        {"type":"TRADE","asset":"Y","side":"BUY","size":"3","price":"0.20"},
        {"type":"TRADE","asset":"N","side":"BUY","size":"2","price":"0.70"},
        {"type":"MERGE","size":"2.000002"}])",
       0, true},
      {"a merge within a millionth of the size", R"([
        {"type":"TRADE","asset":"Y","side":"BUY","size":"3","price":"0.20"},
        {"type":"TRADE","asset":"N","side":"BUY","size":"2","price":"0.70"},
        {"type":"MERGE","size":"2.000001"}])",
       0.2000001, false},
      {"unusable trade rows are skipped", R"([
        {"type":"TRADE","side":"BUY","size":"3","price":"0.20"},
        {"type":"TRADE","asset":"Y","side":"BUY","size":"0","price":"0.20"},
        {"type":"TRADE","asset":"Y","side":"HOLD","size":"1","price":"0.20"},
        {"type":"TRADE","asset":"Y","side":"SELL","size":"1","price":"x"},
        "junk"])",
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ActivityWalk walk = walk_activity(json::parse(c.rows));
    EXPECT_NEAR(c.realized, to_dollars(walk.realized), 1e-12);
    EXPECT_EQ(c.approx, walk.approx);
  }
}

TEST(ActivityWalkTest, PartialMergeKeepsAverages) {
  const ActivityWalk walk = walk_activity(kActivity);
  EXPECT_EQ(dollars("0.8"), walk.realized);
  EXPECT_EQ((Holding{*Decimal::parse("4"), dollars("1.6")}), walk.holdings.at("Y"));
  EXPECT_EQ((Holding{*Decimal::parse("6"), dollars("3.3")}), walk.holdings.at("N"));
  EXPECT_EQ(3u, walk.fills.size());
}

TEST(DataApiReadingTest, PositionsAveragesAndTakerFlags) {
  relay::PagedRows positions{kPositions, false}, activity{kActivity, false};
  relay::PagedRows all{kAllTrades, false}, taker{kTakerTrades, false};
  const RestReading r = data_api_reading(positions, activity, all, taker);
  ASSERT_EQ(2u, r.rows.size());
  EXPECT_EQ("Y", r.rows[0].token);
  EXPECT_EQ(*Decimal::parse("4"), r.rows[0].size);
  EXPECT_EQ(dollars("1.6"), r.rows[0].cost) << "sizes agree: the computed cost";
  EXPECT_EQ(*Decimal::parse("6.5"), r.rows[1].size);
  EXPECT_FALSE(r.rows[1].cost) << "sizes differ: the row's own average";
  EXPECT_EQ(*Decimal::parse("0.51"), r.rows[1].avg);
  EXPECT_EQ(dollars("0.8"), r.realized);
  EXPECT_FALSE(r.approx);
  ASSERT_TRUE(r.fills);
  ASSERT_EQ(3u, r.fills->size());
  EXPECT_EQ(false, (*r.fills)[0].taker);
  EXPECT_EQ(false, (*r.fills)[1].taker);
  EXPECT_EQ(true, (*r.fills)[2].taker);
  EXPECT_TRUE(r.taxaConhecida);

  // A cut read: approximate, and no taker flags.
  relay::PagedRows cut{kActivity, true};
  const RestReading c = data_api_reading(positions, cut, all, taker);
  EXPECT_TRUE(c.approx);
  EXPECT_FALSE(c.taxaConhecida);
  EXPECT_FALSE((*c.fills)[2].taker);
  // A failed trade read loses the flags only.
  const RestReading f = data_api_reading(positions, activity, all, std::nullopt);
  EXPECT_FALSE(f.taxaConhecida);
  EXPECT_FALSE(f.approx);
  EXPECT_EQ(dollars("0.8"), f.realized);
}

TEST(DataApiReadingTest, EachTradeFlagsOneFill) {
  std::vector<relay::Fill> fills = relay::parse_fills(json::parse(R"([
    {"asset":"Y","side":"BUY","size":"1","price":"0.4","hash":"0xa"},
    {"asset":"Y","side":"BUY","size":"1","price":"0.4","hash":"0xa"},
    {"asset":"Y","side":"BUY","size":"1","price":"0.4","hash":"0xa"}])"));
  const json one = json::parse(
      R"([{"asset":"Y","side":"BUY","size":"1","price":"0.4","transaction_hash":"0xa"}])");
  attach_taker_flags(fills, one, one);
  EXPECT_EQ(true, fills[0].taker);
  EXPECT_EQ(false, fills[1].taker);
  EXPECT_FALSE(fills[2].taker.has_value());
}

struct SourceTest : relay::testing::Fixture, ::testing::Test {
  void data_routes(int status = 200) {
    rt.on("GET", std::string(kData) + "/v2/positions*", status, page(kPositions).dump(), {}, 100);
    rt.on("GET", std::string(kData) + "/v2/activity*", status, page(kActivity).dump(), {}, 100);
    rt.on(
        "GET", std::string(kData) + "/v2/trades*",
        [](const runtime::HttpRequest& request) -> std::optional<runtime::HttpResponse> {
          const bool taker = request.url.find("taker_only=true") != std::string::npos;
          runtime::HttpResponse answer;
          answer.status = 200;
          answer.body = page(taker ? kTakerTrades : kAllTrades).dump();
          return answer;
        },
        100);
  }
  void relay_route() {
    rt.on("GET", std::string(kRelay) + "/order/market-pnl*", 200,
          R"({"positions":[{"asset":"Y","size":"3","avgPrice":"0.5"}],"realized":"1.5",
              "approx":true,"fills":[{"asset":"Y","side":"BUY","size":"3","price":"0.5"}],
              "taxaConhecida":true})");
  }
  relay::ApiResult<RestReading> read(std::string condition = kCondition) {
    return run(read_position(client, std::move(condition), kWallet));
  }
};

TEST_F(SourceTest, DataApiReadsAtOnceWithTheirQueries) {
  mode = TransportMode::direct;
  data_routes();
  const auto r = read();
  ASSERT_TRUE(r);
  EXPECT_EQ(dollars("0.8"), r->realized);
  EXPECT_TRUE(r->taxaConhecida);

  const auto sent = rt.requests_to(kData);
  ASSERT_EQ(4u, sent.size());
  for (const auto& request : sent) EXPECT_EQ(sent[0]->sent_at(), request->sent_at());
  auto query_of = [&](const char* path, std::optional<std::string> taker = {}) {
    for (const auto& request : sent) {
      if (request->url().find(path) == std::string::npos) continue;
      const auto q = relay::read_query(request->url());
      if (taker && relay::first_value(q, "taker_only") != taker) continue;
      return q;
    }
    return relay::QueryParams{};
  };
  const relay::QueryParams positions{
      {"user", kWallet}, {"condition", kCondition}, {"limit", "1000"}};
  EXPECT_EQ(positions, query_of("/v2/positions"));
  const relay::QueryParams activity{{"user", kWallet},
                                    {"condition", kCondition},
                                    {"type", "TRADE,SPLIT,MERGE,REDEEM,CONVERSION"},
                                    {"sort_direction", "ASC"},
                                    {"start", "1"},
                                    {"limit", "1000"}};
  EXPECT_EQ(activity, query_of("/v2/activity"));
  for (const char* taker : {"false", "true"}) {
    const relay::QueryParams trades{{"user", kWallet},
                                    {"condition", kCondition},
                                    {"start", "1"},
                                    {"limit", "1000"},
                                    {"taker_only", taker}};
    EXPECT_EQ(trades, query_of("/v2/trades", taker));
  }
}

TEST_F(SourceTest, TransportModes) {
  struct Case {
    const char* name;
    TransportMode mode;
    int data_status;
    bool ok;
    bool relay_asked;
  } cases[] = {
      {"indirect asks the relay", TransportMode::indirect, 200, true, true},
      {"direct never falls back", TransportMode::direct, 403, false, false},
      {"auto falls back on 403", TransportMode::automatic, 403, true, true},
      {"auto falls back when unreachable", TransportMode::automatic, 0, true, true},
      {"auto keeps a refusal", TransportMode::automatic, 500, false, false},
      {"auto with the data API answering", TransportMode::automatic, 200, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.clear_routes();
    rt.clear_requests();
    mode = c.mode;
    if (c.data_status == 0) {
      rt.on("GET", std::string(kData) + "/*",
            [](const runtime::HttpRequest&) -> std::optional<runtime::HttpResponse> {
              runtime::HttpResponse failed;
              failed.status = 0;
              failed.error = "unreachable";
              return failed;
            });
    } else {
      data_routes(c.data_status);
    }
    relay_route();
    const auto r = read();
    EXPECT_EQ(c.ok, static_cast<bool>(r));
    EXPECT_EQ(c.relay_asked, sent_to(std::string(kRelay) + "/order/market-pnl") > 0);
    if (c.ok && c.relay_asked) {
      EXPECT_EQ(dollars("1.5"), r->realized);
      EXPECT_TRUE(r->approx);
      EXPECT_TRUE(r->taxaConhecida);
      ASSERT_EQ(1u, r->rows.size());
      EXPECT_EQ(*Decimal::parse("0.5"), r->rows[0].avg);
    }
  }
}

TEST_F(SourceTest, WithoutConditionTheRelayPositionList) {
  mode = TransportMode::direct;
  rt.on("GET", std::string(kRelay) + "/order/positions*", 200,
        R"([{"asset":"Y","size":"2","avgPrice":"0.3"},{"asset":"Z","size":"0"}])");
  const auto r = read("");
  ASSERT_TRUE(r);
  ASSERT_EQ(1u, r->rows.size());
  EXPECT_FALSE(r->realized);
  EXPECT_EQ(0u, rt.requests_to(kData).size());
  const auto q =
      relay::read_query(rt.requests_to(std::string(kRelay) + "/order/positions")[0]->url());
  EXPECT_EQ(kWallet, relay::first_value(q, "wallet"));

  rt.on("GET", std::string(kRelay) + "/order/positions*", 200, R"({"weird":true})");
  const auto empty = read("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
}

}  // namespace
}  // namespace quorvane::orders
