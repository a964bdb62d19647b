#include "ladder/stale_alert.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/tests/recording_sink.h"
#include "ladder/ladder_chimes.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

using nlohmann::json;

struct AlertFixture {
  runtime::FakeRuntime rt;
  std::vector<std::string> ids;
  int threshold = 3;
  int chimes = 0;
  std::vector<bool> blinks;
  std::vector<std::pair<std::string, json>> logged;
  StaleAlert alert{
      rt,
      [this](std::string_view tag, foundation::DiagData d) {
        logged.emplace_back(std::string(tag), json::parse(d.dump()));
      },
      StaleAlertPorts{[this] { return ids; }, [this] { return threshold; }, [this] { ++chimes; },
                      [this](bool on) { blinks.push_back(on); }}};

  void open(std::vector<std::string> now_open) {
    ids = std::move(now_open);
    alert.check();
  }
  std::vector<json> logs(std::string_view tag) const {
    std::vector<json> out;
    for (const auto& [t, d] : logged) {
      if (t == tag) out.push_back(d);
    }
    return out;
  }
};

TEST(StaleAlert, AnOrderRestingExactlyTheThresholdIsStale) {
  AlertFixture f;
  f.open({"a"});
  f.rt.advance(2'999);
  EXPECT_FALSE(f.alert.blinking());
  f.rt.advance(1);
  EXPECT_TRUE(f.alert.blinking());
  EXPECT_EQ(f.chimes, 1);
  EXPECT_EQ(f.logs("plantada.velha"), (std::vector<json>{{{"quantas", 1}, {"apos", 3}}}));
  f.rt.advance(10'000);
  EXPECT_EQ(f.chimes, 1) << "one chime per episode";
  EXPECT_EQ(f.blinks, (std::vector<bool>{true}));
}

TEST(StaleAlert, OrdersBecomingStaleInOneSecondChimeOnce) {
  struct Case {
    const char* name;
    runtime::Millis second_after;
    int quantas;  ///< counted when the episode begins
  };
  const Case cases[] = {{"seen together", 0, 2}, {"seen 600 ms apart", 600, 1}};
  for (const auto& c : cases) {
    AlertFixture f;
    f.open({"a"});
    f.rt.advance(c.second_after);
    f.open({"a", "b"});
    f.rt.advance(5'000);
    EXPECT_EQ(f.chimes, 1) << c.name;
    const auto velha = f.logs("plantada.velha");
    ASSERT_EQ(velha.size(), 1u) << c.name;
    EXPECT_EQ(velha[0]["quantas"], c.quantas) << c.name;
  }
}

TEST(StaleAlert, APressStopsTheBlinkAndTheSameOrdersAreStaleAgainOneThresholdLater) {
  AlertFixture f;
  f.open({"a", "b"});
  f.rt.advance(3'000);
  ASSERT_TRUE(f.alert.blinking());
  f.rt.advance(400);  // the press lands between two checks
  f.alert.acknowledge();
  EXPECT_FALSE(f.alert.blinking());
  EXPECT_EQ(f.logs("plantada.vista"), (std::vector<json>{{{"apos", 3}}}));
  f.rt.advance(2'999);
  EXPECT_FALSE(f.alert.blinking());
  f.rt.advance(1);
  EXPECT_TRUE(f.alert.blinking());
  EXPECT_EQ(f.chimes, 2) << "a new episode chimes again";
  EXPECT_EQ(f.blinks, (std::vector<bool>{true, false, true}));
}

TEST(StaleAlert, PressesOutsideAnAlertChangeNothing) {
  AlertFixture f;
  f.open({"a"});
  f.rt.advance(2'000);
  f.alert.acknowledge();
  EXPECT_TRUE(f.logs("plantada.vista").empty());
  f.rt.advance(1'000);
  EXPECT_TRUE(f.alert.blinking()) << "the press did not restart the order's time";
}

TEST(StaleAlert, AnEpisodeEndsWhenItsOrdersGoAndANewOneChimesAgain) {
  AlertFixture f;
  f.open({"a"});
  f.rt.advance(3'000);
  f.open({});
  EXPECT_FALSE(f.alert.blinking());
  EXPECT_EQ(f.rt.pending_timers(), 0u) << "nothing to watch, nothing ticks";
  f.open({"a"});  // back again (a read that missed it): its time starts over
  f.rt.advance(2'999);
  EXPECT_FALSE(f.alert.blinking());
  f.rt.advance(1);
  EXPECT_EQ(f.chimes, 2);
}

TEST(StaleAlert, ThresholdZeroForgetsEverythingAndStopsTheBlink) {
  AlertFixture f;
  f.open({"a"});
  f.rt.advance(3'000);
  ASSERT_TRUE(f.alert.blinking());
  f.threshold = 0;
  f.alert.check();
  EXPECT_FALSE(f.alert.blinking());
  f.rt.advance(60'000);
  EXPECT_FALSE(f.alert.blinking());
  // Turned on again, the orders are counted from then.
  f.threshold = 5;
  f.alert.check();
  f.rt.advance(4'999);
  EXPECT_FALSE(f.alert.blinking());
  f.rt.advance(1);
  EXPECT_TRUE(f.alert.blinking());
  EXPECT_EQ(f.chimes, 2);
}

TEST(LadderChimes, EachToneGoesOutOnItsOwnPushOnlyWithTheSoundOn) {
  runtime::FakeRuntime rt;
  foundation::testing::RecordingSink sink;
  bridge::TopicPublisher publisher{rt, sink};
  bool sound = true;
  LadderChimes chimes{publisher, [&] { return sound; }};
  chimes.play("buy");
  chimes.play("sell");
  chimes.play("stale");
  sound = false;
  chimes.play("buy");
  rt.advance(100);
  EXPECT_EQ(sink.of("ladder_chime"),
            (std::vector<json>{{{"kind", "buy"}}, {{"kind", "sell"}}, {{"kind", "stale"}}}));
  sound = true;
  for (int i = 0; i < 20; ++i) chimes.play("sell");
  rt.advance(1'000);
  EXPECT_EQ(sink.of("ladder_chime").size(), 3 + LadderChimes::kMaxQueued)
      << "a burst is cut, not queued for a minute";
}

}  // namespace
}  // namespace quorvane::ladder
