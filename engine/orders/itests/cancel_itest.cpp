// Cancelling and reading orders over real HTTP (libsoup) against the running exchange
// simulator: an order placed by the submitter is listed by the account's open orders,
// cancelled through the cancel primitive, and gone from the list afterwards, both with the
// trader's own credentials and through the relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/broadcast_hub.h"
#include "foundation/diag_log.h"
#include "foundation/notice.h"
#include "foundation/preference_store.h"
#include "foundation/preferences.h"
#include "orders/account_orders_store.h"
#include "orders/open_orders.h"
#include "orders/order_canceller.h"
#include "orders/order_submitter.h"
#include "orders/trading_metadata.h"
#include "relay/api_client.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/orders.h"
#include "relay/server_selection.h"
#include "relay/transport_mode.h"
#include "runtime/soup_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"
#include "wallet/wallet.h"

namespace quorvane::orders {
namespace {

using foundation::Notice;
using foundation::Phrase;
using nlohmann::json;
using relay::TransportMode;
using relay::testing::run_on_loop;
using relay::testing::simulator_call;
using runtime::SoupRuntime;

std::vector<std::string> ids_of(const std::vector<relay::Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) out.push_back(o.id);
  return out;
}

runtime::Task<bool> finished(runtime::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

bool has(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

/// A ladder window's order side: vault, wallet, metadata, submitter, canceller and reading.
struct Window {
  Window(SoupRuntime& rt, foundation::PreferenceStore& store, foundation::StorageArea& area,
         foundation::BroadcastHub& hub, relay::ApiClient& client, std::string token)
      : diag(rt),
        wallet(rt, vault, client, {}),
        prefs(store, "ladder-x", rt),
        account(rt, prefs, &hub) {
    MetadataDeps meta{rt, area, client, diag, {}, {}, {}};
    meta.account = [this]() -> Outcome<TradingAccountRef> {
      auto a = wallet::trading_account(vault);
      if (!a) return Phrase::of(a.failure().key);
      return TradingAccountRef{a->funder, a->signature_type};
    };
    metadata = std::make_unique<TradingMetadata>(std::move(meta));
    SubmitterPorts sp;
    sp.notify = [this](const Notice& n) { notices.push_back(n); };
    sp.portuguese = [] { return true; };
    submitter = std::make_unique<OrderSubmitter>(
        SubmitterDeps{rt, vault, wallet, client, *metadata, {}}, std::move(sp), token, "");
    auto log = [this](std::string_view tag, foundation::DiagData d) {
      diag.log(tag, std::move(d));
    };
    LadderOrdersPorts lp;
    lp.notify = [this](const Notice& n) { notices.push_back(n); };
    lp.is_dead = [this](const std::string& id) { return canceller && canceller->is_dead(id); };
    lp.on_read = [this](const std::vector<relay::Order>& o) { submitter->on_open_orders(o); };
    orders = std::make_unique<LadderOrders>(
        LadderOrdersDeps{rt, vault, wallet, client, account, log}, std::move(lp), token, "");
    CancellerPorts cp;
    cp.notify = [this](const Notice& n) { notices.push_back(n); };
    cp.add_cancelling = [this](const std::vector<std::string>& ids) {
      orders->add_cancelling(ids);
    };
    cp.remove_cancelling = [this](const std::vector<std::string>& ids) {
      orders->remove_cancelling(ids);
    };
    cp.working_ids = [this] { return orders->working_ids(); };
    canceller = std::make_unique<OrderCanceller>(CancellerDeps{rt, vault, wallet, client, log},
                                                 std::move(cp));
  }

  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  foundation::DiagLog diag;
  wallet::Wallet wallet;
  foundation::Preferences prefs;
  AccountOrdersStore account;
  std::vector<Notice> notices;
  std::unique_ptr<TradingMetadata> metadata;
  std::unique_ptr<OrderSubmitter> submitter;
  std::unique_ptr<LadderOrders> orders;
  std::unique_ptr<OrderCanceller> canceller;
};

class CancelOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
    ASSERT_TRUE(call("/faults", json(), "DELETE"));
    auto state = call("/state");
    ASSERT_TRUE(state);
    for (const json& m : (*state)["markets"]) {
      if (m["version"] == "v2" || m["negRisk"].get<bool>()) continue;
      token_ = m["tokens"][0].get<std::string>();
      tick_ = std::stod(m["tickSize"].get<std::string>());
      break;
    }
    ASSERT_FALSE(token_.empty());
  }

  std::optional<json> call(const std::string& path, const json& body = json(),
                           const std::string& method = "") {
    return simulator_call(rt_, control_ + path, body, method);
  }

  json make_account(bool api_key, bool relay) {
    const json body{
        {"collateral", 100}, {"positions", {{token_, 10}}}, {"apiKey", api_key}, {"relay", relay}};
    auto made = call("/accounts", body);
    EXPECT_TRUE(made && made->is_object());
    return made ? *made : json::object();
  }

  std::vector<std::string> sim_open_orders(const json& account) {
    auto now = call("/accounts/" + account["signer"].get<std::string>());
    EXPECT_TRUE(now);
    return now ? (*now)["openOrders"].get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  /// A buy far under the book: it rests. Its id, from the pending record.
  std::string rest_a_buy(Window& w) {
    BuyRequest r;
    r.token = token_;
    r.price = 0.01;
    r.size = 150;
    r.tick = tick_;
    auto bought = run_on_loop(rt_, w.submitter->buy(r));
    EXPECT_TRUE(bought && *bought);
    EXPECT_EQ(w.submitter->pending().size(), 1u);
    return w.submitter->pending().empty() ? std::string() : w.submitter->pending().begin()->first;
  }

  SoupRuntime rt_;
  std::string control_;
  relay::Endpoints endpoints_ = relay::endpoints_from_environment();
  foundation::PreferenceStore store_;
  foundation::StorageArea area_{store_, "main"};
  foundation::BroadcastHub hub_{rt_};
  relay::ServerSelection servers_{rt_, area_, endpoints_.relay, false};
  relay::ApiClient client_{rt_, endpoints_, servers_,
                           [this] { return relay::read_transport_mode(area_); }};
  std::string token_;
  double tick_ = 0.01;
};

TEST_F(CancelOnSimulator, OwnCredentialsCancelAndReadBackThroughTheSignedRoutes) {
  for (const TransportMode mode : {TransportMode::direct, TransportMode::indirect}) {
    SCOPED_TRACE(std::string(relay::to_string(mode)));
    ASSERT_TRUE(relay::store_transport_mode(area_, mode));
    const json account = make_account(true, false);
    Window w(rt_, store_, area_, hub_, client_, token_);
    ASSERT_FALSE(w.vault.arm_signing_key(account["privateKey"].get<std::string>(), false));
    const json& c = account["credentials"];
    ASSERT_FALSE(vault::arm_l2_credentials(w.vault,
                                           {{"funder", account["funder"]},
                                            {"signatureType", account["signatureType"]},
                                            {"key", c["key"]},
                                            {"secret", c["secret"]},
                                            {"passphrase", c["passphrase"]}},
                                           false));
    const std::string id = rest_a_buy(w);
    ASSERT_FALSE(id.empty());

    auto listed = run_on_loop(rt_, read_account_orders(w.wallet, client_, {}));
    ASSERT_TRUE(listed && listed->ok());
    EXPECT_TRUE(has(ids_of(listed->value()), id));
    ASSERT_TRUE(run_on_loop(rt_, finished(w.orders->read(true))));
    EXPECT_EQ(w.orders->working_ids(), std::vector<std::string>{id});

    const auto results = run_on_loop(rt_, w.canceller->cancel({id}));
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1u);
    EXPECT_TRUE((*results)[0].ok);
    EXPECT_EQ((*results)[0].forma, CancelForm::explicita);
    EXPECT_TRUE(w.notices.empty());

    const auto read = run_on_loop(rt_, read_order(w.wallet, client_, id));
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(read_order_state(&**read).estado, OrderLife::morta);
    listed = run_on_loop(rt_, read_account_orders(w.wallet, client_, {}));
    ASSERT_TRUE(listed && listed->ok());
    EXPECT_FALSE(has(ids_of(listed->value()), id));
    EXPECT_TRUE(sim_open_orders(account).empty());

    // A second cancel of the same order: the exchange no longer has it working.
    const auto again = run_on_loop(rt_, w.canceller->cancel({id}));
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)[0].ok || is_terminal((*again)[0])) << to_json((*again)[0].motivo).dump();
  }
}

TEST_F(CancelOnSimulator, TheRelayCancelsForATraderWithoutCredentials) {
  ASSERT_TRUE(relay::store_transport_mode(area_, TransportMode::indirect));
  const json account = make_account(false, true);
  Window w(rt_, store_, area_, hub_, client_, token_);
  ASSERT_EQ(w.submitter->mode(), SubmitMode::plain_relay);
  const std::string id = rest_a_buy(w);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(run_on_loop(rt_, finished(w.orders->read(true))));
  EXPECT_EQ(w.orders->working_ids(), std::vector<std::string>{id});

  const auto out = run_on_loop(rt_, w.canceller->cancel_all());
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->ok()) << to_json(out->failure()).dump();
  EXPECT_EQ(out->value(), 1);
  EXPECT_TRUE(sim_open_orders(account).empty());
  ASSERT_TRUE(run_on_loop(rt_, finished(w.orders->read(true))));
  EXPECT_TRUE(w.orders->read_list().empty());
}

}  // namespace
}  // namespace quorvane::orders
