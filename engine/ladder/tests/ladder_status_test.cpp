#include "ladder/ladder_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/preference_store.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/view_foundation.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using marketdata::BookStatus;
using marketdata::MarketData;
using nlohmann::json;

constexpr const char* kBook =
    R"({"bids":[{"price":"0.40","size":"10"}],"asks":[{"price":"0.45","size":"12"}],)"
    R"("tick_size":"0.01","last_trade_price":"0.42"})";

// A pop-up ladder on the relay channel, its book answered and its socket accepted.
class LadderStatusTest : public ::testing::Test {
 protected:
  LadderStatusTest() {
    rt.on("GET", "*", 200, kBook);
    view.start();
    rt.advance(LadderView::kConnectDelayMs);
    socket = rt.last_socket();
    socket->accept();
    rt.run_until_idle();
    frame();
  }

  json call(const std::string& cmd, const json& args = json::object()) {
    std::vector<std::string> replies;
    commands.dispatch({"ladder-1"}, json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump(),
                      [&](std::string r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? json() : json::parse(replies[0]);
  }
  void deliver(const json& events) {
    ASSERT_TRUE(socket->deliver(json{{"events", events}}.dump()));
    frame();
  }
  void trade(const char* price) {
    deliver(json::array({{{"type", "trade"}, {"price", price}, {"size", "5"}, {"side", "BUY"}}}));
  }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
  std::size_t logged(std::string_view tag) {
    const std::string text = foundation.diag().text();
    std::size_t n = 0;
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++n;
    return n;
  }
  json meta() const { return sink.last("ladder").value_or(json()); }
  void set_status(BookStatus status) {
    view.store().modify_for_test([&](MarketData& s) {
      s.bookStatus = status;
      return marketdata::kBookStatus;
    });
    frame();
  }

  runtime::FakeRuntime rt;
  foundation::testing::RecordingSink sink;
  bridge::CommandTable commands;
  bridge::TopicPublisher publisher{rt, sink};
  foundation::ViewFoundation foundation{std::make_shared<foundation::PreferenceStore>(), rt,
                                        "ladder-1", commands, publisher};
  trading::Account account{rt, foundation.prefs().raw(), foundation.diag(), true};
  LadderView view{LadderViewDeps{rt, foundation.prefs(), foundation.language(), foundation.diag(),
                                 commands, publisher, account},
                  "/ladder?token=T&popup=true"};
  runtime::FakeSocketPeer* socket = nullptr;
};

TEST_F(LadderStatusTest, FeedAgeShowsPastThreeSecondsTicksWithoutMessagesAndClearsOnOne) {
  ASSERT_EQ(view.store().state().bookStatus, BookStatus::live);
  rt.advance(LadderView::kToastLifeMs);  // the connection notice has come and gone
  trade("0.42");
  EXPECT_TRUE(meta()["feedAge"].is_null());

  const std::size_t pushes = sink.of("ladder").size();
  rt.advance(LadderView::kFeedAgeShownMs - 1 - bridge::TopicPublisher::kFrameMs);
  EXPECT_TRUE(meta()["feedAge"].is_null()) << "quiet for 2.999 s";
  EXPECT_EQ(sink.of("ladder").size(), pushes) << "a feed quiet below 3 s pushes nothing";
  rt.advance(1);
  EXPECT_EQ(meta()["feedAge"], 3);
  rt.advance(2'000);
  EXPECT_EQ(meta()["feedAge"], 5) << "the age climbs with no message arriving";
  EXPECT_EQ(sink.of("ladder").size(), pushes + 3) << "one push per whole second shown";

  trade("0.43");
  EXPECT_TRUE(meta()["feedAge"].is_null()) << "a message clears it at once";

  rt.advance(10'000);
  frame();
  ASSERT_TRUE(meta()["feedAge"].is_number());
  view.stream().disconnect();
  frame();
  EXPECT_TRUE(meta()["feedAge"].is_null()) << "nothing to age once offline";
  const std::size_t timers = rt.pending_timers();
  rt.advance(5'000);
  EXPECT_LE(rt.pending_timers(), timers) << "the age clock stops with the book";
}

TEST_F(LadderStatusTest, AClickOnAStaleBookActsOnlyWhenThePageShowedABadge) {
  struct Case {
    BookStatus status;
    bool source_crossed;
    json args;
    bool acts;
  };
  const json back = {{"side", "back"}, {"price", 0.42}};
  json with_badge = back;
  with_badge["badge"] = "ladder.semBook";
  json empty_badge = back;
  empty_badge["badge"] = "";
  const Case cases[] = {
      {BookStatus::live, false, back, true},
      {BookStatus::connecting, false, back, false},
      {BookStatus::resync, false, back, false},
      {BookStatus::live, true, back, false},
      {BookStatus::connecting, false, empty_badge, false},
      {BookStatus::connecting, false, with_badge, true},
  };
  for (const Case& c : cases) {
    view.store().modify_for_test([&](MarketData& s) {
      s.bookStatus = c.status;
      s.cruzadoNaFonte = c.source_crossed;
      return marketdata::kBookStatus | marketdata::kCruzadoNaFonte;
    });
    const std::size_t intents = logged("ladder.intencao");
    const std::size_t blocks = logged("ladder.click.blocked");
    const json reply = call("ladder_trade", c.args);
    SCOPED_TRACE(::testing::Message() << marketdata::to_string(c.status) << " " << c.args);
    EXPECT_EQ(reply.at("ok"), c.acts ? json() : json({{"acted", false}}));
    EXPECT_EQ(logged("ladder.intencao"), intents + (c.acts ? 1 : 0));
    EXPECT_EQ(logged("ladder.click.blocked"), blocks + (c.acts ? 0 : 1));
  }

  set_status(BookStatus::connecting);
  EXPECT_EQ(meta()["banner"]["title"], "ladder.semBook") << "the refused click's badge is out";
  EXPECT_EQ(call("ladder_close_at", {{"price", 0.42}}).at("ok"), json({{"acted", false}}));
  EXPECT_TRUE(call("ladder_cancel_at", {{"price", 0.42}}).at("ok").is_null())
      << "pulling an order never waits for the badge";
}

TEST_F(LadderStatusTest, AMarketNoticeReachesTheMetaAndLeavesItAfterTheStripsLife) {
  deliver(json::array({{{"type", "error"}, {"message", "market paused"}}}));
  const json toast = meta()["toast"];
  ASSERT_TRUE(toast.is_object());
  EXPECT_EQ(toast["title"]["key"], "book.avisoDoMercado");
  EXPECT_EQ(toast["description"], json::parse(R"([{"key":"","args":[],"text":"market paused"}])"));
  EXPECT_EQ(toast["destructive"], true);

  rt.advance(LadderView::kToastLifeMs - 1 - bridge::TopicPublisher::kFrameMs);
  EXPECT_TRUE(meta()["toast"].is_object());
  rt.advance(1);
  frame();
  EXPECT_TRUE(meta()["toast"].is_null()) << "a reloaded page does not show it again";
}

}  // namespace
}  // namespace quorvane::ladder
