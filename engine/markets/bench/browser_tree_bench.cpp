// The markets list per keystroke or filter switch on a large catalogue: the filters run
// over 2,000 events, games are grouped, the tree is ordered and flattened, and the rows of
// one viewport are drawn. Classification happens once per publication, outside the loop.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "markets/browser_tree.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;

constexpr int kEvents = 2'000;
// 2026-03-10 12:00 UTC.
constexpr std::int64_t kNow = 1'773'144'000'000;

const char* const kLeagues[] = {"epl", "laliga", "seriea", "bundesliga", "nba",  "wnba",
                                "atp", "wta",    "nfl",    "mlb",        "lol",  "cs2",
                                "ufc", "nhl",    "ipl",    "mls",        "bra1", "ligue1"};
const char* const kTeams[] = {"Lions",  "Tigers",  "Eagles", "Sharks", "Wolves", "Bears",
                              "Hawks",  "Kings",   "Giants", "Rovers", "United", "City",
                              "Comets", "Rangers", "Saints", "Pirates"};

std::vector<EventPtr> catalogue() {
  std::mt19937 rng(7);
  std::vector<EventPtr> out;
  for (int i = 0; i < kEvents; ++i) {
    const bool sports = i % 5 != 0;
    json ev = {{"id", std::to_string(100'000 + i)}, {"volume", (i * 7919) % 1'000'000}};
    ev["markets"] = json::array();
    if (sports) {
      const std::string league = kLeagues[rng() % std::size(kLeagues)];
      const std::string title = std::string(kTeams[rng() % std::size(kTeams)]) + " vs. " +
                                kTeams[rng() % std::size(kTeams)] + " " + std::to_string(i);
      const int hour = static_cast<int>(rng() % 72);
      const std::string start = "2026-03-" + std::to_string(9 + hour / 24) + "T" +
                                (hour % 24 < 10 ? "0" : "") + std::to_string(hour % 24) + ":00:00Z";
      ev.update({{"title", title},
                 {"slug", league + "-game-" + std::to_string(i)},
                 {"description", "A " + league + " match between two sides, " + title + "."},
                 {"sport", {{"sport", league}}},
                 {"series", {{{"title", league + " 2026"}}}},
                 {"tags", {{{"slug", "sports"}, {"label", "Sports"}}}},
                 {"live", hour < 24 && rng() % 6 == 0},
                 {"startTime", start},
                 {"startDate", start}});
      for (int m = 0; m < 4; ++m) {
        const std::string id = ev["id"].get<std::string>() + "-" + std::to_string(m);
        ev["markets"].push_back(
            {{"id", id},
             {"question", title + (m == 0 ? "" : " total " + std::to_string(m))},
             {"sportsMarketType", m == 0 ? "moneyline" : "totals"},
             {"outcomes", m == 0 ? R"(["Home","Away"])" : R"(["Over","Under"])"},
             {"outcomePrices", R"(["0.48","0.52"])"},
             {"clobTokenIds", json::array({id + "a", id + "b"}).dump()},
             {"conditionId", "0x" + id}});
      }
    } else {
      const std::string title = "Will the senate pass bill " + std::to_string(i) + "?";
      ev.update({{"title", title},
                 {"slug", "politics-" + std::to_string(i)},
                 {"description", "Resolves yes if the bill passes before the end date."},
                 {"endDate", "2026-04-01T00:00:00Z"},
                 {"tags", {{{"slug", "politics"}, {"label", "Politics"}}}}});
      ev["markets"].push_back({{"id", ev["id"].get<std::string>() + "-0"},
                               {"question", title},
                               {"outcomes", R"(["Yes","No"])"},
                               {"outcomePrices", R"(["0.3","0.7"])"},
                               {"clobTokenIds", R"(["1","2"])"}});
    }
    if (auto record = read_event(ev)) out.push_back(std::make_shared<EventRecord>(*record));
  }
  return out;
}

struct Step {
  const char* category;
  const char* filter;
  const char* search;
};
// What a trader does: switch categories and dates, type and clear a search.
constexpr Step kSteps[] = {
    {"all", "all", ""},       {"all", "all", "l"},        {"all", "all", "li"},
    {"all", "all", "lio"},    {"sports", "today", ""},    {"sports", "today", "ti"},
    {"sports", "all", "tig"}, {"politics", "all", ""},    {"politics", "all", "bill 1"},
    {"all", "all", "vs"},     {"sports", "tomorrow", ""}, {"all", "all", "senate"},
};

void BM_MarketsListRebuild(benchmark::State& state) {
  const FixedZone zone(0);
  BrowserTree tree;
  tree.set_events(catalogue(), zone);
  RowContext ctx;
  ctx.now_ms = kNow;
  ctx.zone = &zone;
  ctx.odds = [](const Selection& s) { return std::pair{s.price, Flash::None}; };
  ctx.completion = [](const std::string&) { return CompletionState::None; };
  tree.rebuild(ctx);
  std::size_t i = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const Step& s = kSteps[i++ % std::size(kSteps)];
    (void)tree.choose_category(s.category);
    (void)tree.choice().choose_time_filter(s.filter);
    tree.choice().set_search(s.search);
    tree.rebuild(ctx);
    rows += tree.rows(0, 40, ctx).size();
  }
  benchmark::DoNotOptimize(rows);
  state.counters["markets_list_rebuild_2000_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MarketsListRebuild);

void BM_MarketsListPublication(benchmark::State& state) {
  const FixedZone zone(0);
  const auto events = catalogue();
  RowContext ctx;
  ctx.now_ms = kNow;
  ctx.zone = &zone;
  for (auto _ : state) {
    BrowserTree tree;
    tree.set_events(events, zone);
    tree.rebuild(ctx);
    benchmark::DoNotOptimize(tree.row_count());
  }
  state.counters["markets_list_publication_2000_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MarketsListPublication);

}  // namespace
}  // namespace quorvane::markets
