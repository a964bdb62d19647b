// The browser's per-keystroke work over a large catalogue: classifying and filtering every
// event, grouping them into games, and building the logical markets of every event.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "markets/classification.h"
#include "markets/games.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;

constexpr int kEvents = 2000;
constexpr std::int64_t kNow = 1'767'643'200'000;  // 2026-01-05T20:00:00Z

json yes_no(int id, const char* type, const std::string& title) {
  return {{"id", std::to_string(id)},
          {"sportsMarketType", type},
          {"groupItemTitle", title},
          {"outcomes", "[\"Yes\",\"No\"]"},
          {"outcomePrices", "[\"0.45\",\"0.55\"]"},
          {"clobTokenIds",
           "[\"" + std::to_string(id * 2) + "\",\"" + std::to_string(id * 2 + 1) + "\"]"},
          {"volume", "1234.5"},
          {"liquidity", 99}};
}

json line_market(int id, const char* type, double line, const char* a, const char* b) {
  return {{"id", std::to_string(id)},
          {"sportsMarketType", type},
          {"line", line},
          {"question", "Team A vs Team B: " + std::string(type)},
          {"slug", "epl-a-b-" + std::string(type) + "-home"},
          {"outcomes", std::string("[\"") + a + "\",\"" + b + "\"]"},
          {"outcomePrices", "[\"0.5\",\"0.5\"]"},
          {"clobTokenIds",
           "[\"" + std::to_string(id * 2) + "\",\"" + std::to_string(id * 2 + 1) + "\"]"},
          {"volume", 50}};
}

// Games of several sports, each with a side event, neg-risk match odds and lines.
const std::vector<EventPtr>& catalogue() {
  static const std::vector<EventPtr> events = [] {
    static const char* codes[] = {"epl", "nba", "atp", "nfl", "lol", "ufc", "mlb", "nhl"};
    json list = json::array();
    int id = 1;
    for (int i = 0; i < kEvents; ++i) {
      const std::string slug = "g" + std::to_string(i / 2) + "-team-a-team-b";
      const bool side = i % 2 == 1;
      json markets = json::array();
      markets.push_back(yes_no(id++, "moneyline", "Team A"));
      markets.push_back(yes_no(id++, "moneyline", "Draw (Team A vs Team B)"));
      markets.push_back(yes_no(id++, "moneyline", "Team B"));
      for (double line : {-1.5, 1.5, -2.5}) {
        markets.push_back(line_market(id++, "spreads", line, "Team A", "Team B"));
      }
      for (double line : {1.5, 2.5, 3.5}) {
        markets.push_back(line_market(id++, "totals", line, "Over", "Under"));
      }
      list.push_back({{"id", std::to_string(i)},
                      {"title", side ? "Team A vs Team B - More Markets" : "Team A vs Team B"},
                      {"slug", side ? slug + "-more-markets" : slug},
                      {"negRisk", true},
                      {"live", i % 7 == 0},
                      {"startTime", i % 3 == 0 ? "2026-01-05T19:30:00Z" : "2026-01-06 18:00:00+00"},
                      {"volume", i * 10},
                      {"tags", {{{"slug", "sports"}, {"label", "Sports"}}}},
                      {"sport", {{"sport", codes[i % 8]}}},
                      {"series", {{{"title", "League 2025-26"}}}},
                      {"markets", markets}});
    }
    return read_events(list);
  }();
  return events;
}

void BM_FilterPass(benchmark::State& state) {
  const auto& events = catalogue();
  const FixedZone zone(-180);
  for (auto _ : state) {
    int kept = 0;
    for (const EventPtr& e : events) {
      if (!in_category(*e, "sports") || !passes_time_filter(*e, "today", kNow, zone)) continue;
      benchmark::DoNotOptimize(sport_type(*e));
      benchmark::DoNotOptimize(league_of(*e));
      benchmark::DoNotOptimize(time_status(*e, kNow, zone, "pt"));
      ++kept;
    }
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_FilterPass)->Unit(benchmark::kMillisecond);

void BM_GroupGamesAndSort(benchmark::State& state) {
  const auto& events = catalogue();
  for (auto _ : state) {
    auto games = group_games(events);
    std::vector<std::pair<SportsKey, const Game*>> keyed;
    keyed.reserve(games.size());
    for (const Game& g : games) keyed.emplace_back(sports_key(*g.main, kNow), &g);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keyed.data());
  }
}
BENCHMARK(BM_GroupGamesAndSort)->Unit(benchmark::kMillisecond);

void BM_LogicalMarketsOfEveryEvent(benchmark::State& state) {
  const auto& events = catalogue();
  for (auto _ : state) {
    for (const EventPtr& e : events) benchmark::DoNotOptimize(logical_markets(*e));
  }
}
BENCHMARK(BM_LogicalMarketsOfEveryEvent)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::markets
