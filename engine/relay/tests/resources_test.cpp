// The resources over the client: each asks where its transport rule says and reads its
// answer into typed values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "relay/account.h"
#include "relay/book.h"
#include "relay/catalogue.h"
#include "relay/fees.h"
#include "relay/orders.h"
#include "relay/positions.h"
#include "relay/relayer.h"
#include "relay/signing_context.h"
#include "relay/tests/client_fixture.h"
#include "relay/trades.h"

namespace quorvane::relay {
namespace {

using runtime::HttpRequest;
using runtime::HttpResponse;
using namespace testing;

Decimal dec(const char* text) { return *Decimal::parse(text); }

// ---------------------------------------------------------------- resources by mode

TEST(FeeRoute, EachModeAsksWhereItMayAndNoMore) {
  struct Case {
    TransportMode mode;
    bool clob_fails;
    bool relay_fails;
    std::size_t clob_calls;
    std::size_t relay_calls;
    bool found;
  };
  const Case cases[] = {
      {TransportMode::direct, true, false, 1, 0, false},
      {TransportMode::direct, false, false, 1, 0, true},
      {TransportMode::automatic, true, false, 1, 1, true},
      {TransportMode::automatic, true, true, 1, 1, false},
      {TransportMode::indirect, false, true, 0, 2, false},
      {TransportMode::indirect, false, false, 0, 1, true},
  };
  const std::string condition = "0x" + std::string(64, 'c');
  for (const Case& c : cases) {
    Fixture f;
    f.mode = c.mode;
    f.rt.on("GET", std::string(kClob) + "/clob-markets/*", c.clob_fails ? 500 : 200,
            R"({"fd":{"r":0.02,"e":2},"v":"v1"})");
    f.rt.on("GET", std::string(kRelay) + "/order/market-fee*", c.relay_fails ? 502 : 200,
            R"({"fd":{"r":0.03}})");
    auto fee = f.run(fetch_market_fee(f.client, condition));
    const std::string label = std::string(to_string(c.mode));
    EXPECT_EQ(f.sent_to(std::string(kClob) + "/clob-markets/"), c.clob_calls) << label;
    EXPECT_EQ(f.sent_to(std::string(kRelay) + "/order/market-fee"), c.relay_calls) << label;
    ASSERT_EQ(fee.has_value(), c.found) << label;
    if (fee) {
      EXPECT_TRUE(fee->fd.has_value()) << label;
    }
  }

  Fixture f;
  EXPECT_FALSE(f.run(fetch_market_fee(f.client, "")));
  EXPECT_TRUE(f.rt.requests().empty());
}

TEST(FeeRoute, AMarketWithoutFeesIsAnAnswerNotAFailure) {
  Fixture f;
  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kClob) + "/clob-markets/*", 200, R"({"v":"v1"})");
  auto fee = f.run(fetch_market_fee(f.client, "0xabc"));
  ASSERT_TRUE(fee);
  EXPECT_FALSE(fee->fd);
  EXPECT_FALSE(fee->via_relay);
  EXPECT_EQ(f.sent_to(kRelay), 0u);
}

TEST(GammaRoute, AfterTheFirstFailureInAutoEveryQueryGoesThroughTheRelay) {
  Fixture f;
  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kGamma) + "/events*", 200, "[]");
  f.rt.on("GET", std::string(kRelay) + "/gamma/*", 200, R"([{"id":"1"}])");

  ASSERT_TRUE(f.run(gamma(f.client, "/events?limit=5")));
  EXPECT_FALSE(f.client.gamma_through_relay());

  f.rt.on("GET", std::string(kGamma) + "/events*", 500, "");
  auto failed_once = f.run(gamma(f.client, "/events?limit=6"));
  ASSERT_TRUE(failed_once) << "the failed query is asked of the relay";
  EXPECT_EQ(*failed_once, json::parse(R"([{"id":"1"}])"));
  EXPECT_TRUE(f.client.gamma_through_relay());

  f.rt.on("GET", std::string(kGamma) + "/events*", 200, "[]");  // Gamma is back: no matter
  ASSERT_TRUE(f.run(gamma(f.client, "/public-search?q=flamengo")));
  EXPECT_EQ(f.sent_to(kGamma), 2u);
  EXPECT_EQ(f.sent_to(std::string(kRelay) + "/gamma/events?limit=6"), 1u);
  EXPECT_EQ(f.rt.last_request()->url(), std::string(kRelay) + "/gamma/public-search?q=flamengo");
}

TEST(GammaRoute, DirectNeverAsksTheRelayAndIndirectNeverAsksGamma) {
  Fixture f;
  f.mode = TransportMode::direct;
  f.rt.on("GET", std::string(kGamma) + "/events*", 500, "");
  EXPECT_FALSE(f.run(gamma(f.client, "/events")));
  EXPECT_FALSE(f.run(gamma(f.client, "/events")));
  EXPECT_EQ(f.sent_to(kRelay), 0u);

  f.mode = TransportMode::indirect;
  f.rt.on("GET", std::string(kRelay) + "/gamma/*", 200, "[]");
  EXPECT_TRUE(f.run(gamma(f.client, "/events")));
  EXPECT_EQ(f.sent_to(kGamma), 2u);
}

TEST(SigningContextRoute, DirectAnswersAreReadWithTheExchangeVersion) {
  struct Case {
    const char* name;
    const char* neg_risk_body;
    const char* tick_body;
    const char* market_body;
    const char* clob_market_body;
    SigningContext expected;
  };
  const std::string cond = "0x" + std::string(64, 'a');
  const std::string market = R"({"condition_id":")" + cond + R"("})";
  const Case cases[] = {
      {"v2 ignores neg-risk",
       R"({"neg_risk":true})",
       R"({"minimum_tick_size":0.001})",
       market.c_str(),
       R"({"v":"v2"})",
       {false, dec("0.001"), "v2", true, false}},
      {"plain v1",
       R"({"neg_risk":true})",
       R"({"tick_size":"0.01"})",
       market.c_str(),
       R"({"v":"v1"})",
       {true, dec("0.01"), "v1", true, false}},
      {"no version, neg-risk not boolean",
       R"({"neg_risk":"yes"})",
       R"({})",
       R"({"condition_id":"0x12"})",
       "{}",
       {true, dec("0.01"), std::nullopt, false, false}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.mode = TransportMode::direct;
    f.rt.on("GET", std::string(kClob) + "/neg-risk*", 200, c.neg_risk_body);
    f.rt.on("GET", std::string(kClob) + "/tick-size*", 200, c.tick_body);
    f.rt.on("GET", std::string(kClob) + "/markets-by-token/*", 200, c.market_body);
    f.rt.on("GET", std::string(kClob) + "/clob-markets/*", 200, c.clob_market_body);
    auto context = f.run(fetch_signing_context(f.client, "123", "0xf"));
    ASSERT_TRUE(context) << c.name;
    EXPECT_EQ(*context, c.expected) << c.name;
    // The three first lookups leave together.
    const auto& sent = f.rt.requests();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0]->sent_at(), sent[2]->sent_at()) << c.name;
  }
}

TEST(SigningContextRoute, AutoFallsBackOnABlockedRouteAndTheRelayAnswerIsFirmOnlyWithABoolean) {
  Fixture f;
  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kClob) + "/*", 403, "");
  f.rt.on("GET", std::string(kRelay) + "/order/signing-context*", 200,
          R"({"tick_size":0.01,"versao":"v1"})");
  auto context = f.run(fetch_signing_context(f.client, "123", "0xF u"));
  ASSERT_TRUE(context);
  EXPECT_EQ(*context, (SigningContext{false, dec("0.01"), "v1", false, true}));
  EXPECT_EQ(f.rt.last_request()->url(),
            std::string(kRelay) + "/order/signing-context?token_id=123&wallet=0xF%20u");

  Fixture g;
  g.mode = TransportMode::automatic;
  g.rt.on("GET", std::string(kClob) + "/*", 404, "");
  EXPECT_FALSE(g.run(fetch_signing_context(g.client, "123", "0xf")));
  EXPECT_EQ(g.sent_to(kRelay), 0u) << "a 404 is an answer, not a blocked route";
}

TEST(BookRoute, ModesAskTheirSourceAndFreshOnlyReachesTheRelay) {
  Fixture f;
  f.mode = TransportMode::indirect;
  f.rt.on("GET", std::string(kRelay) + "/order/book/*", 200, R"({"bids":[],"asks":[]})");
  ASSERT_TRUE(f.run(fetch_book(f.client, "77", true)));
  EXPECT_EQ(f.rt.last_request()->url(), std::string(kRelay) + "/order/book/77?fresca=1");
  EXPECT_TRUE(f.rt.last_request()->request().headers.empty()) << "raw";

  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kClob) + "/book*", HttpResponse{0, {}, {}, {}, "unreachable"});
  ASSERT_TRUE(f.run(fetch_book(f.client, "77", false)));
  EXPECT_EQ(f.rt.last_request()->url(), std::string(kRelay) + "/order/book/77");
}

TEST(ServerClock, DirectReadsTheQuotedClobTimeAndTheOthersTheRelayTime) {
  Fixture f;
  f.mode = TransportMode::direct;
  f.rt.on("GET", std::string(kClob) + "/time", 200, " \"1700000123\"\n");
  auto direct = f.run(fetch_server_time(f.client));
  ASSERT_TRUE(direct);
  EXPECT_EQ(*direct, 1700000123);

  f.rt.on("GET", std::string(kClob) + "/time", 200, "\"-5\"");
  EXPECT_FALSE(f.run(fetch_server_time(f.client)));

  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kRelay) + "/auth/time", 200, R"({"now":1700000456})");
  auto relayed = f.run(fetch_server_time(f.client));
  ASSERT_TRUE(relayed);
  EXPECT_EQ(*relayed, 1700000456);
}

TEST(PositionsRoute, AutoReadsTheDataApiAndFallsBackOnlyWhenBlocked) {
  Fixture f;
  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kData) + "/v2/positions*", 403, "");
  f.rt.on("GET", std::string(kRelay) + "/order/positions*", 200, R"({"not":"a list"})");
  auto read = f.run(fetch_positions(f.client, "0xW"));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->from_data_api);
  EXPECT_TRUE(read->rows.empty()) << "a non-list relay answer counts as empty";

  f.rt.on("GET", std::string(kData) + "/v2/positions*", 500, "");
  EXPECT_FALSE(f.run(fetch_positions(f.client, "0xW")));
}

TEST(TradeHistoryRoute, AutoFallsBackToTheRelayOnAnyFailure) {
  Fixture f;
  f.mode = TransportMode::automatic;
  f.rt.on("GET", std::string(kData) + "/v2/trades*", 500, "");
  f.rt.on("GET", std::string(kRelay) + "/data/trades*", 200, R"([{"asset":"1","price":0.5}])");
  auto read = f.run(fetch_trade_history(f.client, "0xc"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->via_relay);
  EXPECT_EQ(read->rows.size(), 1u);
  EXPECT_EQ(f.rt.requests_to(kData)[0]->url(),
            std::string(kData) + "/v2/trades?condition=0xc&taker_only=true&limit=1000");
  EXPECT_EQ(f.rt.last_request()->url(),
            std::string(kRelay) + "/data/trades?market=0xc&limit=20000");
}

// ---------------------------------------------------------------- typed relay endpoints

TEST(RelayEndpoints, SendTheirMethodPathQueryAndBody) {
  Fixture f;
  f.rt.on("*", std::string(kRelay) + "/*", 200, R"({"ticket":"t1","transactionID":"tx9"})");
  struct Case {
    std::function<void()> call;
    const char* method;
    std::string url;
    const char* body;  // nullptr: not checked
  };
  const std::string r = kRelay;
  const Case cases[] = {
      {[&] { (void)f.run(fetch_account_context(f.client, "0xS", std::nullopt)); }, "GET",
       r + "/order/account-context?signer=0xS", ""},
      {[&] { (void)f.run(fetch_account_context(f.client, "0xS", "0xF")); }, "GET",
       r + "/order/account-context?signer=0xS&funder=0xF", ""},
      {[&] { (void)f.run(relay_market_pnl(f.client, "0xc", "0xW")); }, "GET",
       r + "/order/market-pnl?condition_id=0xc&wallet=0xW", ""},
      {[&] {
         (void)f.run(derive_l2(f.client, "create", json{{"POLY_NONCE", "0"}}));
       },
       "POST", r + "/auth/derive-l2", R"({"headers":{"POLY_NONCE":"0"},"mode":"create"})"},
      {[&] { EXPECT_EQ(*f.run(ws_ticket(f.client)), "t1"); }, "POST", r + "/auth/ws-ticket", ""},
      {[&] { (void)f.run(plain_order(f.client, Side::sell, "42", 0.55, 10)); }, "POST",
       r + "/order/sell", R"({"price":0.55,"side":"sell","size":10.0,"token_id":"42"})"},
      {[&] { (void)f.run(relay_cancel_order(f.client, "0xo")); }, "DELETE", r + "/order/0xo", ""},
      {[&] {
         (void)f.run(merge_prep(f.client, {"0xs", "0xw", "0xc", true, "1", "2", "v2"}));
       },
       "GET",
       r + "/relayer/"
           "merge-prep?signer=0xs&wallet=0xw&conditionId=0xc&negRisk=true&yes=1&no=2&versao=v2",
       ""},
      {[&] { (void)f.run(v2_prep(f.client, "0xw", "0xs")); }, "GET",
       r + "/relayer/v2-prep?wallet=0xw&signer=0xs", ""},
      {[&] {
         EXPECT_EQ(*f.run(relayer_submit(f.client, json{{"type", "WALLET"}})), "tx9");
       },
       "POST", r + "/relayer/submit", R"({"type":"WALLET"})"},
      {[&] { (void)f.run(relayer_tx(f.client, "a/b")); }, "GET", r + "/relayer/tx/a%2Fb", ""},
      {[&] { (void)f.run(register_nickname(f.client, "0xF", std::nullopt, "0xsig")); }, "POST",
       r + "/nickname", R"({"address":"0xF","nickname":null,"signature":"0xsig"})"},
  };
  for (const Case& c : cases) {
    c.call();
    const auto* sent = f.rt.last_request();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->method(), c.method) << c.url;
    EXPECT_EQ(sent->url(), c.url);
    EXPECT_EQ(*sent->header("Content-Type"), "application/json") << c.url;
    if (c.body && *c.body) {
      EXPECT_EQ(json::parse(sent->body()), json::parse(c.body)) << c.url;
    }
  }
}

TEST(RelayEndpoints, CataloguePartsRevalidateWithTheirEntityTag) {
  Fixture f;
  f.rt.on("GET", std::string(kRelay) + "/gamma/catalogo*",
          [](const HttpRequest& request) -> std::optional<HttpResponse> {
            runtime::Headers headers{
                {"X-Catalogo-Partes", "3"}, {"X-Catalogo-Geracao", "7"}, {"ETag", "\"g7-p1\""}};
            const std::string* tag = runtime::find_header(request.headers, "If-None-Match");
            if (tag && *tag == "\"g7-p1\"")
              return HttpResponse{304, "Not Modified", headers, "", {}};
            return HttpResponse{200, "OK", headers, R"([{"id":"e1"}])", {}};
          });
  auto fresh = f.run(catalogue_part(f.client, -180, 1, std::nullopt, ""));
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->not_modified);
  EXPECT_EQ(fresh->events.size(), 1u);
  EXPECT_EQ(fresh->partes, 3);
  EXPECT_EQ(fresh->etag, "\"g7-p1\"");
  const auto* first = f.rt.last_request();
  EXPECT_EQ(first->url(), std::string(kRelay) + "/gamma/catalogo?fuso=-180&parte=1");
  EXPECT_TRUE(first->request().no_store);
  EXPECT_TRUE(first->request().headers.empty()) << "raw";

  auto again = f.run(catalogue_part(f.client, -180, 1, "7", fresh->etag));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->not_modified);
  EXPECT_EQ(again->geracao, "7");
  EXPECT_EQ(f.rt.last_request()->url(),
            std::string(kRelay) + "/gamma/catalogo?fuso=-180&parte=1&geracao=7");
}

// ---------------------------------------------------------------- typed answers

TEST(BookAnswer, IsReadOnceIntoExactLevelsWithTheirDefaults) {
  auto book = parse_book(json::parse(R"({"market":"0x1","asset_id":"1",
      "bids":[{"price":"0.48","size":"10.5"},{"price":0.47,"size":"0"},{"price":".46","size":3}],
      "asks":[{"price":"0.6","size":"4"},{"price":"bad","size":"4"},{"price":"1","size":"4"},7]})"));
  ASSERT_TRUE(book);
  EXPECT_EQ(book->bids,
            (std::vector<BookLevel>{{dec("0.48"), dec("10.5")}, {dec("0.46"), dec("3")}}));
  EXPECT_EQ(book->asks, (std::vector<BookLevel>{{dec("0.6"), dec("4")}}));
  EXPECT_FALSE(book->last_trade_price);
  EXPECT_EQ(book->tick_size, dec("0.01"));

  auto ticked = parse_book(
      json::parse(R"({"bids":[],"asks":[],"last_trade_price":"0.55","tick_size":0.001})"));
  ASSERT_TRUE(ticked);
  EXPECT_EQ(ticked->last_trade_price, dec("0.55"));
  EXPECT_EQ(ticked->tick_size, dec("0.001"));
}

TEST(BookAnswer, OnlyAnObjectWithBothListsIsABook) {
  for (const char* text : {"[]", "{}", "null", R"("<html>")", R"({"bids":{"x":1},"asks":[]})",
                           R"({"bids":[]})", R"({"last_trade_price":"0.55","tick_size":0.001})"}) {
    EXPECT_FALSE(parse_book(json::parse(text))) << text;
  }
}

TEST(BookRoute, AFaultPageOrAnythingButABookIsAFailedFetch) {
  struct Case {
    TransportMode mode;
    int clob_status;
    const char* clob_body;
    const char* relay_body;
    bool ok;
    int status;  // of the failure
    std::size_t relay_calls;
  };
  const char* html = "<!DOCTYPE html><html><body>Attention Required</body></html>";
  const char* good = R"({"bids":[{"price":"0.4","size":"1"}],"asks":[]})";
  const Case cases[] = {
      {TransportMode::direct, 200, html, good, false, 200, 0},
      {TransportMode::automatic, 200, html, good, false, 200, 0},
      {TransportMode::automatic, 200, "{}", good, false, 200, 0},
      {TransportMode::automatic, 429, html, good, false, 429, 0},
      {TransportMode::automatic, 403, html, good, true, 0, 1},
      {TransportMode::automatic, 403, html, html, false, 200, 1},
      {TransportMode::indirect, 200, good, "{}", false, 200, 1},
      {TransportMode::direct, 200, good, html, true, 0, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.mode = c.mode;
    f.rt.on("GET", std::string(kClob) + "/book*", c.clob_status, c.clob_body);
    f.rt.on("GET", std::string(kRelay) + "/order/book/*", 200, c.relay_body);
    auto book = f.run(fetch_book(f.client, "77", false));
    const std::string label =
        std::string(to_string(c.mode)) + " " + std::to_string(c.clob_status) + " " + c.clob_body;
    EXPECT_EQ(f.sent_to(std::string(kRelay) + "/order/book/"), c.relay_calls) << label;
    ASSERT_EQ(book.ok(), c.ok) << label;
    if (c.ok) {
      EXPECT_EQ(book->bids.size(), 1u) << label;
      EXPECT_EQ(book->via_relay, c.relay_calls == 1) << label;
    } else {
      EXPECT_EQ(book.error().status, c.status) << label;
    }
  }
}

TEST(OrderRecords, AreReadWithExactAmountsAndTheirAlternativeNames) {
  const auto orders = parse_orders(json::parse(R"([
    {"id":"0xa","asset_id":"T","side":"buy","price":"0.55","original_size":"10","size_matched":"2.5","status":"LIVE"},
    {"id":"0xb","token_id":"U","side":"SELL","price":0.3,"size":7},
    {"id":"0xc","asset_id":"T","side":"HOLD","price":"0.5","size":"1"},
    {"id":"0xd","asset_id":"T","side":"BUY","size":"1"},
    {"id":"0xe","side":"BUY","price":"0.5","size":"1"},
    "junk"
  ])"));
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0], (Order{"0xa", "T", Side::buy, dec("0.55"), dec("10"), dec("2.5"), "LIVE"}));
  EXPECT_EQ(orders[0].remaining(), dec("7.5"));
  EXPECT_EQ(orders[1], (Order{"0xb", "U", Side::sell, dec("0.3"), dec("7"), Decimal{}, ""}));
  EXPECT_EQ(parse_orders(json::parse(R"({"data":[{"id":"1","asset_id":"T","side":"BUY",
                                        "price":"0.5","size":"1"}],"next_cursor":"LTE="})"))
                .size(),
            1u);
}

TEST(OrderAnswers, TheFirstPresentIdAndARefusalInsideA2xx) {
  const OrderAnswer placed = parse_order_answer(json::parse(
      R"({"orderID":"0xo","order_id":"","status":"matched","makingAmount":"5.5",
          "taking_amount":"10","tradeIDs":["t1",2],"success":true})"));
  EXPECT_EQ(placed.order_id, "0xo");
  EXPECT_EQ(placed.status, "matched");
  EXPECT_EQ(placed.making_amount, dec("5.5"));
  EXPECT_EQ(placed.taking_amount, dec("10"));
  EXPECT_EQ(placed.trade_ids, std::vector<std::string>{"t1"});
  EXPECT_FALSE(placed.refused);

  const OrderAnswer refused =
      parse_order_answer(json::parse(R"({"success":false,"errorMsg":"not enough balance"})"));
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.error, "not enough balance");

  const CancelAnswer cancel = parse_cancel_answer(
      json::parse(R"({"canceled":["0x1"],"not_canceled":{"0x2":"already matched"}})"));
  EXPECT_EQ(cancel.canceled, std::vector<std::string>{"0x1"});
  EXPECT_EQ(cancel.not_canceled.at("0x2"), "already matched");
}

TEST(PositionRecords, RelayAndDataApiFormsReadAlikeWithDerivedDefaults) {
  const auto relay_form = parse_position(json::parse(R"({"asset":"T","size":"10",
      "avg_price":"0.4","cur_price":0.5,"condition_id":"0xc","opposite_token_id":"U",
      "redeemable":"true","end_date":"2026-12-20"})"));
  ASSERT_TRUE(relay_form);
  EXPECT_EQ(relay_form->invested, dec("4"));
  EXPECT_EQ(relay_form->value, dec("5"));
  EXPECT_EQ(relay_form->pnl, dec("1"));
  EXPECT_DOUBLE_EQ(relay_form->pct_pnl, 25);
  EXPECT_EQ(relay_form->opp_token_id, "U");
  EXPECT_FALSE(relay_form->redeemable) << "only exactly true";

  const auto data_form = parse_position(json::parse(R"({"asset":"T","size":3,"avgPrice":0.2,
      "curPrice":0.1,"initialValue":0.6,"currentValue":0.3,"cashPnl":-0.3,"percentPnl":-50,
      "conditionId":"0xc","oppositeAsset":"U","oppositeOutcome":"No","redeemable":true})"));
  ASSERT_TRUE(data_form);
  EXPECT_EQ(data_form->pnl, dec("-0.3"));
  EXPECT_DOUBLE_EQ(data_form->pct_pnl, -50);
  EXPECT_EQ(data_form->condition_id, "0xc");
  EXPECT_EQ(data_form->opp_outcome, "No");
  EXPECT_TRUE(data_form->redeemable);

  for (const char* text : {R"({"asset":"T","size":0})", R"({"size":5})", R"({"asset":"T"})", "7"}) {
    EXPECT_FALSE(parse_position(json::parse(text))) << text;
  }
}

TEST(MarketProfit, ReadsPositionsRealizedAndFillsOfTheRelay) {
  Fixture f;
  f.rt.on("GET", std::string(kRelay) + "/order/market-pnl*", 200, R"({
      "positions":[{"asset":"T","size":"2","avg_price":"0.5"}],"realized":"-1.25",
      "fills":[{"timestamp":1700000000,"token_id":"T","side":"buy","size":"2","price":"0.5",
                "transaction_hash":"0xh","taker":true},
               {"asset":"T","side":"BUY","size":"0","price":"0.5"},
               {"asset":"T","side":"BUY","size":"1","price":"x"}],
      "approx":true,"taxaConhecida":"true"})");
  auto pnl = f.run(relay_market_pnl(f.client, "0xc", "0xW"));
  ASSERT_TRUE(pnl);
  ASSERT_EQ(pnl->positions.size(), 1u);
  EXPECT_EQ(pnl->realized, dec("-1.25"));
  ASSERT_EQ(pnl->fills.size(), 1u);
  EXPECT_EQ(pnl->fills[0].side, Side::buy);
  EXPECT_EQ(pnl->fills[0].hash, "0xh");
  EXPECT_EQ(pnl->fills[0].taker, true);
  EXPECT_DOUBLE_EQ(pnl->fills[0].time, 1700000000);
  EXPECT_TRUE(pnl->approx);
  EXPECT_FALSE(pnl->taxaConhecida) << "only exactly true";
}

}  // namespace
}  // namespace quorvane::relay
