#include "markets/catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "markets/games.h"
#include "relay/tests/client_fixture.h"
#include "relay/url.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;
using relay::TransportMode;
using relay::testing::kGamma;
using relay::testing::kRelay;
using runtime::FakeHttpExchange;
using runtime::HttpRequest;
using runtime::HttpResponse;
using Kind = CatalogueOutcome::Kind;

const std::string kParts = std::string(kRelay) + "/gamma/catalogo";
const std::string kEvents = std::string(kGamma) + "/events";
const std::string kSearch = std::string(kGamma) + "/public-search";

json event(const std::string& id, bool live = false, std::optional<double> volume = {},
           const std::string& title = "") {
  json e = {{"id", id}, {"title", title.empty() ? "Event " + id : title}, {"live", live}};
  if (volume) e["volume"] = *volume;
  return e;
}

json market(const std::string& id, const std::string& yes_token) {
  return {{"id", id},
          {"question", "Will " + id + " happen?"},
          {"conditionId", "0xc" + id},
          {"outcomes", R"(["Yes","No"])"},
          {"outcomePrices", R"(["0.4","0.6"])"},
          {"clobTokenIds", "[\"" + yes_token + "\",\"" + yes_token + "0\"]"}};
}

json summary(const std::string& id) {
  json e = event(id);
  e["resumo"] = {{"mercados", 2}, {"busca", "summary " + id}, {"inicio", "2023-11-15T20:00:00Z"}};
  return e;
}

int part_of(const HttpRequest& request) {
  auto value = relay::first_value(relay::read_query(request.url), "parte");
  return value ? std::stoi(*value) : -1;
}

HttpResponse part_answer(int count, const json& events, const std::string& etag = "",
                         const std::string& generation = "7") {
  HttpResponse r;
  r.status = 200;
  r.headers = {{"X-Catalogo-Partes", std::to_string(count)}, {"X-Catalogo-Geracao", generation}};
  if (!etag.empty()) r.headers.emplace_back("ETag", etag);
  r.body = events.dump();
  return r;
}

std::vector<std::string> ids_of(const std::vector<EventPtr>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e->id);
  return out;
}

struct CatalogueTest : ::testing::Test {
  relay::testing::Fixture f;
  FixedZone zone{-180};
  std::vector<std::pair<std::string, foundation::DiagData>> logged;
  Catalogue catalogue{f.client, zone, [this](std::string_view tag, foundation::DiagData data) {
                        logged.emplace_back(std::string(tag), std::move(data));
                      }};

  CatalogueTest() { f.mode = TransportMode::direct; }

  // Parts answered from a table: part number to its answers, one per try (the last one
  // repeats).
  void serve_parts(std::map<int, std::vector<HttpResponse>> answers, runtime::Millis delay = 0) {
    f.rt.on(
        "GET", kParts + "*",
        [answers = std::move(answers), tries = std::map<int, std::size_t>()](
            const HttpRequest& request) mutable -> std::optional<HttpResponse> {
          const int part = part_of(request);
          auto it = answers.find(part);
          if (it == answers.end()) return HttpResponse{404, "", {}, "", {}};
          std::size_t& n = tries[part];
          const auto& list = it->second;
          return list[std::min(n++, list.size() - 1)];
        },
        delay);
  }

  void serve_gamma_empty() { f.rt.on("GET", kEvents + "*", 200, "[]"); }

  void load_and_settle() {
    catalogue.load();
    f.rt.advance_until_idle();
  }
};

// ---------------------------------------------------------------- the relay's parts

TEST_F(CatalogueTest, APartThatFailsTwiceEndsPartialKeepsTheRestAndAsksGamma) {
  HttpResponse broken;
  broken.status = 500;
  serve_parts({{0, {part_answer(3, json::array({event("a")}))}},
               {1, {part_answer(3, json::array({event("b")}))}},
               {2, {broken}}});
  f.rt.on("GET", kEvents + "*", 200, json::array({event("g")}).dump());
  load_and_settle();

  ASSERT_TRUE(catalogue.last_outcome());
  EXPECT_EQ(catalogue.last_outcome()->kind, Kind::Partial);
  EXPECT_EQ(catalogue.last_outcome()->parts, 3);
  EXPECT_EQ(catalogue.last_outcome()->failures, 1);
  EXPECT_EQ(f.sent_to(kParts + "?fuso=180&parte=2&geracao=7"), 2u);
  EXPECT_EQ(f.sent_to(kEvents + "?active=true&closed=false&limit=100"),
            gamma_fallback_queries(f.rt.now_ms(), zone).size());
  const auto ids = ids_of(catalogue.events());
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"a", "b", "g"}));
  EXPECT_FALSE(catalogue.loading());
  EXPECT_FALSE(catalogue.more_arriving());
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().first, "catalogo");
  EXPECT_EQ(logged.back().second["resultado"], "parcial");
}

TEST_F(CatalogueTest, ACompleteCatalogueAsksGammaNothing) {
  HttpResponse broken;
  broken.status = 503;
  // Part 1 fails once and then answers: two tries are allowed.
  serve_parts({{0, {part_answer(2, json::array({event("a")}))}},
               {1, {broken, part_answer(2, json::array({event("b")}))}}});
  load_and_settle();
  EXPECT_EQ(catalogue.last_outcome()->kind, Kind::Complete);
  EXPECT_EQ(f.sent_to(kEvents), 0u);
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(logged.empty());
}

TEST_F(CatalogueTest, UnchangedPartsAreRevalidatedWithTheirTagAndServedFromMemory) {
  // The server answers 304 to the tag it gave; part 1 gives none, so it is always sent.
  f.rt.on("GET", kParts + "*", [](const HttpRequest& request) -> std::optional<HttpResponse> {
    const int part = part_of(request);
    const std::string tag = "\"p" + std::to_string(part) + "\"";
    const std::string* sent = runtime::find_header(request.headers, "If-None-Match");
    if (part == 0 && sent && *sent == tag) {
      HttpResponse r = part_answer(2, json::array(), tag);
      r.status = 304;
      r.body.clear();
      return r;
    }
    return part_answer(2, json::array({event("e" + std::to_string(part))}), part == 0 ? tag : "");
  });
  load_and_settle();
  EXPECT_EQ(catalogue.last_outcome()->unchanged, 0);
  EXPECT_EQ(f.rt.requests_to(kParts).front()->header("If-None-Match"), nullptr);

  f.rt.clear_requests();
  load_and_settle();
  ASSERT_EQ(catalogue.last_outcome()->kind, Kind::Complete);
  EXPECT_EQ(catalogue.last_outcome()->unchanged, 1);
  const auto sent = f.rt.requests_to(kParts);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->url(), kParts + "?fuso=180&parte=0");
  ASSERT_NE(sent[0]->header("If-None-Match"), nullptr);
  EXPECT_EQ(*sent[0]->header("If-None-Match"), "\"p0\"");
  EXPECT_TRUE(sent[0]->request().no_store);
  EXPECT_EQ(sent[1]->url(), kParts + "?fuso=180&parte=1&geracao=7");
  EXPECT_EQ(sent[1]->header("If-None-Match"), nullptr);
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"e0", "e1"}));
}

TEST_F(CatalogueTest, AFailedFirstPartGivesItsReasonAndPausesTheCatalogue) {
  struct Case {
    const char* name;
    HttpResponse answer;
    const char* reason;
  };
  HttpResponse no_count = part_answer(1, json::array());
  no_count.headers = {};
  HttpResponse fraction = part_answer(1, json::array());
  fraction.headers = {{"X-Catalogo-Partes", "2.5"}};
  HttpResponse object = part_answer(1, json::object());
  HttpResponse stale = part_answer(1, json::array());
  stale.status = 304;
  HttpResponse refused = part_answer(1, json::array());
  refused.status = 502;
  const Case cases[] = {
      {"server error", refused, "catalogo 502"},
      {"no part count", no_count, "catalogo sem X-Catalogo-Partes"},
      {"part count not whole", fraction, "catalogo sem X-Catalogo-Partes"},
      {"not a list", object, "catalogo não é lista"},
      {"304 with nothing held", stale, "catalogo 304"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay::testing::Fixture g;
    g.mode = TransportMode::direct;
    g.rt.on("GET", kParts + "*", c.answer);
    g.rt.on("GET", kEvents + "*", 200, "[]");
    Catalogue cat(g.client, zone);
    cat.load();
    g.rt.advance_until_idle();
    ASSERT_TRUE(cat.last_outcome());
    EXPECT_EQ(cat.last_outcome()->kind, Kind::Unavailable);
    EXPECT_EQ(cat.last_outcome()->reason, c.reason);
    EXPECT_GT(g.sent_to(kEvents), 0u) << "falls back to Gamma";
  }
}

TEST_F(CatalogueTest, PauseAfterAFirstPartFailureLastsFiveMinutes) {
  f.rt.on("GET", kParts + "*", 500);
  serve_gamma_empty();
  load_and_settle();
  EXPECT_EQ(catalogue.last_outcome()->reason, "catalogo 500");

  f.rt.clear_requests();
  f.rt.advance(299'000);
  load_and_settle();
  EXPECT_EQ(catalogue.last_outcome()->kind, Kind::Unavailable);
  EXPECT_EQ(catalogue.last_outcome()->reason, "pausado após falha");
  EXPECT_EQ(f.sent_to(kParts), 0u);
  EXPECT_GT(f.sent_to(kEvents), 0u);

  f.rt.advance(2'000);
  serve_parts({{0, {part_answer(1, json::array({event("a")}))}}});
  load_and_settle();
  EXPECT_EQ(catalogue.last_outcome()->kind, Kind::Complete);
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"a"}));
}

// Held here means no headers either: the 15 s limit on the answer's start ends it (the
// minute's limit on the whole answer is the fallback for a body that trickles).
TEST_F(CatalogueTest, APartWhoseAnswerNeverStartsIsAbandoned) {
  f.rt.hold("GET", kParts + "*");
  serve_gamma_empty();
  catalogue.load();
  f.rt.advance(14'999);
  EXPECT_TRUE(catalogue.loading());
  f.rt.advance_until_idle();
  EXPECT_EQ(catalogue.last_outcome()->kind, Kind::Unavailable);
  EXPECT_EQ(f.rt.requests_to(kParts).front()->state(), FakeHttpExchange::State::TimedOut);
}

// ---------------------------------------------------------------- the Gamma queries

TEST(GammaFallbackQueries, WindowsRoundDownAndDaysFollowTheLocalDate) {
  // 2023-11-14T22:13:20Z.
  const std::int64_t now = runtime::FakeRuntime::kDefaultEpochMs;
  const std::string base = "/events?active=true&closed=false&limit=100";
  struct Case {
    int zone_minutes;
    std::size_t index;
    std::string query;
  };
  const Case cases[] = {
      {-180, 0, base + "&live=true"},
      {-180, 1,
       base + "&offset=0&tag_slug=sports&order=startTime&ascending=true"
              "&start_time_min=2023-11-14T16%3A10%3A00.000Z"
              "&start_time_max=2023-11-15T04%3A10%3A00.000Z"},
      {-180, 12,
       base + "&offset=1100&tag_slug=sports&order=startTime&ascending=true"
              "&start_time_min=2023-11-14T16%3A10%3A00.000Z"
              "&start_time_max=2023-11-15T04%3A10%3A00.000Z"},
      // Local 19:13 on the 14th: tomorrow starts at 03:00 UTC on the 15th.
      {-180, 13,
       base + "&offset=0&tag_slug=sports&order=startTime&ascending=true"
              "&start_time_min=2023-11-15T03%3A00%3A00.000Z"
              "&start_time_max=2023-11-16T03%3A00%3A00.000Z"},
      // Local 08:13 on the 15th already: tomorrow is the 16th, 14:00 UTC on the 15th.
      {600, 15,
       base + "&offset=200&tag_slug=sports&order=startTime&ascending=true"
              "&start_time_min=2023-11-15T14%3A00%3A00.000Z"
              "&start_time_max=2023-11-16T14%3A00%3A00.000Z"},
      {-180, 17,
       base + "&offset=100&tag_slug=sports&order=startDate&ascending=true"
              "&start_date_min=2023-11-14T16%3A10%3A00.000Z"},
      {-180, 18, base + "&tag_slug=sports&order=volume24hr&ascending=false"},
      {-180, 19, base + "&offset=100&tag_slug=sports&order=volume24hr&ascending=false"},
      {-180, 20, base + "&order=volume24hr&ascending=false"},
      {-180, 21, base + "&offset=100&order=volume24hr&ascending=false"},
      {-180, 22, base + "&tag_slug=politics&order=volume24hr&ascending=false"},
      {-180, 23, base + "&tag_slug=crypto&order=volume24hr&ascending=false"},
  };
  for (const Case& c : cases) {
    const auto queries = gamma_fallback_queries(now, FixedZone(c.zone_minutes));
    ASSERT_EQ(queries.size(), 24u);
    EXPECT_EQ(queries[c.index], c.query) << c.index;
  }
}

// ---------------------------------------------------------------- the list

TEST_F(CatalogueTest, CopiesOfAnEventKeepTheLiveOneElseTheFirst) {
  struct Case {
    bool first_live;
    bool second_live;
    const char* kept;
  };
  const Case cases[] = {{false, true, "second"},
                        {false, false, "first"},
                        {true, false, "first"},
                        {true, true, "first"}};
  for (const Case& c : cases) {
    relay::testing::Fixture g;
    g.rt.on("GET", kParts + "*", [&](const HttpRequest& request) -> std::optional<HttpResponse> {
      const bool first = part_of(request) == 0;
      return part_answer(2, json::array({event("x", first ? c.first_live : c.second_live, 5,
                                               first ? "first" : "second")}));
    });
    Catalogue cat(g.client, zone);
    cat.load();
    g.rt.advance_until_idle();
    ASSERT_EQ(cat.events().size(), 1u);
    EXPECT_EQ(cat.events()[0]->title, c.kept) << c.first_live << c.second_live;
  }
}

TEST_F(CatalogueTest, PublishesLiveFirstThenByVolumeKeepingArrivalOrderOnTies) {
  serve_parts(
      {{0,
        {part_answer(1, json::array({event("low", false, 10), event("none"),
                                     event("live-small", true, 1), event("high", false, 900),
                                     event("live-big", true, 500), event("zero", false, 0)}))}}});
  load_and_settle();
  EXPECT_EQ(ids_of(catalogue.events()),
            (std::vector<std::string>{"live-big", "live-small", "high", "low", "none", "zero"}));
}

TEST_F(CatalogueTest, FirstLoadShowsPartsAsTheyArriveLaterLoadsOnlyAtTheEnd) {
  int round = 0;
  f.rt.on("GET", kParts + "*", [&](const HttpRequest& request) -> std::optional<HttpResponse> {
    const int part = part_of(request);
    return part_answer(
        3, json::array({event("r" + std::to_string(round) + "p" + std::to_string(part))}));
  });
  // Part 0 at once, part 1 after 100 ms, part 2 after 400 ms.
  f.rt.on("GET", kParts + "?fuso=180&parte=1*", part_answer(3, json::array({event("p1")})), 100);
  f.rt.on("GET", kParts + "?fuso=180&parte=2*", part_answer(3, json::array({event("p2")})), 400);
  catalogue.load();
  catalogue.load();  // ignored while the first runs
  EXPECT_TRUE(catalogue.loading());
  f.rt.advance(50);
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"r0p0"}));
  EXPECT_FALSE(catalogue.loading());
  EXPECT_TRUE(catalogue.more_arriving());
  f.rt.advance(100);
  EXPECT_EQ(catalogue.events().size(), 2u);
  EXPECT_TRUE(catalogue.more_arriving());
  f.rt.advance_until_idle();
  EXPECT_EQ(catalogue.events().size(), 3u);
  EXPECT_FALSE(catalogue.more_arriving());
  EXPECT_EQ(f.sent_to(kParts + "?fuso=180&parte=0"), 1u);

  round = 1;
  const EventPtr before = catalogue.events().front();
  catalogue.load();
  f.rt.advance(200);
  EXPECT_TRUE(catalogue.loading());
  EXPECT_EQ(catalogue.events().front(), before) << "a refresh publishes only at its end";
  f.rt.advance_until_idle();
  EXPECT_FALSE(catalogue.loading());
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"r1p0", "p1", "p2"}));
}

// ---------------------------------------------------------------- search

struct SearchTest : CatalogueTest {
  SearchTest() {
    serve_parts({{0, {part_answer(1, json::array({event("1"), event("2")}))}}});
    load_and_settle();
    f.rt.on("GET", kSearch + "*", 200,
            json{{"events", json::array({{{"id", "2"}},
                                         {{"id", "3"}, {"closed", true}},
                                         {{"title", "no id"}},
                                         {{"id", 4}}})}}
                .dump());
    f.rt.on("GET", kEvents + "?id=*", 200, json::array({event("2"), event("4")}).dump());
    f.rt.clear_requests();
  }
};

TEST_F(SearchTest, WaitsForTypingToStopAndTheNewestTextWins) {
  catalogue.search("fla");
  f.rt.advance(200);
  catalogue.search(" flamengo ");
  f.rt.advance(349);
  EXPECT_EQ(f.sent_to(kSearch), 0u);
  f.rt.advance_until_idle();
  const auto asked = f.rt.requests_to(kSearch);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]->url(), kSearch + "?q=flamengo&limit_per_type=10&events_status=active");
  ASSERT_EQ(f.sent_to(kEvents), 1u);
  EXPECT_EQ(f.rt.requests_to(kEvents)[0]->url(), kEvents + "?id=2&id=4");
  EXPECT_EQ(ids_of(catalogue.search_results()), (std::vector<std::string>{"2", "4"}));
  // Only the event the list lacked is appended.
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"1", "2", "4"}));
}

TEST_F(SearchTest, ANewerTextDropsTheOlderRequest) {
  f.rt.hold("GET", kSearch + "?q=abc&*");
  catalogue.search("abc");
  f.rt.advance(400);
  ASSERT_EQ(f.sent_to(kSearch), 1u);
  catalogue.search("abcd");
  EXPECT_EQ(f.rt.requests_to(kSearch)[0]->state(), FakeHttpExchange::State::Dropped);
  f.rt.advance_until_idle();
  EXPECT_EQ(f.rt.last_request()->url(), kEvents + "?id=2&id=4");
  EXPECT_EQ(catalogue.search_results().size(), 2u);
}

TEST_F(SearchTest, ShortTextOrAFailureLeavesNoResults) {
  catalogue.search("flamengo");
  f.rt.advance_until_idle();
  ASSERT_EQ(catalogue.events().size(), 3u);
  f.rt.clear_requests();

  catalogue.search("  ab  ");
  EXPECT_TRUE(catalogue.search_results().empty()) << "cleared at once";
  EXPECT_EQ(ids_of(catalogue.events()), (std::vector<std::string>{"1", "2"}));
  f.rt.advance_until_idle();
  EXPECT_TRUE(f.rt.requests().empty());

  f.rt.on("GET", kSearch + "*", 500);
  catalogue.search("flamengo");
  f.rt.advance_until_idle();
  EXPECT_TRUE(catalogue.search_results().empty());
  EXPECT_EQ(f.sent_to(kEvents), 0u);
}

// ---------------------------------------------------------------- completion

struct CompletionTest : CatalogueTest {
  std::vector<std::string> ids;
  CompletionTest() {
    json events = json::array();
    for (int i = 0; i < 12; ++i) {
      ids.push_back("s" + std::to_string(i));
      events.push_back(summary(ids.back()));
    }
    serve_parts({{0, {part_answer(1, events)}}});
    load_and_settle();
    // Each asked event answers with one market; s11 is missing from every answer.
    f.rt.on(
        "GET", kEvents + "?limit=*",
        [](const HttpRequest& request) {
          json out = json::array();
          for (const auto& [key, value] : relay::read_query(request.url)) {
            if (key != "id" || value == "s11") continue;
            json e = event(value);
            e["markets"] = json::array({market("m" + value, "9" + value.substr(1))});
            out.push_back(e);
          }
          return std::optional<HttpResponse>(HttpResponse{200, "", {}, out.dump(), {}});
        },
        5);
    f.rt.clear_requests();
  }
  const EventRecord* shown(const std::string& id) const {
    for (const auto& e : catalogue.events()) {
      if (e->id == id) return e.get();
    }
    return nullptr;
  }
};

TEST_F(CompletionTest, GathersIdsIntoBatchesOfTenAndFillsTheListCopies) {
  std::vector<CompletionState> seen;  // what a view redrawing on each change shows for s0
  catalogue.on_change([&] { seen.push_back(catalogue.completion("s0")); });
  catalogue.complete({ids.begin(), ids.begin() + 4});
  f.rt.advance(10);
  catalogue.complete({ids.begin() + 4, ids.end()});
  f.rt.advance(20);  // 30 ms after the first
  const auto sent = f.rt.requests_to(kEvents);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->url(),
            kEvents + "?limit=10&id=s0&id=s1&id=s2&id=s3&id=s4&id=s5&id=s6&id=s7&id=s8&id=s9");
  EXPECT_EQ(sent[1]->url(), kEvents + "?limit=2&id=s10&id=s11");
  EXPECT_EQ(catalogue.completion("s0"), CompletionState::Loading);

  f.rt.advance_until_idle();
  EXPECT_EQ(seen, (std::vector<CompletionState>{CompletionState::Loading, CompletionState::Loading,
                                                CompletionState::None, CompletionState::None}));
  const EventRecord* filled = shown("s3");
  ASSERT_NE(filled, nullptr);
  EXPECT_FALSE(filled->resumo);
  ASSERT_EQ(filled->markets.size(), 1u);
  EXPECT_EQ(filled->markets[0].id, "ms3");
  const EventRecord* missing = shown("s11");
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->resumo) << "completed, with no markets";
  EXPECT_TRUE(missing->markets.empty());
}

TEST_F(CompletionTest, AnIdIsAskedAtMostOnceAMinute) {
  catalogue.complete({"s0"});
  f.rt.advance_until_idle();
  f.rt.advance(59'000);
  catalogue.complete({"s0", "s1"});
  f.rt.advance_until_idle();
  auto sent = f.rt.requests_to(kEvents);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]->url(), kEvents + "?limit=1&id=s1");
  f.rt.advance(1'000);
  catalogue.complete({"s0"});
  f.rt.advance_until_idle();
  EXPECT_EQ(f.rt.requests_to(kEvents).size(), 3u);
}

TEST_F(CompletionTest, AFailureShowsErrorAndMayBeAskedAgainAtOnce) {
  f.rt.on("GET", kEvents + "?limit=*", 500);
  catalogue.complete({"s0", "s1"});
  f.rt.advance_until_idle();
  EXPECT_EQ(catalogue.completion("s0"), CompletionState::Error);
  EXPECT_TRUE(shown("s0")->resumo);

  f.rt.on("GET", kEvents + "?limit=*", 200, json::array({event("s0")}).dump());
  catalogue.complete({"s0"});
  f.rt.advance_until_idle();
  EXPECT_EQ(f.sent_to(kEvents), 2u);
  EXPECT_EQ(catalogue.completion("s0"), CompletionState::None);
  EXPECT_FALSE(shown("s0")->resumo);
  EXPECT_EQ(catalogue.completion("s1"), CompletionState::Error);
}

// ---------------------------------------------------------------- event with its game

struct EventWithGameTest : CatalogueTest {
  json main_event() {
    json e = event("m", false, 10, "Lakers vs. Celtics");
    e["slug"] = "nba-lal-bos-2025-01-01";
    e["gameId"] = "g 1";
    e["markets"] = json::array({market("1", "11")});
    return e;
  }
  json side_event() {
    json e = event("s", false, 10, "Lakers vs. Celtics - More Markets");
    e["slug"] = "nba-lal-bos-2025-01-01-more-markets";
    e["gameId"] = "g 1";
    e["markets"] = json::array({market("2", "22")});
    return e;
  }
  relay::ApiResult<EventWithGame> ask(const std::string& id) {
    return f.run(catalogue.event_with_game(id));
  }
};

TEST_F(EventWithGameTest, GathersTheSiblingsOfItsGameUnderTheMainEvent) {
  f.rt.on("GET", kEvents + "?id=s", 200, json::array({side_event()}).dump());
  f.rt.on("GET", kEvents + "?limit=100&game_id=g%201", 200,
          json::array({side_event(), main_event()}).dump());
  auto got = ask("s");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->main_title, "Lakers vs. Celtics");
  EXPECT_EQ(got->game_key, "nba-lal-bos-2025-01-01");
  std::vector<std::string> owners;
  for (const auto& item : got->items) owners.push_back(item.event_id);
  EXPECT_EQ(owners, (std::vector<std::string>{"m", "s"}));

  // Remembered: a second ask sends nothing.
  f.rt.clear_requests();
  ASSERT_TRUE(ask("s"));
  EXPECT_TRUE(f.rt.requests().empty());
}

TEST_F(EventWithGameTest, SiblingsThatFailKeepTheSingleEvent) {
  f.rt.on("GET", kEvents + "?id=s", 200, side_event().dump());  // an object, not a list
  f.rt.on("GET", kEvents + "?limit=100*", 500);
  auto got = ask("s");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->main_title, "Lakers vs. Celtics - More Markets");
  EXPECT_EQ(got->game_key, "nba-lal-bos-2025-01-01-more-markets");
  ASSERT_EQ(got->items.size(), 1u);
  EXPECT_EQ(got->items[0].event_id, "s");
}

TEST_F(EventWithGameTest, FailuresAreForgottenSoTheNextAskTriesAgain) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"not found", 200, "[]", "ladder.eventoNaoEncontrado"},
      {"no event in the answer", 200, "null", "ladder.eventoNaoEncontrado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.rt.on("GET", kEvents + "?id=x", c.status, c.body);
    auto got = ask("x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
  f.rt.on("GET", kEvents + "?id=x", 500);
  EXPECT_FALSE(ask("x"));
  f.rt.on("GET", kEvents + "?id=x", 200, json::array({event("x")}).dump());
  auto got = ask("x");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->game_key, "id:x");
  EXPECT_EQ(f.sent_to(kEvents + "?id=x"), 4u);
}

TEST_F(EventWithGameTest, AsksMadeTogetherShareOneRequest) {
  f.rt.on("GET", kEvents + "?id=x", 200, json::array({event("x")}).dump(), {}, 50);
  std::optional<relay::ApiResult<EventWithGame>> first;
  std::optional<relay::ApiResult<EventWithGame>> second;
  runtime::TaskScope scope;
  scope.spawn(relay::testing::capture_into(catalogue.event_with_game("x"), first));
  scope.spawn(relay::testing::capture_into(catalogue.event_with_game("x"), second));
  f.rt.advance_until_idle();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first && *second);
  EXPECT_EQ(f.sent_to(kEvents + "?id=x"), 1u);
}

// ---------------------------------------------------------------- games

TEST(SummaryQueries, ReadOnlyTheSummaryEventsOfAGame) {
  auto make = [](const json& j) { return std::make_shared<const EventRecord>(*read_event(j)); };
  json full = event("f");
  full["markets"] = json::array({market("1", "11")});
  full["resumo"] = {{"mercados", 9}, {"busca", "full"}};
  Game game{"k", nullptr, {make(summary("a")), make(full), make(summary("b"))}};
  EXPECT_EQ(summary_ids(game), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(summary_market_count(game), 4);
  EXPECT_TRUE(summary_matches(game, "summary b"));
  EXPECT_FALSE(summary_matches(game, "full"));
}

TEST(GammaDirect, FollowsTheModeAndTheSwitchToTheRelay) {
  relay::testing::Fixture f;
  FixedZone zone(0);
  Catalogue catalogue(f.client, zone);
  struct Case {
    TransportMode mode;
    bool switched;
    bool direct;
  };
  for (const Case c :
       {Case{TransportMode::direct, false, true}, Case{TransportMode::indirect, false, false},
        Case{TransportMode::automatic, false, true}, Case{TransportMode::automatic, true, false}}) {
    f.mode = c.mode;
    if (c.switched) f.client.set_gamma_through_relay();
    EXPECT_EQ(catalogue.gamma_direct(), c.direct);
  }
}

}  // namespace
}  // namespace quorvane::markets
