#include "foundation/terms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/tests/recording_sink.h"
#include "foundation/tests/temp_dir.h"
#include "foundation/view_context.h"
#include "runtime/fake_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::foundation {
namespace {

using bridge::json;

struct RecordCase {
  const char* name;
  json stored;  // null: nothing stored
  json normalised;
  bool accepted;
};

class TermsRecordNormalisation : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TermsRecordNormalisation, ReadsAsExpected) {
  const RecordCase& c = GetParam();
  const json* in = c.stored.is_null() ? nullptr : &c.stored;
  const json out = normalise_terms(in);
  EXPECT_EQ(out, c.normalised);
  EXPECT_EQ(terms_accepted(c.stored.is_null() ? json::object() : c.stored), c.accepted);
}

const std::string k33 = "2026-07-29" + std::string(23, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TermsRecordNormalisation,
    ::testing::Values(
        RecordCase{"nothing_stored", nullptr, {{"version", ""}, {"acceptedAt", 0}}, false},
        RecordCase{"current_version_and_time",
                   {{"version", "2026-07-29"}, {"acceptedAt", 1700000000000}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 1700000000000}},
                   true},
        RecordCase{"one_day_older_version",
                   {{"version", "2026-07-28"}, {"acceptedAt", 1700000000000}},
                   {{"version", "2026-07-28"}, {"acceptedAt", 1700000000000}},
                   false},
        RecordCase{"current_version_time_zero",
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   false},
        RecordCase{"negative_time",
                   {{"version", "2026-07-29"}, {"acceptedAt", -5}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   false},
        RecordCase{"time_as_text",
                   {{"version", "2026-07-29"}, {"acceptedAt", "1700000000000"}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0}},
                   false},
        RecordCase{"fractional_time_kept",
                   {{"version", "2026-07-29"}, {"acceptedAt", 0.5}},
                   {{"version", "2026-07-29"}, {"acceptedAt", 0.5}},
                   true},
        RecordCase{"version_not_a_text",
                   {{"version", 20260729}, {"acceptedAt", 1}},
                   {{"version", ""}, {"acceptedAt", 1}},
                   false},
        RecordCase{"long_version_cut_to_32",
                   {{"version", k33}, {"acceptedAt", 1}},
                   {{"version", k33.substr(0, 32)}, {"acceptedAt", 1}},
                   false},
        // 33 two-byte characters: the cut keeps 32 whole characters, never half of one.
        RecordCase{"cut_counts_characters_not_bytes",
                   {{"version",
                     [] {
                       std::string s;
                       for (int i = 0; i < 33; ++i) s += "é";
                       return s;
                     }()},
                    {"acceptedAt", 1}},
                   {{"version",
                     [] {
                       std::string s;
                       for (int i = 0; i < 32; ++i) s += "é";
                       return s;
                     }()},
                    {"acceptedAt", 1}},
                   false},
        RecordCase{"not_an_object",
                   json::array({"2026-07-29", 5}),
                   {{"version", ""}, {"acceptedAt", 0}},
                   false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TermsLanguageNormalisation, OnlyThreeLanguagesAndPortugueseOtherwise) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"lang", "pt"}}, "pt"},   {json{{"lang", "en"}}, "en"}, {json{{"lang", "es"}}, "es"},
      {json{{"lang", "EN"}}, "pt"},   {json{{"lang", "fr"}}, "pt"}, {json{{"lang", 3}}, "pt"},
      {json{{"idioma", "es"}}, "pt"}, {json("es"), "pt"},
  };
  for (const auto& [stored, lang] : cases) {
    EXPECT_EQ(normalise_terms_lang(&stored), (json{{"lang", lang}})) << stored.dump();
  }
  EXPECT_EQ(normalise_terms_lang(nullptr), (json{{"lang", "pt"}}));
}

using Sink = foundation::testing::RecordingSink;

// Two windows of one process with a real store on disk and a vault.
struct TermsWindows : ::testing::Test {
  testing::TempDir dir;
  runtime::FakeRuntime rt;
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  Services services{rt, std::make_shared<PreferenceStore>(dir / "prefs.sqlite"), &vault};
  Sink main_sink, ladder_sink;
  ViewContext main{services, "main", "/settings", main_sink};
  ViewContext ladder{services, "ladder-1", "/ladder?token=1&popup=true", ladder_sink};

  json call(ViewContext& view, const std::string& cmd, json args = json::object()) {
    return testing::call_view(view, cmd, std::move(args));
  }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
};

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
}  // namespace quorvane::foundation
