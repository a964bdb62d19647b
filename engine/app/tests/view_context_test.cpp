#include "app/view_context.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/recording_sink.h"
#include "ladder/ladder_view.h"
#include "runtime/fake_runtime.h"

namespace quorvane::app {
namespace {

using bridge::json;

using Sink = foundation::testing::RecordingSink;

struct ViewContextTest : ::testing::Test {
  runtime::FakeRuntime rt;
  Services services{rt, std::make_shared<foundation::PreferenceStore>(),
                    std::make_shared<foundation::BroadcastHub>(rt)};
  Sink sink;

  json call(ViewContext& view, const std::string& cmd, json args = json::object()) {
    return foundation::testing::call_view(view, cmd, std::move(args));
  }
};

TEST_F(ViewContextTest, AnswersWithItsOwnLabelAndVersionUnderThePermissionSet) {
  ViewContext main_view(services, "main", "/", sink);
  ViewContext ladder(services, "ladder-abc-0xyz", "/ladder?token=1&popup=true", sink);
  ViewContext stray(services, "other", "/", sink);

  EXPECT_EQ(call(main_view, "window_label").at("ok"), "main");
  EXPECT_EQ(call(ladder, "window_label").at("ok"), "ladder-abc-0xyz");
  EXPECT_EQ(call(ladder, "app_version").at("ok"), QV_VERSION);
  EXPECT_EQ(call(stray, "app_version").value("err", ""),
            "command app_version not allowed by the access-control list of window other");
  EXPECT_EQ(call(stray, "window_label").at("ok"), "other") << "a view's own command";
}

TEST_F(ViewContextTest, AWindowNeedsTheSharedStoreAndChannels) {
  Services bare{rt};
  EXPECT_THROW(ViewContext(bare, "main", "/", sink), std::invalid_argument);
}

TEST_F(ViewContextTest, EveryPageLoadReceivesTheFullStateAgain) {
  ViewContext view(services, "ladder-1", "/ladder?token=1&popup=true", sink);
  view.publisher().publish("book", {{"bids", json::array()}});
  rt.advance(bridge::TopicPublisher::kFrameMs);
  ASSERT_EQ(sink.of("book").size(), 1u);

  // The page reloads: it starts empty and says when its dispatcher is in place.
  sink.pushes.clear();
  EXPECT_TRUE(call(view, "view_ready").contains("ok"));
  EXPECT_TRUE(view.started());
  std::vector<std::string> topics;
  for (const auto& p : sink.pushes) topics.push_back(p.at("topic"));
  // Every window also carries its language, theme, the terms of use, whether it is practice
  // and the ladder records with the settings panel's samples and the shortcuts; a ladder
  // window its grid, header, menus, alert and trading state.
  EXPECT_EQ(topics, (std::vector<std::string>{
                        "book", "ladder", "ladder_alert", "ladder_header", "ladder_layout",
                        "ladder_menu", "ladder_preview", "ladder_shortcuts", "ladder_skin",
                        "ladder_skin_choices", "ladder_skin_vars", "ladder_trading",
                        "ladder_window", "lang", "practice", "terms", "theme", "view"}));
  EXPECT_EQ(view.publisher().current("view"),
            json({{"label", "ladder-1"}, {"url", "/ladder?token=1&popup=true"}}));
}

// The market sockets a window opened for `token`, oldest first.
std::vector<runtime::FakeSocketPeer*> sockets_for(const runtime::FakeRuntime& rt,
                                                  const std::string& token) {
  std::vector<runtime::FakeSocketPeer*> out;
  for (const auto& s : rt.sockets()) {
    bool named = s->url().find(token) != std::string::npos;
    for (const auto& text : s->sent()) named = named || text.find(token) != std::string::npos;
    if (named) out.push_back(s.get());
  }
  return out;
}

// Book requests for `token` since the test began.
std::size_t book_requests_for(const runtime::FakeRuntime& rt, const std::string& token) {
  std::size_t n = 0;
  for (const auto& r : rt.requests()) {
    const std::string& url = r->request().url;
    if (url.find("/book") != std::string::npos && url.find(token) != std::string::npos) ++n;
  }
  return n;
}

TEST_F(ViewContextTest, SwitchingALadderWindowToAnotherOutcomeRebuildsItsMarket) {
  rt.hold("*", "*");
  rt.auto_accept_sockets(true);
  const std::string old_link = "/ladder?token=111&popup=true&title=Old";
  const std::string new_link = "/ladder?token=222&popup=true&title=New";
  ViewContext view(services, "ladder-1", old_link, sink);
  ASSERT_TRUE(call(view, "view_ready", {{"url", old_link}}).contains("ok"));
  rt.advance(ladder::LadderView::kConnectDelayMs + 10);
  const auto old_sockets = sockets_for(rt, "111");
  ASSERT_EQ(old_sockets.size(), 1u);
  ASSERT_EQ(book_requests_for(rt, "111"), 1u);

  // The page moves to the other outcome in place.
  ASSERT_TRUE(call(view, "view_route", {{"url", new_link}}).contains("ok"));
  EXPECT_TRUE(old_sockets[0]->abandoned()) << "the old market's stream is torn down";
  ASSERT_NE(view.ladder(), nullptr);
  EXPECT_EQ(view.ladder()->link().token, "222");
  EXPECT_EQ(view.url(), new_link);
  rt.advance(ladder::LadderView::kConnectDelayMs + 10);
  EXPECT_EQ(sockets_for(rt, "222").size(), 1u);
  EXPECT_EQ(book_requests_for(rt, "222"), 1u);
  ASSERT_NE(view.ladder()->store().state().bookStatus, marketdata::BookStatus::offline);

  // The page shows the new outcome under its own title and the new route.
  ASSERT_TRUE(sink.last("ladder").has_value());
  EXPECT_EQ(sink.last("ladder")->at("token"), "222");
  EXPECT_EQ(sink.last("ladder")->at("title"), "New");
  EXPECT_EQ(sink.last("view"), json({{"label", "ladder-1"}, {"url", new_link}}));

  // A reload on the address it is on keeps the market it has (a new one starts offline).
  ASSERT_TRUE(call(view, "view_ready", {{"url", new_link}}).contains("ok"));
  EXPECT_NE(view.ladder()->store().state().bookStatus, marketdata::BookStatus::offline);

  rt.advance(60'000);
  EXPECT_EQ(sockets_for(rt, "111").size(), 1u) << "nothing reopens the old market";
  EXPECT_EQ(book_requests_for(rt, "111"), 1u);
}

TEST_F(ViewContextTest, EachRouteOffersOnlyItsOwnCommands) {
  ViewContext view(services, "main", "/", sink);
  struct Case {
    const char* url;
    bool ladder;
    bool markets;
  };
  const Case cases[] = {
      {"/markets", false, true},       {"/ladder?token=1", true, false},
      {"/settings", false, false},     {"/markets?from=settings#top", false, true},
      {"/ladder/extra", false, false}, {"/", false, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(call(view, "view_route", {{"url", c.url}}).contains("ok")) << c.url;
    EXPECT_EQ(view.url(), c.url);
    EXPECT_EQ(view.commands().has("ladder_viewport"), c.ladder) << c.url;
    EXPECT_EQ(view.ladder() != nullptr, c.ladder) << c.url;
    EXPECT_EQ(view.commands().has("markets_viewport"), c.markets) << c.url;
    // What every route has stays.
    EXPECT_TRUE(view.commands().has("ladder_layout_update")) << c.url;
  }
  EXPECT_EQ(call(view, "ladder_viewport", {{"first", 0}, {"count", 5}}).value("err", ""),
            "unknown command ladder_viewport");
  for (const json& bad : {json::object(), json{{"url", "https://example.com/"}},
                          json{{"url", "//example.com/ladder"}}, json{{"url", 5}}, json("/")}) {
    EXPECT_TRUE(call(view, "view_route", bad).contains("err")) << bad;
  }
  EXPECT_EQ(view.url(), "/");
}

}  // namespace
}  // namespace quorvane::app
