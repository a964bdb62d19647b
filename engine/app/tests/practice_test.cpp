#include "app/practice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/view_context.h"
#include "crypto/keys.h"
#include "foundation/preference_keys.h"
#include "foundation/terms.h"
#include "foundation/tests/recording_sink.h"
#include "foundation/tests/temp_dir.h"
#include "runtime/fake_runtime.h"
#include "vault/prefixed_secret_store.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::app {
namespace {

using bridge::json;
using runtime::HttpRequest;
using runtime::HttpResponse;

constexpr const char* kRelay = "http://127.0.0.1:9/api";
constexpr const char* kClob = "http://127.0.0.1:9";
const std::string kRealKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kRealCreds = R"({"key":"real","secret":"c2VjcmV0","passphrase":"p"})";
constexpr const char* kFunder = "0xF00dF00dF00dF00dF00dF00dF00dF00dF00dF00d";

relay::Endpoints sim_endpoints() {
  return {kClob,
          "ws://127.0.0.1:9",
          "http://127.0.0.1:9/data",
          "http://127.0.0.1:9/gamma",
          "http://127.0.0.1:9/summary.json",
          kRelay};
}

HttpResponse json_answer(const json& body, int status = 200) {
  return HttpResponse{status, status == 200 ? "OK" : "Error", {}, body.dump(), {}};
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PracticeProfile, PreferencesLiveBesideTheRealStoreAndNeverReachIt) {
  foundation::testing::TempDir dir;
  ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
  const auto real_file = foundation::PreferenceStore::default_file();
  EXPECT_EQ(practice_preferences_file(), dir.path() / "quorvane/practice/preferences.sqlite");
  {
    foundation::PreferenceStore real(real_file);
    ASSERT_EQ(foundation::StorageArea(real, "main").set("quorvane_lang", R"({"lang":"pt"})"),
              foundation::SetResult::Ok);
  }
  const std::string before = foundation::testing::read_bytes(real_file);
  {
    foundation::PreferenceStore practice(practice_preferences_file());
    ASSERT_EQ(practice.status().mode, foundation::StoreMode::Durable) << practice.status().reason;
    foundation::StorageArea area(practice, "main");
    EXPECT_EQ(area.get("quorvane_lang"), std::nullopt) << "practice starts from nothing";
    ASSERT_EQ(area.set("quorvane_lang", R"({"lang":"en"})"), foundation::SetResult::Ok);
    accept_practice_terms(practice, 1000);
  }
  EXPECT_EQ(foundation::testing::read_bytes(real_file), before);
  foundation::PreferenceStore real(real_file);
  foundation::StorageArea area(real, "main");
  EXPECT_EQ(area.get("quorvane_lang"), R"({"lang":"pt"})");
  EXPECT_EQ(area.get(foundation::keys::terms), std::nullopt);
}

TEST(PracticeProfile, RefusesToStartWithoutEverySimulatorAddress) {
  const std::map<std::string, std::string> all = {
      {"QUORVANE_CLOB_URL", "http://127.0.0.1:1"},
      {"QUORVANE_CLOB_WS_URL", "ws://127.0.0.1:1"},
      {"QUORVANE_DATA_URL", "http://127.0.0.1:2"},
      {"QUORVANE_GAMMA_URL", "http://127.0.0.1:3"},
      {"QUORVANE_STATUS_URL", "http://127.0.0.1:4/s"},
      {"QUORVANE_RELAY_URL", "http://127.0.0.1:5/api"},
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> missing;
  } cases[] = {
      {"every address", all, {}},
      {"nothing set",
       {},
       {"QUORVANE_CLOB_URL", "QUORVANE_CLOB_WS_URL", "QUORVANE_DATA_URL", "QUORVANE_GAMMA_URL",
        "QUORVANE_STATUS_URL", "QUORVANE_RELAY_URL"}},
      {"the relay forgotten",
       [&] {
         auto e = all;
         e.erase("QUORVANE_RELAY_URL");
         return e;
       }(),
       {"QUORVANE_RELAY_URL"}},
      // A blank value would fall back to the real exchange's address.
      {"a blank value",
       [&] {
         auto e = all;
         e["QUORVANE_CLOB_WS_URL"] = "  ";
         return e;
       }(),
       {"QUORVANE_CLOB_WS_URL"}},
  };
  for (const auto& c : cases) {
    const auto missing =
        missing_practice_endpoints([&](std::string_view name) -> std::optional<std::string> {
          auto it = c.env.find(std::string(name));
          return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
    EXPECT_EQ(missing, c.missing) << c.name;
    const std::string refusal = practice_endpoints_refusal(missing);
    EXPECT_EQ(refusal.empty(), c.missing.empty()) << c.name;
    for (const auto& name : c.missing) EXPECT_NE(refusal.find(name), std::string::npos) << c.name;
    if (!refusal.empty()) {
      EXPECT_NE(refusal.find("./run.sh --practice"), std::string::npos);
    }
  }
}

// The real entries of a trader who also practises, in the same secret store.
struct Secrets {
  wallet::testing::MemoryStore store;
  vault::PrefixedSecretStore practice{store, vault::kPracticePrefix};
  Secrets() {
    store.entries["signing-key"] = kRealKey;
    store.entries["l2-creds"] = kRealCreds;
  }
  void expect_real_untouched() const {
    EXPECT_EQ(store.entries.at("signing-key"), kRealKey);
    EXPECT_EQ(store.entries.at("l2-creds"), kRealCreds);
  }
};

TEST(PracticeKey, TheFirstStartMakesAKeyOfItsOwnAndLaterStartsKeepIt) {
  runtime::FakeRuntime rt;
  Secrets secrets;
  std::string first;
  {
    vault::Vault vault(secrets.practice);
    vault.load();
    EXPECT_FALSE(vault.has_signing_key()) << "the real key is not practice's";
    EXPECT_EQ(ensure_practice_key(vault, rt), std::nullopt);
    ASSERT_TRUE(vault.has_persisted_signing_key());
    first = std::string(vault.get_signing_key()->view());
    EXPECT_NE(first, kRealKey);
    EXPECT_TRUE(crypto::PrivateKey::from_hex(first)) << first;
    EXPECT_EQ(secrets.store.entries.at("practice-signing-key"), first);
  }
  vault::Vault restarted(secrets.practice);
  restarted.load();
  EXPECT_EQ(ensure_practice_key(restarted, rt), std::nullopt);
  EXPECT_EQ(restarted.get_signing_key()->view(), first);
  // Clearing practice's wallet leaves the trader's own alone.
  EXPECT_EQ(restarted.clear_signing_key(), std::nullopt);
  EXPECT_FALSE(secrets.store.entries.contains("practice-signing-key"));
  secrets.expect_real_untouched();
}

TEST(PracticeKey, AStoreThatRefusesLeavesTheNewKeyArmedForTheSession) {
  runtime::FakeRuntime rt;
  Secrets secrets;
  secrets.store.refuse = "no keyring";
  vault::Vault vault(secrets.practice);
  EXPECT_EQ(ensure_practice_key(vault, rt), std::optional<std::string>("no keyring"));
  EXPECT_TRUE(vault.has_signing_key());
  EXPECT_FALSE(vault.has_persisted_signing_key());
}

struct PracticeSessionTest : ::testing::Test {
  runtime::FakeRuntime rt;
  Secrets secrets;
  vault::Vault vault{secrets.practice};
  std::shared_ptr<foundation::PreferenceStore> prefs =
      std::make_shared<foundation::PreferenceStore>();
  PracticeSession session{rt, vault, *prefs, sim_endpoints()};
  Services services{rt, prefs, std::make_shared<foundation::BroadcastHub>(rt)};
  foundation::testing::RecordingSink sink;

  PracticeSessionTest() {
    services.vault = &vault;
    services.practice = &session;
    rt.on("GET", std::string(kRelay) + "/auth/time", [this](const HttpRequest&) {
      return std::optional<HttpResponse>(json_answer({{"now", rt.now_ms() / 1000}}));
    });
  }
  // The simulator's relay: credentials for any signed key, the signer's own wallet.
  void simulator_answers(runtime::Millis delay = 0) {
    rt.on("POST", std::string(kRelay) + "/auth/derive-l2",
          json_answer({{"apiKey", "practice-key"}, {"secret", "c2VjcmV0"}, {"passphrase", "pp"}}),
          delay);
    rt.on("GET", std::string(kRelay) + "/order/account-context*",
          json_answer({{"funder", kFunder},
                       {"signature_type", 0},
                       {"detected", true},
                       {"candidates", json::array({kFunder})}}));
  }
  // What the main window's first page is told, as answers arrive.
  std::vector<std::string> answers;
  void ask_start(ViewContext& view) {
    view.commands().dispatch(
        view.call_context(),
        json{{"id", 1}, {"cmd", "view_start"}, {"args", json::object()}}.dump(),
        [this](std::string r) { answers.push_back(json::parse(r).value("ok", "")); });
  }
};

TEST_F(PracticeSessionTest, TheWalletConnectsItselfAndTheMainWindowWaitsToOpenOnTheMarkets) {
  simulator_answers(/*delay=*/300);
  session.start();
  ViewContext main(services, "main", "/", sink);
  ask_start(main);
  EXPECT_TRUE(answers.empty()) << "answered before the practice wallet was ready";
  rt.advance_until_idle(60'000);
  ASSERT_TRUE(session.settled());
  EXPECT_EQ(session.failure(), std::nullopt);
  EXPECT_EQ(answers, std::vector<std::string>{"/markets"});

  EXPECT_TRUE(wallet::account_ready(vault));
  const auto record = vault::l2_credentials(vault);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->value("key", ""), "practice-key");
  EXPECT_EQ(record->value("funder", ""), kFunder);
  EXPECT_EQ(secrets.store.entries.count("practice-l2-creds"), 1u) << "kept for the next start";
  secrets.expect_real_untouched();

  // Every window says it is practice.
  main.start();
  foundation::testing::RecordingSink ladder_sink;
  ViewContext ladder(services, "ladder-1", "/ladder?token=1&popup=true", ladder_sink);
  ladder.start();
  rt.advance(bridge::TopicPublisher::kFrameMs);
  for (const auto* window : {&sink, &ladder_sink}) {
    ASSERT_FALSE(window->of("practice").empty());
    for (const json& value : window->of("practice")) EXPECT_EQ(value, (json{{"on", true}}));
  }
}

TEST_F(PracticeSessionTest, AnUnreachableSimulatorStillLetsTheWindowOpenOnTheSettings) {
  // Nothing answers derive: both routes fail.
  session.start();
  rt.advance_until_idle(10 * 60'000);
  ASSERT_TRUE(session.settled());
  ASSERT_TRUE(session.failure());
  ViewContext main(services, "main", "/", sink);
  ask_start(main);
  EXPECT_EQ(answers, std::vector<std::string>{"/settings"});
  EXPECT_TRUE(vault.has_signing_key()) << "the key is made whatever the network does";
  secrets.expect_real_untouched();
}

TEST_F(PracticeSessionTest, OutsidePracticeNoWindowWaitsOrShowsTheBand) {
  services.practice = nullptr;
  ViewContext main(services, "main", "/", sink);
  ask_start(main);
  EXPECT_EQ(answers, std::vector<std::string>{"/settings"});
  main.start();
  rt.advance(bridge::TopicPublisher::kFrameMs);
  ASSERT_FALSE(sink.of("practice").empty());
  for (const json& value : sink.of("practice")) EXPECT_EQ(value, (json{{"on", false}}));
}

TEST_F(PracticeSessionTest, APracticeStartAcceptsTheTermsInThePracticeStoreOnce) {
  simulator_answers();
  session.start();
  rt.advance_until_idle(60'000);
  foundation::StorageArea area(*prefs, "test");
  const auto stored = area.get(foundation::keys::terms);
  ASSERT_TRUE(stored);
  const json record = json::parse(*stored);
  EXPECT_TRUE(foundation::terms_accepted(record)) << *stored;
  // A later start keeps the first acceptance rather than writing a new one.
  rt.advance(5000);
  accept_practice_terms(*prefs, rt.now_ms());
  EXPECT_EQ(area.get(foundation::keys::terms), stored);
}

}  // namespace
}  // namespace quorvane::app
