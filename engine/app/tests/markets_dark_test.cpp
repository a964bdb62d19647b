#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/view_context.h"
#include "foundation/tests/recording_sink.h"
#include "ladder/ladder_records_view.h"
#include "markets/markets_skin.h"
#include "runtime/fake_runtime.h"

namespace quorvane::app {
namespace {

using foundation::testing::call_view;
using foundation::testing::RecordingSink;
using nlohmann::json;

TEST(MarketsDarkSwitch, DarkensTheOpenLaddersWithTheListAndLightensThemBack) {
  runtime::FakeRuntime rt;
  Services services{rt, std::make_shared<foundation::PreferenceStore>(),
                    std::make_shared<foundation::BroadcastHub>(rt)};
  RecordingSink sink;
  ViewContext main_view(services, "main", "/markets", sink);
  ViewContext ladder(services, "ladder-1", "/ladder?token=T", sink);
  ASSERT_NE(main_view.markets_skin(), nullptr);
  EXPECT_EQ(ladder.markets_skin(), nullptr);
  EXPECT_FALSE(ladder.commands().has("markets_dark"));

  // A font size chosen in the ladder survives both switches: only colours change.
  ASSERT_TRUE(ladder.ladder_records().skin().update(json{{"fontSize", 14}}));
  ASSERT_TRUE(call_view(main_view, "markets_dark", {{"on", true}}).contains("ok"));
  EXPECT_TRUE(main_view.markets_skin()->dark());
  const ladder::LadderSkin& dark = ladder.ladder_records().skin().read();
  EXPECT_EQ(ladder::selected_palette(dark), "escuro");
  EXPECT_EQ(dark.fontSize, 14);

  ASSERT_TRUE(call_view(main_view, "markets_dark", {{"on", false}}).contains("ok"));
  EXPECT_FALSE(main_view.markets_skin()->dark());
  EXPECT_TRUE(ladder.ladder_records().skin().read().colors.empty());
  EXPECT_EQ(ladder.ladder_records().skin().read().fontSize, 14);
}

}  // namespace
}  // namespace quorvane::app
