// The relay client over real HTTP (libsoup) against the running exchange simulator, whose
// URLs the wrapper script exports. The simulator checks level-2 signatures with its own,
// independent implementation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/l2_auth.h"
#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/preferences.h"
#include "relay/account.h"
#include "relay/api_client.h"
#include "relay/balance_allowance.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/server_selection.h"
#include "relay/signing_context.h"
#include "runtime/soup_runtime.h"
#include "runtime/task.h"
#include "trading/exchange_status.h"

namespace quorvane::relay {
namespace {

using nlohmann::json;
using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::SoupRuntime;
using runtime::Task;
using testing::run_on_loop;
using testing::spin_until;

using testing::simulator_call;

class Simulator : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
    endpoints_ = endpoints_from_environment();
    ASSERT_NE(endpoints_.clob, build_endpoints().clob) << "the endpoint variables are not set";
    ASSERT_TRUE(post("/faults", json(), "DELETE"));
  }

  std::optional<json> post(const std::string& path, const json& body,
                           const std::string& method = "POST") {
    return simulator_call(rt_, control_ + path, body, method);
  }

  std::optional<json> get(const std::string& path) { return simulator_call(rt_, control_ + path); }

  struct Account {
    std::string signer;
    crypto::ApiCredentials creds;
    std::string order_id;
  };

  // A funded account with API credentials and one resting buy order.
  Account account_with_an_order() {
    Account out;
    auto made = post("/accounts", json{{"apiKey", true}, {"collateral", 500}});
    EXPECT_TRUE(made);
    if (!made) return out;
    out.signer = (*made)["signer"].get<std::string>();
    const json& c = (*made)["credentials"];
    out.creds = crypto::ApiCredentials{c["key"].get<std::string>(),
                                       crypto::SecretString(c["secret"].get<std::string>()),
                                       crypto::SecretString(c["passphrase"].get<std::string>())};
    auto state = get("/state");
    EXPECT_TRUE(state);
    if (!state) return out;
    const std::string token = (*state)["markets"][0]["tokens"][0].get<std::string>();
    auto order = post("/orders", json{{"tokenId", token},
                                      {"account", out.signer},
                                      {"side", "BUY"},
                                      {"price", 0.02},
                                      {"size", 10}});
    EXPECT_TRUE(order);
    if (order) out.order_id = (*order)["id"].get<std::string>();
    return out;
  }

  SignedRequest open_orders_request(const Account& a) {
    auto request = sign_request(a.creds, a.signer, rt_.now_ms() / 1000, "GET", "/data/orders");
    EXPECT_TRUE(request);
    return request ? *request : SignedRequest{};
  }

  static bool lists_order(const json& page, const std::string& id) {
    const json& rows = page.is_object() ? page.value("data", json::array()) : page;
    for (const json& row : rows) {
      if (row.is_object() && row.value("id", "") == id) return true;
    }
    return false;
  }

  SoupRuntime rt_;
  std::string control_;
  Endpoints endpoints_;
  foundation::PreferenceStore store_;
  foundation::StorageArea area_{store_, "main"};
};

TEST_F(Simulator, ASignedOpenOrdersReadIsAcceptedStraightAndThroughTheRelay) {
  const Account account = account_with_an_order();
  ASSERT_FALSE(account.order_id.empty());
  ServerSelection servers(rt_, area_, endpoints_.relay, false);

  struct Case {
    TransportMode mode;
    bool via_relay;
  };
  for (const Case c : {Case{TransportMode::direct, false}, Case{TransportMode::indirect, true}}) {
    ApiClient client(rt_, endpoints_, servers, [&] { return c.mode; });
    auto answer = run_on_loop(rt_, client.signed_call(open_orders_request(account)));
    ASSERT_TRUE(answer) << to_string(c.mode);
    ASSERT_TRUE(answer->ok()) << to_string(c.mode) << ": " << answer->error().message;
    EXPECT_EQ((*answer)->via_relay, c.via_relay);
    EXPECT_TRUE(lists_order((*answer)->body, account.order_id)) << (*answer)->body.dump();
    EXPECT_EQ((*answer)->timing.has_value(), c.via_relay) << "the relay times its work";
  }
}

TEST_F(Simulator, TheBalanceAndApprovalsAreReadSignedWithTheirQueryStraightAndThroughTheRelay) {
  const Account account = account_with_an_order();
  ServerSelection servers(rt_, area_, endpoints_.relay, false);
  for (TransportMode mode : {TransportMode::direct, TransportMode::indirect}) {
    ApiClient client(rt_, endpoints_, servers, [&] { return mode; });
    auto answer = run_on_loop(rt_, fetch_balance_allowance(client, account.creds, account.signer,
                                                           rt_.now_ms() / 1000, {0, ""}));
    ASSERT_TRUE(answer) << to_string(mode);
    ASSERT_TRUE(answer->ok()) << to_string(mode) << ": " << answer->error().message;
    EXPECT_TRUE((*answer)->balance.positive) << to_string(mode);
    EXPECT_TRUE((*answer)->allowance && (*answer)->allowance->positive) << to_string(mode);
  }
}

TEST_F(Simulator, AutoRetriesABlockedRouteThroughTheRelayButNotARefusal) {
  const Account account = account_with_an_order();
  ServerSelection servers(rt_, area_, endpoints_.relay, false);
  ApiClient client(rt_, endpoints_, servers, [] { return TransportMode::automatic; });

  ASSERT_TRUE(post("/faults", json{{"service", "clob"},
                                   {"kind", "status"},
                                   {"status", 403},
                                   {"path", "/data/orders"},
                                   {"times", 1}}));
  auto blocked = run_on_loop(rt_, client.signed_call(open_orders_request(account)));
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(blocked->ok()) << blocked->error().message;
  EXPECT_TRUE((*blocked)->via_relay);
  EXPECT_TRUE(lists_order((*blocked)->body, account.order_id));

  // A bad signature is Polymarket's refusal: reported, never sent again.
  SignedRequest tampered = open_orders_request(account);
  for (auto& [name, value] : tampered.headers) {
    if (name == "POLY_SIGNATURE") value = "AAAA" + value.substr(4);
  }
  auto refused = run_on_loop(rt_, client.signed_call(tampered));
  ASSERT_TRUE(refused);
  ASSERT_FALSE(refused->ok());
  EXPECT_EQ(refused->error().status, 401);
  EXPECT_EQ(refused->error().message, "Unauthorized/Invalid api key");
}

TEST_F(Simulator, RelayErrorsCarryTheRelaysDetail) {
  ServerSelection servers(rt_, area_, endpoints_.relay, false);
  ApiClient client(rt_, endpoints_, servers, [] { return TransportMode::indirect; });
  auto missing = run_on_loop(rt_, fetch_signing_context(client, "999999", "0x0"));
  ASSERT_TRUE(missing);
  ASSERT_FALSE(missing->ok());
  EXPECT_EQ(missing->error(), (ApiError{404, "token desconhecido"}));

  auto time = run_on_loop(rt_, fetch_server_time(client));
  ASSERT_TRUE(time && time->ok());
  EXPECT_NEAR(static_cast<double>(**time), rt_.now_ms() / 1000.0, 120);
}

TEST_F(Simulator, AnAssignmentOfAServerWithoutHttpsFallsBackToTheCentralServer) {
  // The simulator assigns its own loopback relay, an http URL: not a valid API base.
  std::vector<std::string> tags;
  ServerSelection servers(
      rt_, area_, endpoints_.relay, false,
      [&](std::string_view tag, foundation::DiagData) { tags.emplace_back(tag); });
  auto record = run_on_loop(rt_, servers.assign("0x1111111111111111111111111111111111111111"));
  ASSERT_TRUE(record);
  EXPECT_FALSE(*record);
  ASSERT_TRUE(servers.reason());
  EXPECT_EQ(servers.reason()->texto, "central: sem distribuidor");
  EXPECT_EQ(servers.api_base(), endpoints_.relay);
  EXPECT_EQ(tags, std::vector<std::string>{"servidor.escolhido"});
}

TEST_F(Simulator, TheStatusMonitorReadsTheStatusPage) {
  ASSERT_TRUE(post("/status", json{{"status", "HASISSUES"},
                                   {"incidents", json::array({{{"name", "Matching halted"},
                                                               {"impact", "MAJOROUTAGE"}}})}}));
  foundation::Preferences prefs(store_, "markets", rt_);
  trading::ExchangeStatusMonitor monitor(rt_, prefs, endpoints_.status);
  monitor.start();
  spin_until(rt_, [&] { return monitor.polled().estado != trading::Estado::desconhecido; });
  EXPECT_EQ(monitor.current(),
            (trading::ExchangeStatus{trading::Estado::fora, "Matching halted", false}));
  ASSERT_TRUE(post("/status", json{{"status", "UP"}}));
}

}  // namespace
}  // namespace quorvane::relay
