#include "orders/order_canceller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "orders/tests/test_credentials.h"
#include "relay/tests/client_fixture.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using foundation::Notice;
using foundation::Phrase;
using nlohmann::json;
using relay::testing::kRelay;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFunder = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

std::string relay(std::string_view path) { return std::string(kRelay) + std::string(path); }

/// An order hash whose last digits are `n` in hexadecimal.
std::string oid(int n) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "%04x", n);
  return "0x" + std::string(60, 'a') + tail;
}

std::optional<runtime::HttpResponse> resp(int status, std::string body) {
  runtime::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Phrase sonda(const std::string& k, std::vector<std::string> args = {}) {
  return Phrase::of("ladder.avisos.sondaCancel." + k, std::move(args));
}

// ---- pure readings

TEST(CancelAnswer, ClassifiesEachId) {
  const std::string id = oid(1);
  std::string upper_id = id;
  std::transform(upper_id.begin() + 2, upper_id.end(), upper_id.begin() + 2,
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    const char* name;
    json answer;
    std::string id;
    bool ok;
    CancelForm forma;
    Phrase motivo;
    bool terminal;
    bool not_found;
  };
  const std::vector<Case> cases = {
      {"upper-case id in a lower-case list",
       {{"canceled", {id}}},
       " " + upper_id + " ",
       true,
       CancelForm::explicita,
       {},
       false,
       false},
      {"empty list: unconfirmed",
       {{"canceled", json::array()}},
       id,
       false,
       CancelForm::silencio,
       Phrase::of("ladder.cancelamentoNaoConfirmado"),
       false,
       true},
      {"a reason of null",
       {{"not_canceled", {{id, nullptr}}}, {"canceled", {id}}},
       id,
       false,
       CancelForm::explicita,
       Phrase::of("ladder.recusadoSemMotivo"),
       false,
       false},
      {"already matched",
       {{"canceled", json::array()}, {"not_canceled", {{upper_id, "order already matched"}}}},
       id,
       false,
       CancelForm::explicita,
       Phrase::literal("order already matched"),
       true,
       false},
      {"já casou",
       {{"not_canceled", {{id, "Ordem JÁ casou"}}}},
       id,
       false,
       CancelForm::explicita,
       Phrase::literal("Ordem JÁ casou"),
       false,
       false},
      {"not found",
       {{"not_canceled", {{id, "Order not found"}}}},
       id,
       false,
       CancelForm::explicita,
       Phrase::literal("Order not found"),
       false,
       true},
      {"another id refused, this one cancelled",
       {{"not_canceled", {{oid(2), "x"}}}, {"canceled", {id}}},
       id,
       true,
       CancelForm::explicita,
       {},
       false,
       false},
      {"neither member", {{"ok", true}}, id, true, CancelForm::desconhecida, {}, false, false},
      {"not an object", "gone", id, true, CancelForm::desconhecida, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CancelResult r = classify_cancel(c.answer, c.id);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.forma, c.forma);
    EXPECT_EQ(r.motivo, c.motivo);
    EXPECT_EQ(is_terminal(r), c.terminal);
    EXPECT_EQ(is_not_found(r), c.not_found);
  }
  const CancelResult failed = cancel_failure(id, std::string(300, 'x'));
  EXPECT_EQ(failed.forma, CancelForm::erro);
  EXPECT_EQ(failed.motivo.text.size(), 160u);
  EXPECT_FALSE(is_terminal(failed));
  EXPECT_FALSE(is_not_found(failed));
}

TEST(OrderStateReading, GivesTheProbeVerdict) {
  struct Case {
    const char* name;
    std::optional<json> answer;
    OrderLife estado;
    ProbeVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"live, 4 of 10",
       json{{"status", "LIVE"}, {"size_matched", "4"}, {"original_size", "10"}},
       OrderLife::viva,
       {ProbeKind::parcial, 4, 10}},
      {"live, filled to the end",
       json{{"status", "live"}, {"size_matched", 10}, {"size", "10"}},
       OrderLife::viva,
       {ProbeKind::cheia, 10, 10}},
      {"live without a size",
       json{{"status", "LIVE"}},
       OrderLife::viva,
       {ProbeKind::sem_resposta, 0, 0}},
      {"matched",
       json{{"order", {{"status", "MATCHED"}, {"original_size", "5"}}}},
       OrderLife::morta,
       {ProbeKind::cheia, 0, 5}},
      {"unmatched is not filled",
       json{{"status", "UNMATCHED"}},
       OrderLife::morta,
       {ProbeKind::cancelada, 0, 0}},
      {"cancelled",
       json{{"status", "CANCELED"}, {"size_matched", "1"}},
       OrderLife::morta,
       {ProbeKind::cancelada, 1, 0}},
      {"delayed",
       json{{"status", "DELAYED"}, {"original_size", "3"}},
       OrderLife::viva,
       {ProbeKind::parcial, 0, 3}},
      {"odd status",
       json{{"status", "PAUSED"}},
       OrderLife::desconhecida,
       {ProbeKind::sem_resposta, 0, 0}},
      {"no status", json{{"id", "x"}}, OrderLife::desconhecida, {ProbeKind::sem_resposta, 0, 0}},
      {"nothing read", std::nullopt, OrderLife::desconhecida, {ProbeKind::sem_resposta, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OrderState s = read_order_state(c.answer ? &*c.answer : nullptr);
    EXPECT_EQ(s.estado, c.estado);
    EXPECT_EQ(probe_verdict(s), c.verdict);
  }
}

TEST(ProbeSummary, FirstMatchingRuleWins) {
  const ProbeVerdict parcial{ProbeKind::parcial, 4, 10};
  const ProbeVerdict cheia{ProbeKind::cheia, 5, 5};
  const ProbeVerdict none{ProbeKind::sem_resposta, 0, 0};
  const ProbeVerdict gone{ProbeKind::cancelada, 0, 0};
  struct Case {
    const char* name;
    std::vector<ProbeVerdict> verdicts;
    std::optional<Notice> want;
  };
  const std::vector<Case> cases = {
      {"one partial",
       {parcial, none},
       Notice{sonda("parcialTitulo"), {sonda("parcial", {"4", "10"})}, true}},
      {"partial in Brazilian style",
       {{ProbeKind::parcial, 2.5, 1234.567}},
       Notice{sonda("parcialTitulo"), {sonda("parcial", {"2,5", "1.234,57"})}, true}},
      {"two partial",
       {parcial, parcial, cheia},
       Notice{sonda("parcialTitulo"), {sonda("parciais", {"2"})}, true}},
      {"one full", {cheia}, Notice{sonda("cheiaTitulo"), {sonda("cheia")}, false}},
      {"two full", {cheia, cheia}, Notice{sonda("cheiaTitulo"), {sonda("cheias", {"2"})}, false}},
      {"full and unknown",
       {cheia, none},
       Notice{sonda("semRespostaTitulo"), {sonda("semResposta")}, true}},
      {"cancelled only", {gone, cheia}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_summary(c.verdicts), c.want);
  }
}

// ---- the canceller

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  std::vector<std::pair<std::string, json>> logged;
  std::vector<Notice> notices;
  std::vector<std::string> dead_calls;
  std::vector<std::string> cancelling;
  std::vector<std::string> put_back;
  std::vector<bool> reads;
  int requests = 0;
  std::vector<std::string> working;
  std::unique_ptr<OrderCanceller> canceller;
  /// Cancel answers and order reads by id, through the signed envelope.
  std::map<std::string, json> cancel_answers;
  std::map<std::string, std::pair<int, json>> order_reads;

  Fixture() {
    CancellerPorts ports;
    ports.notify = [this](const Notice& n) { notices.push_back(n); };
    ports.on_dead = [this](const std::string& id) { dead_calls.push_back(id); };
    ports.add_cancelling = [this](const std::vector<std::string>& ids) {
      cancelling.insert(cancelling.end(), ids.begin(), ids.end());
    };
    ports.remove_cancelling = [this](const std::vector<std::string>& ids) {
      put_back.insert(put_back.end(), ids.begin(), ids.end());
    };
    ports.read_orders = [this](bool indicator) { reads.push_back(indicator); };
    ports.request_orders = [this] { ++requests; };
    ports.working_ids = [this] { return working; };
    canceller = std::make_unique<OrderCanceller>(
        CancellerDeps{rt, vault, wallet, client,
                      [this](std::string_view tag, foundation::DiagData d) {
                        logged.emplace_back(std::string(tag), json(d));
                      }},
        std::move(ports));
    rt.on("POST", relay("/clob/relay"), [this](const runtime::HttpRequest& r) {
      const auto env = json::parse(r.body);
      const std::string path = env["path"];
      if (env["method"] == "DELETE") {
        const std::string id = json::parse(env["body"].get<std::string>())["orderID"];
        const auto it = cancel_answers.find(id);
        return resp(200, it == cancel_answers.end() ? R"({"canceled":[]})" : it->second.dump());
      }
      const std::string id = path.substr(std::string("/data/order/").size());
      const auto it = order_reads.find(id);
      if (it == order_reads.end()) return resp(404, R"({"error":"not found"})");
      return resp(it->second.first, it->second.second.dump());
    });
  }

  void own_credential() {
    ASSERT_FALSE(vault.arm_signing_key(kKey, false));
    testing::arm_test_credentials(vault, kFunder);
  }
  std::size_t sent(std::string_view method) const {
    std::size_t n = 0;
    for (const auto& r : rt.requests_to(relay("/clob/relay"))) {
      if (json::parse(r->request().body)["method"] == method) ++n;
    }
    return n;
  }
  std::vector<json> logs(std::string_view tag) const {
    std::vector<json> out;
    for (const auto& [t, d] : logged) {
      if (t == tag) out.push_back(d);
    }
    return out;
  }
};

TEST(CancelPrimitive, AlreadyMatchedIsDeadWithoutAToastOrAProbe) {
  Fixture f;
  f.own_credential();
  const std::string id = oid(1);
  f.cancel_answers[id] = {{"canceled", json::array()},
                          {"not_canceled", {{id, "order already matched"}}}};
  const auto results = f.run(f.canceller->cancel({id}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_TRUE(f.canceller->is_dead(id));
  EXPECT_EQ(f.dead_calls, std::vector<std::string>{id});
  EXPECT_TRUE(f.canceller->cancelled_by_you(id));
  EXPECT_TRUE(f.notices.empty());
  EXPECT_EQ(f.sent("GET"), 0u) << "a terminal answer is not probed";
  EXPECT_TRUE(f.put_back.empty());
  ASSERT_EQ(f.logs("cancel.terminal").size(), 1u);
  EXPECT_EQ(f.logs("ordem.morta")[0]["id"], foundation::short_id(id));
  const json resposta = f.logs("cancel.resposta").at(0);
  EXPECT_EQ(resposta["pedidos"], 1);
  EXPECT_EQ(resposta["ok"], 0);
  EXPECT_EQ(resposta["formas"]["explicita"], 1);
  EXPECT_EQ(resposta["falhas"][0]["motivo"], "order already matched");
}

TEST(CancelPrimitive, ProbeOfALiveOrderPartlyMatchedPutsItBack) {
  Fixture f;
  f.own_credential();
  const std::string id = oid(1);
  f.order_reads[id] = {200, {{"status", "LIVE"}, {"size_matched", "4"}, {"original_size", "10"}}};
  const auto results = f.run(f.canceller->cancel({id}));
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].forma, CancelForm::silencio);
  EXPECT_FALSE(f.canceller->is_dead(id));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0], (Notice{sonda("parcialTitulo"), {sonda("parcial", {"4", "10"})}, true}));
  EXPECT_EQ(f.put_back, std::vector<std::string>{id}) << "the order is back on the ladder";
  EXPECT_EQ(f.reads, std::vector<bool>{true}) << "a read with the busy indicator follows";
  EXPECT_TRUE(f.canceller->retry_memory().contains(id)) << "unconfirmed counts as not found";
  const json sonda_log = f.logs("cancel.sonda").at(0);
  EXPECT_EQ(sonda_log["pedidas"], 1);
  EXPECT_EQ(sonda_log["parcial"], 1);
}

TEST(CancelPrimitive, ProbeReadingMatchedTurnsTheResultOk) {
  Fixture f;
  f.own_credential();
  const std::string id = oid(1);
  f.order_reads[id] = {200,
                       {{"status", "MATCHED"}, {"size_matched", "10"}, {"original_size", "10"}}};
  const auto results = f.run(f.canceller->cancel({id}));
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].forma, CancelForm::sonda);
  EXPECT_TRUE(f.canceller->is_dead(id));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0], (Notice{sonda("cheiaTitulo"), {sonda("cheia")}, false}));
  EXPECT_TRUE(f.put_back.empty());
  EXPECT_TRUE(f.reads.empty());
}

TEST(CancelPrimitive, TwelveUnconfirmedCancelsProbeOnlyEight) {
  Fixture f;
  f.own_credential();
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(oid(i));
  const auto results = f.run(f.canceller->cancel(ids));
  EXPECT_EQ(f.sent("DELETE"), 12u);
  EXPECT_EQ(f.sent("GET"), 8u);
  EXPECT_TRUE(std::none_of(results.begin(), results.end(), [](const auto& r) { return r.ok; }));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, sonda("semRespostaTitulo"));
  EXPECT_TRUE(f.notices[0].destructive);
  EXPECT_EQ(f.put_back.size(), 12u);
  const json sonda_log = f.logs("cancel.sonda").at(0);
  EXPECT_EQ(sonda_log["pedidas"], 8);
  EXPECT_EQ(sonda_log["sem-resposta"], 12);
}

TEST(CancelPrimitive, RefusalTheProbeCannotSettleStaysWorking) {
  Fixture f;
  f.own_credential();
  const std::string a = oid(1);
  const std::string b = oid(2);
  f.cancel_answers[a] = {{"canceled", {a}}};
  f.cancel_answers[b] = {{"not_canceled", {{b, "market paused"}}}};
  f.order_reads[b] = {200, {{"status", "PAUSED"}}};
  const auto results = f.run(f.canceller->cancel({a, b}));
  EXPECT_TRUE(results[0].ok);
  EXPECT_FALSE(results[1].ok);
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].title, sonda("semRespostaTitulo"));
  EXPECT_EQ(f.put_back, std::vector<std::string>{b});
  EXPECT_FALSE(f.canceller->retry_memory().contains(b)) << "a refusal is not a not-found";
}

TEST(CancelPrimitive, RequestFailureIsNotOkAndProbed) {
  Fixture f;
  f.own_credential();
  const std::string id = oid(1);
  f.rt.on("POST", relay("/clob/relay"), [&](const runtime::HttpRequest& r) {
    const auto env = json::parse(r.body);
    if (env["method"] == "DELETE") return resp(500, R"({"detail":"boom"})");
    return resp(200, json{{"status", "CANCELED"}}.dump());
  });
  const auto results = f.run(f.canceller->cancel({id}));
  EXPECT_TRUE(results[0].ok) << "the read-back shows the order dead";
  EXPECT_EQ(results[0].forma, CancelForm::sonda);
  EXPECT_TRUE(f.notices.empty()) << "a cancelled verdict has no summary";
  EXPECT_EQ(f.logs("cancel.resposta").at(0)["formas"]["erro"], 1);
}

TEST(RetryOnPlacement, RecancelsWithinThirtySecondsOnly) {
  for (const runtime::Millis after : {29'000, 30'000}) {
    SCOPED_TRACE(after);
    Fixture f;
    f.own_credential();
    const std::string id = oid(7);
    f.cancel_answers[id] = {{"not_canceled", {{id, "Order not found"}}}};
    (void)f.run(f.canceller->cancel({id}));
    ASSERT_TRUE(f.canceller->retry_memory().contains(id));
    ASSERT_EQ(f.sent("DELETE"), 1u);
    f.rt.advance(after);
    f.canceller->on_placement(id);
    f.rt.advance_until_idle();
    const bool young = after < 30'000;
    EXPECT_EQ(f.sent("DELETE"), young ? 2u : 1u);
    EXPECT_EQ(f.logs("cancel.retentativa").size(), young ? 1u : 0u);
    if (young) {
      EXPECT_EQ(f.logs("cancel.retentativa")[0]["aposMs"], after);
    } else {
      EXPECT_FALSE(f.canceller->retry_memory().contains(id)) << "consumed by the placement";
    }
  }
}

TEST(RetryOnPlacement, ACancelEventForgetsTheEntry) {
  Fixture f;
  f.own_credential();
  const std::string id = oid(7);
  (void)f.run(f.canceller->cancel({id}));
  ASSERT_TRUE(f.canceller->retry_memory().contains(id));
  f.canceller->on_cancel_event(id);
  f.canceller->on_placement(id);
  f.rt.advance_until_idle();
  EXPECT_EQ(f.sent("DELETE"), 1u);
}

TEST(CancelPrimitive, RelayModeUsesTheRelaysDelete) {
  Fixture f;
  const std::string id = oid(3);
  f.rt.on("DELETE", relay("/order/" + id), 200, json{{"canceled", {id}}}.dump(),
          {{"X-Vps-Ms", "3"}, {"X-Corretora-Ms", "41"}});
  const auto results = f.run(f.canceller->cancel({id}));
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(f.logs("cancel.resposta").at(0)["msNaCorretora"], json::array({41}));
  EXPECT_EQ(f.sent("DELETE"), 0u);
  EXPECT_EQ(f.rt.requests_to(relay("/order/"), "DELETE").size(), 1u);
}

TEST(CancelAll, RefusesWhenAnOrderStaysWorking) {
  Fixture f;
  f.own_credential();
  EXPECT_EQ(f.run(f.canceller->cancel_all()).value(), 0) << "nothing to cancel";
  const std::string a = oid(1);
  const std::string b = oid(2);
  f.working = {a, b};
  f.cancel_answers[a] = {{"canceled", {a}}};
  const auto out = f.run(f.canceller->cancel_all());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure(), Phrase::of("ladder.avisos.mercadoNaoFechado", {"1", "2"}));
  EXPECT_EQ(f.cancelling, (std::vector<std::string>{a, b}));
  EXPECT_EQ(f.requests, 1);

  f.cancel_answers[b] = {{"canceled", {b}}};
  EXPECT_EQ(f.run(f.canceller->cancel_all()).value(), 2);
}

TEST(CancelAlive, AnswersTheOrdersStillWorking) {
  Fixture f;
  f.own_credential();
  const std::string gone = oid(1);
  const std::string working = oid(2);
  const std::string matched = oid(3);
  f.cancel_answers[gone] = {{"canceled", {gone}}};
  f.cancel_answers[matched] = {{"canceled", json::array()},
                               {"not_canceled", {{matched, "order already matched"}}}};
  const auto alive = f.run(f.canceller->cancel_alive({gone, working, matched}));
  EXPECT_EQ(alive, std::vector<std::string>{working}) << "a matched order is dead, not alive";
  EXPECT_EQ(f.cancelling, (std::vector<std::string>{gone, working, matched}));
  EXPECT_EQ(f.requests, 1);
  EXPECT_TRUE(f.run(f.canceller->cancel_alive({})).empty());
}

TEST(MarketsCancel, SuccessAndFailureNotices) {
  Fixture f;
  const std::string id = oid(4);
  f.rt.on("DELETE", relay("/order/" + id), 200, "{}");
  const auto ok = f.run(cancel_from_markets(f.wallet, f.client, id));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.notice,
            (Notice{Phrase::of("avisos.sucesso"), {Phrase::of("avisos.ordemCancelada")}, false}));
  f.rt.on("DELETE", relay("/order/" + id), 500, R"({"detail":"recusado"})");
  const auto bad = f.run(cancel_from_markets(f.wallet, f.client, id));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.notice,
            (Notice{Phrase::of("avisos.erroCancelar"), {Phrase::literal("recusado")}, true}));
}

TEST(MarketsCancel, WithoutAnArmedKeySaysSoInTheDictionarysWords) {
  Fixture f;
  testing::arm_test_credentials(f.vault, kFunder);  // a credential record, no signing key
  const auto bad = f.run(cancel_from_markets(f.wallet, f.client, oid(4)));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(
      bad.notice,
      (Notice{Phrase::of("avisos.erroCancelar"), {Phrase::of("assinatura.naoArmada")}, true}));
  EXPECT_EQ(f.sent("DELETE"), 0u);
}

TEST(ReadOrder, OnlyForAHashWithCredentials) {
  Fixture f;
  EXPECT_FALSE(f.run(read_order(f.wallet, f.client, oid(1))).has_value()) << "no credentials";
  f.own_credential();
  EXPECT_FALSE(f.run(read_order(f.wallet, f.client, "tmp_1")).has_value());
  EXPECT_EQ(f.sent("GET"), 0u);
  f.order_reads[oid(1)] = {200, {{"status", "LIVE"}}};
  EXPECT_EQ(f.run(read_order(f.wallet, f.client, oid(1))), (json{{"status", "LIVE"}}));
  EXPECT_FALSE(f.run(read_order(f.wallet, f.client, oid(2))).has_value()) << "a 404";
}

}  // namespace
}  // namespace quorvane::orders
