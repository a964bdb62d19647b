#include "orders/open_orders.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/preference_keys.h"
#include "relay/tests/client_fixture.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using foundation::Notice;
using foundation::Phrase;
using nlohmann::json;
using relay::Order;
using relay::testing::kRelay;
using relay::testing::run_task;
using runtime::Millis;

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

json order(std::string id, std::string token, std::string side = "BUY") {
  return json{{"id", std::move(id)}, {"asset_id", std::move(token)}, {"side", std::move(side)},
              {"price", "0.53"},     {"original_size", "10"},        {"size_matched", "0"},
              {"status", "LIVE"}};
}

std::vector<Order> orders_of(const json& list) { return relay::parse_orders(list); }

std::vector<std::string> ids_of(const std::vector<Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) out.push_back(o.id);
  return out;
}

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  std::vector<std::pair<std::string, json>> logged;
  foundation::LogFn log = [this](std::string_view tag, foundation::DiagData d) {
    logged.emplace_back(std::string(tag), json(d));
  };

  void own_credential(json signature_type = 0) {
    ASSERT_FALSE(vault.arm_signing_key(kKey, false));
    json record = {{"key", "api-key"},
                   {"secret", "c2VjcmV0LXNlY3JldC1zZWNyZXQ="},
                   {"passphrase", "pass"},
                   {"funder", kFunder}};
    if (!signature_type.is_null()) record["signatureType"] = signature_type;
    ASSERT_FALSE(vault::arm_l2_credentials(vault, record, false));
  }
  /// Signed GETs through the relay's envelope, answered by path (query included).
  void signed_gets(std::function<std::optional<runtime::HttpResponse>(const std::string&)> answer,
                   Millis delay = 0) {
    rt.on(
        "POST", relay("/clob/relay"),
        [answer = std::move(answer)](const runtime::HttpRequest& r) {
          return answer(json::parse(r.body)["path"].get<std::string>());
        },
        delay);
  }
  std::vector<std::string> signed_paths() const {
    std::vector<std::string> out;
    for (const auto& r : rt.requests_to(relay("/clob/relay"))) {
      out.push_back(json::parse(r->request().body)["path"]);
    }
    return out;
  }
  std::vector<json> logs(std::string_view tag) const {
    std::vector<json> out;
    for (const auto& [t, d] : logged) {
      if (t == tag) out.push_back(d);
    }
    return out;
  }
};

// ---- the paged read

TEST(AccountOrdersRead, FollowsTheCursorUntilItEnds) {
  struct Case {
    const char* name;
    /// The cursor each page answers with (empty: a bare list).
    std::function<std::string(int page)> cursor;
    std::size_t pages;
  };
  const std::vector<Case> cases = {
      {"LTE= after the second page", [](int p) { return p == 1 ? "MTAw" : "LTE="; }, 2},
      {"a repeated cursor", [](int) { return "MTAw"; }, 2},
      {"no end in sight: 20 pages and no more", [](int p) { return "c" + std::to_string(p); }, 20},
      {"a bare list", [](int) { return std::string(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.own_credential();
    int page = 0;
    f.signed_gets([&](const std::string&) {
      ++page;
      const json rows = json::array({order("0x" + std::to_string(page), kToken)});
      const std::string cursor = c.cursor(page);
      return resp(
          200, cursor.empty() ? rows.dump() : json{{"data", rows}, {"next_cursor", cursor}}.dump());
    });
    const auto out = f.run(read_account_orders(f.wallet, f.client, f.log));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.value().size(), c.pages);
    const auto paths = f.signed_paths();
    ASSERT_EQ(paths.size(), c.pages);
    EXPECT_EQ(paths[0], "/data/orders");
    if (c.pages > 1) {
      EXPECT_EQ(paths[1], "/data/orders?next_cursor=" + relay::encode_component(c.cursor(1)));
      EXPECT_EQ(f.logs("ordens.paginadas").at(0)["paginas"], c.pages);
    }
  }
}

TEST(AccountOrdersRead, OddShapesReadEmptyAndCredentialsAreNeeded) {
  Fixture f;
  const auto none = f.run(read_account_orders(f.wallet, f.client, f.log));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "assinatura.semL2Ordens");
  f.own_credential();
  f.signed_gets([](const std::string&) { return resp(200, R"({"orders":"?"})"); });
  const auto odd = f.run(read_account_orders(f.wallet, f.client, f.log));
  ASSERT_TRUE(odd.ok());
  EXPECT_TRUE(odd.value().empty());
  EXPECT_EQ(f.logs("ordens.vazia").at(0), (json{{"paginas", 1}, {"formaEstranha", true}}));
  f.signed_gets([](const std::string&) { return resp(502, "bad gateway"); });
  EXPECT_FALSE(f.run(read_account_orders(f.wallet, f.client, f.log)).ok());
}

// ---- the cash balance

TEST(CashBalance, ReadsDollarsFromMillionths) {
  Fixture f;
  EXPECT_EQ(f.run(read_cash_balance(f.wallet, f.client)).error().message, "assinatura.semL2Saldo");
  f.own_credential(2);
  f.signed_gets([](const std::string&) { return resp(200, R"({"balance":"12345678"})"); });
  const auto out = f.run(read_cash_balance(f.wallet, f.client));
  ASSERT_TRUE(out.ok() && out.value());
  EXPECT_EQ(std::round(*out.value() * 100) / 100, 12.35);
  EXPECT_EQ(f.signed_paths().at(0), "/balance-allowance?asset_type=COLLATERAL&signature_type=2");
  f.signed_gets([](const std::string&) { return resp(200, R"({"allowance":"1"})"); });
  const auto absent = f.run(read_cash_balance(f.wallet, f.client));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value().has_value());
}

TEST(CashBalance, NeedsANumericSignatureType) {
  Fixture f;
  f.own_credential("x");
  EXPECT_EQ(f.run(read_cash_balance(f.wallet, f.client)).error().message,
            "assinatura.semSignatureType");
}

// ---- the account-orders store between windows

runtime::Task<relay::ApiResult<std::vector<Order>>> slow_read(runtime::FakeRuntime& rt, Millis ms,
                                                              std::vector<Order> orders,
                                                              bool fail) {
  co_await runtime::sleep(rt, ms);
  if (fail) co_return relay::ApiError{500, "falhou"};
  co_return orders;
}

struct Windows : Fixture {
  foundation::BroadcastHub hub{rt};
  foundation::Preferences prefs_a{store, "ladder-a", rt};
  foundation::Preferences prefs_b{store, "ladder-b", rt};
  AccountOrdersStore a{rt, prefs_a, &hub};
  AccountOrdersStore b{rt, prefs_b, &hub};
  int reads = 0;
  std::vector<Millis> read_at;

  AccountOrdersStore::ReadFn reader(Millis ms, json list, bool fail = false) {
    return [this, ms, list, fail] {
      ++reads;
      read_at.push_back(rt.now_ms());
      return slow_read(rt, ms, orders_of(list), fail);
    };
  }
};

template <class T>
runtime::Task<void> keep_in(runtime::Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

TEST(AccountOrdersStore, ASecondWindowWaitsForTheFirstWindowsRead) {
  Windows w;
  const json list = json::array({order("0x1", kToken)});
  std::optional<relay::ApiResult<StoreRead>> first;
  std::optional<relay::ApiResult<StoreRead>> second;
  runtime::TaskScope scope;
  scope.spawn(keep_in(w.a.orders_for(kFunder, w.rt.now_ms(), w.reader(800, list)), first));
  w.rt.advance(300);
  scope.spawn(keep_in(w.b.orders_for(kFunder, w.rt.now_ms() - 2000, w.reader(800, list)), second));
  w.rt.advance_until_idle();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(w.reads, 1) << "one signed read serves both windows";
  EXPECT_EQ((*first)->fonte, "propria");
  EXPECT_EQ((*second)->fonte, "outra-janela");
  EXPECT_EQ(ids_of((*second)->orders), std::vector<std::string>{"0x1"});
  EXPECT_EQ((*second)->orders, (*first)->orders) << "exact decimals cross windows";
  EXPECT_FALSE(w.area.get(foundation::keys::ordens_lendo)) << "the read in progress ends";
  EXPECT_FALSE(w.area.get(foundation::keys::ordens_recado));

  // Kept for the next asker of an acceptable age; too old a result is read again.
  const auto again = w.run(w.b.orders_for(kFunder, w.rt.now_ms() - 5000, w.reader(0, list)));
  EXPECT_EQ(again->fonte, "memoria");
  const auto fresh = w.run(w.b.orders_for(kFunder, w.rt.now_ms(), w.reader(0, list)));
  EXPECT_EQ(fresh->fonte, "propria");
  EXPECT_EQ(w.reads, 2);
}

TEST(AccountOrdersStore, WorksWithThePreferenceStoreAlone) {
  Windows w;
  AccountOrdersStore a{w.rt, w.prefs_a, nullptr};
  AccountOrdersStore b{w.rt, w.prefs_b, nullptr};
  std::optional<relay::ApiResult<StoreRead>> second;
  runtime::TaskScope scope;
  scope.spawn(keep_in(a.orders_for(kFunder, w.rt.now_ms(), w.reader(500, json::array())), second));
  scope.spawn(
      keep_in(b.orders_for(kFunder, w.rt.now_ms() - 1000, w.reader(500, json::array())), second));
  w.rt.advance_until_idle();
  EXPECT_EQ(w.reads, 1);
}

TEST(AccountOrdersStore, APeerThatClosedIsAwaitedUntilItsDeadline) {
  Windows w;
  const Millis now = w.rt.now_ms();
  ASSERT_EQ(w.area.set(foundation::keys::ordens_lendo,
                       json{{"tipo", "lendo"},
                            {"conta", "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23"},
                            {"janela", "gone-abcdef"},
                            {"iniciadaEm", now},
                            {"ate", now + 15'000}}
                           .dump()),
            foundation::SetResult::Ok);
  w.rt.advance(1000);
  const auto out = w.run(w.a.orders_for(kFunder, now - 5000, w.reader(0, json::array())));
  EXPECT_EQ(out->fonte, "propria");
  ASSERT_EQ(w.read_at.size(), 1u);
  EXPECT_EQ(w.read_at[0], now + 15'000);
}

TEST(AccountOrdersStore, APeersFailureEndsTheWaitAtOnce) {
  Windows w;
  std::optional<relay::ApiResult<StoreRead>> first;
  std::optional<relay::ApiResult<StoreRead>> second;
  runtime::TaskScope scope;
  const Millis start = w.rt.now_ms();
  scope.spawn(keep_in(w.a.orders_for(kFunder, start, w.reader(400, json::array(), true)), first));
  scope.spawn(keep_in(w.b.orders_for(kFunder, start, w.reader(0, json::array())), second));
  w.rt.advance_until_idle();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->ok());
  EXPECT_EQ((*second)->fonte, "propria");
  ASSERT_EQ(w.read_at.size(), 2u);
  EXPECT_LT(w.read_at[1] - start, 1000) << "no wait for the deadline after a failure";
}

TEST(AccountOrdersStore, AskersDuringTheOwnReadShareIt) {
  Windows w;
  std::optional<relay::ApiResult<StoreRead>> first;
  std::optional<relay::ApiResult<StoreRead>> second;
  runtime::TaskScope scope;
  scope.spawn(keep_in(w.a.orders_for(kFunder, w.rt.now_ms(), w.reader(300, json::array())), first));
  scope.spawn(
      keep_in(w.a.orders_for(kFunder, w.rt.now_ms(), w.reader(300, json::array())), second));
  w.rt.advance_until_idle();
  EXPECT_EQ(w.reads, 1);
  EXPECT_EQ((*second)->fonte, "memoria");
}

TEST(AccountOrdersStore, AnAbandonedReadReleasesItsWaiters) {
  Windows w;
  std::optional<relay::ApiResult<StoreRead>> first;
  std::optional<relay::ApiResult<StoreRead>> second;
  auto first_scope = std::make_unique<runtime::TaskScope>();
  first_scope->spawn(
      keep_in(w.a.orders_for(kFunder, w.rt.now_ms(), w.reader(1000, json::array())), first));
  runtime::TaskScope scope;
  scope.spawn(keep_in(w.a.orders_for(kFunder, w.rt.now_ms(), w.reader(0, json::array())), second));
  w.rt.advance(100);
  first_scope.reset();
  w.rt.advance(10);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->ok());
  const auto again = w.run(w.a.orders_for(kFunder, w.rt.now_ms(), w.reader(0, json::array())));
  EXPECT_EQ(again->fonte, "propria");
}

TEST(AccountOrdersStore, DropsJunkAndRepeatsOfAMessage) {
  Windows w;
  const Millis now = w.rt.now_ms();
  const std::string lida = json{{"tipo", "lida"},
                                {"conta", "0xabc"},
                                {"janela", "peer-aaaaaa"},
                                {"iniciadaEm", now},
                                {"ordens", json::array({order("0x1", kToken)})}}
                               .dump();
  w.hub.post(kOrdersChannel, "not json");
  w.hub.post(kOrdersChannel, "[1,2]");
  w.hub.post(kOrdersChannel, R"({"conta":"0xabc"})");
  w.hub.post(kOrdersChannel, lida);
  w.rt.advance_until_idle();
  const auto out = w.run(w.a.orders_for("0xABC", now, w.reader(0, json::array())));
  EXPECT_EQ(out->fonte, "memoria");
  EXPECT_EQ(ids_of(out->orders), std::vector<std::string>{"0x1"});
  EXPECT_EQ(w.reads, 0);
}

TEST(WindowId, CreationTimeInBase36AndSixRandomCharacters) {
  runtime::FakeRuntime rt(1, 1'700'000'000'000);
  rt.queue_random({0, 0.999, 0.5, 0.1, 0.2, 0.3});
  EXPECT_EQ(make_window_id(rt), "loyw3v28-0zi37a");
}

// ---- the ladder's reading

struct Ladder : Fixture {
  foundation::BroadcastHub hub{rt};
  foundation::Preferences prefs{store, "ladder-a", rt};
  AccountOrdersStore account{rt, prefs, &hub};
  std::vector<Notice> notices;
  std::vector<bool> busy;
  std::set<std::string> dead;
  std::vector<Order> pushed;
  std::vector<PendingRecord> pending;
  std::vector<std::vector<Order>> on_read;
  int changed = 0;
  std::unique_ptr<LadderOrders> orders;

  Ladder() {
    LadderOrdersPorts ports;
    ports.notify = [this](const Notice& n) { notices.push_back(n); };
    ports.busy = [this](bool b) { busy.push_back(b); };
    ports.is_dead = [this](const std::string& id) { return dead.contains(id); };
    ports.pushed_live = [this] { return pushed; };
    ports.pending = [this] { return pending; };
    ports.on_read = [this](const std::vector<Order>& o) { on_read.push_back(o); };
    ports.changed = [this] { ++changed; };
    orders =
        std::make_unique<LadderOrders>(LadderOrdersDeps{rt, vault, wallet, client, account, log},
                                       std::move(ports), kToken, kOpposite);
  }
  void open_orders(json list, Millis delay = 0) {
    rt.on("GET", relay("/order/open"), 200, list.dump(), {}, delay);
  }
  void settle(runtime::Task<void> task) {
    runtime::TaskScope scope;
    scope.spawn(std::move(task));
    rt.advance_until_idle();
  }
  std::size_t relay_reads() const { return rt.requests_to(relay("/order/open")).size(); }
};

TEST(LadderOrders, KeepsTheWindowsTwoTokensAndLogsTheRead) {
  Ladder l;
  l.dead = {"0x2"};
  l.open_orders(
      json::array({order("0x1", kToken), order("0x2", kOpposite, "SELL"), order("0x3", "999")}));
  l.settle(l.orders->read(false));
  EXPECT_EQ(ids_of(l.orders->read_list()), (std::vector<std::string>{"0x1", "0x2"}));
  EXPECT_EQ(ids_of(l.orders->working()), std::vector<std::string>{"0x1"}) << "dead ids leave";
  ASSERT_EQ(l.on_read.size(), 1u);
  EXPECT_EQ(l.on_read[0].size(), 2u);
  EXPECT_EQ(l.busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(l.logs("ordens.lidas").at(0),
            (json{{"seq", 1}, {"n", 2}, {"fonte", "propria"}, {"represadas", 0}, {"zumbis", 1}}));
}

TEST(LadderOrders, FailureShowsAToastUnlessSilent) {
  Ladder l;
  l.rt.on("GET", relay("/order/open"), 500, R"({"detail":"relay caiu"})");
  l.settle(l.orders->read(true));
  EXPECT_TRUE(l.notices.empty());
  EXPECT_TRUE(l.busy.empty());
  l.settle(l.orders->read(false));
  ASSERT_EQ(l.notices.size(), 1u);
  EXPECT_EQ(l.notices[0], (Notice{Phrase::of("ladder.avisos.erroBuscarOrdens"),
                                  {Phrase::literal("relay caiu")},
                                  true}));
}

TEST(LadderOrders, ALateReadIsDropped) {
  Ladder l;
  l.rt.hold("GET", relay("/order/open"));
  l.orders->spawn_read(true);
  l.orders->spawn_read(true);
  l.rt.run_until_idle();
  const auto sent = l.rt.requests_to(relay("/order/open"));
  ASSERT_EQ(sent.size(), 2u);
  sent[1]->respond(200, json::array({order("0x2", kToken)}).dump());
  l.rt.run_until_idle();
  sent[0]->respond(200, json::array({order("0x1", kToken)}).dump());
  l.rt.run_until_idle();
  EXPECT_EQ(ids_of(l.orders->read_list()), std::vector<std::string>{"0x2"});
  EXPECT_EQ(l.logs("ordens.atrasada").at(0), (json{{"seq", 1}, {"atual", 2}, {"n", 1}}));
  EXPECT_FALSE(l.orders->in_flight());
}

TEST(LadderOrders, ABurstOfRequestsReadsOncePerHalfSecondPlusOne) {
  Ladder l;
  l.open_orders(json::array(), 200);
  for (int i = 0; i < 6; ++i) l.orders->request();  // one read, five held back
  l.rt.advance(100);
  for (int i = 0; i < 3; ++i) l.orders->request();
  l.rt.advance_until_idle();
  ASSERT_EQ(l.relay_reads(), 2u);
  const auto sent = l.rt.requests_to(relay("/order/open"));
  EXPECT_GE(sent[1]->sent_at() - sent[0]->sent_at(), 500);
  EXPECT_EQ(l.logs("ordens.lidas").at(0)["represadas"], 8);
  EXPECT_EQ(l.logs("ordens.lidas").at(1)["represadas"], 0);
}

TEST(LadderOrders, PeriodicReadWhileConnected) {
  Ladder l;
  l.open_orders(json::array());
  l.orders->start_periodic();
  l.rt.advance(60'000);
  EXPECT_EQ(l.relay_reads(), 3u);
  l.orders->stop_periodic();
  l.rt.advance(60'000);
  EXPECT_EQ(l.relay_reads(), 3u);
  EXPECT_TRUE(l.busy.empty()) << "periodic reads are silent";
}

TEST(LadderOrders, WorkingListMergesPushedAndPendingOrders) {
  Ladder l;
  l.open_orders(json::array({order("0x1", kToken), order("0x2", kToken)}));
  l.settle(l.orders->read(true));
  l.pushed =
      orders_of(json::array({order("0x2", kToken), order("0x3", kOpposite), order("0x9", kToken)}));
  l.dead = {"0x9"};
  l.pending = {PendingRecord{"0x1", kToken, 0.5, 10, 0, relay::Side::buy, l.rt.now_ms()},
               PendingRecord{"0x4", kToken, 0.5, 10, 2, relay::Side::buy, l.rt.now_ms()}};
  l.orders->add_cancelling({"0x2"});
  EXPECT_EQ(ids_of(l.orders->working()), (std::vector<std::string>{"0x1", "0x3", "0x4"}));
  const Order from_pending = l.orders->working().back();
  EXPECT_EQ(from_pending.size_matched, relay::Decimal::from_micros(2'000'000));
  l.orders->remove_cancelling({"0x2"});
  EXPECT_EQ(l.orders->working_ids(), (std::vector<std::string>{"0x1", "0x2", "0x3", "0x4"}));

  // A pending record older than 8 s leaves even when no read has shown it.
  l.rt.advance(8'000);
  EXPECT_EQ(l.orders->working_ids(), (std::vector<std::string>{"0x1", "0x2", "0x3"}));
}

TEST(LadderOrders, CancellingEntriesExpireAtTheNextReadAfterEightSeconds) {
  Ladder l;
  l.open_orders(json::array({order("0x1", kToken)}));
  l.orders->add_cancelling({"0x1"});
  l.settle(l.orders->read(true));
  EXPECT_TRUE(l.orders->working().empty());
  l.rt.advance(8'000);
  l.settle(l.orders->read(true));
  EXPECT_EQ(l.orders->working_ids(), std::vector<std::string>{"0x1"});
}

TEST(LadderOrders, OwnCredentialReadsGoThroughTheStore) {
  Ladder l;
  l.own_credential();
  l.signed_gets([](const std::string&) {
    return resp(200, json{{"data", json::array({order("0x1", kToken), order("0x7", "999")})},
                          {"next_cursor", "LTE="}}
                         .dump());
  });
  l.settle(l.orders->read(true));
  l.settle(l.orders->read(true, LadderOrders::kPeriodicMaxAgeMs));
  EXPECT_EQ(l.signed_paths().size(), 1u) << "the second read accepts the kept result";
  EXPECT_EQ(l.logs("ordens.lidas").at(1)["fonte"], "memoria");
  EXPECT_EQ(ids_of(l.orders->read_list()), std::vector<std::string>{"0x1"});
  EXPECT_EQ(l.relay_reads(), 0u);
}

}  // namespace
}  // namespace quorvane::orders
