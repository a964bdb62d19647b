#include "foundation/preferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/language.h"
#include "foundation/preference_keys.h"
#include "foundation/tests/temp_dir.h"

namespace quorvane::foundation {
namespace {

using testing::TempDir;

constexpr runtime::Millis kHour = 60 * 60 * 1000;
constexpr runtime::Millis kT0 = 1'790'000'000'000;

// A preference with several fields, to show merging and field-wise normalising.
json normalise_session(const json* in) {
  json out{{"ordersVisible", true}, {"ordersHeight", 160}};
  if (in == nullptr || !in->is_object()) return out;
  if (auto it = in->find("ordersVisible"); it != in->end() && it->is_boolean()) {
    out["ordersVisible"] = *it;
  }
  if (auto it = in->find("ordersHeight");
      it != in->end() && it->is_number_integer() && *it >= 80 && *it <= 600) {
    out["ordersHeight"] = *it;
  }
  return out;
}

// Two windows on one real store on disk, sharing a clock the test moves.
struct TwoWindows {
  explicit TwoWindows(std::size_t quota_bytes = 5 * 1024 * 1024)
      : store(dir / "prefs.sqlite", StoreOptions{.quota_bytes = quota_bytes}),
        main(store, "main", [this] { return now; }),
        ladder(store, "ladder-1", [this] { return now; }) {}

  TempDir dir;
  runtime::Millis now = kT0;
  PreferenceStore store;
  Preferences main;
  Preferences ladder;
};

TEST(TypedPreference, TextThatIsNotJsonReadsAsDefaultsUntilAValidSave) {
  TwoWindows w;
  ASSERT_EQ(w.main.raw().set(keys::lang, "{not json"), SetResult::Ok);
  Language lang(w.main);
  EXPECT_EQ(lang.current(), "pt");
  EXPECT_TRUE(lang.set("en"));
  EXPECT_EQ(lang.current(), "en");
  EXPECT_EQ(w.main.raw().get(keys::lang), R"({"lang":"en"})");
}

TEST(TypedPreference, UnparseableTextKeepsThePreviousValue) {
  TwoWindows w;
  TypedPreference<json> session(w.main, json_spec(keys::ladder_session, normalise_session));
  ASSERT_TRUE(session.update({{"ordersHeight", 300}}));
  ASSERT_EQ(w.ladder.raw().set(keys::ladder_session, "{\"ordersHeight\": 2"), SetResult::Ok);
  EXPECT_EQ(session.read()["ordersHeight"], 300);
}

TEST(TypedPreference, ReadsNormaliseFieldByField) {
  struct Case {
    const char* stored;
    json expected;
  } cases[] = {
      {R"({"ordersVisible":false,"ordersHeight":200})",
       {{"ordersVisible", false}, {"ordersHeight", 200}}},
      {R"({"ordersVisible":"no","ordersHeight":200})",
       {{"ordersVisible", true}, {"ordersHeight", 200}}},
      {R"({"ordersVisible":false,"ordersHeight":9000})",
       {{"ordersVisible", false}, {"ordersHeight", 160}}},
      {R"([1,2,3])", {{"ordersVisible", true}, {"ordersHeight", 160}}},
      {R"(null)", {{"ordersVisible", true}, {"ordersHeight", 160}}},
      {"", {{"ordersVisible", true}, {"ordersHeight", 160}}},
  };
  TwoWindows w;
  TypedPreference<json> session(w.main, json_spec(keys::ladder_session, normalise_session));
  for (const auto& c : cases) {
    ASSERT_EQ(w.ladder.raw().set(keys::ladder_session, c.stored), SetResult::Ok);
    session.mark_stale();  // also fresh: the cache must never hide a new text
    EXPECT_EQ(session.read(), c.expected) << c.stored;
  }
}

TEST(LanguagePreference, OnlyExactlyEnglishIsEnglish) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    std::string_view lang;
  } cases[] = {
      {nullptr, "pt"},
      {R"({"lang":"en"})", "en"},
      {R"({"lang":"es"})", "pt"},
      {R"({"lang":"EN"})", "pt"},
      {R"({"lang":"en "})", "pt"},
      {R"({"lang":1})", "pt"},
      {R"("en")", "pt"},
      {"en", "pt"},
  };
  for (const auto& c : cases) {
    TwoWindows w;
    if (c.stored) {
      ASSERT_EQ(w.main.raw().set(keys::lang, c.stored), SetResult::Ok);
    }
    Language lang(w.main);
    EXPECT_EQ(lang.current(), c.lang) << (c.stored ? c.stored : "(absent)");
    EXPECT_EQ(lang.locale(), c.lang == "en" ? "en-US" : "pt-BR");
  }
}

TEST(TypedPreference, UpdateMergesOverTheCurrentValueAndResetRestoresDefaults) {
  TwoWindows w;
  TypedPreference<json> session(w.main, json_spec(keys::ladder_session, normalise_session));
  ASSERT_TRUE(session.update({{"ordersHeight", 250}}));
  ASSERT_TRUE(session.update({{"ordersVisible", false}}));
  EXPECT_EQ(session.read(), (json{{"ordersVisible", false}, {"ordersHeight", 250}}));
  ASSERT_TRUE(session.update({{"ordersHeight", "tall"}}));  // a bad field falls back alone
  EXPECT_EQ(session.read(), (json{{"ordersVisible", false}, {"ordersHeight", 160}}));
  ASSERT_TRUE(session.reset());
  EXPECT_EQ(session.read(), normalise_session(nullptr));
}

TEST(TypedPreference, SavingInOneWindowUpdatesTheOtherWithoutReloading) {
  TwoWindows w;
  Language main_lang(w.main);
  Language ladder_lang(w.ladder);
  std::vector<std::string> main_seen, ladder_seen;
  auto s1 = main_lang.preference().use([&](const json& v) { main_seen.push_back(v["lang"]); });
  auto s2 = ladder_lang.preference().use([&](const json& v) { ladder_seen.push_back(v["lang"]); });
  ASSERT_EQ(ladder_lang.current(), "pt");

  ASSERT_TRUE(main_lang.set("en"));
  EXPECT_EQ(main_seen, std::vector<std::string>{"en"});    // the change event in this window
  EXPECT_EQ(ladder_seen, std::vector<std::string>{"en"});  // the storage notification
  EXPECT_EQ(ladder_lang.current(), "en");

  // Once a view goes away it hears nothing more.
  s2.reset();
  ASSERT_TRUE(main_lang.set("pt"));
  EXPECT_EQ(ladder_seen.size(), 1u);
  EXPECT_EQ(ladder_lang.current(), "pt");
}

TEST(TypedPreference, ClearingTheStoreGivesDefaultsEverywhere) {
  TwoWindows w;
  Language main_lang(w.main);
  TypedPreference<json> session(w.ladder, json_spec(keys::ladder_session, normalise_session));
  int renders = 0;
  auto s = session.use([&](const json&) { ++renders; });
  ASSERT_TRUE(main_lang.set("en"));
  ASSERT_TRUE(session.update({{"ordersHeight", 400}}));
  renders = 0;

  Preferences settings(w.store, "settings", [&] { return w.now; });
  ASSERT_TRUE(settings.raw().clear());
  EXPECT_EQ(renders, 1);  // notified without a key: every preference re-reads
  EXPECT_EQ(session.read(), normalise_session(nullptr));
  EXPECT_EQ(main_lang.current(), "pt");
}

TEST(TypedPreference, ReReadsOnFocusAfterAWriteNobodyAnnounced) {
  TwoWindows w;
  Language lang(w.main);
  int renders = 0;
  auto s = lang.preference().use([&](const json&) { ++renders; });
  // A write by this very window's raw access fires no event; focus makes views look again.
  ASSERT_EQ(w.main.raw().set(keys::lang, R"({"lang":"en"})"), SetResult::Ok);
  EXPECT_EQ(renders, 0);
  w.main.focus();
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(lang.current(), "en");
}

// Fills the store to the last unit; only an expired volume cache can make room.
void fill_to_the_brim(Preferences& p, runtime::Millis now, std::size_t quota_units) {
  ASSERT_TRUE(p.raw().remove("filler"));
  json vol{{"ts", now - 13 * kHour}, {"v", {{"0.5", 1}, {"0.51", 2}, {"0.52", 3}, {"0.53", 4}}}};
  ASSERT_EQ(p.raw().set(keys::vol("111"), vol.dump()), SetResult::Ok);
  std::size_t used = p.raw().store().used_bytes() / 2;
  std::string filler(quota_units - used - std::string("filler").size(), 'f');
  ASSERT_EQ(p.raw().set("filler", filler), SetResult::Ok);
}

TEST(QuotaAwareWrite, AFullStorePurgesOnceAMinuteAndTheSaverKeepsItsValue) {
  const std::size_t quota_units = 4000;
  TwoWindows w(quota_units * 2);
  fill_to_the_brim(w.main, w.now, quota_units);
  TypedPreference<json> session(w.main, json_spec(keys::ladder_session, normalise_session));
  TypedPreference<json> other(w.ladder, json_spec(keys::ladder_session, normalise_session));

  // First failure: the purge drops the expired volume cache and the retry fits.
  EXPECT_TRUE(session.update({{"ordersHeight", 90}}));
  EXPECT_FALSE(w.main.raw().peek(keys::vol("111")));
  EXPECT_EQ(other.read()["ordersHeight"], 90);

  // Fill again; within 60 s the next failure (one digit more) returns false at once.
  fill_to_the_brim(w.main, w.now, quota_units);
  w.now += 59'000;
  EXPECT_FALSE(session.update({{"ordersHeight", 300}}));
  EXPECT_TRUE(w.main.raw().peek(keys::vol("111")));  // not purged
  EXPECT_TRUE(session.has_override());
  EXPECT_EQ(session.read()["ordersHeight"], 300);  // the saving window reads its value
  EXPECT_EQ(other.read()["ordersHeight"], 90);     // the store still holds the old one

  // A minute after the last purge the guard lets the purge run again.
  w.now += 1'000;
  EXPECT_TRUE(session.update({{"ordersHeight", 310}}));
  EXPECT_FALSE(session.has_override());
  EXPECT_EQ(other.read()["ordersHeight"], 310);
}

TEST(QuotaAwareWrite, AStorageNotificationForTheKeyDropsTheOverride) {
  const std::size_t quota_units = 3000;
  TwoWindows w(quota_units * 2);
  TypedPreference<json> session(w.main, json_spec(keys::ladder_session, normalise_session));
  auto s = session.use([](const json&) {});
  std::string filler(quota_units - 6 - 10, 'f');  // room for 10 units only
  ASSERT_EQ(w.ladder.raw().set("filler", filler), SetResult::Ok);
  ASSERT_FALSE(session.update({{"ordersHeight", 500}}));
  ASSERT_TRUE(session.has_override());
  ASSERT_TRUE(w.ladder.raw().remove("filler"));  // another key: the override stays
  EXPECT_TRUE(session.has_override());
  ASSERT_EQ(w.ladder.raw().set(keys::ladder_session, R"({"ordersHeight":90})"), SetResult::Ok);
  EXPECT_FALSE(session.has_override());
  EXPECT_EQ(session.read()["ordersHeight"], 90);
}

TEST(CachePurge, RemovesExpiredOrUnreadableMarketCachesOnly) {
  struct Entry {
    std::string key;
    std::string value;
    bool removed;
  } entries[] = {
      {keys::vol("a"), json{{"ts", kT0 - 11 * kHour}, {"v", {{"0.5", 10}}}}.dump(), false},
      {keys::vol("b"), json{{"ts", kT0 - 12 * kHour}, {"v", json::object()}}.dump(), true},
      {keys::vol("c"), json{{"ts", "yesterday"}}.dump(), true},
      {keys::vol("d"), "not json", true},
      {keys::vol("e"), "[1,2]", true},
      {keys::vol("f"), json{{"ts", kT0 + kHour}}.dump(), false},           // a clock that went back
      {keys::marketfee("0x1"), json{{"fd", {{"r", 0.02}}}}.dump(), true},  // no `at`
      {keys::marketfee("0x2"), json{{"at", kT0 - 6 * 24 * kHour}, {"fd", nullptr}}.dump(), false},
      {keys::marketfee("0x3"), json{{"at", kT0 - 7 * 24 * kHour}}.dump(), true},
      {keys::pnl("0x4"), "not json", false},  // other prefixes are not ours to purge
      {std::string(keys::lang), "garbage", false},
      {"quorvane_volume", "x", false},
  };
  TwoWindows w;
  std::size_t freed_bytes = 0;
  int removed = 0;
  for (const auto& e : entries) {
    ASSERT_EQ(w.main.raw().set(e.key, e.value), SetResult::Ok);
    if (e.removed) {
      freed_bytes += (utf16_units(e.key) + utf16_units(e.value)) * 2;
      ++removed;
    }
  }
  auto result = w.main.cache_purge(kT0);
  EXPECT_EQ(result.removidas, removed);
  EXPECT_EQ(result.kbLiberados, static_cast<long long>((freed_bytes + 512) / 1024));
  for (const auto& e : entries) {
    EXPECT_EQ(w.ladder.raw().peek(e.key) == nullptr, e.removed) << e.key;
  }
}

TEST(CachePurge, RunsOnceAtTheStartOfAView) {
  TwoWindows w;
  ASSERT_EQ(w.main.raw().set(keys::vol("a"), "stale"), SetResult::Ok);
  w.ladder.start_view();
  EXPECT_FALSE(w.main.raw().peek(keys::vol("a")));
  ASSERT_EQ(w.main.raw().set(keys::vol("a"), "stale"), SetResult::Ok);
  w.ladder.start_view();
  EXPECT_TRUE(w.main.raw().peek(keys::vol("a")));
}

TEST(StoreUsage, CountsEveryKeyAndValueInUtf16Kilobytes) {
  TwoWindows w;
  EXPECT_EQ(w.main.usage_kb(), 0);
  ASSERT_EQ(w.main.raw().set("k", std::string(1023, 'x')), SetResult::Ok);  // 2048 bytes
  EXPECT_EQ(w.main.usage_kb(), 2);
  ASSERT_EQ(w.main.raw().set("j", std::string(255, 'y')), SetResult::Ok);  // 512 more
  EXPECT_EQ(w.ladder.usage_kb(), 3);                                       // 2.5 rounds up
}

TEST(KeyTable, FindsFixedKeysAndPrefixedKeys) {
  struct Case {
    std::string key;
    bool known;
    keys::Kind kind;
  } cases[] = {
      {"quorvane_lang", true, keys::Kind::Typed},
      {"quorvane_vol_123", true, keys::Kind::DirectQuotaAware},
      {"quorvane_vol_", false, keys::Kind::Typed},
      {"ladder.metaMercado.v1", true, keys::Kind::Direct},
      {"quorvane_stakeMode", true, keys::Kind::DirectReadOnly},
      {"quorvane_langx", false, keys::Kind::Typed},
      {"quorvane_ordens_recado", true, keys::Kind::DirectTransient},
  };
  for (const auto& c : cases) {
    auto info = keys::find(c.key);
    ASSERT_EQ(info.has_value(), c.known) << c.key;
    if (info) {
      EXPECT_EQ(info->kind, c.kind) << c.key;
    }
  }
}

}  // namespace
}  // namespace quorvane::foundation
