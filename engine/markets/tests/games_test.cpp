#include "markets/games.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::markets {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

EventPtr event_of(const json& value) {
  return std::make_shared<const EventRecord>(*read_event(value));
}

EventPtr ev(std::string id, std::string slug, std::string title) {
  return event_of({{"id", id}, {"slug", slug}, {"title", title}});
}

// Each game as "key: id id …".
Strings describe(const std::vector<Game>& games) {
  Strings out;
  for (const Game& g : games) {
    std::string line = g.key + ":";
    for (const EventPtr& e : g.events) line += " " + e->id;
    EXPECT_EQ(g.main, g.events.front()) << g.key;
    out.push_back(line);
  }
  return out;
}

TEST(Games, GroupedBySlugStemAndTitleStart) {
  struct Case {
    const char* name;
    std::vector<EventPtr> events;
    Strings games;
  };
  const Case cases[] = {
      {"a side event listed first still puts the main event first",
       {ev("2", "nba-lal-bos-2026-01-05-points", "Lakers vs. Celtics: Points"),
        ev("1", "nba-lal-bos-2026-01-05", "Lakers vs. Celtics")},
       {"nba-lal-bos-2026-01-05: 1 2"}},
      {"a stem several pieces shorter joins too",
       {ev("1", "epl-ars-che", "Arsenal vs Chelsea"),
        ev("2", "epl-ars-che-more-markets-x", "Arsenal vs Chelsea - More Markets")},
       {"epl-ars-che: 1 2"}},
      {"a title that does not begin with the stem event's title keeps its own game",
       {ev("1", "epl-ars-che", "Arsenal vs Chelsea"),
        ev("2", "epl-ars-che-corners", "Corners: Arsenal vs Chelsea")},
       {"epl-ars-che: 1", "epl-ars-che-corners: 2"}},
      {"a one-piece stem never forms a game",
       {ev("1", "trump", "Trump"), ev("2", "trump-wins", "Trump wins")},
       {"trump: 1", "trump-wins: 2"}},
      {"the longest stem wins",
       {ev("1", "a-b", "A"), ev("2", "a-b-c", "A B"), ev("3", "a-b-c-d", "A B C")},
       {"a-b: 1 2", "a-b-c: 3"}},
      {"no slug keys by id, and slugs are trimmed",
       {ev("1", "", "X"), ev("2", " ucl-rma-bar ", "Real vs Barça "),
        ev("3", "ucl-rma-bar-halves", " Real vs Barça halves")},
       {"id:1: 1", "ucl-rma-bar: 2 3"}},
      {"the first event with a slug is the one indexed",
       {ev("1", "x-y", "First"), ev("2", "x-y", "Second"), ev("3", "x-y-z", "Second z")},
       {"x-y: 1 2", "x-y-z: 3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(group_games(c.events)), c.games) << c.name;
}

TEST(Games, MoneyCountsEachMarketOnceAndSummaries) {
  const json market_a = {{"id", "m1"}, {"volume", "100"}, {"liquidity", 5}};
  const json market_b = {{"id", "m2"}, {"volume", 50}};
  const EventPtr main =
      event_of({{"id", "1"}, {"slug", "a-b"}, {"title", "A"}, {"markets", {market_a, market_b}}});
  // The same market again (a sibling event carrying it) is counted once.
  const EventPtr side =
      event_of({{"id", "2"}, {"slug", "a-b-c"}, {"title", "A c"}, {"markets", {market_a}}});
  const EventPtr summary = event_of({{"id", "3"},
                                     {"slug", "a-b-d"},
                                     {"title", "A d"},
                                     {"resumo", {{"mercados", 4}, {"volume", 1000}}}});
  const auto games = group_games({main, side, summary});
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(money_of_game(games[0]), (Money{1150.0, 5.0}));
  EXPECT_EQ(money_of_event(*summary), (Money{1000.0, std::nullopt}));
  EXPECT_EQ(money_of_event(*event_of({{"id", "4"}})), (Money{}));
}

TEST(Games, MoneyShortForm) {
  struct Case {
    std::optional<double> volume;
    const char* text;
  };
  const Case cases[] = {
      {12'345'678, "$12M"}, {1'234, "$1,2k"},  {999, "$999"},
      {1'000'000, "$1,0M"}, {9'960, "$10,0k"}, {1'250, "$1,3k"},
      {10'400, "$10k"},     {999.5, "$1000"},  {0, "$0"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money_short(c.volume), c.text) << c.volume.value_or(-1);
  }
}

TEST(Games, MoneyTooltipInTheWindowLanguage) {
  using foundation::Phrase;
  const std::vector<Phrase> pt = money_tooltip(Money{1234.5, 1'234'567.0}, "pt");
  EXPECT_EQ(pt, (std::vector<Phrase>{Phrase::of("mercados.volumeNegociado", {"US$\u00A01.235"}),
                                     Phrase::of("mercados.liquidez", {"US$\u00A01.234.567"})}));
  const std::vector<Phrase> en = money_tooltip(Money{999.0, std::nullopt}, "en");
  EXPECT_EQ(en, (std::vector<Phrase>{Phrase::of("mercados.volumeNegociado", {"$999"}),
                                     Phrase::of("mercados.liquidezNaoInformada")}));
  EXPECT_EQ(money_tooltip(Money{std::nullopt, 0.0}, "en"),
            (std::vector<Phrase>{Phrase::of("mercados.volumeNaoInformado"),
                                 Phrase::of("mercados.liquidez", {"$0"})}));
}

}  // namespace
}  // namespace quorvane::markets
