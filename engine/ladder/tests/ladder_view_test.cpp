#include "ladder/ladder_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/preference_store.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/view_foundation.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using marketdata::MarketData;
using marketdata::MarketDataStore;
using marketdata::price_key;
using nlohmann::json;

TEST(LadderLink, ReadsEachKeyTheWayTheLinkWritesIt) {
  struct Case {
    const char* url;
    LadderLink link;
  };
  const Case cases[] = {
      {"/ladder", {}},
      {"/ladder?token=123&popup=true&title=A+%E2%80%94+B+%C2%B7+Sim&opp=456&oppLabel=N%C3%A3o"
       "&cond=0xabc&ev=77",
       {"123", "A — B · Sim", true, "456", "Não", "0xabc", "77"}},
      {"/ladder?token=1&popup=TRUE", {"1", "", false, "", "resultado oposto", "", ""}},
      {"/ladder?token=1&popup=1", {"1", "", false, "", "resultado oposto", "", ""}},
      {"/ladder?opp=2&oppLabel=", {"", "", false, "2", "", "", ""}},
      {"/ladder?token=1&token=2&title=50%zz",
       {"1", "50%zz", false, "", "resultado oposto", "", ""}},
      {"/ladder?&&title=a%2Bb#frag", {"", "a+b", false, "", "resultado oposto", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ladder_link(c.url), c.link) << c.url;
}

TEST(LadderTracks, VisibleColumnsGiveTheTrackTextAndMinimumWidth) {
  const GridTracks all =
      grid_tracks({"trend", "pnl", "mybets", "lay", "odd", "back", "vol", "bar"});
  EXPECT_EQ(all.tracks,
            "minmax(18px,0.9fr) minmax(24px,1.1fr) minmax(20px,1fr) minmax(22px,1.05fr) "
            "minmax(32px,1.3fr) minmax(22px,1.05fr) minmax(18px,0.8fr) 8px");
  EXPECT_EQ(all.minWidth, 164);
  const GridTracks few = grid_tracks({"bar", "odd", "unknown"});
  EXPECT_EQ(few.tracks, "8px minmax(32px,1.3fr)");
  EXPECT_EQ(few.minWidth, 40);
}

using Sink = foundation::testing::RecordingSink;

class LadderViewTest : public ::testing::Test {
 protected:
  explicit LadderViewTest(std::string url = "/ladder?token=T&title=Jogo&opp=O")
      : view(LadderViewDeps{rt, foundation.prefs(), foundation.language(), foundation.diag(),
                            commands, publisher, account},
             std::move(url)) {}

  json call(const std::string& cmd, const json& args = json::object()) {
    std::vector<std::string> replies;
    commands.dispatch({"ladder-1"}, json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump(),
                      [&](std::string r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? json() : json::parse(replies[0]);
  }
  void set_bid(double p, double size) {
    view.store().modify_for_test([&](MarketData& s) {
      MarketDataStore::writable(s.bids).set(price_key(p), size);
      s.bestBid = marketdata::best_bid_of(*s.bids);
      return marketdata::kBids | marketdata::kBestBid;
    });
  }
  void set_last(double p) {
    view.store().modify_for_test([&](MarketData& s) {
      s.lastTradePrice = p;
      return marketdata::kLastTradePrice;
    });
  }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
  std::vector<json> row_pushes() const { return sink.of("ladder.rows"); }

  runtime::FakeRuntime rt;
  Sink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  foundation::ViewFoundation foundation{std::make_shared<foundation::PreferenceStore>(), rt,
                                        "ladder-1", commands, publisher};
  trading::Account account{rt, foundation.prefs().raw(), foundation.diag(), true};
  LadderView view;
};

TEST_F(LadderViewTest, MetaDescribesTheLinkGridAndCentringOnStart) {
  view.start();
  frame();
  const auto metas = sink.of("ladder");
  ASSERT_FALSE(metas.empty());
  const json& m = metas.back();
  EXPECT_EQ(m["token"], "T");
  EXPECT_EQ(m["title"], "Jogo");
  EXPECT_EQ(m["popup"], false);
  EXPECT_EQ(m["opp"], "O");
  EXPECT_EQ(m["oppLabel"], "resultado oposto");
  EXPECT_EQ(m["status"], "offline");
  EXPECT_EQ(m["tickSize"], 0.01);
  EXPECT_EQ(m["columns"].size(), 8u);
  EXPECT_EQ(m["minWidth"], 164);
  EXPECT_EQ(m["rowCount"], 99);
  EXPECT_EQ(m["rowHeight"], 18);
  EXPECT_EQ(m["invertOdds"], false);
  EXPECT_TRUE(m["currentRow"].is_null());
  EXPECT_EQ(m["centreRow"], 49);
  EXPECT_EQ(m["centerSeq"], 0);
  EXPECT_EQ(m["stakeMode"], false);
  // Outside a pop-up the window connects too, to the token of its link.
  rt.advance(1'000);
  EXPECT_NE(view.store().state().bookStatus, marketdata::BookStatus::offline);
  EXPECT_EQ(view.stream().token(), "T");
}

TEST_F(LadderViewTest, ViewportAnswersItsRowsAndRejectsBadRanges) {
  const json ok = call("ladder_viewport", {{"first", 40}, {"count", 20}});
  const json& rows = ok.at("ok").at("rows");
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0]["i"], 40);
  EXPECT_EQ(rows[0]["p"], 0.41);
  EXPECT_EQ(rows[19]["i"], 59);
  EXPECT_EQ(call("ladder_viewport", {{"first", 90}, {"count", 30}}).at("ok").at("rows").size(), 9u);
  EXPECT_EQ(call("ladder_viewport", {{"first", 500}, {"count", 30}}).at("ok").at("rows").size(),
            0u);
  for (const json& bad : {json{{"first", -1}, {"count", 5}}, json{{"first", 1.5}, {"count", 5}},
                          json{{"first", "0"}, {"count", 5}}, json{{"count", 5}}, json(7)}) {
    EXPECT_TRUE(call("ladder_viewport", bad).contains("err")) << bad;
  }
}

TEST_F(LadderViewTest, OnlyChangedRowsInTheViewportArePushedOncePerFrame) {
  set_last(0.50);
  set_bid(0.45, 100);
  set_bid(0.30, 10);
  call("ladder_viewport", {{"first", 25}, {"count", 20}});
  frame();
  sink.pushes.clear();

  // Two updates in one frame: one push, with the one row whose cells changed.
  set_bid(0.30, 20);
  set_bid(0.30, 30);
  EXPECT_TRUE(row_pushes().empty()) << "nothing before the frame";
  frame();
  auto pushes = row_pushes();
  ASSERT_EQ(pushes.size(), 1u);
  ASSERT_EQ(pushes[0]["rows"].size(), 1u);
  EXPECT_EQ(pushes[0]["rows"][0]["i"], 29);
  EXPECT_EQ(pushes[0]["rows"][0]["back"]["t"], "30");

  // Outside the viewport: nothing.
  sink.pushes.clear();
  set_bid(0.10, 500);
  frame();
  EXPECT_TRUE(row_pushes().empty());

  // A change that leaves the cells as they were: nothing either.
  set_bid(0.30, 30.2);
  frame();
  EXPECT_TRUE(row_pushes().empty());
}

TEST_F(LadderViewTest, AChangeAfterAQuietSpellGoesOutAtOnceAndCarriesItsArrival) {
  set_last(0.50);
  call("ladder_viewport", {{"first", 25}, {"count", 20}});
  rt.advance(1'000);
  sink.pushes.clear();

  const auto first_at = rt.now_ms();
  set_bid(0.30, 10);
  rt.advance(0);
  auto pushes = row_pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0]["at"], first_at);

  // A flood: what arrives within the push gap after that push waits for the gap's end, in
  // one push stamped with the first arrival.
  static_assert(bridge::TopicPublisher::kStreamGapMs >= 3);
  rt.advance(1);
  const auto busy_at = rt.now_ms();
  set_bid(0.30, 20);
  rt.advance(1);
  set_bid(0.30, 30);
  rt.advance(bridge::TopicPublisher::kStreamGapMs - 3);
  EXPECT_EQ(row_pushes().size(), 1u);
  rt.advance(1);
  pushes = row_pushes();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1]["rows"][0]["back"]["t"], "30");
  EXPECT_EQ(pushes[1]["at"], busy_at);
}

TEST_F(LadderViewTest, NewTickSizeResendsTheViewportAndTheMeta) {
  call("ladder_viewport", {{"first", 0}, {"count", 10}});
  frame();
  sink.pushes.clear();
  view.store().modify_for_test([](MarketData& s) {
    s.tickSize = 0.001;
    return marketdata::kTickSize;
  });
  frame();
  const auto rows = row_pushes();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["rows"].size(), 10u);
  EXPECT_EQ(rows[0]["rows"][0]["p"], 0.001);
  EXPECT_EQ(rows[0]["rows"][0]["odd"], "1000.000");
  EXPECT_EQ(sink.of("ladder").back()["rowCount"], 117);
}

TEST_F(LadderViewTest, CentringRequestsAndLayoutOrSkinChangesBumpTheCentreSequence) {
  // The centring of a new window on its first price is tested with the header.
  LayoutRecord(foundation.prefs()).update(json{{"centreOnOpen", false}});
  view.start();
  set_bid(0.40, 10);
  view.store().modify_for_test([](MarketData& s) {
    MarketDataStore::writable(s.asks).set(price_key(0.44), 10);
    s.bestAsk = 0.44;
    return marketdata::kAsks | marketdata::kBestAsk;
  });
  call("ladder_viewport", {{"first", 0}, {"count", 3}});
  frame();
  EXPECT_EQ(sink.of("ladder").back()["centreRow"], 41);
  EXPECT_EQ(sink.of("ladder").back()["currentRow"], 41);

  EXPECT_EQ(call("ladder_center").at("ok"), (json{{"row", 41}}));
  frame();
  EXPECT_EQ(sink.of("ladder").back()["centerSeq"], 1);

  sink.pushes.clear();
  LayoutRecord(foundation.prefs()).update(json{{"invertOdds", true}});
  frame();
  json m = sink.of("ladder").back();
  EXPECT_EQ(m["invertOdds"], true);
  EXPECT_EQ(m["centerSeq"], 2);
  EXPECT_EQ(m["centreRow"], 57);
  auto rows = row_pushes();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["rows"][0]["p"], 0.99) << "the top row is now the lowest odd";

  SkinRecord(foundation.prefs()).update(json{{"rowHeight", 24}});
  frame();
  m = sink.of("ladder").back();
  EXPECT_EQ(m["rowHeight"], 24);
  EXPECT_EQ(m["centerSeq"], 3);

  // Money mode from the value mode, and a hidden column narrows the grid.
  LayoutRecord(foundation.prefs()).update(json{{"valueMode", "stake"}, {"hidden", {"vol"}}});
  frame();
  m = sink.of("ladder").back();
  EXPECT_EQ(m["stakeMode"], true);
  EXPECT_EQ(m["minWidth"], 146);
  EXPECT_EQ(m["columns"].size(), 7u);
}

TEST_F(LadderViewTest, IntentsAreLoggedAndCheckedForShape) {
  EXPECT_TRUE(call("ladder_trade", {{"side", "back"}, {"price", 0.5}}).contains("ok"));
  EXPECT_TRUE(call("ladder_cancel_at", {{"price", 0.42}}).contains("ok"));
  EXPECT_TRUE(call("ladder_close_at", {{"price", 0.42}}).contains("ok"));
  EXPECT_TRUE(call("ladder_hover", {{"side", "lay"}, {"price", 0.42}}).contains("ok"));
  EXPECT_TRUE(call("ladder_hover").contains("ok"));
  const std::string log = foundation.diag().text();
  EXPECT_NE(log.find("ladder.intencao"), std::string::npos);
  EXPECT_NE(log.find("cancelar"), std::string::npos);
  EXPECT_NE(log.find("fechar"), std::string::npos);
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
           {"ladder_trade", {{"side", "up"}, {"price", 0.5}}},
           {"ladder_trade", {{"side", "back"}, {"price", 1.5}}},
           {"ladder_trade", {{"side", "back"}}},
           {"ladder_cancel_at", {{"price", "0.4"}}},
           {"ladder_close_at", json::array()}}) {
    EXPECT_TRUE(call(cmd, args).contains("err")) << cmd << " " << args;
  }
}

TEST_F(LadderViewTest, TheEngineDecidesWhatAGestureOnACellMeans) {
  std::size_t at42 = 0;
  for (std::size_t i = 0; i < view.rows().row_count(); ++i) {
    if (std::abs(view.rows().price_at(i) - 0.42) < 1e-9) at42 = i;
  }
  const std::size_t other = at42 + 3;
  view.set_orders(relay::parse_orders(json::parse(
      R"([{"id":"0xa","asset_id":"T","side":"BUY","price":"0.42","original_size":"10","size_matched":"0"}])")));
  struct Case {
    const char* name;
    std::string col;
    std::size_t i;
    bool press;
    bool position;
    std::string intent;
  };
  const Case cases[] = {
      {"press on Back places", "back", other, true, false, "trade"},
      {"press on Lay places", "lay", other, true, false, "trade"},
      {"press elsewhere is nothing", "odd", at42, true, false, "none"},
      {"click on Back is nothing more", "back", other, false, false, "none"},
      {"click on the odd of a row with an order cancels", "odd", at42, false, false, "cancel"},
      {"click on my bets of a row with an order cancels", "mybets", at42, false, false, "cancel"},
      {"click on my bets of an empty row is nothing", "mybets", other, false, false, "none"},
      {"click on the odd of an empty row centres", "odd", other, false, false, "centre"},
      {"click on P&L without a position is nothing", "pnl", other, false, false, "none"},
      {"click on P&L with a position closes", "pnl", other, false, true, "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.set_pnl(c.position ? PnlInputs{LadderPosition{10, 0.4, 0, 0}, 0, true} : PnlInputs{});
    const json reply = call("ladder_gesture",
                            {{"col", c.col}, {"i", c.i}, {"press", c.press}, {"badge", nullptr}});
    ASSERT_TRUE(reply.contains("ok")) << reply;
    EXPECT_EQ(reply["ok"]["intent"], c.intent);
    if (c.intent == "centre") {
      EXPECT_EQ(reply["ok"]["centre"], view.rows().centre_row());
    }
  }
  for (const json& bad :
       {json{{"col", "back"}, {"press", true}},
        json{{"col", "back"}, {"i", 100000}, {"press", true}}, json{{"i", 3}, {"press", true}}}) {
    EXPECT_TRUE(call("ladder_gesture", bad).contains("err")) << bad;
  }
}

class PopupLadderViewTest : public LadderViewTest {
 protected:
  PopupLadderViewTest() : LadderViewTest("/ladder?token=T&popup=true") {}
};

TEST_F(PopupLadderViewTest, APopupConnectsShortlyAfterItOpens) {
  view.start();
  rt.advance(LadderView::kConnectDelayMs - 1);
  EXPECT_EQ(view.store().state().bookStatus, marketdata::BookStatus::offline);
  rt.advance(1);
  EXPECT_NE(view.store().state().bookStatus, marketdata::BookStatus::offline);
  EXPECT_EQ(view.stream().token(), "T");
  view.start();  // a reload does not connect again
  EXPECT_EQ(view.stream().session(), 1u);
}

TEST(LadderViewClose, ClosingTheWindowCachesTheVolumeOfItsLastSeconds) {
  runtime::FakeRuntime rt;
  Sink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  foundation::ViewFoundation foundation{std::make_shared<foundation::PreferenceStore>(), rt,
                                        "ladder-1", commands, publisher};
  trading::Account account{rt, foundation.prefs().raw(), foundation.diag(), true};
  auto view =
      std::make_unique<LadderView>(LadderViewDeps{rt, foundation.prefs(), foundation.language(),
                                                  foundation.diag(), commands, publisher, account},
                                   "/ladder?token=T&popup=true");
  view->start();
  rt.advance(LadderView::kConnectDelayMs);
  ASSERT_NE(rt.last_socket(), nullptr);
  rt.last_socket()->accept();
  // The relay's book, then a trade.
  rt.last_socket()->deliver(
      R"({"events":[{"type":"orderbook_update","snapshot":true,"bids":[{"price":"0.49","size":"1"}]},
                    {"type":"trade","price":"0.5","size":"12"}]})");
  ASSERT_EQ(view->store().state().volumeByPrice->at_price(0.5), 12) << rt.last_socket()->url();
  rt.advance(500);  // inside the 2 s between saves
  EXPECT_FALSE(foundation.prefs().raw().get("quorvane_vol_T"));
  view.reset();
  const auto cached = foundation.prefs().raw().get("quorvane_vol_T");
  ASSERT_TRUE(cached);
  EXPECT_NE(cached->find("12"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::ladder
