#include "foundation/view_context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/recording_sink.h"
#include "runtime/fake_runtime.h"

namespace quorvane::foundation {
namespace {

using bridge::json;

using Sink = foundation::testing::RecordingSink;

struct ViewContextTest : ::testing::Test {
  runtime::FakeRuntime rt;
  Services services{rt};
  Sink sink;

  json call(ViewContext& view, const std::string& cmd) { return testing::call_view(view, cmd); }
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
  // Every window also carries its language, theme, the terms of use and the ladder records;
  // a ladder window its grid.
  EXPECT_EQ(topics, (std::vector<std::string>{"book", "ladder", "ladder_layout", "ladder_skin",
                                              "ladder_skin_vars", "ladder_window", "lang", "terms",
                                              "theme", "view"}));
  EXPECT_EQ(view.publisher().current("view"),
            json({{"label", "ladder-1"}, {"url", "/ladder?token=1&popup=true"}}));
}

}  // namespace
}  // namespace quorvane::foundation
