#include "markets/catalogue_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::markets {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

TEST(CatalogueRecords, TokenIdsFollowTheMarketVersion) {
  struct Case {
    const char* market;
    Strings tokens;
  };
  const Case cases[] = {
      {R"({"clobTokenIds": "[\"1\",\"2\"]", "positionIds": "[\"8\",\"9\"]"})", {"1", "2"}},
      {R"({"version": "", "clobTokenIds": ["1", 2]})", {"1", "2"}},
      {R"({"version": "v1", "clobTokenIds": "[\"1\",null]"})", {"1", ""}},
      {R"({"version": "v2", "clobTokenIds": "[\"1\",\"2\"]", "positionIds": "[\"8\",\"9\"]"})",
       {"8", "9"}},
      {R"({"version": "v3", "clobTokenIds": "[\"1\",\"2\"]", "positionIds": "[\"8\",\"9\"]"})", {}},
      {R"({"version": 2, "clobTokenIds": "[\"1\",\"2\"]"})", {}},
      // Token ids too large for a double stay exact when they come as text.
      {R"({"clobTokenIds": "[\"71321045679252212594626385532706912750332728571942532289631379312455583992563\",\"2\"]"})",
       {"71321045679252212594626385532706912750332728571942532289631379312455583992563", "2"}},
  };
  for (const auto& c : cases) {
    const auto m = read_market(json::parse(c.market));
    ASSERT_TRUE(m) << c.market;
    EXPECT_EQ(m->tokens, c.tokens) << c.market;
  }
}

TEST(CatalogueRecords, OneUnparsableListEmptiesAllThree) {
  const char* markets[] = {
      R"({"outcomes": "[\"Yes\",", "outcomePrices": "[\"0.5\",\"0.5\"]", "clobTokenIds": "[\"1\",\"2\"]"})",
      R"({"outcomes": "[\"Yes\",\"No\"]", "outcomePrices": "nope", "clobTokenIds": "[\"1\",\"2\"]"})",
      R"({"outcomes": "[\"Yes\",\"No\"]", "outcomePrices": "[\"0.5\",\"0.5\"]", "clobTokenIds": "{}"})",
  };
  for (const char* text : markets) {
    const auto m = read_market(json::parse(text));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->outcomes.empty() && m->prices.empty() && m->tokens.empty()) << text;
  }
  const auto good = read_market(json::parse(
      R"({"outcomes": "[\"Yes\",\"No\"]", "outcomePrices": [0.25, "0.75"], "clobTokenIds": "[\"1\",\"2\"]"})"));
  EXPECT_EQ(good->outcomes, (Strings{"Yes", "No"}));
  EXPECT_EQ(good->prices, (Strings{"0.25", "0.75"}));
}

TEST(CatalogueRecords, NumbersFromNumbersOrNumericTextOnly) {
  struct Case {
    json value;
    std::optional<double> number;
  };
  const Case cases[] = {
      {12.5, 12.5}, {"12.5", 12.5},      {" 7 ", 7.0},         {"-3", -3.0},
      {"", {}},     {"abc", {}},         {"12abc", {}},        {nullptr, {}},
      {true, {}},   {json::array(), {}}, {json::object(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_number(c.value), c.number) << c.value.dump();
}

TEST(CatalogueRecords, MoneyAddsOnlyUsableAmountsAndIsNullWithoutAny) {
  const auto market = [](const char* text) { return *read_market(json::parse(text)); };
  const MarketRecord a = market(R"({"volume": "100.5", "liquidity": 10})");
  const MarketRecord b = market(R"({"volume": 20, "liquidity": "-4"})");
  const MarketRecord c = market(R"({"volume": "", "liquidity": null})");
  const MarketRecord d = market(R"({"volume": -1, "liquidity": "x"})");
  EXPECT_EQ(money_of({&a, &b, &c}), (Money{120.5, 10.0}));
  EXPECT_EQ(money_of({&b}), (Money{20.0, std::nullopt}));
  EXPECT_EQ(money_of({&c, &d}), (Money{}));
  EXPECT_EQ(money_of({}), (Money{}));
}

TEST(CatalogueRecords, ReadsAnEventWithItsLowerCaseTexts) {
  const auto e = read_event(json::parse(R"({
    "id": 123, "title": "ÁRSENAL vs Chelsea", "slug": "epl-ars-che", "description": "Pela LIGA",
    "live": true, "ended": "yes", "closed": false, "startTime": "2026-01-01T12:00:00Z",
    "volume": "1500", "tags": [{"slug": "Soccer", "label": "Futebol"}, "junk"],
    "sport": {"sport": "EPL", "image": "i.png"}, "series": [{"title": "Premier League 2025"}],
    "enableNegRisk": true, "game_id": 99,
    "markets": [{"id": "m1", "question": "Quem VENCE?"}, 5]
  })"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "123");
  EXPECT_EQ(e->title_lower, "ársenal vs chelsea");
  EXPECT_EQ(e->description_lower, "pela liga");
  EXPECT_TRUE(e->live);
  EXPECT_FALSE(e->ended);  // only a real true counts
  EXPECT_EQ(e->volume, 1500.0);
  ASSERT_EQ(e->tags.size(), 1u);
  EXPECT_EQ(e->tags[0].slug_lower, "soccer");
  EXPECT_TRUE(e->has_sport);
  EXPECT_EQ(e->sport_code_lower, "epl");
  EXPECT_EQ(e->series_titles, Strings{"Premier League 2025"});
  EXPECT_TRUE(e->neg_risk);
  EXPECT_EQ(e->game_id, "99");
  ASSERT_EQ(e->markets.size(), 1u);
  EXPECT_EQ(e->markets[0].question_lower, "quem vence?");
  EXPECT_FALSE(e->is_summary());
}

TEST(CatalogueRecords, SummaryNeedsNumericCountAndNoMarkets) {
  struct Case {
    const char* event;
    bool summary;
  };
  const Case cases[] = {
      {R"({"resumo": {"mercados": 12, "busca": "Flamengo X", "volume": 5}})", true},
      {R"({"resumo": {"mercados": "12"}, "markets": []})", true},
      {R"({"resumo": {"busca": "x"}})", false},
      {R"({"resumo": {"mercados": "many"}})", false},
      {R"({"resumo": [1]})", false},
      {R"({"resumo": {"mercados": 2}, "markets": [{"id": "1"}]})", false},
  };
  for (const auto& c : cases) {
    const auto e = read_event(json::parse(c.event));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->is_summary(), c.summary) << c.event;
  }
  const auto e = read_event(json::parse(cases[0].event));
  EXPECT_EQ(e->resumo->busca, "flamengo x");
  EXPECT_EQ(e->resumo->volume, 5.0);
}

TEST(CatalogueRecords, AnyJsonReadsWithoutThrowing) {
  const char* values[] = {
      "null",
      "3",
      "\"text\"",
      "[]",
      "{}",
      R"({"id": null, "title": 5, "tags": "x", "sport": [], "series": {}, "markets": {"a": 1}})",
      R"({"markets": [{"outcomes": 7, "outcomePrices": {}, "clobTokenIds": [[1]], "line": "x",
                      "version": null, "volume": {}, "sportsMarketType": []}]})",
      R"({"sport": {"sport": null}, "resumo": {"mercados": 1e300, "busca": 4}})",
  };
  for (const char* text : values) {
    const json value = json::parse(text);
    EXPECT_NO_THROW({
      (void)read_event(value);
      (void)read_market(value);
      (void)read_events(value);
      (void)read_events(json::array({value, value}));
    }) << text;
  }
  EXPECT_FALSE(read_event(json::parse("[]")));
  EXPECT_EQ(read_events(json::parse(R"([{"id": "1"}, 2, null, {"id": "3"}])")).size(), 2u);
  EXPECT_TRUE(read_events(json::parse(R"({"id": "1"})")).empty());
}

}  // namespace
}  // namespace quorvane::markets
