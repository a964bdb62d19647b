#include "markets/browser_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/preference_store.h"
#include "foundation/preferences.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;

constexpr std::int64_t kHour = 3'600'000;
// 2026-03-10 12:00 UTC.
constexpr std::int64_t kNow = 1'773'144'000'000;
const FixedZone kUtc(0);

struct Ev {
  std::string id;
  std::string title;
  std::string league;  ///< sport code; empty: not a sports event
  std::string start = "2026-03-10T15:00:00Z";
  std::string tag;
  int markets = 1;
  int summary = -1;  ///< a summary event with this many markets to come
};

EventPtr make(const Ev& e) {
  json ev = {{"id", e.id}, {"title", e.title}, {"slug", "slug-" + e.id}};
  if (!e.league.empty()) {
    ev["sport"] = {{"sport", e.league}};
    ev["series"] = {{{"title", "League " + e.league}}};
    ev["tags"] = {{{"slug", "soccer"}, {"label", "Soccer"}}};
    ev["startTime"] = e.start;
    ev["startDate"] = e.start;
  }
  if (!e.tag.empty()) ev["tags"].push_back({{"slug", e.tag}, {"label", e.tag}});
  if (e.summary >= 0) {
    ev["resumo"] = {{"mercados", e.summary}, {"busca", e.title}, {"inicio", e.start}};
  } else {
    ev["markets"] = json::array();
    for (int m = 0; m < e.markets; ++m) {
      const std::string id = e.id + "-m" + std::to_string(m);
      ev["markets"].push_back({{"id", id},
                               {"question", "Winner " + std::to_string(m)},
                               {"outcomes", R"(["Home","Away"])"},
                               {"outcomePrices", R"(["0.5","0.5"])"},
                               {"clobTokenIds", json::array({id + "-h", id + "-a"}).dump()},
                               {"conditionId", "0xc" + id}});
    }
  }
  auto record = read_event(ev);
  EXPECT_TRUE(record.has_value()) << ev;
  return std::make_shared<EventRecord>(record.value_or(EventRecord{}));
}

std::vector<EventPtr> make_all(const std::vector<Ev>& list) {
  std::vector<EventPtr> out;
  for (const auto& e : list) out.push_back(make(e));
  return out;
}

/// `n` games of one league, ids "{league}{i}".
std::vector<Ev> league_games(const std::string& league, int n, const std::string& title = "Game") {
  std::vector<Ev> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({league + std::to_string(i), title + " " + league + std::to_string(i), league});
  }
  return out;
}

struct Fixture {
  BrowserTree tree;
  std::map<std::string, CompletionState> completion;
  RowContext ctx;

  Fixture() {
    ctx.now_ms = kNow;
    ctx.zone = &kUtc;
    ctx.odds = [](const Selection& s) { return std::pair{s.price, Flash::None}; };
    ctx.completion = [this](const std::string& id) {
      auto it = completion.find(id);
      return it == completion.end() ? CompletionState::None : it->second;
    };
  }
  void load(const std::vector<Ev>& list) { tree.set_events(make_all(list), kUtc); }
  void rebuild() { tree.rebuild(ctx); }
  std::vector<protocol::MarketsRow> rows() { return tree.rows(0, tree.row_count(), ctx); }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& r : rows()) out.push_back(r.kind.value + ":" + r.label);
    return out;
  }
  std::vector<std::string> top_labels() {
    std::vector<std::string> out;
    for (const auto& r : rows()) {
      if (r.depth == 0) out.push_back(r.label);
    }
    return out;
  }
};

// ---- records ----

TEST(FavoritesRecord, NormalisesEveryFieldAndDropsStaleStars) {
  const double fresh = static_cast<double>(kNow - 71 * kHour);
  const double stale = static_cast<double>(kNow - 73 * kHour);
  struct Case {
    const char* name;
    json stored;
    Favorites want;
  };
  const Case cases[] = {
      {"absent fields", json::object(), Favorites{}},
      {"lists trimmed, empties and repeats dropped",
       {{"leagues", {" epl ", "epl", "", 5, "nba"}}, {"types", {"moneyline||", " moneyline|| "}}},
       Favorites{{"epl", "nba"}, {}, {}, {"moneyline||"}, "jogo"}},
      {"stars older than 72 hours go",
       {{"games", {{"old", stale}, {"new", fresh}, {"text", "1"}}},
        {"markets", {{"g::1", stale}, {"g::2", fresh}}}},
       Favorites{{}, {{"new", fresh}}, {{"g::2", fresh}}, {}, "jogo"}},
      {"scope tipo only when stored so", {{"escopo", "tipo"}}, Favorites{{}, {}, {}, {}, "tipo"}},
      {"other scope", {{"escopo", "TIPO"}, {"leagues", "epl"}}, Favorites{}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_favorites(&c.stored, kNow), c.want) << c.name;
  EXPECT_EQ(read_favorites(nullptr, kNow), Favorites{});
  const json array = json::array({1, 2});
  EXPECT_EQ(read_favorites(&array, kNow), Favorites{});
}

TEST(FavoritesRecord, AGameStarred73HoursAgoIsNoLongerAFavouriteOnTheNextRead) {
  foundation::PreferenceStore store;
  std::int64_t now = kNow;
  foundation::Preferences prefs(store, "main", [&] { return now; });
  foundation::TypedPreference<Favorites> pref(prefs, favorites_spec([&] { return now; }));
  Favorites f;
  f.games["g1"] = static_cast<double>(now);
  ASSERT_TRUE(pref.save(f));
  EXPECT_TRUE(pref.read().favorite_game("g1"));
  now += 73 * kHour;
  pref.mark_stale();
  EXPECT_FALSE(pref.read().favorite_game("g1"));
}

TEST(SortRecord, OnlyPadraoReadsAsPadrao) {
  const json padrao = {{"mode", "padrao"}};
  EXPECT_EQ(read_sort(&padrao), SortMode::Padrao);
  for (const json& other : {json{{"mode", "x"}}, json("padrao"), json::object()}) {
    EXPECT_EQ(read_sort(&other), SortMode::Alfabetica) << other;
  }
  EXPECT_EQ(read_sort(nullptr), SortMode::Alfabetica);
  EXPECT_EQ(sort_spec().to_json(SortMode::Padrao), padrao);
}

// ---- filters ----

TEST(FilterChoice, TheTimeFilterIsRememberedAcrossCategoriesWithoutGames) {
  struct Step {
    const char* category;  ///< chosen when set
    const char* filter;    ///< chosen when set
    const char* want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"sports today to politics and back",
       {{"sports", nullptr, "today"}, {"politics", nullptr, "all"}, {"sports", nullptr, "today"}}},
      {"through two categories to all",
       {{nullptr, "live", "live"},
        {"crypto", nullptr, "all"},
        {"business", nullptr, "all"},
        {"all", nullptr, "live"}}},
      {"a filter picked meanwhile is kept",
       {{"politics", nullptr, "all"},
        {nullptr, "resolvesWeek", "resolvesWeek"},
        {"sports", nullptr, "resolvesWeek"}}},
      {"picking all forgets",
       {{"politics", nullptr, "all"}, {nullptr, "all", "all"}, {"sports", nullptr, "all"}}},
      {"a market filter stays",
       {{nullptr, "resolvesToday", "resolvesToday"}, {"politics", nullptr, "resolvesToday"}}},
  };
  for (const auto& c : cases) {
    FilterChoice choice;
    for (const auto& s : c.steps) {
      if (s.category) {
        EXPECT_TRUE(choice.choose_category(s.category));
      }
      if (s.filter) {
        EXPECT_TRUE(choice.choose_time_filter(s.filter));
      }
      EXPECT_EQ(choice.filters().time_filter, s.want) << c.name;
    }
  }
  FilterChoice choice;
  EXPECT_FALSE(choice.choose_category("weather"));
  EXPECT_FALSE(choice.choose_time_filter("yesterday"));
  EXPECT_EQ(choice.filters().category, "all");
  EXPECT_EQ(choice.filters().time_filter, "today");
}

TEST(BrowserTree, PoliticsShowsAllDatesAndSportsTodayComesBack) {
  Fixture fx;
  fx.load({{"s1", "Today match", "epl"},
           {"s2", "Next week match", "epl", "2026-03-17T15:00:00Z"},
           {"p1", "Senate vote", "", "", "politics"}});
  ASSERT_TRUE(fx.tree.choose_category("sports"));
  fx.rebuild();
  EXPECT_EQ(fx.tree.games_shown(), 1u);
  ASSERT_TRUE(fx.tree.choose_category("politics"));
  fx.rebuild();
  EXPECT_EQ(fx.tree.filters().time_filter, "all");
  EXPECT_EQ(fx.tree.games_shown(), 1u);
  EXPECT_EQ(fx.tree.shown_events().front()->id, "p1");
  ASSERT_TRUE(fx.tree.choose_category("sports"));
  fx.rebuild();
  EXPECT_EQ(fx.tree.filters().time_filter, "today");
  EXPECT_EQ(fx.tree.games_shown(), 1u);
}

TEST(Collation, BaseLettersAndNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"Team 2", "Team 10", -1}, {"Ávila", "avila", 0}, {"b", "A", 1},
      {"Éder", "Fabio", -1},     {"x 007", "x 7", 0},   {"São Paulo", "Santos", 1},
      {"Game", "Game 1", -1},    {"ÇA", "cb", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(collate(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// ---- the tree ----

TEST(BrowserTree, PadraoListsBiggerLeaguesFirstUnlessTheSmallerIsAFavourite) {
  std::vector<Ev> events = league_games("aaa", 3);
  for (auto& e : league_games("bbb", 5)) events.push_back(e);
  struct Case {
    const char* name;
    Favorites favorites;
    std::vector<std::string> want;
  };
  Favorites starred_league;
  starred_league.leagues = {"aaa"};
  Favorites starred_game;
  starred_game.games["slug-aaa1"] = static_cast<double>(kNow);
  const Case cases[] = {
      {"by game count", {}, {"League bbb", "League aaa"}},
      {"starred league", starred_league, {"League aaa", "League bbb"}},
      {"starred game", starred_game, {"League aaa", "League bbb"}},
  };
  for (const auto& c : cases) {
    Fixture fx;
    fx.load(events);
    fx.tree.choice().set_sort(SortMode::Padrao);
    ASSERT_TRUE(fx.tree.choice().choose_time_filter("all"));
    fx.tree.set_favorites(c.favorites);
    fx.rebuild();
    EXPECT_EQ(fx.top_labels(), c.want) << c.name;
  }
}

TEST(BrowserTree, GamesOrderByCalendarOrTitleWithFavouritesFirst) {
  std::vector<Ev> events = {
      {"1", "Zeta vs Alpha", "epl", "2026-03-10T13:00:00Z"},
      {"2", "alpha 10 vs Beta", "epl", "2026-03-10T18:00:00Z"},
      {"3", "Alpha 9 vs Beta", "epl", "2026-03-10T20:00:00Z"},
      {"4", "", "epl", "2026-03-10T12:30:00Z"},
  };
  struct Case {
    SortMode mode;
    std::string starred;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {SortMode::Padrao, "", {"", "Zeta vs Alpha", "alpha 10 vs Beta", "Alpha 9 vs Beta"}},
      {SortMode::Alfabetica, "", {"Alpha 9 vs Beta", "alpha 10 vs Beta", "Zeta vs Alpha", ""}},
      {SortMode::Alfabetica,
       "slug-1",
       {"Zeta vs Alpha", "Alpha 9 vs Beta", "alpha 10 vs Beta", ""}},
  };
  for (const auto& c : cases) {
    Fixture fx;
    fx.load(events);
    fx.tree.choice().set_sort(c.mode);
    Favorites f;
    if (!c.starred.empty()) f.markets[c.starred + "::x"] = static_cast<double>(kNow);
    fx.tree.set_favorites(f);
    fx.rebuild();
    ASSERT_TRUE(fx.tree.toggle("league:epl"));
    fx.tree.reflatten(fx.ctx);
    std::vector<std::string> titles;
    for (const auto& r : fx.rows()) {
      if (r.kind.value == "game") titles.push_back(r.label);
    }
    EXPECT_EQ(titles, c.want) << c.starred;
  }
}

TEST(BrowserTree, SportsGroupLeaguesAndOtherCategoriesPutLooseGamesAtTheTop) {
  Fixture fx;
  fx.load({{"1", "Match one", "epl"}, {"2", "Who wins the cup", "", "", "sports"}});
  ASSERT_TRUE(fx.tree.choice().choose_time_filter("all"));
  fx.rebuild();
  EXPECT_EQ(fx.kinds(), (std::vector<std::string>{"league:League epl", "game:Who wins the cup"}));
  ASSERT_TRUE(fx.tree.choose_category("sports"));
  fx.rebuild();
  const auto rows = fx.rows();
  ASSERT_EQ(rows.size(), 2u);  // soccer and other sports, closed
  EXPECT_EQ(rows[0].kind.value, "sport");
  ASSERT_TRUE(fx.tree.toggle(rows[0].key));
  fx.tree.reflatten(fx.ctx);
  EXPECT_EQ(fx.rows()[1].kind.value, "league");
  EXPECT_EQ(fx.rows()[1].depth, 1);
}

TEST(BrowserTree, SearchOpensEverythingAndConfinesToOpenGroupsFromTwoCharacters) {
  Fixture fx;
  std::vector<Ev> events = league_games("aaa", 2, "Lisbon");
  for (auto& e : league_games("bbb", 2, "Lyon")) events.push_back(e);
  fx.load(events);
  ASSERT_TRUE(fx.tree.choice().choose_time_filter("all"));
  fx.rebuild();
  ASSERT_TRUE(fx.tree.toggle("league:aaa"));

  fx.tree.choice().set_search("L");
  fx.rebuild();
  EXPECT_FALSE(fx.tree.confined().has_value()) << "one character does not confine";
  EXPECT_EQ(fx.tree.games_shown(), 4u);
  for (const auto& r : fx.rows()) {
    if (r.kind.value == "game") {
      EXPECT_FALSE(r.open) << "one character opens no game";
    }
  }

  fx.tree.choice().set_search("ly");
  fx.rebuild();
  ASSERT_TRUE(fx.tree.confined().has_value());
  EXPECT_EQ(fx.tree.confined()->groups.text, "League aaa");
  EXPECT_EQ(fx.tree.confined()->category.key, "mercados.todaALista");
  EXPECT_EQ(fx.tree.games_shown(), 0u);
  const auto msg = fx.tree.message(false);
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(msg->title.key, "mercados.nadaEncontradoEm");
  ASSERT_TRUE(msg->detail.has_value());
  EXPECT_EQ(msg->detail->key, "mercados.masHa");
  EXPECT_EQ(msg->detail->args, std::vector<json>{2.0});
  EXPECT_TRUE(msg->searchAll);

  fx.tree.close_groups();
  fx.rebuild();
  EXPECT_FALSE(fx.tree.confined().has_value());
  EXPECT_EQ(fx.tree.games_shown(), 2u);
  EXPECT_FALSE(fx.tree.message(false).has_value());
  // Not confined: leagues and the few games found open by themselves.
  std::vector<std::string> open;
  for (const auto& r : fx.rows()) {
    if (r.open) open.push_back(r.kind.value);
  }
  EXPECT_EQ(open, (std::vector<std::string>{"league", "game", "game"}));
}

TEST(BrowserTree, ConfinedBarNamesTwoGroupsOrCountsMore) {
  Fixture fx;
  std::vector<Ev> events;
  for (const char* l : {"aaa", "bbb", "ccc"}) {
    for (auto& e : league_games(l, 1, "Lyon")) events.push_back(e);
  }
  fx.load(events);
  ASSERT_TRUE(fx.tree.choose_category("sports"));
  ASSERT_TRUE(fx.tree.choice().choose_time_filter("all"));
  fx.rebuild();
  ASSERT_TRUE(fx.tree.toggle("sport:soccer"));
  ASSERT_TRUE(fx.tree.toggle("league:aaa"));
  fx.tree.choice().set_search("lyon");
  fx.rebuild();
  auto bar = fx.tree.confined();
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->groups.key, "mercados.doisGrupos");
  EXPECT_EQ(bar->category.key, "categorias.sports");
  EXPECT_EQ(fx.tree.games_shown(), 3u) << "the open sport holds every league";
  ASSERT_TRUE(fx.tree.toggle("league:bbb"));
  fx.rebuild();
  EXPECT_EQ(fx.tree.confined()->groups.key, "mercados.gruposContagem");
  // A new category closes the groups.
  ASSERT_TRUE(fx.tree.choose_category("all"));
  fx.rebuild();
  EXPECT_FALSE(fx.tree.confined().has_value());
}

TEST(BrowserTree, GamesOpenByThemselvesOnlyForFortyOrFewerAndFollowEachChange) {
  struct Case {
    int games;
    bool open;
  };
  for (const Case c : {Case{40, true}, Case{41, false}}) {
    Fixture fx;
    fx.load(league_games("epl", c.games, "Derby"));
    ASSERT_TRUE(fx.tree.choice().choose_time_filter("all"));
    fx.tree.choice().set_search("derby");
    fx.rebuild();
    std::size_t open = 0;
    for (const auto& r : fx.rows()) open += r.kind.value == "game" && r.open;
    EXPECT_EQ(open, c.open ? static_cast<std::size_t>(c.games) : 0u) << c.games;
  }
  // A game the trader closed opens again when the automatic value changes and comes back.
  Fixture fx;
  fx.load(league_games("epl", 3, "Derby"));
  ASSERT_TRUE(fx.tree.choice().choose_time_filter("all"));
  fx.tree.choice().set_search("derby");
  fx.rebuild();
  ASSERT_TRUE(fx.tree.toggle("game:slug-epl0"));
  fx.tree.reflatten(fx.ctx);
  auto game_open = [&] {
    for (const auto& r : fx.rows()) {
      if (r.key == "game:slug-epl0") return r.open;
    }
    return false;
  };
  EXPECT_FALSE(game_open());
  fx.tree.choice().set_search("derby e");
  fx.rebuild();
  EXPECT_FALSE(game_open()) << "the automatic value did not change";
  fx.tree.choice().set_search("");
  fx.rebuild();
  ASSERT_TRUE(fx.tree.toggle("league:epl"));
  fx.tree.choice().set_search("de");
  fx.rebuild();
  EXPECT_TRUE(game_open());
}

TEST(BrowserTree, FavouritesModeKeepsStarredGamesAndLeaguesAndSaysWhyWhenEmpty) {
  const std::vector<Ev> events = {{"1", "One", "epl"}, {"2", "Two", "epl"}, {"3", "Three", "nba"}};
  struct Case {
    const char* name;
    Favorites favorites;
    std::size_t games;
    const char* message;
    bool star;
  };
  Favorites league;
  league.leagues = {"nba"};
  Favorites game;
  game.games["slug-2"] = static_cast<double>(kNow);
  Favorites elsewhere;
  elsewhere.games["slug-99"] = static_cast<double>(kNow);
  Favorites types;
  types.types = {"moneyline||"};
  const Case cases[] = {
      {"a starred league", league, 1, nullptr, false},
      {"a starred game", game, 1, nullptr, false},
      {"stars elsewhere", elsewhere, 0, "mercados.semFavoritosNestaLista", false},
      {"only types", types, 0, "mercados.soTiposMarcados", false},
      {"nothing starred", {}, 0, "mercados.nenhumFavoritoAinda", true},
  };
  for (const auto& c : cases) {
    Fixture fx;
    fx.load(events);
    fx.tree.set_favorites(c.favorites);
    fx.tree.choice().set_favorites_only(true);
    fx.rebuild();
    EXPECT_EQ(fx.tree.games_shown(), c.games) << c.name;
    const auto msg = fx.tree.message(false);
    EXPECT_EQ(msg.has_value(), c.message != nullptr) << c.name;
    if (msg && c.message) {
      EXPECT_EQ(msg->title.key, c.message) << c.name;
      EXPECT_TRUE(msg->detail.has_value()) << c.name;
      EXPECT_EQ(msg->star, c.star) << c.name;
    }
  }
  Fixture fx;
  fx.load(events);
  fx.tree.choice().set_search("nothing like it");
  fx.rebuild();
  EXPECT_EQ(fx.tree.message(true)->title.key, "mercados.carregando");
  EXPECT_EQ(fx.tree.message(false)->title.key, "mercados.nadaEncontrado");
}

TEST(BrowserTree, AnOpenGameListsItsMarketsOverRowsOfButtonsAndNotesWhatIsMissing) {
  Fixture fx;
  fx.load({{"1", "Full", "epl"},
           {"2", "Coming", "epl", "2026-03-10T16:00:00Z", "", 0, 7},
           {"3", "Bare", "epl", "2026-03-10T17:00:00Z", "", 0}});
  fx.tree.choice().set_sort(SortMode::Padrao);
  fx.rebuild();
  ASSERT_TRUE(fx.tree.toggle("league:epl"));
  fx.tree.reflatten(fx.ctx);
  for (const char* g : {"game:slug-1", "game:slug-2", "game:slug-3"}) {
    ASSERT_TRUE(fx.tree.toggle(g)) << g;
  }
  fx.ctx.per_row = 1;
  fx.tree.reflatten(fx.ctx);
  EXPECT_EQ(fx.tree.take_completion_requests(), std::vector<std::string>{"2"});
  EXPECT_TRUE(fx.tree.take_completion_requests().empty()) << "asked once per opening";

  std::vector<std::string> got;
  for (const auto& r : fx.rows()) {
    std::string line = r.kind.value;
    for (const auto& s : r.selections) line += " " + s.label + "=" + s.odd;
    if (r.note) line += " " + r.note->key + (r.retry ? " retry" : "");
    got.push_back(line);
  }
  const std::vector<std::string> want = {
      "league",
      "game",
      "market Home=0.5",
      "market-more Away=0.5",
      "game",
      "note mercados.carregandoMercadosDoJogo",
      "game",
      "note mercados.semMercados",
  };
  EXPECT_EQ(got, want);

  fx.completion["2"] = CompletionState::Error;
  fx.tree.reflatten(fx.ctx);
  const auto rows = fx.rows();
  EXPECT_EQ(rows[5].note->key, "mercados.mercadosNaoVieram");
  EXPECT_TRUE(rows[5].retry);
  EXPECT_EQ(fx.tree.summary_ids("game:slug-2"), std::vector<std::string>{"2"});

  // A game closed and opened again asks again.
  ASSERT_TRUE(fx.tree.toggle("game:slug-2"));
  fx.tree.reflatten(fx.ctx);
  ASSERT_TRUE(fx.tree.toggle("game:slug-2"));
  fx.tree.reflatten(fx.ctx);
  EXPECT_EQ(fx.tree.take_completion_requests(), std::vector<std::string>{"2"});
}

TEST(BrowserTree, StarsToggleTheirSubjectAndStarredMarketsComeFirst) {
  Fixture fx;
  fx.load({{"1", "Match", "epl", "2026-03-10T15:00:00Z", "", 2}});
  fx.rebuild();
  ASSERT_TRUE(fx.tree.toggle("league:epl"));
  fx.tree.reflatten(fx.ctx);
  ASSERT_TRUE(fx.tree.toggle("game:slug-1"));
  fx.tree.reflatten(fx.ctx);
  auto markets = [&] {
    std::vector<std::string> out;
    for (const auto& r : fx.rows()) {
      if (r.kind.value == "market") out.push_back(r.key + (r.star && r.star->on ? "*" : ""));
    }
    return out;
  };
  const std::string second = "market:slug-1::1::1-m1";
  ASSERT_EQ(markets(), (std::vector<std::string>{"market:slug-1::1::1-m0", second}));

  EXPECT_TRUE(fx.tree.toggle_star(second, kNow));
  EXPECT_EQ(fx.tree.favorites().markets.at("slug-1::1-m1"), static_cast<double>(kNow));
  fx.tree.reflatten(fx.ctx);
  EXPECT_EQ(markets(), (std::vector<std::string>{second + "*", "market:slug-1::1::1-m0"}));

  EXPECT_TRUE(fx.tree.toggle_star("game:slug-1", kNow));
  EXPECT_TRUE(fx.tree.toggle_star("league:epl", kNow));
  EXPECT_TRUE(fx.tree.favorites().games.contains("slug-1"));
  EXPECT_EQ(fx.tree.favorites().leagues, std::vector<std::string>{"epl"});
  EXPECT_TRUE(fx.tree.toggle_star("league:epl", kNow));
  EXPECT_TRUE(fx.tree.favorites().leagues.empty());
  EXPECT_FALSE(fx.tree.toggle_star("market:nowhere", kNow));

  const auto found = fx.tree.find_selection(second, "1-m1-a");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->event->id, "1");
  EXPECT_EQ(found->selection->label, "Away");
  EXPECT_FALSE(fx.tree.find_selection(second, "1-m0-h").has_value());
}

}  // namespace
}  // namespace quorvane::markets
