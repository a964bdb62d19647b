// Order placement over real HTTP (libsoup) against the running exchange simulator, whose
// order and level-2 signature checks are its own, independent implementation. Each case
// arms a fresh account the simulator made and reads the simulator's own view afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/exchange_typed_data.h"
#include "foundation/diag_log.h"
#include "foundation/notice.h"
#include "foundation/preference_store.h"
#include "orders/account_check.h"
#include "orders/order_submitter.h"
#include "orders/trading_metadata.h"
#include "relay/api_client.h"
#include "relay/book.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/server_selection.h"
#include "relay/transport_mode.h"
#include "runtime/soup_runtime.h"
#include "runtime/task.h"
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
using relay::testing::spin_until;
using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::SoupRuntime;
using runtime::Task;

using relay::testing::simulator_call;

Phrase avisos(std::string key, std::vector<std::string> args = {}) {
  return Phrase::of("ladder.avisos." + key, std::move(args));
}

std::string describe(const std::vector<Notice>& notices) {
  std::string out;
  for (const auto& n : notices) {
    out += " [" + to_json(n.title).dump();
    for (const auto& d : n.description) out += " " + to_json(d).dump();
    out += "]";
  }
  return out;
}

enum class MarketKind { standard, neg_risk, v2 };
enum class AccountKind { eoa, deposit_wallet };

const char* name(MarketKind k) {
  switch (k) {
    case MarketKind::standard:
      return "standard";
    case MarketKind::neg_risk:
      return "negative-risk";
    case MarketKind::v2:
      return "v2";
  }
  return "";
}
const char* name(AccountKind k) { return k == AccountKind::eoa ? "EOA" : "deposit wallet"; }

struct Market {
  std::vector<std::string> tokens;
  double tick = 0.01;
};

/// One trader's engine side: the vault with what the case armed, the wallet, the signing
/// metadata and the submitter, wired as a ladder window wires them.
struct Trader {
  Trader(SoupRuntime& rt, foundation::StorageArea& prefs, relay::ApiClient& client)
      : diag(rt), wallet(rt, vault, client, {}) {
    MetadataDeps meta{rt, prefs, client, diag, {}, {}, {}};
    meta.account = [this]() -> Outcome<TradingAccountRef> {
      auto account = wallet::trading_account(vault);
      if (!account) return Phrase::of(account.failure().key);
      return TradingAccountRef{account->funder, account->signature_type};
    };
    metadata = std::make_unique<TradingMetadata>(std::move(meta));
    SubmitterPorts ports;
    ports.notify = [this](const Notice& n) { notices.push_back(n); };
    ports.balance_refused = [this](relay::Side, const std::string&) { ++balance_refusals; };
    ports.immediate_fill = [this](const std::string& token, relay::Side side, double shares,
                                  double price) {
      fills.push_back({token, side, shares, price});
    };
    ports.portuguese = [] { return true; };
    ports.fresh_tick = [&client](std::string token) {
      return relay::fetch_tick_size(client, std::move(token));
    };
    submitter = std::make_unique<OrderSubmitter>(
        SubmitterDeps{rt, vault, wallet, client, *metadata, {}}, std::move(ports), "", "");
  }

  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  foundation::DiagLog diag;
  wallet::Wallet wallet;
  std::vector<Notice> notices;
  int balance_refusals = 0;
  struct Fill {
    std::string token;
    relay::Side side;
    double shares;
    double price;
  };
  std::vector<Fill> fills;
  // Last: what their ports fill goes after them.
  std::unique_ptr<TradingMetadata> metadata;
  std::unique_ptr<OrderSubmitter> submitter;
};

class OrdersOnSimulator : public ::testing::Test {
 protected:
  static constexpr double kBuyPrice = 0.01;  // under every quote: the buy rests
  static constexpr double kBuySize = 150;    // $1.50
  static constexpr double kSellPrice = 0.99;
  static constexpr double kSellSize = 6;

  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
    ASSERT_NE(endpoints_.clob, relay::build_endpoints().clob)
        << "the endpoint variables are not set";
    ASSERT_TRUE(call("/faults", json(), "DELETE"));
    auto state = call("/state");
    ASSERT_TRUE(state);
    for (const json& m : (*state)["markets"]) {
      const bool v2 = m["version"] == "v2";
      const bool neg = m["negRisk"].get<bool>();
      const MarketKind kind = v2    ? MarketKind::v2
                              : neg ? MarketKind::neg_risk
                                    : MarketKind::standard;
      if (markets_.contains(kind)) continue;
      markets_[kind] = Market{m["tokens"].get<std::vector<std::string>>(),
                              std::stod(m["tickSize"].get<std::string>())};
    }
    ASSERT_EQ(markets_.size(), 3u) << "the catalogue lacks a kind of market";
  }

  void TearDown() override { (void)call("/faults", json(), "DELETE"); }

  std::optional<json> call(const std::string& path, const json& body = json(),
                           const std::string& method = "") {
    return simulator_call(rt_, control_ + path, body, method);
  }

  void fault(const json& f) { ASSERT_TRUE(call("/faults", f)) << f.dump(); }

  /// A fresh account holding $100 (or `collateral`) and 10 shares of `token`.
  json make_account(AccountKind kind, const std::string& token, bool api_key, bool relay,
                    double collateral = 100) {
    json body{{"collateral", collateral},
              {"positions", {{token, 10}}},
              {"apiKey", api_key},
              {"relay", relay}};
    if (kind == AccountKind::deposit_wallet) {
      body["signatureType"] = 3;
      body["deployed"] = true;
      // The newer exchange's approvals, which a deposit wallet grants through the relayer.
      body["approvals"] = {{"collateral", true}, {"positions", true}};
    }
    auto made = call("/accounts", body);
    EXPECT_TRUE(made && made->is_object()) << body.dump();
    return made ? *made : json::object();
  }

  /// The key, and the record of the trading account with the API credentials or without.
  static void arm(Trader& t, const json& account, bool credentials) {
    ASSERT_FALSE(t.vault.arm_signing_key(account["privateKey"].get<std::string>(), false));
    json record{{"funder", account["funder"]}, {"signatureType", account["signatureType"]}};
    if (credentials) {
      const json& c = account["credentials"];
      record["key"] = c["key"];
      record["secret"] = c["secret"];
      record["passphrase"] = c["passphrase"];
    }
    ASSERT_FALSE(vault::arm_l2_credentials(t.vault, record, false));
  }

  static BuyRequest buy(const std::string& token, double tick) {
    BuyRequest r;
    r.token = token;
    r.price = kBuyPrice;
    r.size = kBuySize;
    r.tick = tick;
    return r;
  }
  static SellRequest sell(const std::string& token, double tick) {
    SellRequest r;
    r.token = token;
    r.price = kSellPrice;
    r.size = kSellSize;
    r.rotulo = "Sim";
    r.tick = tick;
    return r;
  }

  std::vector<std::string> open_orders(const json& account) {
    auto now = call("/accounts/" + account["signer"].get<std::string>());
    EXPECT_TRUE(now);
    return now ? (*now)["openOrders"].get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  /// A buy and a sell that rest; both acknowledged and both open at the exchange.
  void buy_and_sell_rest(Trader& t, const json& account, const std::string& token, double tick) {
    auto bought = run_on_loop(rt_, t.submitter->buy(buy(token, tick)));
    ASSERT_TRUE(bought) << "the buy did not finish";
    EXPECT_TRUE(*bought) << describe(t.notices);
    auto sold = run_on_loop(rt_, t.submitter->sell(sell(token, tick)));
    ASSERT_TRUE(sold) << "the sell did not finish";
    EXPECT_TRUE(*sold) << describe(t.notices);

    // The acknowledged ids are the exchange's: both orders are open there.
    const auto open = open_orders(account);
    EXPECT_EQ(open.size(), 2u);
    ASSERT_EQ(t.submitter->pending().size(), 2u);
    std::vector<relay::Side> sides;
    for (const auto& [id, record] : t.submitter->pending()) {
      EXPECT_NE(std::find(open.begin(), open.end(), id), open.end()) << id;
      sides.push_back(record.side);
    }
    std::sort(sides.begin(), sides.end());
    EXPECT_EQ(sides, (std::vector<relay::Side>{relay::Side::buy, relay::Side::sell}));
  }

  SoupRuntime rt_;
  std::string control_;
  relay::Endpoints endpoints_ = relay::endpoints_from_environment();
  foundation::PreferenceStore store_;
  foundation::StorageArea area_{store_, "main"};
  relay::ServerSelection servers_{rt_, area_, endpoints_.relay, false};
  relay::ApiClient client_{rt_, endpoints_, servers_,
                           [this] { return relay::read_transport_mode(area_); }};
  std::map<MarketKind, Market> markets_;
};

TEST_F(OrdersOnSimulator, OwnCredentialsPlaceABuyAndASellInEveryModeMarketAndAccount) {
  for (const TransportMode mode :
       {TransportMode::direct, TransportMode::indirect, TransportMode::automatic}) {
    for (const MarketKind market : {MarketKind::standard, MarketKind::neg_risk, MarketKind::v2}) {
      for (const AccountKind kind : {AccountKind::eoa, AccountKind::deposit_wallet}) {
        SCOPED_TRACE(std::string(relay::to_string(mode)) + ", " + name(market) + ", " + name(kind));
        // The deposit wallet trades the market's second outcome: its side of the book is
        // the complement of the first's.
        const Market& m = markets_.at(market);
        const std::string& token = m.tokens[kind == AccountKind::eoa ? 0 : 1];
        ASSERT_TRUE(relay::store_transport_mode(area_, mode));
        ASSERT_TRUE(call("/faults", json(), "DELETE"));
        // The route the mode must not take is closed; `auto` finds its straight post
        // refused with 403 and must carry both orders through the relay.
        if (mode == TransportMode::direct) {
          fault({{"service", "relay"}, {"path", "/api"}, {"kind", "status"}, {"status", 502}});
        } else if (mode == TransportMode::indirect) {
          fault({{"service", "clob"}, {"path", "/"}, {"kind", "status"}, {"status", 502}});
        } else {
          fault({{"service", "clob"},
                 {"method", "POST"},
                 {"path", "/order"},
                 {"kind", "status"},
                 {"status", 403},
                 {"times", 2}});
        }

        const json account = make_account(kind, token, true, false);
        Trader t(rt_, area_, client_);
        arm(t, account, true);
        ASSERT_EQ(t.submitter->mode(), SubmitMode::own_credential);
        buy_and_sell_rest(t, account, token, m.tick);
        if (mode == TransportMode::automatic) {
          auto state = call("/state");
          ASSERT_TRUE(state);
          EXPECT_TRUE((*state)["faults"].empty()) << "both straight posts met the 403";
        }
      }
    }
  }
}

TEST_F(OrdersOnSimulator, WithoutCredentialsTheRelayPlacesTheOrders) {
  struct Case {
    const char* name;
    bool key;  // armed, with a record of the trading account and no API credentials
    AccountKind kind;
    MarketKind market;
    SubmitMode mode;
  };
  const Case cases[] = {
      {"signed payload, EOA", true, AccountKind::eoa, MarketKind::neg_risk,
       SubmitMode::signed_payload},
      {"signed payload, deposit wallet", true, AccountKind::deposit_wallet, MarketKind::v2,
       SubmitMode::signed_payload},
      {"plain relay", false, AccountKind::eoa, MarketKind::standard, SubmitMode::plain_relay},
  };
  ASSERT_TRUE(relay::store_transport_mode(area_, TransportMode::indirect));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Market& m = markets_.at(c.market);
    // The relay's own account sells in both modes (a signed payload is for buys only).
    const json account = make_account(c.kind, m.tokens[0], false, true);
    Trader t(rt_, area_, client_);
    if (c.key) arm(t, account, false);
    ASSERT_EQ(t.submitter->mode(), c.mode);
    buy_and_sell_rest(t, account, m.tokens[0], m.tick);
  }
}

TEST_F(OrdersOnSimulator, OrdersThatMeetTheBookAtOnceReportTheirFill) {
  ASSERT_TRUE(relay::store_transport_mode(area_, TransportMode::direct));
  const Market& m = markets_.at(MarketKind::standard);
  const std::string& token = m.tokens[0];
  auto book = call("/books/" + token);
  ASSERT_TRUE(book);
  const double ask = std::stod((*book)["asks"][0]["price"].get<std::string>());
  const double bid = std::stod((*book)["bids"][0]["price"].get<std::string>());
  const double size = minimum_shares(std::min(ask, bid));
  ASSERT_GE(std::stod((*book)["asks"][0]["size"].get<std::string>()), size);
  ASSERT_GE(std::stod((*book)["bids"][0]["size"].get<std::string>()), size);

  const json account = make_account(AccountKind::eoa, token, true, false);
  Trader t(rt_, area_, client_);
  arm(t, account, true);
  BuyRequest b = buy(token, m.tick);
  b.price = ask;
  b.size = size;
  auto bought = run_on_loop(rt_, t.submitter->buy(b));
  ASSERT_TRUE(bought);
  EXPECT_TRUE(*bought) << describe(t.notices);
  SellRequest s = sell(token, m.tick);
  s.price = bid;
  s.size = size;
  auto sold = run_on_loop(rt_, t.submitter->sell(s));
  ASSERT_TRUE(sold);
  EXPECT_TRUE(*sold) << describe(t.notices);

  // Filled in full at the best prices: no order is left to wait for.
  ASSERT_EQ(t.fills.size(), 2u);
  EXPECT_EQ(t.fills[0].side, relay::Side::buy);
  EXPECT_NEAR(t.fills[0].shares, size, 1e-9);
  EXPECT_NEAR(t.fills[0].price, ask, 1e-9);
  EXPECT_EQ(t.fills[1].side, relay::Side::sell);
  EXPECT_NEAR(t.fills[1].shares, size, 1e-9);
  EXPECT_NEAR(t.fills[1].price, bid, 1e-9);
  EXPECT_TRUE(t.submitter->pending().empty());
  auto now = call("/accounts/" + account["signer"].get<std::string>());
  ASSERT_TRUE(now);
  EXPECT_TRUE((*now)["openOrders"].empty());
  EXPECT_NEAR((*now)["positions"][token].get<double>(), 10, 1e-6);
}

TEST_F(OrdersOnSimulator, ABuyBeyondTheBalanceIsRefusedWithTheShortfall) {
  ASSERT_TRUE(relay::store_transport_mode(area_, TransportMode::direct));
  const Market& m = markets_.at(MarketKind::standard);
  const json account = make_account(AccountKind::eoa, m.tokens[0], true, false, 1);
  Trader t(rt_, area_, client_);
  arm(t, account, true);
  auto bought = run_on_loop(rt_, t.submitter->buy(buy(m.tokens[0], m.tick)));
  ASSERT_TRUE(bought);
  EXPECT_FALSE(*bought);
  // Polymarket's text names $1 held and $1.50 asked: 50 cents short.
  ASSERT_EQ(t.notices.size(), 1u) << describe(t.notices);
  EXPECT_EQ(t.notices[0].title, avisos("saldo.titulo"));
  EXPECT_EQ(t.notices[0].description, (std::vector<Phrase>{avisos("saldo.faltam", {"0,50"})}))
      << describe(t.notices);
  EXPECT_TRUE(t.notices[0].destructive);
  EXPECT_EQ(t.balance_refusals, 1);
  EXPECT_TRUE(open_orders(account).empty());
  EXPECT_TRUE(t.submitter->in_flight().empty());
}

TEST_F(OrdersOnSimulator, ABuyRefusedForTheApprovalIsExplainedByTheAccountCheck) {
  ASSERT_TRUE(relay::store_transport_mode(area_, TransportMode::automatic));
  const Market& m = markets_.at(MarketKind::neg_risk);
  const json account = make_account(AccountKind::eoa, m.tokens[0], true, false);
  const std::string signer = account["signer"].get<std::string>();
  const auto exchange = crypto::exchange_contract(2, true);
  ASSERT_TRUE(exchange);
  ASSERT_TRUE(call("/accounts/" + signer + "/approvals",
                   json{{"collateral", false}, {"exchanges", {std::string(*exchange)}}}));
  Trader t(rt_, area_, client_);
  arm(t, account, true);

  auto bought = run_on_loop(rt_, t.submitter->buy(buy(m.tokens[0], m.tick)));
  ASSERT_TRUE(bought);
  EXPECT_FALSE(*bought);
  ASSERT_EQ(t.notices.size(), 1u) << describe(t.notices);
  EXPECT_EQ(t.notices[0].title, avisos("erroNaOrdem"));
  ASSERT_EQ(t.notices[0].description.size(), 1u);
  EXPECT_NE(t.notices[0].description[0].text.find("the allowance is not enough"), std::string::npos)
      << describe(t.notices);
  EXPECT_EQ(t.balance_refusals, 1) << "the window runs the account check";

  const SigningParams* params = t.metadata->known_params(m.tokens[0]);
  ASSERT_NE(params, nullptr);
  auto version = exchange_version(params->versao);
  ASSERT_TRUE(version);
  AccountCheckRequest request{*t.wallet.api_credentials(),
                              t.wallet.signer().value_or(""),
                              t.wallet.header_time(),
                              params->funder_address,
                              params->signature_type,
                              *version,
                              params->neg_risk,
                              {}};
  auto found = run_on_loop(rt_, check_account(client_, request));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found,
            Phrase::of("conta.checagem.colateralNaoAprovado", {"100", std::string(*exchange)}));
}

TEST_F(OrdersOnSimulator, ABuyOnAStepTheMarketLeftIsResentOnceOnTheNewStep) {
  ASSERT_TRUE(relay::store_transport_mode(area_, TransportMode::direct));
  auto state = call("/state");
  ASSERT_TRUE(state);
  std::string condition;
  std::string token;
  for (const json& m : (*state)["markets"]) {
    if (m["tickSize"] == "0.001" && !m["negRisk"].get<bool>() && m["version"] == "v1") {
      condition = m["conditionId"].get<std::string>();
      token = m["tokens"][0].get<std::string>();
      break;
    }
  }
  ASSERT_FALSE(token.empty()) << "no standard market with a step of 0.001";
  // The ladder still shows the old step when the market moves to cents.
  ASSERT_TRUE(call("/markets/" + condition + "/tick-size", json{{"tick", "0.01"}}));
  const json account = make_account(AccountKind::eoa, token, true, false);
  Trader t(rt_, area_, client_);
  arm(t, account, true);
  BuyRequest r = buy(token, 0.001);
  r.price = 0.015;
  auto bought = run_on_loop(rt_, t.submitter->buy(r));
  ASSERT_TRUE(call("/markets/" + condition + "/tick-size", json{{"tick", "0.001"}}));
  ASSERT_TRUE(bought);
  EXPECT_TRUE(*bought) << describe(t.notices);
  ASSERT_EQ(t.notices.size(), 1u) << describe(t.notices);
  EXPECT_EQ(t.notices[0].title, avisos("tickTrocou"));
  ASSERT_EQ(t.submitter->pending().size(), 1u);
  const auto& [id, record] = *t.submitter->pending().begin();
  EXPECT_DOUBLE_EQ(record.price, 0.02);
  EXPECT_EQ(open_orders(account), std::vector<std::string>{id});
}

TEST_F(OrdersOnSimulator, AnOrderWhoseAnswerIsLostIsHeldUnknownThenSettledAsPlaced) {
  struct Case {
    const char* name;
    json fault;        // runs the post, then drops its answer
    bool credentials;  // read back by its hash; otherwise found among the relay's orders
    TransportMode mode;
    AccountKind kind;
    MarketKind market;
  };
  const Case cases[] = {
      {"signed post",
       {{"service", "clob"}, {"method", "POST"}, {"path", "/order"}},
       true,
       TransportMode::direct,
       AccountKind::eoa,
       MarketKind::standard},
      {"signed envelope through the relay",
       {{"service", "relay"}, {"path", "/api/clob/relay"}},
       true,
       TransportMode::indirect,
       AccountKind::deposit_wallet,
       MarketKind::v2},
      {"plain relay",
       {{"service", "relay"}, {"path", "/api/order/buy"}},
       false,
       TransportMode::indirect,
       AccountKind::eoa,
       MarketKind::neg_risk},
      // Not a 403: `auto` must not send it again through the relay.
      {"a gateway's time-out after the post",
       {{"service", "clob"}, {"method", "POST"}, {"path", "/order"}, {"status", 504}},
       true,
       TransportMode::automatic,
       AccountKind::eoa,
       MarketKind::neg_risk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Market& m = markets_.at(c.market);
    ASSERT_TRUE(relay::store_transport_mode(area_, c.mode));
    json f = c.fault;
    f["kind"] = "drop-after";
    f["times"] = 1;
    fault(f);
    const json account = make_account(c.kind, m.tokens[0], c.credentials, true);
    Trader t(rt_, area_, client_);
    if (c.credentials) arm(t, account, true);

    auto bought = run_on_loop(rt_, t.submitter->buy(buy(m.tokens[0], m.tick)));
    ASSERT_TRUE(bought);
    EXPECT_FALSE(*bought);
    ASSERT_EQ(t.submitter->unknown().size(), 1u) << describe(t.notices);
    EXPECT_EQ(t.submitter->unknown()[0].state, UnknownOrder::State::checking);
    ASSERT_FALSE(t.notices.empty());
    EXPECT_EQ(t.notices[0].title, avisos("incerta.titulo"));

    // The reads run 1.5, 3.5 and 6 s after the post.
    ASSERT_TRUE(spin_until(
        rt_, [&] { return t.submitter->unknown()[0].state != UnknownOrder::State::checking; },
        10'000));
    const UnknownOrder& u = t.submitter->unknown()[0];
    EXPECT_EQ(u.state, UnknownOrder::State::placed);
    EXPECT_EQ(t.notices.back().title, avisos("incerta.entrou")) << describe(t.notices);
    // Placed once and never resent: the one open order is the one settled.
    EXPECT_EQ(open_orders(account), std::vector<std::string>{u.id});
    EXPECT_TRUE(t.submitter->is_own(u.id));
  }
}

}  // namespace
}  // namespace quorvane::orders
