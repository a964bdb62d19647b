#include "markets/classification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane::markets {
namespace {

using foundation::Phrase;
using nlohmann::json;
using Strings = std::vector<std::string>;

EventRecord event_of(const json& value) { return *read_event(value); }

TEST(Classification, CategoriesByCodeTagsAndTitleKeywords) {
  struct Case {
    json event;
    const char* category;
    bool in;
  };
  const Case cases[] = {
      {{{"title", "Anything"}}, "all", true},
      {{{"title", "Anything"}, {"sport", {{"sport", "epl"}}}}, "sports", true},
      {{{"title", "Anything"}, {"sport", {{"sport", "epl"}}}}, "politics", false},
      {{{"title", "Will Bitcoin reach $150k?"}}, "crypto", true},
      {{{"title", "Who wins the Formula1 title?"}}, "sports", true},
      {{{"title", "Layer2 fees below a cent?"}}, "crypto", true},
      {{{"title", "Popular vote"}, {"tags", {{{"slug", "x"}, {"label", "US Politics"}}}}},
       "politics",
       true},
      {{{"title", "Best Picture"}, {"tags", {{{"slug", "Oscars-2026"}}}}}, "pop-culture", true},
      {{{"title", "NVIDIA market cap"}}, "business", true},
      {{{"title", "Global marketcap record?"}}, "business", true},
      {{{"title", "Will it rain?"}}, "crypto", false},
      {{{"title", "Bitcoin"}}, "weather", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_category(event_of(c.event), c.category), c.in)
        << c.event.dump() << " in " << c.category;
  }
}

TEST(Classification, SportTypeByTagThenCodeThenKeyword) {
  struct Case {
    json event;
    const char* sport;
  };
  const auto code = [](const char* c) { return json{{"sport", c}}; };
  const Case cases[] = {
      // A code that no other sport claims is football (soccer).
      {{{"title", "Arsenal vs Chelsea"}, {"sport", code("epl")}}, "soccer"},
      {{{"title", "Bruins vs Rangers"}, {"sport", code("nhl")}}, "other"},
      {{{"title", "Soccer showdown"}, {"tags", {{{"slug", "Football"}}}}}, "american-football"},
      {{{"title", "Table tennis: Ma vs Fan"}, {"tags", {{{"slug", "table-tennis"}}}}},
       "table-tennis"},
      // The first tag that names a sport decides, even against the code.
      {{{"title", "X"},
        {"sport", code("nba")},
        {"tags", {{{"slug", "featured"}}, {{"slug", "soccer"}}, {{"slug", "basketball"}}}}},
       "soccer"},
      {{{"title", "Lakers vs Celtics"}, {"sport", code("NBA")}}, "basketball"},
      {{{"title", "Sinner vs Alcaraz"}, {"sport", code("atp-finals")}}, "tennis"},
      {{{"title", "NaVi vs FaZe"}, {"sport", code("cs2")}}, "esports"},
      {{{"title", "Hockey: Dota night"}, {"sport", code("khl")}}, "esports"},
      {{{"title", "UFC 300: Pereira vs Hill"}}, "combat"},
      {{{"title", "Final"}, {"tags", {{{"slug", "brasileirao"}}}}}, "soccer"},
      {{{"title", "Who will win the election?"}}, "other"},
  };
  for (const auto& c : cases) {
    const EventRecord e = event_of(c.event);
    EXPECT_EQ(sport_type(e), c.sport) << c.event.dump();
    EXPECT_TRUE(sport_test(e, c.sport)) << c.event.dump();
    EXPECT_TRUE(sport_test(e, "all-sports"));
  }
}

TEST(Classification, LeagueNameDropsTheTrailingSeason) {
  struct Case {
    json event;
    std::optional<std::string> name;
  };
  const auto with_series = [](const char* title) {
    return json{{"sport", {{"sport", "epl"}, {"image", "e.png"}}},
                {"series", {{{"title", title}}}}};
  };
  const Case cases[] = {
      {with_series("Premier League 2025"), "Premier League"},
      {with_series("NBA 2024-25"), "NBA"},
      {with_series("Serie A \u2013 2024/2025"), "Serie A"},
      {with_series("Copa 1999 - 2000"), "Copa 1999"},
      {with_series("Liga2024-2025"), "Liga2024"},
      {with_series("Copa2024"), "Copa2024"},
      {with_series("World Cup 2126"), "World Cup 2126"},
      {with_series("La Liga"), "La Liga"},
      {with_series(""), "EPL"},
      {{{"sport", {{"sport", "epl"}}}}, "EPL"},
      {{{"series", {{{"title", "Premier League"}}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto league = league_of(event_of(c.event));
    ASSERT_EQ(league.has_value(), c.name.has_value()) << c.event.dump();
    if (league) {
      EXPECT_EQ(league->name, *c.name) << c.event.dump();
    }
  }
  const auto league = league_of(event_of(with_series("Premier League 2025")));
  EXPECT_EQ(league->code, "epl");
  EXPECT_EQ(league->image, "e.png");
}

TEST(Classification, SportIconByExactCodeThenPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "🏆"},        {"nhl", "🏒"},       {"hok", "🏒"},       {"hok-cup", "🎮"},
      {"NBA", "🏀"},     {"bkligaendesa", "🏀"}, {"crint", "🏏"},     {"fifa-wc", "⚽"},
      {"epl", "⚽"},     {"f1", "🏎️"},     {"f1x", "⚽"},          {"atp-doubles", "🎾"},
      {"lol-lck", "🎮"}, {"ru-six", "🏉"},       {"setka-cup", "🏓"}, {"chess", "♟️"},
  };
  for (const auto& [code, icon] : cases) EXPECT_EQ(sport_icon(code), icon) << code;
}

// ---- logical markets ----

json market(const char* id, const char* type, const char* outcomes, const char* tokens,
            json extra = json::object()) {
  json m = {{"id", id},
            {"sportsMarketType", type},
            {"outcomes", outcomes},
            {"outcomePrices", "[\"0.4\",\"0.6\"]"},
            {"clobTokenIds", tokens},
            {"conditionId", std::string("0x") + id}};
  m.update(extra);
  return m;
}

std::string describe(const Selection& s) {
  return s.label + "/" + s.clob_id + "/" + s.opp_clob_id + "/" + s.opp_label;
}

TEST(Classification, NegativeRiskYesNoMarketsMergeIntoOneMarket) {
  const char* yes_no = R"(["Yes","No"])";
  const EventRecord e = event_of(
      {{"title", "Arsenal vs Chelsea"},
       {"negRisk", true},
       {"markets",
        {market("1", "moneyline", yes_no, R"(["11","12"])",
                {{"groupItemTitle", "Arsenal"}, {"volume", 10}}),
         market("2", "moneyline", yes_no, R"(["21","22"])",
                {{"groupItemTitle", "Draw (Arsenal vs Chelsea)"}, {"volume", "5"}}),
         market("3", "moneyline", R"(["No","Yes"])", R"(["31","32"])",
                {{"groupItemTitle", "Chelsea"}}),
         market("4", "both_teams_to_score", yes_no, R"(["41","42"])"),
         market("5", "", yes_no, R"(["51","52"])", {{"groupItemTitle", "Arsenal vs Chelsea"}})}}});
  const auto markets = logical_markets(e);
  ASSERT_EQ(markets.size(), 3u);
  const LogicalMarket& odds = markets[0];
  EXPECT_EQ(odds.key, "grp_moneyline");
  EXPECT_EQ(odds.name, "Match Odds");
  EXPECT_EQ(odds.group, MarketGroup::MatchOdds);
  EXPECT_EQ(odds.tipo_id, "moneyline||");
  EXPECT_EQ(odds.dinheiro, (Money{15.0, std::nullopt}));
  Strings got;
  for (const auto& s : odds.selections) got.push_back(describe(s));
  EXPECT_EQ(got, (Strings{"Arsenal/11/12/Não Arsenal", "Draw/21/22/Não Draw",
                          "Chelsea/32/31/Não Chelsea"}));
  // A group without a type is a winner market without a type key; a title-only label is "Sim".
  EXPECT_EQ(markets[1].key, "grp___none__");
  EXPECT_EQ(markets[1].name, "Vencedor");
  EXPECT_EQ(markets[1].tipo_id, std::nullopt);
  EXPECT_EQ(markets[1].selections[0].label, "Sim");
  EXPECT_EQ(markets[1].selections[0].opp_label, "Não Sim");
  EXPECT_EQ(markets[2].name, "Both Teams To Score");
  EXPECT_EQ(markets[2].group, MarketGroup::Other);
}

TEST(Classification, MarketsOfAnOrdinaryEvent) {
  const EventRecord e =
      event_of({{"title", "Lakers vs. Celtics"},
                {"markets",
                 {market("t", "totals", R"(["Over","Under"])", R"(["1","2"])",
                         {{"line", 220.5}, {"question", "Lakers vs. Celtics: O/U 220.5"}}),
                  market("y", "", R"([" YES ","no"])", R"(["3","4"])",
                         {{"question", "lakers vs. celtics - Will it go to overtime?"}}),
                  market("s", "spreads", R"(["Lakers","Celtics"])", R"(["5","6"])",
                         {{"line", "-1.5"},
                          {"slug", "nba-lal-bos-spread-home-1pt5"},
                          {"groupItemTitle", "Spread -1.5"}}),
                  market("m", "moneyline", R"(["Lakers","Celtics"])", R"(["7","8"])"),
                  market("3way", "", R"(["A","B","C"])", R"(["9","","10"])", {{"question", "   "}}),
                  market("short", "moneyline", R"(["A","B"])", R"(["11"])"),
                  market("half", "", R"(["Yes","No"])", R"(["12",""])",
                         {{"groupItemTitle", "Lakers (home)"}}),
                  market("bad", "", R"(["Yes","No"])", R"(["",""])"),
                  market("noname", "", R"(["Up","Down"])", R"(["13","14"])")}}});
  struct Expected {
    const char* key;
    MarketGroup group;
    const char* name;
    std::optional<std::string> tipo;
    Strings selections;
  };
  const Expected expected[] = {
      {"m",
       MarketGroup::MatchOdds,
       "Match Odds",
       "moneyline||",
       {"Lakers/7/8/Celtics", "Celtics/8/7/Lakers"}},
      {"s",
       MarketGroup::Handicap,
       "Spread -1.5",
       "spreads|-1.5|home",
       {"Lakers/5/6/Celtics", "Celtics/6/5/Lakers"}},
      {"t",
       MarketGroup::Totals,
       "O/U 220.5",
       "totals|220.5|",
       {"Over/1/2/Under", "Under/2/1/Over"}},
      {"y",
       MarketGroup::Other,
       "Will it go to overtime?",
       std::nullopt,
       {"Sim/3/4/Não", "Não/4/3/Sim"}},
      {"3way", MarketGroup::Other, "", std::nullopt, {"A/9//", "C/10//"}},
      {"half", MarketGroup::Other, "Lakers (home)", std::nullopt, {"Lakers/12//Não Lakers"}},
      {"noname", MarketGroup::Other, "", std::nullopt, {"Up/13/14/Down", "Down/14/13/Up"}},
  };
  const auto markets = logical_markets(e);
  ASSERT_EQ(markets.size(), std::size(expected));
  for (std::size_t i = 0; i < markets.size(); ++i) {
    const auto& m = markets[i];
    const auto& x = expected[i];
    EXPECT_EQ(m.key, x.key);
    EXPECT_EQ(m.group, x.group) << x.key;
    EXPECT_EQ(m.name, x.name) << x.key;
    EXPECT_EQ(m.tipo_id, x.tipo) << x.key;
    Strings got;
    for (const auto& s : m.selections) got.push_back(describe(s));
    EXPECT_EQ(got, x.selections) << x.key;
  }
  EXPECT_EQ(markets[0].selections[0].price, "0.4");
  EXPECT_EQ(markets[0].selections[1].condition_id, "0xm");
}

TEST(Classification, MarketTypeGroupsAndKeys) {
  const std::pair<const char*, MarketGroup> groups[] = {
      {"spreads", MarketGroup::Handicap},
      {"Asian_Handicap", MarketGroup::Handicap},
      {"totals", MarketGroup::Totals},
      {"team_over_under", MarketGroup::Totals},
      {"moneyline", MarketGroup::MatchOdds},
      {"first_half_winner", MarketGroup::MatchOdds},
      {"MATCH_ODDS", MarketGroup::MatchOdds},
      {"h2h", MarketGroup::MatchOdds},
      {"both_teams_to_score", MarketGroup::Other},
      {"", MarketGroup::Other},
  };
  for (const auto& [type, group] : groups) EXPECT_EQ(market_type_group(type), group) << type;

  struct KeyCase {
    json market;
    std::optional<std::string> key;
  };
  const KeyCase keys[] = {
      {{{"sportsMarketType", " Spreads "}, {"line", -1.5}, {"slug", "a-b-away"}},
       "spreads|-1.5|away"},
      {{{"sportsMarketType", "totals"}, {"line", "2"}, {"slug", "x-Home-total"}}, "totals|2|home"},
      {{{"sportsMarketType", "totals"}, {"line", "x"}, {"slug", "x-homer"}}, "totals||"},
      {{{"sportsMarketType", "totals"}, {"slug", "homeaway"}}, "totals||"},
      {{{"sportsMarketType", ""}, {"line", 1}}, std::nullopt},
  };
  for (const auto& c : keys) {
    EXPECT_EQ(market_type_key(*read_market(c.market)), c.key) << c.market.dump();
  }
}

TEST(Classification, LineFamilies) {
  struct Case {
    const char* tipo;
    std::optional<std::pair<std::string, double>> family;
  };
  const Case cases[] = {
      {"spreads|-1.5|home", std::pair<std::string, double>{"spreads|home", -1.5}},
      {"totals|2.5|", std::pair<std::string, double>{"totals|", 2.5}},
      {"moneyline||", std::nullopt},
      {"|1.5|", std::nullopt},
      {"totals|x|", std::nullopt},
      {"totals|1.5", std::nullopt},
      {"totals|1.5|home|x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto f = line_family(c.tipo);
    ASSERT_EQ(f.has_value(), c.family.has_value()) << c.tipo;
    if (f) {
      EXPECT_EQ(f->family, c.family->first);
      EXPECT_EQ(f->line, c.family->second);
    }
  }
}

GameItem spread(const char* id, const char* tipo, Strings labels, Strings tokens) {
  GameItem item;
  item.event_id = "e";
  item.market.key = id;
  item.market.tipo_id = tipo;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    item.market.selections.push_back(Selection{labels[i], tokens[i], {}, {}, {}, {}});
  }
  return item;
}

TEST(Classification, LineArrowsVisitLinesBySizeThenSign) {
  const std::vector<GameItem> items = {
      spread("m", "moneyline||", {"Arsenal"}, {"m1"}),
      spread("a", "spreads|-2.5|", {"Arsenal (-2.5)", "Chelsea (+2.5)"}, {"a1", "a2"}),
      spread("b", "spreads|1.5|", {"Chelsea (−1.5)", "Arsenal (+1.5)"}, {"b1", "b2"}),
      spread("c", "spreads|-1.5|", {"Arsenal (-1.5)", "Chelsea (+1.5)"}, {"c1", "c2"}),
      spread("h", "spreads|-0.5|home", {"Arsenal (-0.5)"}, {"h1"}),
      spread("d", "spreads|-2.5|", {"Other"}, {"d1"}),
      spread("x", "spreads|3.5|", {"Draw"}, {"x1"}),
  };
  struct Case {
    const char* token;
    int step;
    std::optional<std::string> lands;  ///< "market:token"
  };
  const Case cases[] = {
      {"c1", +1, "b:b2"},  // -1.5 → 1.5, same team though listed second
      {"b2", +1, "a:a1"},  // 1.5 → -2.5 (the first item of that line)
      {"c2", +1, "b:b1"},       {"a1", -1, "b:b2"}, {"c1", -1, std::nullopt},  // no smaller line
      {"a2", +1, std::nullopt},  // no label match and nothing at the same position
      {"d1", +1, "x:x1"},        // no label match: the same position
      {"h1", +1, std::nullopt},  // alone in its family
      {"m1", +1, std::nullopt},  // no line
      {"zz", +1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto step = line_neighbour(items, c.token, c.step);
    std::optional<std::string> lands;
    if (step) {
      lands = items[step->item].market.key + ":" +
              items[step->item].market.selections[step->selection].clob_id;
    }
    EXPECT_EQ(lands, c.lands) << c.token << " " << c.step;
  }
}

// ---- short labels ----

TEST(Classification, PeriodCodes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Total 2.5", "FT"},
      {"1st Half Total 1.5", "1H"},
      {"Primeiro Tempo", "1H"},
      {"2º tempo - Resultado", "2H"},
      {"H2 Spread", "2H"},
      {"3rd Quarter Total", "3Q"},
      {"q4 moneyline", "4Q"},
      {"2nd set winner", "2S"},
      {"Set 3 Total Games", "3S"},
      {"1st Período", "1P"},
      {"Extra  Time Winner", "OT"},
      {"Prorrogação?", "OT"},
      {"Winner incl. OT", "OT"},
      {"Goals (BOTH halves)", "FT"},
      {"Quarter with most points", std::nullopt},
      {"Sets handicap", std::nullopt},
      {"Inning 5 total", std::nullopt},
      {"Ahead at half", std::nullopt},
      {"h3 winner", "FT"},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(period_code(name), code) << name;
}

TEST(Classification, SelectionShortLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Arsenal vs Chelsea — Total 2.5 · Over", "FT Over 2.5"},
      {"Arsenal vs Chelsea — 1st Half Total 1.5 · Over", "1H Over 1.5"},
      {"Arsenal vs Chelsea — Match Odds · Arsenal", "Arsenal"},
      {"Arsenal vs Chelsea — Handicap -1,5 · Não", "FT Não -1,5"},
      {"Lakers — 3rd Quarter Total 45.5 · Under", "3Q Under 45.5"},
      {"Nadal vs Federer — Set 2 Winner · Nadal", "2S Nadal"},
      {"A vs B — Segundo tempo: ambas marcam · Sim", "2H Sim · Segundo tempo: ambas marcam"},
      {"A vs B — Inning 5 Total · Over", "Over 5"},
      {"A vs B — Total · Over 2.5", "FT Over 2.5"},
      {"A vs B — Total · Overtime", "Overtime"},
      {"A — B — Total 1.5 · Under", "FT Under 1.5"},
      {"Total 3 · Over", "FT Over 3"},
      {"Over", "Over"},
      {"A vs B —  · Over", "Over"},
  };
  for (const auto& [title, label] : cases) EXPECT_EQ(selection_short_label(title), label) << title;
  EXPECT_EQ(opposite_short_label("Under", "1st Half Total 1.5"), "1H Under 1.5");
  EXPECT_EQ(opposite_short_label("Não Arsenal", "Match Odds"), "Não Arsenal");
}

// ---- time ----

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHour = 60 * kMin;

std::int64_t at(const char* iso) { return *parse_time(iso); }

TEST(Classification, ParsesGammaTimes) {
  const std::int64_t base = 1'767'643'200'000;  // 2026-01-05T20:00:00Z
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"2026-01-05T20:00:00Z", base},
      {"2026-01-05 20:00:00+00", base},
      {"  2026-01-05T20:00Z ", base},
      {"2026-01-05T17:00:00-03:00", base},
      {"2026-01-05 17:00:00-03", base},
      {"2026-01-05T20:00:00+0", std::nullopt},
      {"2026-01-05T20:00:00.123456Z", base + 123},
      {"2026-01-05T20:00:00.5Z", base + 500},
      {"2026-01-05", base - 20 * kHour},
      {"2026-01-05T24:00:00Z", base + 4 * kHour},
      {"2026-02-30", std::nullopt},
      {"2026-01-05T25:00:00Z", std::nullopt},
      {"2026-01-05T20:00:00Zjunk", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(parse_time(text), ms) << text;
}

TEST(Classification, StartTimeFallsBackToMarketsThenSummary) {
  struct Case {
    json event;
    std::optional<std::int64_t> start;
  };
  const Case cases[] = {
      {{{"startTime", "2026-01-05T20:00:00Z"},
        {"markets", {{{"gameStartTime", "2026-01-06 20:00:00+00"}}}}},
       at("2026-01-05T20:00:00Z")},
      {{{"startTime", "soon"},
        {"markets", {{{"gameStartTime", "bad"}}, {{"gameStartTime", "2026-01-06 20:00:00+00"}}}}},
       at("2026-01-06T20:00:00Z")},
      {{{"resumo", {{"mercados", 3}, {"inicio", "2026-01-07T20:00:00Z"}}}},
       at("2026-01-07T20:00:00Z")},
      {{{"startDate", "2026-01-07T20:00:00Z"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_time(event_of(c.event)), c.start) << c.event.dump();
}

json game(const char* code, const char* start, json extra = json::object()) {
  json e = {{"title", "A vs B"}, {"sport", {{"sport", code}}}, {"startTime", start}};
  e.update(extra);
  return e;
}

json question(const char* end, json extra = json::object()) {
  json e = {{"title", "Will it?"}, {"endDate", end}};
  e.update(extra);
  return e;
}

TEST(Classification, TimeStatusTexts) {
  const FixedZone brasilia(-180);
  const std::int64_t now = at("2026-01-07T15:00:00Z");  // Wednesday 12:00 local
  struct Case {
    json event;
    Phrase text;
    bool live = false;
    const char* lang = "pt";
  };
  const auto P = [](const char* key, Strings args = {}) { return Phrase::of(key, args); };
  const Case cases[] = {
      {game("epl", "2026-01-07T14:40:00Z", {{"live", true}}), P("tempo.aoVivo"), true},
      {game("epl", "2026-01-07T05:00:00Z", {{"live", true}}), P("tempo.comecou", {"02:00"})},
      {game("epl", "2026-01-07T10:00:00Z", {{"ended", true}, {"live", true}}),
       P("tempo.aguardandoResultado")},
      {game("atp", "2026-01-07T10:00:00Z"), P("tempo.emAndamento"), true},
      {game("epl", "2026-01-07T10:00:00Z"), P("tempo.comecou", {"07:00"})},
      {game("epl", "2026-01-06T20:00:00Z"),
       Phrase::nested("tempo.comecou", {as_arg(P("tempo.ontem", {"17:00"}))})},
      {game("epl", "2026-01-05T20:00:00Z"), P("tempo.comecou", {"seg 17:00"})},
      {game("epl", "2026-01-05T20:00:00Z"), P("tempo.comecou", {"Mon 17:00"}), false, "en"},
      {game("epl", "2026-01-07T15:01:29Z"), P("tempo.comecando")},
      {game("epl", "2026-01-07T16:30:00Z"), P("tempo.comecaEm", {"90"})},
      {game("epl", "2026-01-07T22:00:00Z"), P("tempo.hoje", {"19:00"})},
      {game("epl", "2026-01-08T22:00:00Z"), P("tempo.amanha", {"19:00"})},
      {game("epl", "2026-01-10T22:00:00Z"), Phrase::literal("sáb 19:00")},
      {game("epl", "2026-01-10T22:00:00Z"), Phrase::literal("Sat 19:00"), false, "en"},
      {game("epl", "2026-01-27T22:00:00Z"), P("tempo.emDias", {"20"})},
      {game("epl", "2026-03-13T22:00:00Z"), P("tempo.emMeses", {"2"})},
      {game("epl", "2027-02-11T22:00:00Z"), P("tempo.emAnos", {"1"})},
      {question("2026-01-07T14:30:00Z"), P("tempo.resolvendo")},
      {question("2026-01-07T16:40:00Z"), P("tempo.resolveEm", {"100"})},
      {question("2026-01-08T02:00:00Z"), P("tempo.resolveHoje", {"23:00"})},
      {question("2026-01-08T12:00:00Z"), P("tempo.resolveAmanha")},
      {question("2026-01-09T12:00:00Z"), Phrase::literal("sex 09:00")},
      {question("2026-01-17T12:00:00Z"), P("tempo.resolveEmDias", {"10"})},
      // A sport without a start is reckoned by its end, like any other event.
      {{{"sport", {{"sport", "epl"}}}, {"endDate", "2026-01-07T16:00:00Z"}},
       P("tempo.resolveEm", {"60"})},
  };
  for (const auto& c : cases) {
    const auto status = time_status(event_of(c.event), now, brasilia, c.lang);
    ASSERT_TRUE(status) << c.event.dump();
    EXPECT_EQ(status->text, c.text) << c.event.dump();
    EXPECT_EQ(status->live, c.live) << c.event.dump();
  }
  EXPECT_FALSE(time_status(event_of({{"title", "x"}}), now, brasilia, "pt"));
}

TEST(Classification, TimeFiltersAcrossLocalMidnight) {
  const FixedZone brasilia(-180);
  const std::int64_t now = at("2026-01-08T02:30:00Z");  // 23:30 local, Jan 7
  struct Case {
    const char* name;
    json event;
    Strings passes;
  };
  const Case cases[] = {
      {"tonight", game("epl", "2026-01-08T02:50:00Z"), {"all", "starts1h", "today"}},
      {"just after local midnight",
       game("epl", "2026-01-08T03:10:00Z"),
       {"all", "starts1h", "tomorrow"}},
      {"in 70 minutes", game("epl", "2026-01-08T03:40:00Z"), {"all", "tomorrow"}},
      {"in progress", game("epl", "2026-01-08T01:30:00Z"), {"all", "live", "today"}},
      {"live from yesterday",
       game("epl", "2026-01-07T20:00:00Z", {{"live", true}}),
       {"all", "live", "today"}},
      {"over", game("epl", "2026-01-08T02:40:00Z", {{"closed", true}}), {"all", "starts1h"}},
      {"resolves before midnight",
       question("2026-01-08T02:55:00Z"),
       {"all", "resolvesToday", "resolvesWeek"}},
      {"resolves after midnight", question("2026-01-08T03:05:00Z"), {"all", "resolvesWeek"}},
      {"resolves in a week", question("2026-01-14T12:00:00Z"), {"all", "resolvesWeek"}},
      {"resolves in eight days", question("2026-01-15T12:00:00Z"), {"all"}},
      {"already past its end", question("2026-01-08T02:00:00Z"), {"all"}},
      {"a game ending tonight is not a market",
       game("epl", "2026-01-09T20:00:00Z", {{"endDate", "2026-01-08T02:55:00Z"}}),
       {"all"}},
  };
  for (const auto& c : cases) {
    const EventRecord e = event_of(c.event);
    Strings passes;
    for (std::string_view f : kTimeFilters) {
      if (passes_time_filter(e, f, now, brasilia)) passes.emplace_back(f);
    }
    EXPECT_EQ(passes, c.passes) << c.name;
  }
  EXPECT_FALSE(passes_time_filter(event_of(cases[0].event), "someday", now, brasilia));
  Strings games;
  for (std::string_view f : kTimeFilters) {
    if (is_game_filter(f)) games.emplace_back(f);
  }
  EXPECT_EQ(games, (Strings{"live", "starts1h", "today", "tomorrow"}));
}

TEST(Classification, SportsOrderLiveThenSoonestThenVolume) {
  const std::int64_t now = at("2026-01-07T15:00:00Z");
  const std::vector<std::pair<const char*, json>> events = {
      {"no start", {{"title", "n"}, {"sport", {{"sport", "epl"}}}, {"volume", 9e9}}},
      {"tomorrow", game("epl", "2026-01-08T15:00:00Z")},
      {"started long ago", game("epl", "2026-01-07T05:00:00Z", {{"volume", 1e9}})},
      {"in an hour, small", game("epl", "2026-01-07T16:00:00Z", {{"volume", 10}})},
      {"in an hour, big", game("epl", "2026-01-07T16:00:00Z", {{"volume", "500"}})},
      {"in progress", game("epl", "2026-01-07T14:00:00Z")},
      {"live", game("epl", "2026-01-07T14:30:00Z", {{"live", true}, {"volume", 1}})},
  };
  std::vector<std::pair<std::string, EventRecord>> list;
  for (const auto& [name, e] : events) list.emplace_back(name, event_of(e));
  std::stable_sort(list.begin(), list.end(), [now](const auto& a, const auto& b) {
    return sports_before(a.second, b.second, now);
  });
  Strings order;
  for (const auto& [name, e] : list) order.push_back(name);
  EXPECT_EQ(order, (Strings{"live", "in progress", "in an hour, big", "in an hour, small",
                            "tomorrow", "no start", "started long ago"}));
}

TEST(Classification, LocalClockTime) {
  EXPECT_EQ(local_hhmm(at("2026-01-07T02:05:00Z"), FixedZone(-180)), "23:05");
  EXPECT_EQ(local_hhmm(at("2026-01-07T23:59:00Z"), FixedZone(330)), "05:29");
  EXPECT_EQ(local_hhmm(-60'000, FixedZone(0)), "23:59");
  EXPECT_EQ(day_difference(at("2026-01-07T23:00:00Z"), at("2026-01-08T01:00:00Z"), FixedZone(0)),
            1);
  EXPECT_EQ(day_difference(at("2026-01-07T23:00:00Z"), at("2026-01-08T01:00:00Z"), FixedZone(-180)),
            0);
}

}  // namespace
}  // namespace quorvane::markets
