#include "orders/order_submitter.h"

#include <gtest/gtest.h>

#include "orders/tests/test_credentials.h"
#include "relay/tests/client_fixture.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::Side;
using relay::testing::kClob;
using relay::testing::kRelay;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFunder = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
constexpr const char* kToken = "111";
constexpr const char* kOpposite = "222";

std::string relay(std::string_view path) { return std::string(kRelay) + std::string(path); }

std::optional<runtime::HttpResponse> resp(int status, std::string body) {
  runtime::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}
/// Sent, and the connection dropped before the answer.
std::optional<runtime::HttpResponse> lost() {
  runtime::HttpResponse r;
  r.error = "connection reset";
  return r;
}

struct Fixture : relay::testing::Fixture {
  foundation::DiagLog diag{rt};
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  std::vector<std::pair<std::string, json>> logged;
  std::vector<Notice> notices;
  std::vector<std::tuple<std::string, Side, double, double>> fills;
  std::optional<double> corrected;
  double position = 0;
  double free = 0;
  std::optional<double> snapshot_tick;
  std::unique_ptr<TradingMetadata> metadata;
  std::unique_ptr<OrderSubmitter> submitter;

  Fixture() {
    MetadataDeps meta{rt, area, client, diag, {}, {}, {}};
    meta.account = []() -> Outcome<TradingAccountRef> { return TradingAccountRef{kFunder, 0}; };
    meta.load_signer = []() -> Outcome<bool> { return true; };
    meta.learn_clock = []() -> runtime::Task<std::optional<std::int64_t>> { co_return 0; };
    metadata = std::make_unique<TradingMetadata>(std::move(meta));
    SubmitterPorts ports;
    ports.notify = [this](const Notice& n) { notices.push_back(n); };
    ports.position = [this](const std::string&) { return position; };
    ports.free_shares = [this](const std::string&) { return free; };
    ports.correct_position = [this](const std::string&, double v) { corrected = v; };
    ports.immediate_fill = [this](const std::string& t, Side s, double n, double p) {
      fills.emplace_back(t, s, n, p);
    };
    ports.fresh_tick = [this](std::string) -> runtime::Task<std::optional<double>> {
      co_return snapshot_tick;
    };
    ports.portuguese = [] { return true; };
    submitter = std::make_unique<OrderSubmitter>(
        SubmitterDeps{rt, vault, wallet, client, *metadata,
                      [this](std::string_view tag, foundation::DiagData d) {
                        logged.emplace_back(std::string(tag), json(d));
                      }},
        std::move(ports), kToken, kOpposite);
  }

  void arm_key() { ASSERT_FALSE(vault.arm_signing_key(kKey, false)); }
  void arm_credentials() { testing::arm_test_credentials(vault, kFunder); }
  void signing_context() {
    rt.on("GET", relay("/order/signing-context*"), 200,
          R"({"neg_risk":false,"tick_size":"0.01","versao":"v1"})");
  }

  BuyRequest buy(double price, double size) {
    BuyRequest r;
    r.token = kToken;
    r.price = price;
    r.size = size;
    r.tick = 0.01;
    r.click_at = rt.now_ms();
    return r;
  }
  SellRequest sell(double price, double size) {
    SellRequest r;
    r.token = kToken;
    r.price = price;
    r.size = size;
    r.rotulo = "Sim";
    r.tick = 0.01;
    return r;
  }
  bool logged_tag(std::string_view tag) const {
    return std::any_of(logged.begin(), logged.end(), [&](const auto& e) { return e.first == tag; });
  }
};

Phrase key(std::string k, std::vector<std::string> args = {}) {
  return Phrase::of("ladder.avisos." + k, std::move(args));
}

// ---- pure readings

TEST(OrderMinimum, SharesNeededAtAPrice) {
  struct Case {
    double price;
    double want;
  };
  for (const Case c : {Case{0.50, 5}, Case{0.10, 10}, Case{0.03, 33.34}, Case{0.07, 14.29},
                       Case{0.20, 5}, Case{0.19, 5.27}}) {
    EXPECT_DOUBLE_EQ(minimum_shares(c.price), c.want) << c.price;
  }
}

TEST(ImmediateFillReading, ReadsEitherUnitAndEitherOrder) {
  struct Case {
    const char* name;
    const char* making;
    const char* taking;
    double price;
    double size;
    Side side;
    ImmediateFill want;
  };
  const Case cases[] = {
      {"buy in millionths", "5300000", "10000000", 0.53, 10, Side::buy, {10, 0.53, true}},
      {"buy as they are", "5.3", "10", 0.53, 10, Side::buy, {10, 0.53, true}},
      {"sell: shares given, cash taken",
       "10000000",
       "5300000",
       0.53,
       10,
       Side::sell,
       {10, 0.53, true}},
      {"partial fill at a better price", "2000000", "5000000", 0.45, 10, Side::buy, {5, 0.4, true}},
      {"a price past the limit is no reading",
       "6000000",
       "10000000",
       0.53,
       10,
       Side::buy,
       {0, 0.53, false}},
      {"more shares than sent is no reading",
       "5300000",
       "20000000",
       0.53,
       10,
       Side::buy,
       {0, 0.53, false}},
      {"both zero", "0", "0", 0.53, 10, Side::buy, {0, 0.53, false}},
  };
  for (const auto& c : cases) {
    relay::OrderAnswer a;
    a.making_amount = relay::Decimal::parse(c.making);
    a.taking_amount = relay::Decimal::parse(c.taking);
    const auto got = read_immediate_fill(a, c.price, c.size, c.side);
    EXPECT_EQ(got.confirmed, c.want.confirmed) << c.name;
    EXPECT_NEAR(got.shares, c.want.shares, 1e-9) << c.name;
    EXPECT_NEAR(got.price, c.want.price, 1e-9) << c.name;
  }
  EXPECT_FALSE(read_immediate_fill(relay::OrderAnswer{}, 0.5, 10, Side::buy).confirmed);
}

TEST(BalanceRefusal, FiguresAndTheTextTheTraderReads) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<Held> presas;
    bool pt;
    std::vector<Phrase> want;
  };
  const std::string base = "not enough balance / allowance: the balance is not enough -> ";
  const Case cases[] = {
      {"shortfall with a decimal comma",
       base + "balance: 2500000, order amount: 5300000",
       std::nullopt,
       true,
       {
           key("saldo.faltam", {"2,80"}),
       }},
      {"shortfall in English",
       base + "balance: 2500000, order amount: 5300000",
       std::nullopt,
       false,
       {key("saldo.faltam", {"2.80"})}},
      {"fee added unless included, active orders counted, whole dollars from 100",
       base + "balance: 1000000, sum of active orders: 150000000, order amount: 5000000, fee "
              "estimate: 250000",
       std::nullopt,
       true,
       {key("saldo.faltam", {"155"}), key("saldo.reservado", {"150"})}},
      {"fee already in the amount",
       base + "balance: 1000000, order amount (incl. fees): 2000000, fee estimate: 900000000",
       std::nullopt,
       true,
       {key("saldo.faltam", {"1,00"})}},
      {"no order amount: no figure",
       base + "balance: 1000000",
       std::nullopt,
       true,
       {key("saldo.insuficiente")}},
      {"held shares named on an exit",
       base + "balance: 0, order amount: 5000000",
       Held{1234.9, 2},
       true,
       {key("saldo.faltam", {"5,00"}), Phrase::nested("ladder.avisos.saldo.presas", {"1.234", 2})}},
  };
  for (const auto& c : cases) {
    const auto r = parse_balance_refusal(c.text);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(balance_description(*r, c.presas, c.pt), c.want) << c.name;
  }
  EXPECT_FALSE(parse_balance_refusal("not enough balance"));  // no balance figure
  EXPECT_FALSE(parse_balance_refusal("balance: 100"));
}

TEST(SellRefusalClass, HeldUncertainSettlingMissing) {
  struct Case {
    const char* text;
    bool settling;
    SellRefusal want;
  };
  const Case cases[] = {
      {"not enough balance: balance: 5000000, sum of active orders: 5000000", false,
       SellRefusal::reservada},
      {"sum of matched orders: 3000000 exceeds", false, SellRefusal::reservada},
      {"not enough balance / allowance", false, SellRefusal::incerta},
      {"not enough balance: balance: 0, sum of active orders: 0", true, SellRefusal::liquidando},
      {"not enough balance: balance: 0", false, SellRefusal::falta_cota},
      {"invalid post-only order: order crosses book", false, SellRefusal::none},
      {"not enough balance / allowance: the allowance is not enough -> spender: 0xC5d5, "
       "allowance: 0",
       false, SellRefusal::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_sell_refusal(c.text, c.settling), c.want) << c.text;
  for (const char* t : {"order is invalid. Price (0.537) breaks minimum tick size rule: 0.01",
                        "INVALID_PRICE", "price is not valid for this market"}) {
    EXPECT_TRUE(is_tick_refusal(t)) << t;
  }
  EXPECT_FALSE(is_tick_refusal("not enough balance"));
}

TEST(SettlementTracker, BusyWhileATradeIsYoungAndNotFinal) {
  SettlementTracker t;
  EXPECT_FALSE(t.busy(0));
  t.on_trade("t1", "MATCHED", 1'000);
  EXPECT_TRUE(t.busy(2'000));
  t.on_trade("t1", "MINED", 5'000);  // first sight counts
  EXPECT_FALSE(t.busy(61'000));
  t.on_trade("t2", "MATCHED", 70'000);
  t.on_trade("t2", "CONFIRMED", 71'000);
  EXPECT_FALSE(t.busy(71'000));
}

// ---- submissions on the virtual clock (no key: the relay places the order)

TEST(BuySubmission, BelowTheMinimumIsRefusedBeforeSending) {
  Fixture f;
  EXPECT_FALSE(f.run(f.submitter->buy(f.buy(0.50, 4.99))));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, Phrase::nested("ladder.avisos.abaixoDoMinimo",
                                               {foundation::as_arg(key("minimoCotas", {"5"}))}));
  EXPECT_TRUE(f.notices[0].destructive);

  EXPECT_FALSE(f.run(f.submitter->buy(f.buy(0.10, 6))));
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[1].title, Phrase::nested("ladder.avisos.abaixoDoMinimo",
                                               {foundation::as_arg(key("minimoUsd", {"1"}))}));
  EXPECT_EQ(f.notices[1].description,
            (std::vector<Phrase>{
                key("abaixoDoMinimoAjuda", {"6,00", "0,60", "5", "1", "10,00", "1,00"})}));
  EXPECT_EQ(f.sent_to(relay("/order")), 0u);
}

TEST(BuySubmission, AnOrderThatWouldMatchAnotherOfTheTradersIsNotSent) {
  Fixture f;
  relay::Order lay;  // a sell of the window's token rests at 0.52: a buy at 0.53 reaches it
  lay.id = "0xabc";
  lay.asset_id = kToken;
  lay.side = Side::sell;
  lay.price = *relay::Decimal::parse("0.52");
  lay.original_size = *relay::Decimal::parse("10");
  SubmitterPorts ports;
  ports.notify = [&](const Notice& n) { f.notices.push_back(n); };
  ports.working_orders = [&] { return std::vector<relay::Order>{lay}; };
  OrderSubmitter s{SubmitterDeps{f.rt, f.vault, f.wallet, f.client, *f.metadata, {}}, ports, kToken,
                   kOpposite};
  EXPECT_FALSE(f.run(s.buy(f.buy(0.53, 10))));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, key("cruzariaSuaOrdem"));
  EXPECT_EQ(f.notices[0].description,
            (std::vector<Phrase>{key("cruzariaSuaOrdemAjuda", {"1.92"})}));
  // Below it, or on the other outcome at a price that does not reach it: sent.
  f.rt.on("POST", relay("/order/buy"), 200, R"({"orderID":"0x1","status":"live"})");
  EXPECT_TRUE(f.run(s.buy(f.buy(0.51, 10))));
}

TEST(BuySubmission, AcknowledgementsLeaveWhatTheWindowTracks) {
  Fixture f;
  // Matched at once: a fill, no pending record.
  f.rt.on(
      "POST", relay("/order/buy"), 200,
      R"({"success":true,"orderID":"0xm","status":"matched","makingAmount":"5300000","takingAmount":"10000000","tradeIDs":["t"]})");
  EXPECT_TRUE(f.run(f.submitter->buy(f.buy(0.53, 10))));
  ASSERT_EQ(f.fills.size(), 1u);
  EXPECT_EQ(std::get<2>(f.fills[0]), 10);
  EXPECT_NEAR(std::get<3>(f.fills[0]), 0.53, 1e-9);
  EXPECT_TRUE(f.submitter->pending().empty());
  EXPECT_TRUE(f.submitter->is_own("0xm"));
  EXPECT_EQ(f.submitter->in_flight().count("0xm"), 1u);  // re-keyed to the order id

  // Live with no amounts: a pending record with nothing filled.
  f.rt.on("POST", relay("/order/buy"), 200, R"({"orderID":"0xl","status":"live"})");
  EXPECT_TRUE(f.run(f.submitter->buy(f.buy(0.40, 20))));
  ASSERT_EQ(f.submitter->pending().count("0xl"), 1u);
  EXPECT_EQ(f.submitter->pending().at("0xl").filled, 0);
  EXPECT_EQ(f.submitter->pending().at("0xl").size, 20);
  EXPECT_EQ(f.fills.size(), 1u);
  EXPECT_DOUBLE_EQ(f.submitter->in_flight_shares(kToken), 30);
  f.rt.advance(OrderSubmitter::kInFlightMs);
  EXPECT_DOUBLE_EQ(f.submitter->in_flight_shares(kToken), 0);
  // The open orders show it: the record goes.
  relay::Order shown;
  shown.id = "0xl";
  f.submitter->on_open_orders({shown});
  EXPECT_TRUE(f.submitter->pending().empty());
}

TEST(BuySubmission, RefusalsBecomeTheirMessages) {
  struct Case {
    const char* name;
    const char* answer;
    Phrase title;
    std::vector<Phrase> description;
  };
  const Case cases[] = {
      {"balance shortfall",
       R"({"detail":"not enough balance / allowance: the balance is not enough -> balance: 2500000, order amount: 5300000"})",
       key("saldo.titulo"),
       {key("saldo.faltam", {"2,80"})}},
      {"share minimum with the size",
       R"({"detail":"order 0x1 is invalid. Size (4.5) lower than the minimum: 5"})",
       key("abaixoDoMinimoCotas", {"5"}),
       {Phrase::nested("ladder.avisos.recusaCompra",
                       {foundation::as_arg(key("recusaQuanto", {"4,50"})), "5"})}},
      {"duplicate",
       R"({"detail":"order 0x1 is invalid. Duplicated."})",
       key("ordemRepetida"),
       {key("ordemDuplicada")}},
      {"crossing",
       R"({"detail":"invalid post-only order: order crosses the book"})",
       key("cruzariaSuaOrdem"),
       {key("recusaCruzamento")}},
      {"anything else as it came",
       R"({"detail":"market closed"})",
       key("erroNaOrdem"),
       {Phrase::literal("market closed")}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.rt.on("POST", relay("/order/buy"), 400, c.answer);
    EXPECT_FALSE(f.run(f.submitter->buy(f.buy(0.53, 10)))) << c.name;
    ASSERT_EQ(f.notices.size(), 1u) << c.name;
    EXPECT_EQ(f.notices[0].title, c.title) << c.name;
    EXPECT_EQ(f.notices[0].description, c.description) << c.name;
    EXPECT_TRUE(f.notices[0].destructive) << c.name;
    EXPECT_TRUE(f.submitter->in_flight().empty()) << c.name;
  }
}

TEST(BuySubmission, ATickRefusalIsResentOnceAtTheNewTick) {
  Fixture f;
  f.snapshot_tick = 0.001;
  std::vector<double> prices;
  f.rt.on("POST", relay("/order/buy"), [&](const runtime::HttpRequest& r) {
    prices.push_back(json::parse(r.body)["price"].get<double>());
    return resp(400, R"({"detail":"invalid tick size"})");
  });
  auto r = f.buy(0.5355, 10);  // the ladder asked on the old step
  EXPECT_FALSE(f.run(f.submitter->buy(r)));
  ASSERT_EQ(prices.size(), 2u);
  EXPECT_DOUBLE_EQ(prices[1], 0.536);
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[0].title, key("tickTrocou"));
  EXPECT_EQ(f.notices[1].title, key("erroNaOrdem"));
  EXPECT_TRUE(f.logged_tag("tick.recusado"));

  // The same tick in the snapshot: nothing to retry.
  Fixture g;
  g.snapshot_tick = 0.01;
  g.rt.on("POST", relay("/order/buy"), 400, R"({"detail":"invalid tick size"})");
  EXPECT_FALSE(g.run(g.submitter->buy(g.buy(0.53, 10))));
  EXPECT_EQ(g.sent_to(relay("/order/buy")), 1u);
}

TEST(SellSubmission, SharesHeldByOtherSellsAreRetriedThenReported) {
  Fixture f;
  f.position = 10;
  f.free = 8;
  std::vector<std::pair<runtime::Millis, double>> posts;
  f.rt.on("POST", relay("/order/sell"), [&](const runtime::HttpRequest& r) {
    posts.emplace_back(f.rt.now_ms(), json::parse(r.body)["size"].get<double>());
    return resp(
        400,
        R"({"detail":"not enough balance / allowance: balance: 10000000, sum of active orders: 2000000"})");
  });
  const auto start = f.rt.now_ms();
  EXPECT_FALSE(f.run(f.submitter->sell(f.sell(0.60, 10))));
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].second, 10);
  EXPECT_EQ(posts[1].second, 8);  // the free shares
  EXPECT_EQ(posts[1].first - posts[0].first, 700);
  EXPECT_EQ(posts[2].first - posts[1].first, 1'200);
  EXPECT_GE(posts[0].first, start);
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, key("vendaRecusada.presas"));
  EXPECT_TRUE(f.submitter->reservations().empty());
}

TEST(SellSubmission, ABalanceTextCorrectsAPhantomPosition) {
  Fixture f;
  f.position = 8;
  f.rt.on(
      "POST", relay("/order/sell"), 400,
      R"({"detail":"not enough balance / allowance: the balance is not enough -> balance: 3000000"})");
  EXPECT_FALSE(f.run(f.submitter->sell(f.sell(0.60, 8))));
  ASSERT_TRUE(f.corrected);
  EXPECT_DOUBLE_EQ(*f.corrected, 3);
  EXPECT_TRUE(f.logged_tag("posicao.pelo.saldo"));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, key("erroAoFechar"));
}

TEST(SellSubmission, AcknowledgedSellKeepsItsReservationUnderTheOrderId) {
  Fixture f;
  f.rt.on("POST", relay("/order/sell"), 200, R"({"orderID":"0xs","status":"live"})");
  EXPECT_TRUE(f.run(f.submitter->sell(f.sell(0.604, 7.129))));
  ASSERT_EQ(f.submitter->reservations().count("0xs"), 1u);
  EXPECT_DOUBLE_EQ(f.submitter->reserved_shares(kToken), 7.12);
  const auto body = json::parse(f.rt.requests_to(relay("/order/sell"))[0]->request().body);
  EXPECT_DOUBLE_EQ(body["price"].get<double>(), 0.6);
  EXPECT_EQ(f.notices[0].title, key("saidaEnviada"));
  EXPECT_EQ(f.notices[0].description,
            (std::vector<Phrase>{key("saidaDetalhe", {"Sim", "7,12", "0.60"})}));
  f.submitter->release("0xs");
  EXPECT_DOUBLE_EQ(f.submitter->reserved_shares(kToken), 0);
}

// ---- with a key and credentials: the signed envelope through the relay

TEST(OwnCredentialSubmission, SuccessFalseInsideA2xxIsARefusal) {
  Fixture f;
  f.arm_key();
  f.arm_credentials();
  ASSERT_EQ(f.submitter->mode(), SubmitMode::own_credential);
  f.signing_context();
  f.rt.on("POST", relay("/clob/relay"), 200,
          R"({"success":false,"errorMsg":"order 0x1 is invalid. Duplicated.","orderID":""})");
  EXPECT_FALSE(f.run(f.submitter->buy(f.buy(0.53, 10))));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, key("ordemRepetida"));
  // What was sent is the signed envelope of the post body, with the credentials' key as owner.
  const auto sent = json::parse(f.rt.requests_to(relay("/clob/relay"))[0]->request().body);
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["path"], "/order");
  const auto body = json::parse(sent["body"].get<std::string>());
  EXPECT_EQ(body["owner"], "api-key");
  EXPECT_EQ(body["order"]["makerAmount"], "5300000");
  EXPECT_EQ(body["order"]["takerAmount"], "10000000");
}

TEST(UnansweredPost, HeldUnknownAndSettledByTheReads) {
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed" : "absent");
    Fixture f;
    f.arm_key();
    f.arm_credentials();
    f.signing_context();
    std::string asked;
    f.rt.on("POST", relay("/clob/relay"), [&](const runtime::HttpRequest& r) {
      const auto env = json::parse(r.body);
      if (env["method"] == "POST") return lost();
      asked = env["path"].get<std::string>();
      if (!placed) return resp(404, R"({"error":"order not found"})");
      const std::string id = asked.substr(asked.rfind('/') + 1);
      return resp(200, json{{"id", id},
                            {"asset_id", kToken},
                            {"side", "BUY"},
                            {"price", "0.53"},
                            {"original_size", "10"},
                            {"size_matched", "0"},
                            {"status", "LIVE"}}
                           .dump());
    });
    EXPECT_FALSE(f.run(f.submitter->buy(f.buy(0.53, 10))));
    ASSERT_EQ(f.submitter->unknown().size(), 1u);
    // First the trader is told the order is being checked, then how it ended.
    ASSERT_GE(f.notices.size(), 2u);
    EXPECT_EQ(f.notices[0].title, key("incerta.titulo"));
    EXPECT_EQ(f.notices[0].description, (std::vector<Phrase>{key("incerta.conferindo")}));
    // Never resent: one post only, whatever the reads find.
    f.rt.advance(10'000);
    f.rt.run_until_idle();
    std::size_t posts = 0;
    for (const auto& r : f.rt.requests_to(relay("/clob/relay"))) {
      posts += json::parse(r->request().body)["method"] == "POST";
    }
    EXPECT_EQ(posts, 1u);
    EXPECT_TRUE(asked.starts_with("/data/order/0x")) << asked;
    const auto& u = f.submitter->unknown()[0];
    if (placed) {
      EXPECT_EQ(u.state, UnknownOrder::State::placed);
      EXPECT_TRUE(f.submitter->is_own(u.id));
      EXPECT_EQ(f.notices.back().title, key("incerta.entrou"));
    } else {
      EXPECT_EQ(u.state, UnknownOrder::State::absent);
      EXPECT_EQ(f.notices.back().description, (std::vector<Phrase>{key("incerta.naoEntrou")}));
    }
  }
}

TEST(UnansweredPost, AGatewayErrorMayHideAPlacedOrderButAnExchangeRefusalDoesNot) {
  struct Case {
    int status;
    const char* body;
    bool unknown;
  };
  for (const Case c : {Case{502, "", true}, Case{504, R"({"detail":"Gateway Timeout"})", true},
                       Case{503, R"({"detail":"Trading is currently disabled"})", false}}) {
    SCOPED_TRACE(c.status);
    Fixture f;
    f.rt.on("POST", relay("/order/buy"), c.status, c.body);
    EXPECT_FALSE(f.run(f.submitter->buy(f.buy(0.53, 10))));
    ASSERT_EQ(f.submitter->unknown().size(), c.unknown ? 1u : 0u);
    ASSERT_FALSE(f.notices.empty());
    EXPECT_EQ(f.notices[0].title, key(c.unknown ? "incerta.titulo" : "erroNaOrdem"));
    f.rt.advance(10'000);
    f.rt.run_until_idle();
    EXPECT_EQ(f.sent_to(relay("/order/buy")), 1u);
  }
}

}  // namespace
}  // namespace quorvane::orders
