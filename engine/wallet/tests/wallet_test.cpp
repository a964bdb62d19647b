#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "crypto/eip712.h"
#include "crypto/hex.h"
#include "crypto/keys.h"
#include "foundation/preference_store.h"
#include "relay/server_selection.h"
#include "relay/tests/run_task.h"
#include "runtime/fake_runtime.h"
#include "wallet/tests/memory_store.h"
#include "wallet/wallet_panel.h"

namespace quorvane::wallet {
namespace {

using runtime::FakeRuntime;
using runtime::HttpRequest;
using runtime::HttpResponse;

constexpr const char* kRelay = "https://central.example/api";
constexpr const char* kClob = "https://clob.test";
constexpr const char* kKeyDigits =
    "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFunder = "0xF00dF00dF00dF00dF00dF00dF00dF00dF00dF00d";

std::string route(const char* base, const char* path) { return std::string(base) + path; }

std::string address_of_key() {
  auto key = crypto::PrivateKey::from_hex(kKeyDigits);
  return crypto::checksum_address(key->address());
}

HttpResponse json_answer(const json& body, int status = 200) {
  return HttpResponse{status, status == 200 ? "OK" : "Error", {}, body.dump(), {}};
}

// A toast as {title, destructive, key, args, detail}: its message is one phrase, the key's
// text with the detail after it, or the detail alone.
json read_toast(const json& t) {
  json out{{"title", t["title"]["key"]},
           {"destructive", t["destructive"]},
           {"key", ""},
           {"args", json::array()},
           {"detail", ""}};
  const json& description = t["description"];
  EXPECT_LE(description.size(), 1u) << t.dump();
  if (description.empty()) return out;
  const json& d = description[0];
  const bool detailed = d["key"] == "config.avisos.comDetalhe";
  const json& text = detailed ? d["args"][0] : d;
  if (text["key"] == "") {
    out["detail"] = text["text"];
    return out;
  }
  out["key"] = text["key"];
  out["args"] = text["args"];
  if (detailed) out["detail"] = d["args"][1];
  return out;
}

struct Fixture {
  FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::StorageArea area{store, "main"};
  relay::ServerSelection servers{rt, area, kRelay, false};
  relay::TransportMode mode = relay::TransportMode::indirect;
  relay::ApiClient client{
      rt,
      relay::Endpoints{kClob, "wss://ws.test", "https://data.test", "https://gamma.test",
                       "https://status.test/s.json", kRelay},
      servers, [this] { return mode; }};
  testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  std::vector<std::pair<std::string, json>> logged;
  Wallet wallet{rt, vault, client, [this](std::string_view tag, foundation::DiagData data) {
                  logged.emplace_back(std::string(tag), json::parse(data.dump()));
                }};
  std::vector<json> toasts;  ///< as read_toast reads them
  json last_state;
  int terms_reset = 0;
  WalletPanel panel{rt, wallet,
                    [this](const std::string& topic, json value) {
                      if (topic == kToastTopic) toasts.push_back(read_toast(value.back()));
                      if (topic == kStateTopic) last_state = value;
                    },
                    WalletPanel::Hooks{[this] { ++terms_reset; }}};

  Fixture() {
    rt.on("GET", route(kRelay, "/auth/time"), json_answer({{"now", rt.now_ms() / 1000}}));
  }

  void arm() { ASSERT_TRUE(arm_key(vault, kKeyDigits, false)); }

  template <class T>
  T run(runtime::Task<T> task) {
    auto out = relay::testing::run_task(rt, std::move(task));
    EXPECT_TRUE(out.has_value()) << "the flow never finished";
    return std::move(*out);
  }
  void run_flow(runtime::Task<void> flow) {
    runtime::TaskScope scope;
    scope.spawn(std::move(flow));
    rt.advance_until_idle(10 * 60 * 1000);
  }

  // The relay's derive-l2 answers, by `mode`.
  void relay_derives(json create, json derive) {
    rt.on("POST", route(kRelay, "/auth/derive-l2"),
          [create, derive](const HttpRequest& request) -> std::optional<HttpResponse> {
            const json body = json::parse(request.body, nullptr, false);
            return json_answer(body.value("mode", "") == "create" ? create : derive);
          });
  }
  void direct_fails(int status, const char* error) {
    rt.on("GET", route(kClob, "/time"), 200, "1700000000");
    rt.on("POST", route(kClob, "/auth/api-key"), json_answer({{"error", error}}, status));
    rt.on("GET", route(kClob, "/auth/derive-api-key"), json_answer({{"error", error}}, status));
  }
  void account_context(json answer) {
    rt.on("GET", route(kRelay, "/order/account-context*"), json_answer(answer));
  }

  json record() const { return vault::l2_credentials(vault).value_or(json()); }
  std::vector<std::string> toast_titles() const {
    std::vector<std::string> out;
    for (const json& t : toasts) out.push_back(t["title"]);
    return out;
  }
};

const json kCreds = {{"apiKey", "key-1"}, {"secret", "c2VjcmV0"}, {"passphrase", "pp"}};

// ---------------------------------------------------------------- key, labels, addresses

TEST(ArmKey, AcceptsBlanksAndAMissingPrefixRefusesAnythingElse) {
  struct Case {
    std::string text;
    const char* failure;  // nullptr: accepted
  };
  const std::string digits = kKeyDigits;
  std::string upper = digits;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Case cases[] = {
      {"  " + digits + "\n", nullptr},
      {"0x" + digits, nullptr},
      {"0x" + upper, nullptr},
      {"", "assinatura.chaveVazia"},
      {"   ", "assinatura.chaveVazia"},
      {"0x" + digits.substr(1), "assinatura.chaveInvalida"},
      {"0x" + digits + "0", "assinatura.chaveInvalida"},
      {"0x" + digits.substr(1) + "g", "assinatura.chaveInvalida"},
      // Well formed but not a usable key: it could never sign, and the trader is told so.
      {"0x" + std::string(64, '0'), "assinatura.chaveForaDoIntervalo"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
       "assinatura.chaveForaDoIntervalo"},
  };
  for (const Case& c : cases) {
    testing::MemoryStore secrets;
    vault::Vault vault(secrets);
    auto armed = arm_key(vault, c.text, false);
    if (c.failure) {
      ASSERT_FALSE(armed) << c.text;
      EXPECT_EQ(armed.failure().key, c.failure) << c.text;
      EXPECT_FALSE(vault.has_signing_key()) << c.text;
    } else {
      ASSERT_TRUE(armed) << c.text << ": " << armed.failure().key;
      EXPECT_FALSE(armed->has_value());
      EXPECT_EQ(vault::signer_address(vault), address_of_key()) << c.text;
    }
  }
}

TEST(ArmKey, AStoreRefusalStillArmsForTheSession) {
  testing::MemoryStore secrets;
  secrets.refuse = "no secret service";
  vault::Vault vault(secrets);
  auto armed = arm_key(vault, kKeyDigits, true);
  ASSERT_TRUE(armed);
  EXPECT_EQ(armed->value_or(""), "no secret service");
  EXPECT_TRUE(vault.has_signing_key());
  EXPECT_FALSE(vault.has_persisted_signing_key());
}

TEST(Labels, SignatureTypesAndShortAddresses) {
  const std::pair<std::optional<std::int64_t>, const char*> types[] = {
      {std::nullopt, "sem-login"}, {0, "tipo-0"},         {1, "email-proxy"},
      {2, "metamask-safe"},        {3, "deposit-wallet"}, {7, "tipo-7"}};
  for (const auto& [type, label] : types) EXPECT_EQ(signature_type_label(type), label);

  EXPECT_EQ(short_address("0x1234567890abcdef1234567890abcdef12345678"), "0x1234…5678");
  EXPECT_EQ(short_address("0x12"), "0x12");
}

TEST(Account, ConfiguredNeedsAFunderAndANumericTypeAndTradingStartsThere) {
  const std::pair<json, bool> records[] = {
      {{{"key", "k"}}, false},
      {{{"key", "k"}, {"funder", kFunder}}, false},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", "1"}}, false},
      {{{"key", "k"}, {"funder", ""}, {"signatureType", 1}}, false},
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 0}}, true},
      // A type no account can have, as a broken relay might send it.
      {{{"key", "k"}, {"funder", kFunder}, {"signatureType", 1e300}}, false},
  };
  for (const auto& [record, configured] : records) {
    EXPECT_EQ(account_configured(record), configured) << record.dump();
  }

  testing::MemoryStore secrets;
  vault::Vault vault(secrets);
  auto none = trading_account(vault);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.failure().key, kNotConfigured);
  EXPECT_EQ(signature_type_label(vault), "sem-login");
  ASSERT_FALSE(vault::arm_l2_credentials(
      vault, {{"key", "k"}, {"funder", kFunder}, {"signatureType", 2}}, false));
  EXPECT_FALSE(account_ready(vault)) << "no key armed";
  ASSERT_TRUE(arm_key(vault, kKeyDigits, false));
  EXPECT_TRUE(account_ready(vault));
  auto account = trading_account(vault);
  ASSERT_TRUE(account);
  EXPECT_EQ(*account, (TradingAccount{kFunder, 2}));
  EXPECT_EQ(signature_type_label(vault), "metamask-safe");

  ASSERT_FALSE(vault::arm_l2_credentials(
      vault, {{"key", "k"}, {"funder", kFunder}, {"signatureType", -1e300}}, false));
  EXPECT_FALSE(trading_account(vault));
  EXPECT_EQ(signature_type_label(vault), "tipo-?");
}

// ---------------------------------------------------------------- level 1 and the clock

TEST(Clock, SeventyFiveSecondsBehindLogsOnceAndHeadersCarryTheServerTime) {
  Fixture f;
  f.arm();
  const std::int64_t local = f.rt.now_ms() / 1000;
  f.rt.on("GET", route(kRelay, "/auth/time"), json_answer({{"now", local + 75}}));
  f.relay_derives({{"error", "exists"}}, kCreds);

  ASSERT_TRUE(f.run(f.wallet.derive_credentials(Route::indirect, false)));
  ASSERT_TRUE(f.run(f.wallet.derive_credentials(Route::indirect, false)));

  std::vector<json> warnings;
  for (const auto& [tag, data] : f.logged) {
    if (tag == "relogio.fora.de.hora") warnings.push_back(data);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], (json{{"desvioSeg", 75}, {"meu", local}, {"deles", local + 75}}));
  EXPECT_EQ(f.rt.requests_to(route(kRelay, "/auth/time")).size(), 1u) << "learned once";

  // Every derive-l2 request is signed for the server's time, and the signature holds.
  const auto sent = f.rt.requests_to(route(kRelay, "/auth/derive-l2"));
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& exchange : sent) {
    const json body = json::parse(exchange->body());
    const json& h = body["headers"];
    EXPECT_EQ(h["POLY_TIMESTAMP"], std::to_string(local + 75));
    EXPECT_EQ(h["POLY_NONCE"], "0");
    EXPECT_EQ(h["POLY_ADDRESS"], address_of_key());
    auto digest =
        crypto::hash_typed_data(crypto::clob_auth_typed_data(address_of_key(), local + 75, 0));
    auto bytes = crypto::from_hex(h["POLY_SIGNATURE"].get<std::string>());
    ASSERT_TRUE(digest && bytes && bytes->size() == 65);
    crypto::Signature signature{};
    std::copy(bytes->begin(), bytes->end(), signature.begin());
    auto signer = crypto::recover_address(digest->digest, signature);
    ASSERT_TRUE(signer);
    EXPECT_EQ(crypto::checksum_address(*signer), address_of_key());
  }
}

TEST(Clock, AnUnansweredClockIsAskedAgainAndHeadersUseLocalTime) {
  Fixture f;
  f.arm();
  f.rt.on("GET", route(kRelay, "/auth/time"), 502, "bad gateway");
  f.run_flow(f.wallet.learn_clock_offset());
  EXPECT_FALSE(f.wallet.clock_offset());
  EXPECT_FALSE(f.wallet.corrected_time());
  EXPECT_EQ(f.wallet.header_time(), f.rt.now_ms() / 1000);
  f.rt.on("GET", route(kRelay, "/auth/time"), json_answer({{"now", f.rt.now_ms() / 1000 - 3}}));
  f.run_flow(f.wallet.learn_clock_offset());
  EXPECT_EQ(f.wallet.clock_offset(), -3);
  EXPECT_EQ(f.wallet.header_time(), f.rt.now_ms() / 1000 - 3);
  EXPECT_TRUE(f.logged.empty()) << "3 s is not worth a warning";
  EXPECT_EQ(f.rt.requests_to(route(kRelay, "/auth/time")).size(), 2u);
}

// ---------------------------------------------------------------- deriving credentials

TEST(Derive, NeedsAnArmedKey) {
  Fixture f;
  for (Route r : {Route::indirect, Route::direct}) {
    auto out = f.run(f.wallet.derive_credentials(r, false));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.failure().key, kArmFirst);
  }
  EXPECT_TRUE(f.rt.requests().empty());
}

TEST(Derive, IndirectCreateFailureThenDeriveStoresTheRecordReplacingTheOldOne) {
  Fixture f;
  f.arm();
  ASSERT_FALSE(vault::arm_l2_credentials(
      f.vault, {{"key", "old"}, {"funder", kFunder}, {"signatureType", 1}}, false));
  f.relay_derives({{"detail", "already created"}}, {{"key", "key-2"}, {"secret", "s2"}});

  auto out = f.run(f.wallet.derive_credentials(Route::indirect, false));
  ASSERT_TRUE(out) << out.failure().detail;
  EXPECT_EQ(out->key, "key-2");
  EXPECT_EQ(f.record(), (json{{"key", "key-2"}, {"secret", "s2"}, {"passphrase", ""}}));
  EXPECT_FALSE(account_configured(f.record())) << "the funder went with the old record";
  const auto sent = f.rt.requests_to(route(kRelay, "/auth/derive-l2"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[0]->body())["mode"], "create");
  EXPECT_EQ(json::parse(sent[1]->body())["mode"], "derive");
}

TEST(Derive, FailuresEndInTheNoCredentialsMessageWithTheirNotes) {
  struct Case {
    const char* name;
    Route route;
    std::function<void(Fixture&)> script;
    std::string detail;
  };
  const std::string long_text(150, 'x');
  const Case cases[] = {
      {"relay error bodies", Route::indirect,
       [](Fixture& f) {
         f.relay_derives({{"error", "nope"}}, {{"message", "still no"}});
       },
       "(criar: nope | derivar: still no)"},
      {"relay refusals are cut to 120", Route::indirect,
       [&](Fixture& f) {
         f.rt.on("POST", route(kRelay, "/auth/derive-l2"),
                 json_answer({{"detail", long_text}}, 500));
       },
       "(criar: " + long_text.substr(0, 120) + " | derivar: " + long_text.substr(0, 120) + ")"},
      {"empty answers leave no notes", Route::indirect,
       [](Fixture& f) { f.relay_derives(json::object(), json::object()); }, ""},
      {"direct refusal", Route::direct, [](Fixture& f) { f.direct_fails(400, "bad sig"); },
       "(direta: bad sig)"},
      {"direct unreachable", Route::direct,
       [](Fixture& f) {
         f.rt.on("*", route(kClob, "*"), HttpResponse{0, {}, {}, {}, "refused"});
       },
       "(direta: refused)"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.arm();
    c.script(f);
    auto out = f.run(f.wallet.derive_credentials(c.route, false));
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.failure(), (Failure{std::string(kNoCredentials), c.detail})) << c.name;
    EXPECT_FALSE(f.vault.has_l2_creds()) << c.name;
  }
}

TEST(Derive, DirectCreatesThenDerivesWithTheClobClock) {
  Fixture f;
  f.arm();
  f.rt.on("GET", route(kClob, "/time"), 200, "\"1700000100\"");
  f.rt.on("POST", route(kClob, "/auth/api-key"), json_answer({{"error", "exists"}}, 400));
  f.rt.on("GET", route(kClob, "/auth/derive-api-key"), json_answer(kCreds));
  auto out = f.run(f.wallet.derive_credentials(Route::direct, true));
  ASSERT_TRUE(out) << out.failure().detail;
  EXPECT_EQ(f.record(), (json{{"key", "key-1"}, {"secret", "c2VjcmV0"}, {"passphrase", "pp"}}));
  EXPECT_EQ(f.secrets.entries.count("l2-creds"), 1u) << "remember keeps the record";
  for (const char* path : {"/auth/api-key", "/auth/derive-api-key"}) {
    const auto sent = f.rt.requests_to(route(kClob, path));
    ASSERT_EQ(sent.size(), 1u) << path;
    ASSERT_NE(sent[0]->header("POLY_TIMESTAMP"), nullptr);
    EXPECT_EQ(*sent[0]->header("POLY_TIMESTAMP"), "1700000100") << path;
  }
  EXPECT_TRUE(f.rt.requests_to(route(kRelay, "/")).empty()) << "the relay is not involved";
}

TEST(Derive, AStoreRefusalIsLoggedAndTheCredentialsStayArmed) {
  Fixture f;
  f.arm();
  f.secrets.refuse = std::string(300, 'r');
  f.relay_derives(kCreds, json::object());
  ASSERT_TRUE(f.run(f.wallet.derive_credentials(Route::indirect, true)));
  EXPECT_TRUE(f.vault.has_l2_creds());
  ASSERT_FALSE(f.logged.empty());
  EXPECT_EQ(f.logged.back().first, "cofre.recusou");
  EXPECT_EQ(f.logged.back().second, (json{{"o", "l2"}, {"motivo", std::string(200, 'r')}}));
}

// ---------------------------------------------------------------- account look-up

TEST(LookUp, PersistsOnlyWhenDetectedOrTyped) {
  struct Case {
    bool detected;
    std::string typed;
    bool persisted;
  };
  const Case cases[] = {{false, "", false}, {false, "  0xabc  ", true}, {true, "", true}};
  for (const Case& c : cases) {
    Fixture f;
    f.arm();
    ASSERT_FALSE(vault::arm_l2_credentials(f.vault, {{"key", "k"}}, false));
    f.account_context({{"funder", kFunder},
                       {"signature_type", 2},
                       {"detected", c.detected},
                       {"candidates", json::array()}});
    auto out = f.run(f.wallet.look_up_account(c.typed));
    ASSERT_TRUE(out) << c.typed;
    EXPECT_EQ(out->persisted, c.persisted) << c.typed;
    EXPECT_EQ(account_configured(f.record()), c.persisted) << c.typed;
    if (c.persisted) {
      EXPECT_EQ(f.record()["funder"], kFunder);
      EXPECT_EQ(f.record()["signatureType"], 2);
    }
    const std::string url = f.rt.last_request()->url();
    EXPECT_NE(url.find("signer=" + address_of_key()), std::string::npos) << url;
    EXPECT_EQ(url.find("funder=") != std::string::npos, !c.typed.empty()) << url;
    if (!c.typed.empty()) {
      EXPECT_NE(url.find("funder=0xabc"), std::string::npos) << url;
    }
  }
}

TEST(LookUp, NeedsAKeyAndReportsTheRelaysDetail) {
  Fixture f;
  auto none = f.run(f.wallet.look_up_account(std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.failure().key, kArmBeforeAccount);
  f.arm();
  f.rt.on("GET", route(kRelay, "/order/account-context*"),
          json_answer({{"detail", "signer desconhecido"}}, 404));
  auto failed = f.run(f.wallet.look_up_account(std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure(), (Failure{"", "signer desconhecido"}));
}

// ---------------------------------------------------------------- nickname

TEST(Nickname, CutToThirtyTwoSignedForTheFunderEmptyIsNull) {
  struct Case {
    std::string typed;
    json sent;
  };
  const std::string forty = "abcdefghij0123456789ABCDEFGHIJklmnopqrst";
  const Case cases[] = {{forty, forty.substr(0, 32)}, {"  Zé  ", "Zé"}, {"   ", nullptr}};
  for (const Case& c : cases) {
    Fixture f;
    f.arm();
    ASSERT_FALSE(vault::arm_l2_credentials(
        f.vault, {{"key", "k"}, {"funder", kFunder}, {"signatureType", 1}}, false));
    f.rt.on("POST", route(kRelay, "/nickname"), json_answer({{"ok", true}}));
    ASSERT_TRUE(f.run(f.wallet.register_nickname(c.typed))) << c.typed;
    const json body = json::parse(f.rt.last_request()->body());
    EXPECT_EQ(body["address"], kFunder);
    EXPECT_EQ(body["nickname"], c.sent) << c.typed;

    const std::string message =
        "Quorvane bind\nwallet: 0xf00df00df00df00df00df00df00df00df00df00d\n"
        "nickname: " +
        (c.sent.is_null() ? "" : c.sent.get<std::string>());
    auto bytes = crypto::from_hex(body["signature"].get<std::string>());
    ASSERT_TRUE(bytes && bytes->size() == 65);
    crypto::Signature signature{};
    std::copy(bytes->begin(), bytes->end(), signature.begin());
    auto signer = crypto::recover_address(crypto::personal_message_hash(message), signature);
    ASSERT_TRUE(signer);
    EXPECT_EQ(crypto::checksum_address(*signer), address_of_key()) << c.typed;
  }
}

TEST(Nickname, NeedsAConfiguredWalletAndReadingFailsQuietly) {
  Fixture f;
  f.arm();
  auto out = f.run(f.wallet.register_nickname("me"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.failure().key, kConfigureBeforeNickname);
  EXPECT_TRUE(f.rt.requests().empty());

  f.rt.on("GET", route(kRelay, "/nickname/*"), 500, "boom");
  EXPECT_EQ(f.run(f.wallet.read_nickname(kFunder)), std::nullopt);
  f.rt.on("GET", route(kRelay, "/nickname/*"), json_answer({{"nickname", "Ana"}}));
  EXPECT_EQ(f.run(f.wallet.read_nickname(kFunder)), "Ana");
}

// ---------------------------------------------------------------- the panel's flows

TEST(Connect, CreateFailsDeriveSucceedsWalletDetectedEndsReady) {
  Fixture f;
  f.relay_derives({{"error", "exists"}}, kCreds);
  f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", true}});
  f.run_flow(f.panel.connect(std::string(" ") + kKeyDigits, false, ""));

  EXPECT_TRUE(f.toasts.empty()) << f.toasts.front().dump();
  const ProgressLines& lines = f.panel.lines();
  EXPECT_EQ(lines.chave, LineState::ok);
  EXPECT_EQ(lines.acesso, LineState::ok);
  EXPECT_EQ(lines.carteira, LineState::ok);
  EXPECT_EQ(lines.endereco, "0xF00d…F00d");
  EXPECT_TRUE(account_ready(f.vault));
  EXPECT_EQ(f.last_state["form"], "ready");
  EXPECT_EQ(f.last_state["card"], false);
  EXPECT_EQ(f.last_state["credential"], "key-1");
  EXPECT_EQ(f.last_state.dump().find(kKeyDigits), std::string::npos) << "the key never leaves";
  EXPECT_EQ(f.last_state.dump().find("c2VjcmV0"), std::string::npos) << "nor the secret";
}

TEST(Connect, EachStepsFailureKeepsTheEarlierResults) {
  struct Case {
    const char* name;
    std::string key;
    std::function<void(Fixture&)> script;
    ProgressLines lines;
    json toast;  // title, key, detail
    bool key_armed, has_creds, address_shown;
  };
  const auto ok = LineState::ok;
  const auto erro = LineState::erro;
  const auto hidden = LineState::hidden;
  const Case cases[] = {
      {"bad key",
       "0x123",
       [](Fixture&) {},
       {erro, hidden, hidden, ""},
       {{"title", "config.avisos.chaveInvalida"},
        {"key", "assinatura.chaveInvalida"},
        {"detail", ""}},
       false,
       false,
       false},
      {"both routes fail: the direct route's message",
       kKeyDigits,
       [](Fixture& f) {
         f.relay_derives({{"error", "e1"}}, {{"error", "e2"}});
         f.direct_fails(401, "Unauthorized");
       },
       {ok, erro, hidden, ""},
       {{"title", "config.avisos.falhaCarteira"},
        {"key", "assinatura.semCredenciais"},
        {"detail", "(direta: Unauthorized)"}},
       true,
       false,
       false},
      {"wallet not detected",
       kKeyDigits,
       [](Fixture& f) {
         f.relay_derives(kCreds, json::object());
         f.account_context({{"funder", kFunder}, {"signature_type", 0}, {"detected", false}});
       },
       {ok, ok, erro, ""},
       {{"title", "config.avisos.semCarteira"},
        {"key", "config.avisos.semCarteiraAjuda"},
        {"detail", ""}},
       true,
       true,
       true},
      {"look-up fails",
       kKeyDigits,
       [](Fixture& f) {
         f.relay_derives(kCreds, json::object());
         f.rt.on("GET", route(kRelay, "/order/account-context*"),
                 json_answer({{"detail", "relay down"}}, 503));
       },
       {ok, ok, erro, ""},
       {{"title", "config.avisos.falhaCarteira"}, {"key", ""}, {"detail", "relay down"}},
       true,
       true,
       true},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.script(f);
    f.run_flow(f.panel.connect(c.key, false, ""));
    const ProgressLines& lines = f.panel.lines();
    EXPECT_EQ(lines.chave, c.lines.chave) << c.name;
    EXPECT_EQ(lines.acesso, c.lines.acesso) << c.name;
    EXPECT_EQ(lines.carteira, c.lines.carteira) << c.name;
    ASSERT_EQ(f.toasts.size(), 1u) << c.name;
    EXPECT_EQ(f.toasts[0]["destructive"], true) << c.name;
    for (const auto& [field, value] : c.toast.items()) {
      EXPECT_EQ(f.toasts[0][field], value) << c.name << " " << field;
    }
    EXPECT_EQ(f.vault.has_signing_key(), c.key_armed) << c.name;
    EXPECT_EQ(f.vault.has_l2_creds(), c.has_creds) << c.name;
    EXPECT_EQ(f.panel.address_shown(), c.address_shown) << c.name;
    EXPECT_FALSE(account_ready(f.vault)) << c.name;
    EXPECT_EQ(f.last_state["busy"], false) << c.name;
    EXPECT_EQ(f.last_state["card"], true) << c.name;
  }
}

TEST(Connect, ARememberRefusalIsShownAndTheKeyIsNotKept) {
  Fixture f;
  f.secrets.refuse = "locked";
  f.relay_derives(kCreds, json::object());
  f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", true}});
  f.run_flow(f.panel.connect(kKeyDigits, true, ""));
  ASSERT_FALSE(f.toasts.empty());
  EXPECT_EQ(f.toasts[0]["title"], "config.avisos.cofreRecusou");
  EXPECT_EQ(f.toasts[0]["key"], "config.avisos.cofreRecusouAjuda");
  EXPECT_EQ(f.toasts[0]["detail"], "(locked)");
  EXPECT_FALSE(f.panel.key_kept());
  EXPECT_TRUE(account_ready(f.vault));
}

TEST(Activate, ReactivatingReplacesTheRecordSoAFailedLookUpLeavesItUnconfigured) {
  Fixture f;
  f.arm();
  f.relay_derives(kCreds, json::object());
  f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", false}});
  f.run_flow(f.panel.activate(Route::indirect, " 0xtyped "));
  ASSERT_EQ(f.toast_titles(), std::vector<std::string>{"config.avisos.carteiraConfigurada"});
  EXPECT_EQ(f.toasts[0]["args"], (json::array({"0xF00d…F00d"})));
  EXPECT_EQ(f.toasts[0]["key"], "config.avisos.prontaParaOperar");
  EXPECT_TRUE(f.panel.configured());
  EXPECT_FALSE(f.panel.address_shown());
  EXPECT_EQ(f.panel.lines().carteira, LineState::ok);

  f.rt.on("GET", route(kRelay, "/order/account-context*"), json_answer({{"detail", "x"}}, 500));
  f.run_flow(f.panel.activate(Route::indirect, ""));
  EXPECT_EQ(f.toast_titles().back(), "config.avisos.falhaCarteira");
  EXPECT_FALSE(f.panel.configured());
  EXPECT_FALSE(account_configured(f.record()));
  EXPECT_TRUE(f.vault.has_l2_creds()) << "credentials stay when the look-up fails";
}

TEST(Activate, TheDirectRouteAndADetectedWallet) {
  Fixture f;
  f.arm();
  f.rt.on("GET", route(kClob, "/time"), 200, "1700000000");
  f.rt.on("POST", route(kClob, "/auth/api-key"), json_answer(kCreds));
  f.account_context({{"funder", kFunder}, {"signature_type", 3}, {"detected", true}});
  f.run_flow(f.panel.activate(Route::direct, ""));
  EXPECT_EQ(f.toast_titles(), std::vector<std::string>{"config.avisos.carteiraEncontrada"});
  EXPECT_TRUE(f.rt.requests_to(route(kRelay, "/auth/derive-l2")).empty());
  EXPECT_EQ(signature_type_label(f.vault), "deposit-wallet");
}

TEST(Enter, MovesOnAfterTheNicknameOrThreeSecondsWhicheverIsFirst) {
  for (const bool slow : {false, true}) {
    Fixture f;
    f.arm();
    ASSERT_FALSE(vault::arm_l2_credentials(
        f.vault, {{"key", "k"}, {"funder", kFunder}, {"signatureType", 1}}, false));
    if (slow) {
      f.rt.on("POST", route(kRelay, "/nickname"), json_answer({{"detail", "taken"}}, 409), 5000);
    } else {
      f.rt.on("POST", route(kRelay, "/nickname"), json_answer({{"ok", true}}), 100);
    }
    int went = 0;
    ASSERT_TRUE(f.panel.enter("Ana", [&] { ++went; }));
    EXPECT_FALSE(f.panel.enter("Ana", [&] { ++went; })) << "ignored while entering";
    f.rt.advance(2999);
    EXPECT_EQ(went, slow ? 0 : 1);
    f.rt.advance(1);
    EXPECT_EQ(went, 1);
    EXPECT_TRUE(f.toasts.empty());
    f.rt.advance(10'000);
    EXPECT_EQ(went, 1) << "once only";
    if (slow) {
      ASSERT_EQ(f.toast_titles(), std::vector<std::string>{"config.avisos.semNickname"});
      EXPECT_EQ(f.toasts[0]["detail"], "taken");
    } else {
      EXPECT_TRUE(f.toasts.empty());
      EXPECT_EQ(f.last_state["nickname"], "Ana");
    }
  }
}

TEST(Forget, ClearsTheVaultTheTermsAndThePanel) {
  Fixture f;
  f.relay_derives(kCreds, json::object());
  f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", true}});
  f.run_flow(f.panel.connect(kKeyDigits, true, ""));
  ASSERT_TRUE(account_ready(f.vault));
  ASSERT_EQ(f.secrets.entries.count("signing-key"), 1u);
  f.panel.edit();
  EXPECT_EQ(f.panel.address(), kFunder);
  EXPECT_EQ(f.last_state["form"], "halfReady");

  f.panel.forget();
  EXPECT_FALSE(f.vault.has_signing_key());
  EXPECT_FALSE(f.vault.has_l2_creds());
  EXPECT_TRUE(f.secrets.entries.empty());
  EXPECT_EQ(f.terms_reset, 1);
  EXPECT_EQ(f.toast_titles().back(), "config.avisos.carteiraEsquecida");
  EXPECT_EQ(f.last_state["form"], "login");
  EXPECT_EQ(f.last_state["address"], "");
  EXPECT_EQ(f.last_state["addressShown"], false);
  EXPECT_EQ(f.last_state["funder"], "");
  EXPECT_EQ(f.last_state["keyKept"], false);
}

TEST(Forget, AStoreThatRefusesToDeleteIsReportedNamingWhatItStillHolds) {
  struct Case {
    const char* name;
    std::vector<std::string> refused;
    const char* message;
    const char* detail;
  } const cases[] = {
      {"the key", {"signing-key"}, "config.avisos.cofreAindaGuarda.chave", "(locked)"},
      {"the credentials", {"l2-creds"}, "config.avisos.cofreAindaGuarda.credenciais", "(locked)"},
      {"both",
       {"signing-key", "l2-creds"},
       "config.avisos.cofreAindaGuarda.ambas",
       "(locked; locked)"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.relay_derives(kCreds, json::object());
    f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", true}});
    f.run_flow(f.panel.connect(kKeyDigits, true, ""));
    ASSERT_EQ(f.secrets.entries.size(), 2u) << c.name;
    for (const std::string& account : c.refused) f.secrets.refuse_remove[account] = "locked";

    f.panel.forget();
    // Memory is cleared all the same, and what could be deleted is.
    EXPECT_FALSE(f.vault.has_signing_key()) << c.name;
    EXPECT_FALSE(f.vault.has_l2_creds()) << c.name;
    EXPECT_EQ(f.secrets.entries.size(), c.refused.size()) << c.name;
    EXPECT_EQ(f.terms_reset, 1) << c.name;
    EXPECT_EQ(f.last_state["form"], "login") << c.name;
    EXPECT_EQ(f.last_state["card"], true) << c.name;
    const json& toast = f.toasts.back();
    EXPECT_EQ(toast["destructive"], true) << c.name;
    EXPECT_EQ(toast["title"], "config.avisos.cofreNaoApagou") << c.name;
    EXPECT_EQ(toast["key"], c.message) << c.name;
    EXPECT_EQ(toast["detail"], c.detail) << c.name;
    EXPECT_EQ(std::count_if(
                  f.toasts.begin(), f.toasts.end(),
                  [](const json& t) { return t["title"] == "config.avisos.carteiraEsquecida"; }),
              0)
        << c.name << ": no claim that the key is gone";
  }
}

TEST(Commands, TheViewDrivesThePanelThroughTheTable) {
  Fixture f;
  bridge::CommandTable table;
  register_wallet_commands(table, f.panel);
  f.relay_derives(kCreds, json::object());
  f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", true}});
  f.rt.on("GET", route(kRelay, "/nickname/*"), json_answer({{"nickname", "Ana"}}));

  std::vector<bridge::CallResult> replies;
  auto call = [&](const char* cmd, json args) {
    table.call({"main"}, cmd, args, [&](bridge::CallResult r) { replies.push_back(r); });
    f.rt.advance_until_idle(60'000);
  };
  call("wallet_connect", {{"key", kKeyDigits}, {"remember", false}});
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].ok);
  EXPECT_EQ(replies[0].value["form"], "ready");

  call("wallet_state", json::object());
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].value["nickname"], "Ana");
  EXPECT_EQ(replies[1].value["loaded"], true);

  call("wallet_activate", {{"route", "sideways"}});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_FALSE(replies[2].ok);

  call("wallet_forget", json::object());
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[3].value["keyArmed"], false);
}

TEST(Commands, ForgettingWhileAFlowWaitsStillAnswersItsCall) {
  struct Case {
    const char* cmd;
    json args;
    bool ready_first;
    const char* held_method;
    const char* held_path;  // on the relay; never answered
  };
  const Case cases[] = {
      {"wallet_activate", {{"route", "indirect"}}, false, "POST", "/auth/derive-l2"},
      {"wallet_enter", {{"nickname", "Ana"}}, true, "POST", "/nickname"},
      {"wallet_state", json::object(), true, "GET", "/nickname/*"},
  };
  for (const Case& c : cases) {
    Fixture f;
    bridge::CommandTable table;
    register_wallet_commands(table, f.panel);
    if (c.ready_first) {
      f.relay_derives(kCreds, json::object());
      f.account_context({{"funder", kFunder}, {"signature_type", 1}, {"detected", true}});
      f.run_flow(f.panel.connect(kKeyDigits, false, ""));
      ASSERT_TRUE(account_ready(f.vault)) << c.cmd;
    } else {
      f.arm();
    }
    f.rt.hold(c.held_method, route(kRelay, c.held_path));

    std::vector<bridge::CallResult> replies;
    auto record = [&](bridge::CallResult r) { replies.push_back(std::move(r)); };
    table.call({"main"}, c.cmd, c.args, record);
    f.rt.advance(1000);  // short of the 3 s an entry waits for its nickname
    ASSERT_TRUE(replies.empty()) << c.cmd << " should still be waiting";

    table.call({"main"}, "wallet_forget", json::object(), record);
    ASSERT_EQ(replies.size(), 2u) << c.cmd;
    EXPECT_TRUE(replies[0].ok) << c.cmd;
    EXPECT_TRUE(replies[0].value.is_null()) << c.cmd << ": " << replies[0].value.dump();
    EXPECT_EQ(replies[1].value["keyArmed"], false) << c.cmd;
    f.rt.advance_until_idle(60'000);
    EXPECT_EQ(replies.size(), 2u) << c.cmd << ": answered once";
    EXPECT_FALSE(f.vault.has_signing_key()) << c.cmd << ": nothing armed again";
  }
}

}  // namespace
}  // namespace quorvane::wallet
