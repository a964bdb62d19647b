// Wallet onboarding over real HTTP (libsoup) against the running exchange simulator, which
// checks level-1 and level-2 signatures with its own implementation. The key is armed
// without remembering, so no secret service is needed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/hex.h"
#include "crypto/keys.h"
#include "foundation/preference_store.h"
#include "relay/api_client.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/server_selection.h"
#include "relay/signed_request.h"
#include "runtime/soup_runtime.h"
#include "runtime/task.h"
#include "vault/secret_store.h"
#include "vault/vault.h"
#include "wallet/wallet.h"
#include "wallet/wallet_panel.h"

namespace quorvane::wallet {
namespace {

using relay::testing::run_on_loop;
using relay::testing::spin_until;
using runtime::SoupRuntime;
using runtime::Task;

Task<void> flag_when_done(Task<void> flow, bool& done) {
  co_await std::move(flow);
  done = true;
}

std::string fresh_key(SoupRuntime& rt) {
  for (;;) {
    std::array<std::uint8_t, 32> bytes{};
    rt.random_bytes(bytes);
    if (crypto::PrivateKey::from_bytes(bytes)) return crypto::to_hex(bytes);
  }
}

TEST(WalletOnSimulator, AFreshKeyConnectsAndItsCredentialsSignAcceptedCalls) {
  SoupRuntime rt;
  const relay::Endpoints endpoints = relay::endpoints_from_environment();
  ASSERT_NE(endpoints.clob, relay::build_endpoints().clob)
      << "run through engine/relay/itests/with_simulator";
  foundation::PreferenceStore prefs;
  foundation::StorageArea area(prefs, "main");
  relay::ServerSelection servers(rt, area, endpoints.relay, false);
  relay::ApiClient client(rt, endpoints, servers, [] { return relay::TransportMode::indirect; });
  vault::LibsecretStore secrets;
  vault::Vault vault(secrets);
  std::vector<std::string> tags;
  Wallet wallet(rt, vault, client,
                [&](std::string_view tag, foundation::DiagData) { tags.emplace_back(tag); });
  std::vector<nlohmann::json> toasts;
  WalletPanel panel(rt, wallet, [&](const std::string& topic, nlohmann::json value) {
    if (topic == kToastTopic) toasts.push_back(value.back());
  });

  bool done = false;
  runtime::TaskScope scope;
  scope.spawn(flag_when_done(panel.connect(fresh_key(rt), false, ""), done));
  spin_until(rt, [&] { return done; });
  ASSERT_TRUE(done) << "the connect flow did not finish";
  for (const auto& t : toasts) ADD_FAILURE() << "toast: " << t.dump();

  EXPECT_EQ(panel.lines().chave, LineState::ok);
  EXPECT_EQ(panel.lines().acesso, LineState::ok);
  EXPECT_EQ(panel.lines().carteira, LineState::ok);
  ASSERT_TRUE(account_ready(vault));
  EXPECT_FALSE(vault.has_persisted_signing_key());
  EXPECT_TRUE(wallet.clock_offset().has_value()) << "the relay's clock answered";

  // The stored credentials sign a level-2 call the exchange accepts, straight and relayed.
  auto creds = wallet.api_credentials();
  ASSERT_TRUE(creds);
  const std::string signer = wallet.signer().value_or("");
  auto request = relay::sign_request(*creds, signer, wallet.header_time(), "GET", "/data/orders");
  ASSERT_TRUE(request);
  auto direct = run_on_loop(rt, client.clob_signed(*request));
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->ok()) << direct->error().message;
  auto relayed = run_on_loop(rt, client.relay_signed(*request));
  ASSERT_TRUE(relayed);
  EXPECT_TRUE(relayed->ok()) << relayed->error().message;

  // A tampered secret is refused: the acceptance above is the signature's doing.
  crypto::ApiCredentials wrong{creds->key, crypto::SecretString(std::string("AAAA")),
                               crypto::SecretString(std::string(creds->passphrase.view()))};
  auto bad = relay::sign_request(wrong, signer, wallet.header_time(), "GET", "/data/orders");
  ASSERT_TRUE(bad);
  auto refused = run_on_loop(rt, client.clob_signed(*bad));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok());

  // The nickname round trip through the central server.
  auto nick = run_on_loop(rt, wallet.register_nickname("  Simulada  "));
  ASSERT_TRUE(nick);
  ASSERT_TRUE(*nick) << nick->failure().detail;
  auto funder = trading_account(vault);
  ASSERT_TRUE(funder);
  auto read = run_on_loop(rt, wallet.read_nickname(funder->funder));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "Simulada");

  panel.forget();
  ASSERT_FALSE(vault.has_signing_key());
}

TEST(WalletOnSimulator, TheDirectRouteDerivesAnExistingKey) {
  SoupRuntime rt;
  const relay::Endpoints endpoints = relay::endpoints_from_environment();
  foundation::PreferenceStore prefs;
  foundation::StorageArea area(prefs, "main");
  relay::ServerSelection servers(rt, area, endpoints.relay, false);
  relay::ApiClient client(rt, endpoints, servers, [] { return relay::TransportMode::direct; });
  vault::LibsecretStore secrets;
  vault::Vault vault(secrets);
  Wallet wallet(rt, vault, client, {});
  ASSERT_TRUE(arm_key(vault, fresh_key(rt), false));

  auto first = run_on_loop(rt, wallet.derive_credentials(Route::direct, false));
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first) << (*first).failure().detail;
  // The key exists now: create is refused and derive returns the same one.
  auto second = run_on_loop(rt, wallet.derive_credentials(Route::direct, false));
  ASSERT_TRUE(second);
  ASSERT_TRUE(*second) << (*second).failure().detail;
  EXPECT_EQ((**second).key, (**first).key);
  EXPECT_EQ(wallet.api_credentials()->key, (**first).key);
}

}  // namespace
}  // namespace quorvane::wallet
