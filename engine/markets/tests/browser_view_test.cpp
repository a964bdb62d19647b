#include "markets/browser_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/preference_keys.h"
#include "foundation/tests/recording_sink.h"
#include "relay/tests/client_fixture.h"

namespace quorvane::markets {
namespace {

using foundation::testing::call_view;
using nlohmann::json;
using relay::testing::kRelay;

json catalogue_part() {
  json market = {{"id", "m1"},
                 {"question", "Lions vs. Tigers: Winner"},
                 {"groupItemTitle", "Winner"},
                 {"conditionId", "0xc1"},
                 {"outcomes", R"(["Lions","Tigers"])"},
                 {"outcomePrices", R"(["0.50","0.50"])"},
                 {"clobTokenIds", R"(["111","222"])"}};
  return json::array({{{"id", "e1"},
                       {"title", "Lions vs. Tigers"},
                       {"slug", "epl-lions-tigers"},
                       {"sport", {{"sport", "epl"}}},
                       {"series", {{{"title", "Premier League"}}}},
                       {"startTime", "2023-11-14T23:00:00Z"},
                       {"markets", {market}}}});
}

struct BrowserViewTest : ::testing::Test {
  relay::testing::Fixture f;
  FixedZone zone{0};
  foundation::Preferences prefs{f.store, "main", f.rt};
  foundation::Language language{prefs};
  bridge::CommandTable table;
  foundation::testing::RecordingSink sink;
  bridge::TopicPublisher publisher{f.rt, sink};
  std::unique_ptr<BrowserView> view;
  bool dark = false;

  BrowserViewTest() {
    f.mode = relay::TransportMode::direct;
    runtime::HttpResponse part;
    part.status = 200;
    part.headers = {{"X-Catalogo-Partes", "1"}, {"X-Catalogo-Geracao", "1"}};
    part.body = catalogue_part().dump();
    f.rt.on("GET", std::string(kRelay) + "/gamma/catalogo*", part);
    f.rt.auto_accept_sockets(true);
    BrowserViewDeps deps{f.rt, prefs, language, table, publisher, f.client};
    deps.dark = [this] { return dark; };
    deps.zone = &zone;
    view = std::make_unique<BrowserView>(std::move(deps));
    view->start();
    f.rt.advance(1'000);
  }

  bridge::CommandTable& commands() { return table; }
  bridge::CallContext call_context() const { return {"main"}; }
  json call(const std::string& cmd, json args = json::object()) {
    json reply = call_view(*this, cmd, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << cmd << " " << reply;
    return reply.value("ok", json());
  }
  json rows(int per_row = 4) {
    return call("markets_viewport", {{"first", 0}, {"count", 20}, {"perRow", per_row}})["rows"];
  }
};

TEST_F(BrowserViewTest, TheListOpensDownToASelectionAndItsLadder) {
  const json state = *sink.last("markets");
  EXPECT_EQ(state["games"], 1);
  EXPECT_FALSE(state["loading"].get<bool>());
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0]["key"], "league:epl");

  call("markets_toggle", {{"key", "league:epl"}});
  call("markets_toggle", {{"key", "game:epl-lions-tigers"}});
  const json list = rows(1);
  ASSERT_EQ(list.size(), 4u) << list;
  EXPECT_EQ(list[2]["kind"], "market");
  EXPECT_EQ(list[3]["kind"], "market-more");
  const json cell = list[2]["selections"][0];
  EXPECT_EQ(cell["label"], "Lions");
  EXPECT_EQ(cell["odd"], "2.00");

  const json target = call("markets_ladder", {{"key", list[2]["key"]}, {"token", "111"}});
  EXPECT_EQ(target["token"], "111");
  EXPECT_EQ(target["title"], "Lions vs. Tigers — Winner · Lions");
  EXPECT_EQ(target["link"],
            "/ladder?token=111&popup=true&title=Lions+vs.+Tigers+%E2%80%94+Winner+%C2%B7+Lions"
            "&opp=222&oppLabel=Tigers&cond=0xc1&ev=e1");
  EXPECT_TRUE(call_view(*this, "markets_ladder", {{"key", list[2]["key"]}, {"token", "9"}})
                  .contains("err"));

  // A live price moves the odd and flashes; the rows go out again by themselves.
  view->odds().set_price("111", "0.40");
  view->odds().set_price("111", "0.52");
  f.rt.advance(20);
  const json pushed = sink.last("markets_rows")->at("rows");
  EXPECT_EQ(pushed[2]["selections"][0]["odd"], "1.92");
  EXPECT_EQ(pushed[2]["selections"][0]["flash"], "green");
}

TEST_F(BrowserViewTest, AGestureReachesThePageWithItsRowsBeforeItsCallReturns) {
  (void)rows();
  struct Gesture {
    const char* cmd;
    json args;
    std::size_t rows_shown;
  };
  const Gesture gestures[] = {
      {"markets_set", {{"search", "zebra"}}, 0},
      {"markets_set", {{"search", ""}}, 1},
      {"markets_toggle", {{"key", "league:epl"}}, 2},
      {"markets_star", {{"key", "game:epl-lions-tigers"}}, 2},
  };
  for (const auto& g : gestures) {
    const double before = sink.last("markets")->at("version").get<double>();
    call(g.cmd, g.args);
    // No frame has passed: the answer left with the call, state and rows of one version.
    const json state = *sink.last("markets");
    const json pushed = *sink.last("markets_rows");
    EXPECT_GT(state["version"].get<double>(), before) << g.cmd << " " << g.args;
    EXPECT_EQ(pushed["version"], state["version"]) << g.cmd << " " << g.args;
    EXPECT_EQ(pushed["rows"].size(), g.rows_shown) << g.cmd << " " << g.args;
  }
  EXPECT_EQ(sink.last("markets")->at("filters")["search"], "");
}

TEST_F(BrowserViewTest, StarsAndSortArePersistedAndFiltersMoveTheState) {
  call("markets_star", {{"key", "game:epl-lions-tigers"}});
  const std::string* stored = prefs.raw().peek(foundation::keys::market_favorites);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(json::parse(*stored)["games"].contains("epl-lions-tigers"));

  call("markets_set", {{"sort", "padrao"}, {"category", "politics"}});
  EXPECT_EQ(json::parse(*prefs.raw().peek(foundation::keys::markets_sort)),
            json({{"mode", "padrao"}}));
  json state = *sink.last("markets");
  f.rt.advance(20);
  state = *sink.last("markets");
  EXPECT_EQ(state["filters"]["timeFilter"], "all");
  EXPECT_EQ(state["games"], 0);
  EXPECT_EQ(state["message"]["title"]["key"], "mercados.nadaEncontrado");

  call("markets_set", {{"category", "sports"}});
  f.rt.advance(20);
  state = *sink.last("markets");
  EXPECT_EQ(state["filters"]["timeFilter"], "today");
  EXPECT_EQ(state["games"], 1);

  EXPECT_TRUE(call_view(*this, "markets_set", {{"category", "weather"}}).contains("err"));
  EXPECT_TRUE(call_view(*this, "markets_toggle", {{"key", "game:nowhere"}}).contains("err"));
}

}  // namespace
}  // namespace quorvane::markets
