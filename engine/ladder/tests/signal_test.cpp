#include "ladder/ladder_signal.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/broadcast_hub.h"
#include "foundation/preference_keys.h"
#include "foundation/tests/temp_dir.h"
#include "runtime/fake_runtime.h"

namespace quorvane::ladder {
namespace {

// Three windows on one shared store, each with its end of the channel and a counter of
// how often its centring ran.
struct Windows {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::Preferences main{store, "main", rt};
  foundation::Preferences a{store, "ladder-a", rt};
  foundation::Preferences b{store, "ladder-b", rt};
  LadderSignal main_signal{main, rt};
  LadderSignal a_signal{a, rt};
  LadderSignal b_signal{b, rt};
  int a_runs = 0;
  int b_runs = 0;
  foundation::Subscription a_sub = a_signal.listen(std::string(kCenterAll), [this] { ++a_runs; });
  foundation::Subscription b_sub = b_signal.listen(std::string(kCenterAll), [this] { ++b_runs; });
};

TEST(LadderSignalChannel, OneSendActsOnceInEveryWindowIncludingTheSender) {
  Windows w;
  const SignalMessage sent = w.a_signal.send(kCenterAll);
  EXPECT_EQ(w.a_runs, 1);
  EXPECT_EQ(w.b_runs, 1);
  // Stored raw for windows that learn of it through the store.
  auto stored = parse_signal(*w.a.raw().get(foundation::keys::ladder_signal));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, sent.id);

  // The same message carried again (the other carrier, or written again) acts no more.
  const std::string text = *w.a.raw().get(foundation::keys::ladder_signal);
  w.a_signal.receive(text);
  w.b_signal.receive(text);
  ASSERT_EQ(w.main.raw().set(foundation::keys::ladder_signal, text + " "),
            foundation::SetResult::Ok);
  EXPECT_EQ(w.a_runs, 1);
  EXPECT_EQ(w.b_runs, 1);

  w.main_signal.send(kCenterAll);
  w.b_signal.send(kCenterAll);
  EXPECT_EQ(w.a_runs, 3);
  EXPECT_EQ(w.b_runs, 3);
}

TEST(LadderSignalChannel, TheChannelCarriesItWhenTheStoreRefusesTheWrite) {
  runtime::FakeRuntime rt;
  foundation::testing::TempDir dir;
  // A store too small for any message: the key carries nothing.
  foundation::PreferenceStore store(dir.path() / "p.sqlite",
                                    foundation::StoreOptions{.quota_bytes = 8});
  foundation::BroadcastHub hub(rt);
  foundation::Preferences a{store, "ladder-a", rt};
  foundation::Preferences b{store, "ladder-b", rt};
  LadderSignal a_signal{a, rt, &hub};
  LadderSignal b_signal{b, rt, &hub};
  int a_runs = 0;
  int b_runs = 0;
  auto a_sub = a_signal.listen(std::string(kCenterAll), [&] { ++a_runs; });
  auto b_sub = b_signal.listen(std::string(kCenterAll), [&] { ++b_runs; });

  a_signal.send(kCenterAll);
  EXPECT_EQ(a.raw().get(foundation::keys::ladder_signal), std::nullopt);
  EXPECT_EQ(b_runs, 0);  // a channel delivers on a later turn of the loop
  rt.run_until_idle();
  EXPECT_EQ(a_runs, 1);  // its own post came back and was known
  EXPECT_EQ(b_runs, 1);

  // A window that closed hears nothing more.
  b_sub.reset();
  a_signal.send(kCenterAll);
  rt.run_until_idle();
  EXPECT_EQ(a_runs, 2);
  EXPECT_EQ(b_runs, 1);
}

TEST(LadderSignalChannel, IdsCarryTimeCounterAndRandomPart) {
  Windows w;
  const SignalMessage first = w.a_signal.send(kCenterAll);
  const SignalMessage second = w.a_signal.send(kCenterAll);
  const std::string t = std::to_string(w.rt.now_ms());
  EXPECT_EQ(first.id.rfind(t + "-0-", 0), 0U) << first.id;
  EXPECT_EQ(second.id.rfind(t + "-1-", 0), 0U) << second.id;
  EXPECT_EQ(first.id.size(), t.size() + 3 + 6);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(w.b_runs, 2);
}

TEST(LadderSignalChannel, ForeignNamesBadMessagesFocusAndClearsAreIgnored) {
  Windows w;
  for (const char* text : {R"({"name":"other","id":"1"})", R"({"name":"centerAll","id":5})",
                           R"({"name":"centerAll"})", "not json", ""}) {
    ASSERT_EQ(w.main.raw().set(foundation::keys::ladder_signal, text), foundation::SetResult::Ok);
  }
  ASSERT_EQ(w.main.raw().set(foundation::keys::ladder_signal, R"({"name":"centerAll","id":"7"})"),
            foundation::SetResult::Ok);
  EXPECT_EQ(w.a_runs, 1);
  // A focus re-reads preferences, but does not replay the stored message.
  w.a.focus();
  w.b.focus();
  ASSERT_TRUE(w.main.raw().clear());
  EXPECT_EQ(w.a_runs, 1);
  EXPECT_EQ(w.b_runs, 1);
}

TEST(LadderSignalChannel, AListenerThatLeavesHearsNoMore) {
  Windows w;
  w.b_sub.reset();
  w.a_signal.send(kCenterAll);
  EXPECT_EQ(w.a_runs, 1);
  EXPECT_EQ(w.b_runs, 0);
  // A listener may drop itself while it runs.
  foundation::Subscription once;
  int runs = 0;
  once = w.b_signal.listen(std::string(kCenterAll), [&] {
    ++runs;
    once.reset();
  });
  w.a_signal.send(kCenterAll);
  w.a_signal.send(kCenterAll);
  EXPECT_EQ(runs, 1);
}

TEST(LadderSignalChannel, Base36Texts) {
  EXPECT_EQ(base36(0), "0");
  EXPECT_EQ(base36(35), "z");
  EXPECT_EQ(base36(36), "10");
  EXPECT_EQ(base36_fraction(0.5, 6), "i");
  EXPECT_EQ(base36_fraction(0.125, 3), "4i");
  EXPECT_EQ(base36_fraction(0, 3), "");
}

}  // namespace
}  // namespace quorvane::ladder
