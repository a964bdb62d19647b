// Terms of use across the windows of one process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/view_context.h"
#include "foundation/terms.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/tests/temp_dir.h"
#include "runtime/fake_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::app {
namespace {

using bridge::json;
using foundation::PreferenceStore;
namespace testing = foundation::testing;
namespace keys = foundation::keys;

using Sink = foundation::testing::RecordingSink;

// Two windows of one process with a real store on disk and a vault.
struct TermsWindows : ::testing::Test {
  testing::TempDir dir;
  runtime::FakeRuntime rt;
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  Services services{rt, std::make_shared<PreferenceStore>(dir / "prefs.sqlite"),
                    std::make_shared<foundation::BroadcastHub>(rt), &vault};
  Sink main_sink, ladder_sink;
  ViewContext main{services, "main", "/settings", main_sink};
  ViewContext ladder{services, "ladder-1", "/ladder?token=1&popup=true", ladder_sink};

  json call(ViewContext& view, const std::string& cmd, json args = json::object()) {
    return testing::call_view(view, cmd, std::move(args));
  }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
};

TEST_F(TermsWindows, TheMainWindowStartsOnTheMarketsOnlyWhenTradingIsReady) {
  struct Case {
    const char* name;
    bool key;
    bool creds;
    bool terms;
    const char* want;
  };
  for (const Case c : {Case{"all three hold", true, true, true, "/markets"},
                       Case{"no key", false, true, true, "/settings"},
                       Case{"no credentials", true, false, true, "/settings"},
                       Case{"terms not accepted", true, true, false, "/settings"}}) {
    (void)vault.clear_signing_key();
    const std::string key = "0x" + std::string(63, '1') + "2";
    if (c.key) {
      ASSERT_FALSE(vault.arm_signing_key(key, false));
    }
    if (c.creds) {
      ASSERT_FALSE(vault.arm_l2_creds(R"({"key":"k"})", false));
    }
    call(main, c.terms ? "terms_accept" : "terms_withdraw");
    EXPECT_EQ(call(main, "view_start").at("ok"), c.want) << c.name;
  }
}

TEST_F(TermsWindows, AcceptingInOneWindowIsSeenByEveryWindow) {
  call(main, "view_ready");
  call(ladder, "view_ready");
  frame();
  EXPECT_EQ(ladder_sink.last("terms"),
            (json{{"version", ""}, {"acceptedAt", 0}, {"accepted", false}, {"lang", "pt"}}));
  EXPECT_EQ(call(ladder, "terms_accepted").at("ok"), false);

  const auto now = rt.now_ms();
  const json state = call(main, "terms_accept").at("ok");
  EXPECT_EQ(
      state,
      (json{{"version", "2026-07-29"}, {"acceptedAt", now}, {"accepted", true}, {"lang", "pt"}}));
  frame();
  EXPECT_EQ(ladder_sink.last("terms"), state);
  EXPECT_EQ(call(ladder, "terms_accepted").at("ok"), true);
  EXPECT_EQ(json::parse(*services.prefs->peek(keys::terms)),
            (json{{"version", "2026-07-29"}, {"acceptedAt", now}}));

  EXPECT_EQ(call(ladder, "terms_withdraw").at("ok").at("accepted"), false);
  frame();
  EXPECT_EQ(main_sink.last("terms")->at("accepted"), false);
}

TEST_F(TermsWindows, AnAcceptanceOfAnOlderVersionAsksAgain) {
  ASSERT_EQ(call(main, "prefs_set",
                 {{"key", keys::terms}, {"value", R"({"version":"2026-07-28","acceptedAt":1})"}})
                .at("ok"),
            true);
  EXPECT_EQ(call(main, "terms_accepted").at("ok"), false);
  ASSERT_EQ(
      call(main, "prefs_set", {{"key", keys::terms}, {"value", R"({"version":"2026-07-29"})"}})
          .at("ok"),
      true);
  EXPECT_EQ(call(main, "terms_accepted").at("ok"), false);
  ASSERT_EQ(call(main, "prefs_set", {{"key", keys::terms}, {"value", "not json"}}).at("ok"), true);
  EXPECT_EQ(call(main, "terms_accepted").at("ok"), false);
}

TEST_F(TermsWindows, TheTermsLanguageIsSharedAndIndependentOfTheAppLanguage) {
  call(main, "view_ready");
  call(ladder, "view_ready");
  EXPECT_EQ(call(main, "terms_lang_set", {{"lang", "es"}}).at("ok").at("lang"), "es");
  frame();
  EXPECT_EQ(ladder_sink.last("terms")->at("lang"), "es");
  EXPECT_EQ(main_sink.last("lang")->at("lang"), "pt");  // the interface stays Portuguese
  EXPECT_EQ(*services.prefs->peek(keys::terms_lang), R"({"lang":"es"})");

  EXPECT_EQ(call(main, "terms_lang_set", {{"lang", "de"}}).at("ok").at("lang"), "pt");
  EXPECT_TRUE(call(main, "terms_lang_set", {{"lang", 1}}).contains("err"));
  EXPECT_TRUE(call(main, "terms_lang_set", json::array()).contains("err"));
}

TEST_F(TermsWindows, ForgettingTheWalletWithdrawsTheAcceptance) {
  call(main, "view_ready");
  call(ladder, "view_ready");
  ASSERT_FALSE(vault
                   .arm_signing_key(
                       "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318", true)
                   .has_value());
  call(main, "terms_accept");
  ASSERT_EQ(call(main, "terms_accepted").at("ok"), true);

  const json answer = call(main, "wallet_forget");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_FALSE(vault.has_signing_key());
  EXPECT_TRUE(secrets.entries.empty());
  EXPECT_EQ(call(main, "terms_accepted").at("ok"), false);
  frame();
  EXPECT_EQ(ladder_sink.last("terms")->at("accepted"), false);
  EXPECT_EQ(main_sink.last("terms")->at("acceptedAt"), 0);
}

TEST_F(TermsWindows, TheVaultCommandsReachEveryWindowButNeverHandOutSecrets) {
  EXPECT_EQ(call(ladder, "has_signing_key").at("ok"), false);
  EXPECT_TRUE(call(main, "get_signing_key").contains("err"));
  EXPECT_TRUE(call(main, "get_l2_creds").contains("err"));
}

}  // namespace
}  // namespace quorvane::app
