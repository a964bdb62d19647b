// Merges and approvals over real HTTP (libsoup) against the running exchange simulator,
// whose batch signature check is its own, independent implementation, and whose ledger
// shows what the batch moved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/preference_store.h"
#include "orders/relayer_batch.h"
#include "relay/api_client.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/server_selection.h"
#include "relay/transport_mode.h"
#include "runtime/soup_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::testing::run_on_loop;
using relay::testing::simulator_call;

struct SimMarket {
  std::string condition;
  std::vector<std::string> tokens;
  bool neg_risk = false;
  std::string version;
};

class RelayerOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
    auto state = call("/state");
    ASSERT_TRUE(state);
    for (const json& m : (*state)["markets"]) {
      SimMarket market{m["conditionId"], m["tokens"].get<std::vector<std::string>>(),
                       m["negRisk"].get<bool>(), m["version"]};
      if (market.version == "v2" && !v2_) v2_ = market;
      if (market.version == "v1" && !market.neg_risk && !standard_) standard_ = market;
    }
    ASSERT_TRUE(v2_ && standard_) << "the catalogue lacks a kind of market";
  }

  void TearDown() override {
    (void)call("/relayer", json{{"progress", "time"}, {"next", nullptr}});
  }

  std::optional<json> call(const std::string& path, const json& body = json()) {
    return simulator_call(rt_, control_ + path, body);
  }

  /// A deposit wallet holding `yes` and `no` shares of `m`, armed in the vault.
  json deposit_wallet(const SimMarket& m, double yes, double no, bool deployed = true) {
    json body{{"signatureType", 3},
              {"deployed", deployed},
              {"positions", {{m.tokens[0], yes}, {m.tokens[1], no}}}};
    auto made = call("/accounts", body);
    EXPECT_TRUE(made);
    if (!made) return json::object();
    EXPECT_FALSE(vault_.arm_signing_key((*made)["privateKey"].get<std::string>(), false));
    EXPECT_FALSE(vault::arm_l2_credentials(
        vault_, {{"funder", (*made)["funder"]}, {"signatureType", 3}}, false));
    return *made;
  }

  json account(const json& made) { return *call("/accounts/" + made["funder"].get<std::string>()); }

  MergeRequest request(const SimMarket& m, double shares) {
    return MergeRequest{m.condition, m.neg_risk, m.version, m.tokens[0], m.tokens[1], shares};
  }

  runtime::SoupRuntime rt_;
  std::string control_;
  relay::Endpoints endpoints_ = relay::endpoints_from_environment();
  foundation::PreferenceStore store_;
  foundation::StorageArea area_{store_, "main"};
  relay::ServerSelection servers_{rt_, area_, endpoints_.relay, false};
  relay::ApiClient client_{rt_, endpoints_, servers_,
                           [] { return relay::TransportMode::indirect; }};
  wallet::testing::MemoryStore secrets_;
  vault::Vault vault_{secrets_};
  RelayerDeps deps_{rt_, client_, vault_};
  std::optional<SimMarket> v2_, standard_;
};

TEST_F(RelayerOnSimulator, MergesFreePairsAndTheLedgerMovesSharesAndCollateral) {
  ASSERT_TRUE(call("/relayer", json{{"progress", "polls"}}));
  struct Case {
    const SimMarket* market;
    double requested;
    double merged;
  };
  for (const Case& c : {Case{&*standard_, 3.999, 2.5}, Case{&*v2_, 2, 2}}) {
    SCOPED_TRACE(c.market->version);
    const json made = deposit_wallet(*c.market, 4, 2.5);
    std::vector<std::string> states;
    auto out = run_on_loop(rt_, merge_pairs(deps_, request(*c.market, c.requested),
                                            [&](const std::string& s) { states.push_back(s); }));
    ASSERT_TRUE(out) << "the merge did not finish";
    ASSERT_TRUE(*out) << out->error().message;
    const MergeOutcome& o = **out;
    ASSERT_TRUE(o.ok) << o.motivo << " " << o.detalhe.value_or("");
    EXPECT_DOUBLE_EQ(o.cotas, c.merged);
    EXPECT_EQ(o.hash.size(), 66u);
    EXPECT_EQ(states,
              (std::vector<std::string>{"STATE_EXECUTED", "STATE_MINED", "STATE_CONFIRMED"}));
    const json after = account(made);
    EXPECT_DOUBLE_EQ(after["positions"].value(c.market->tokens[0], 0.0), 4 - c.merged);
    EXPECT_DOUBLE_EQ(after["positions"].value(c.market->tokens[1], 0.0), 2.5 - c.merged);
    EXPECT_DOUBLE_EQ(after["collateral"].get<double>(), c.merged);
  }
}

TEST_F(RelayerOnSimulator, TransactionsThatEndBadlyAndWalletsTheRelayerCannotUse) {
  {
    const json made = deposit_wallet(*standard_, 3, 3);
    ASSERT_TRUE(call("/relayer", json{{"next", "invalid"}}));
    auto out = run_on_loop(rt_, merge_pairs(deps_, request(*standard_, 3)));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->motivo, "falhou");
    EXPECT_EQ((*out)->detalhe, "STATE_INVALID");
    EXPECT_DOUBLE_EQ(account(made)["collateral"].get<double>(), 0) << "nothing moved";
  }
  {
    (void)deposit_wallet(*standard_, 3, 3);
    ASSERT_TRUE(call("/relayer", json{{"next", "fail"}, {"errorMsg", "execution reverted"}}));
    auto out = run_on_loop(rt_, merge_pairs(deps_, request(*standard_, 3)));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->detalhe, "execution reverted");
  }
  {
    (void)deposit_wallet(*standard_, 3, 3, false);
    auto out = run_on_loop(rt_, merge_pairs(deps_, request(*standard_, 3)));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->motivo, "carteira-inexistente");
    auto check = run_on_loop(rt_, check_v2_wallet(deps_));
    ASSERT_TRUE(check && *check && **check);
    EXPECT_EQ(***check, (V2WalletState{false, "servidor", 2}));
  }
}

TEST_F(RelayerOnSimulator, ReleasesTheNewerExchangeOnceAndTheCheckThenSaysReleased) {
  (void)deposit_wallet(*v2_, 0, 0);
  auto before = run_on_loop(rt_, check_v2_wallet(deps_));
  ASSERT_TRUE(before && *before && **before);
  EXPECT_EQ(***before, (V2WalletState{false, "botao", 2}));

  auto released = run_on_loop(rt_, enable_v2(deps_));
  ASSERT_TRUE(released && *released);
  EXPECT_EQ(**released, std::nullopt);

  auto after = run_on_loop(rt_, check_v2_wallet(deps_));
  ASSERT_TRUE(after && *after && **after);
  EXPECT_TRUE((**after)->liberada);
  auto again = run_on_loop(rt_, enable_v2(deps_));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, std::nullopt) << "nothing missing: nothing submitted";
}

}  // namespace
}  // namespace quorvane::orders
