#include "orders/relayer_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/abi.h"
#include "crypto/eip712.h"
#include "crypto/hex.h"
#include "relay/tests/client_fixture.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::testing::kRelay;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFunder = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
constexpr const char* kFactory = "0x00000000000Fb5C9ADea0298D729A0CB3823Cc07";
constexpr const char* kCollateral = "0x2791Bca1f2de4661ED88A30C99A7a9449Aa84174";
constexpr const char* kCtf = "0x4D97DCd97eC945f40cF65F87097ACe5EA0476045";
constexpr const char* kAdapter = "0xd91E80cF2E7be2e162c6513ceD06f1dD0dA35296";
constexpr const char* kExchange = "0xe3333700cA9d93003F00f0F71f8515005F6c00Aa";
constexpr const char* kPositions = "0x6262626262626262626262626262626262626262";
const std::string kCondition = "0x" + std::string(62, 'a') + "00";

std::string relay(std::string_view path) { return std::string(kRelay) + std::string(path); }

std::optional<runtime::HttpResponse> answer(int status, const json& body) {
  runtime::HttpResponse r;
  r.status = status;
  r.body = body.dump();
  return r;
}

std::string selector(const char* signature) {
  auto f = crypto::parse_function(signature);
  return crypto::to_hex(f->selector);
}

json merge_prep_answer() {
  return json{{"configurado", true},
              {"deployed", true},
              {"pares", 9'000'000},
              {"factory", kFactory},
              {"chainId", 137},
              {"nonce", "7"},
              {"adapter", kAdapter},
              {"collateral", kCollateral},
              {"conditionalTokens", kCtf},
              {"aprovado", true},
              {"versao", "v1"}};
}

json v2_prep_answer() {
  return json{{"configurado", true},
              {"deployed", true},
              {"nonce", "3"},
              {"factory", kFactory},
              {"chainId", 137},
              {"collateral", kCollateral},
              {"exchange", kExchange},
              {"positionManager", kPositions},
              {"colateralAprovado", false},
              {"posicoesAprovado", false}};
}

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  json prep = merge_prep_answer();
  json v2 = v2_prep_answer();
  std::vector<json> tx_states{json{{"state", "STATE_NEW"}}, json{{"state", "STATE_MINED"}},
                              json{{"state", "STATE_CONFIRMED"}, {"transactionHash", "0xh"}}};
  json submit_answer = json{{"transactionID", "tx-1"}, {"state", "STATE_NEW"}};
  std::size_t polls = 0;
  std::vector<std::string> states;

  Fixture() {
    arm(3);
    rt.on("GET", relay("/relayer/merge-prep*"),
          [this](const runtime::HttpRequest&) { return answer(200, prep); });
    rt.on("GET", relay("/relayer/v2-prep*"),
          [this](const runtime::HttpRequest&) { return answer(200, v2); });
    rt.on("POST", relay("/relayer/submit"),
          [this](const runtime::HttpRequest&) { return answer(200, submit_answer); });
    rt.on("GET", relay("/relayer/tx/*"), [this](const runtime::HttpRequest&) {
      const json& s = tx_states[std::min(polls, tx_states.size() - 1)];
      ++polls;
      return answer(200, s);
    });
  }

  void arm(int signature_type, bool key = true) {
    if (key) ASSERT_FALSE(vault.arm_signing_key(kKey, false));
    ASSERT_FALSE(vault::arm_l2_credentials(vault,
                                           {{"key", "k"},
                                            {"secret", "c2VjcmV0"},
                                            {"passphrase", "p"},
                                            {"funder", kFunder},
                                            {"signatureType", signature_type}},
                                           false));
  }

  RelayerDeps deps() { return RelayerDeps{rt, client, vault}; }
  BatchStateFn record() {
    return [this](const std::string& s) { states.push_back(s); };
  }

  relay::ApiResult<MergeOutcome> merge(double max = 3.999, std::string versao = "v1") {
    MergeRequest r{kCondition, false, versao, "111", "222", max};
    return run(merge_pairs(deps(), r, record()));
  }

  json submitted() const {
    auto sent = rt.requests_to(relay("/relayer/submit"), "POST");
    return sent.empty() ? json() : json::parse(sent.back()->body());
  }
};

// ---------------------------------------------------------------- amounts

TEST(MergeAmount, TheSmallerOfHeldPairsAndTheRequestInMillionths) {
  struct Case {
    json pares;
    double requested;
    std::int64_t amount;
    const char* text;
  };
  const Case cases[] = {
      {2'500'000, 3.999, 2'500'000, "2.5"},
      {9'000'000, 1.2345678, 1'234'567, "1.234567"},
      {9'000'000, 2.3, 2'300'000, "2.3"},  // 2.3 × 1e6 is 2299999.99… in binary
      {"7000000", 10, 7'000'000, "7"},
      {0, 5, 0, ""},
      {json(), 5, 0, ""},
      {"lots", 5, 0, ""},
      {9'000'000, -1, 0, ""},
      {9'000'000, 0.0000004, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pares.dump() + " / " + std::to_string(c.requested));
    EXPECT_EQ(merge_amount(c.pares, c.requested), c.amount);
    if (c.amount > 0) EXPECT_EQ(millionths_text(c.amount), c.text);
  }
}

// ---------------------------------------------------------------- calls

TEST(MergeCalls, FormFollowsTheExchangeVersionAndAMissingApprovalGoesFirst) {
  const std::string merge_positions =
      selector("mergePositions(address,bytes32,bytes32,uint256[],uint256)");
  const std::string merge31 = selector("merge(bytes31,uint256)");
  const std::string approval = selector("setApprovalForAll(address,bool)");

  json prep = merge_prep_answer();
  auto v1 = merge_calls(prep, kCondition, 2'500'000);
  ASSERT_TRUE(v1) << v1.error();
  ASSERT_EQ(v1->size(), 1u);
  EXPECT_EQ((*v1)[0].target, kAdapter);
  EXPECT_TRUE((*v1)[0].data.starts_with(merge_positions));
  // The amount is the last word.
  EXPECT_TRUE(
      (*v1)[0].data.ends_with("00000000000000000000000000000000000000000000000000000000002625a0"));

  prep["aprovado"] = false;
  prep["versao"] = "v2";
  auto v2 = merge_calls(prep, kCondition, 1'234'567);
  ASSERT_TRUE(v2) << v2.error();
  ASSERT_EQ(v2->size(), 2u);
  EXPECT_EQ((*v2)[0].target, kCtf);
  EXPECT_TRUE((*v2)[0].data.starts_with(approval));
  EXPECT_NE((*v2)[0].data.find(crypto::to_hex_digits(*crypto::from_hex(kAdapter))),
            std::string::npos)
      << "the adapter is the operator approved";
  EXPECT_TRUE((*v2)[1].data.starts_with(merge31));
  // bytes31: the condition's first 31 bytes, left-aligned.
  EXPECT_EQ((*v2)[1].data.substr(10, 64), std::string(62, 'a') + "00");

  const std::string odd = "0x" + std::string(64, 'a');
  auto refused = merge_calls(prep, odd, 1'000'000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "conditionId não cabe em bytes31: " + odd);
}

// ---------------------------------------------------------------- merge flow

TEST(MergePairs, SignsSubmitsAndFollowsTheBatchUntilConfirmed) {
  Fixture f;
  f.prep["pares"] = 2'500'000;
  f.prep["aprovado"] = false;
  auto out = f.merge(3.999);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->ok);
  EXPECT_DOUBLE_EQ(out->cotas, 2.5);
  EXPECT_EQ(out->txId, "tx-1");
  EXPECT_EQ(out->hash, "0xh");
  EXPECT_EQ(f.states, (std::vector<std::string>{"STATE_NEW", "STATE_MINED", "STATE_CONFIRMED"}));

  const auto prep_sent = f.rt.requests_to(relay("/relayer/merge-prep"));
  ASSERT_EQ(prep_sent.size(), 1u);
  const std::string signer = *vault::signer_address(f.vault);
  EXPECT_EQ(prep_sent[0]->url(),
            relay("/relayer/merge-prep?signer=" + signer + "&wallet=" + kFunder +
                  "&conditionId=" + kCondition + "&negRisk=false&yes=111&no=222&versao=v1"));

  const json tx = f.submitted();
  EXPECT_EQ(tx["type"], "WALLET");
  EXPECT_EQ(tx["from"], signer);
  EXPECT_EQ(tx["to"], kFactory);
  EXPECT_EQ(tx["nonce"], "7");
  EXPECT_EQ(tx["metadata"], "Juntar 2.5 pares");
  const json& params = tx["depositWalletParams"];
  EXPECT_EQ(params["depositWallet"], kFunder);
  const std::int64_t deadline = std::stoll(params["deadline"].get<std::string>());
  EXPECT_EQ(deadline, runtime::FakeRuntime::kDefaultEpochMs / 1000 + 600);
  ASSERT_EQ(params["calls"].size(), 2u);
  EXPECT_EQ(params["calls"][0]["target"], kCtf) << "the approval comes first";
  EXPECT_EQ(params["calls"][1]["target"], kAdapter);
  for (const auto& c : params["calls"]) EXPECT_EQ(c["value"], "0");

  // The owner signed exactly the batch that was sent, under the wallet's domain.
  std::vector<crypto::ContractCall> calls;
  for (const auto& c : params["calls"]) {
    calls.push_back({c["target"].get<std::string>(), "0", c["data"].get<std::string>()});
  }
  const json doc = crypto::batch_typed_data(kFunder, 137, "7", deadline, calls);
  EXPECT_EQ(doc["domain"]["verifyingContract"], kFunder);
  auto digest = crypto::hash_typed_data(doc);
  ASSERT_TRUE(digest);
  auto raw = crypto::from_hex(tx["signature"].get<std::string>());
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 65u);
  crypto::Signature sig{};
  std::copy(raw->begin(), raw->end(), sig.begin());
  auto who = crypto::recover_address(digest->digest, sig);
  ASSERT_TRUE(who);
  EXPECT_EQ(crypto::checksum_address(*who), signer);

  // Polls every 2 s after the submission.
  const auto reads = f.rt.requests_to(relay("/relayer/tx/tx-1"));
  ASSERT_EQ(reads.size(), 3u);
  const auto posted = f.rt.requests_to(relay("/relayer/submit"))[0]->sent_at();
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i]->sent_at() - posted, static_cast<runtime::Millis>(2'000 * (i + 1)));
  }
}

TEST(MergePairs, EveryWayItCanEndWithoutMerging) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    const char* motivo;
    std::optional<std::string> detalhe;
    bool submits;
  };
  const std::string bytes31 = "conditionId não cabe em bytes31: 0x" + std::string(64, 'b');
  const Case cases[] = {
      {"e-mail wallet", [](Fixture& f) { f.arm(1); }, "carteira-nao-suportada", {}, false},
      {"no key armed",
       [](Fixture& f) {
         (void)f.vault.clear_signing_key();
         f.arm(3, false);
       },
       "falhou", "chave não armada", false},
      {"server without the route",
       [](Fixture& f) { f.rt.on("GET", relay("/relayer/merge-prep*"), 404, R"({"detail":"x"})"); },
       "nao-configurado",
       {},
       false},
      {"server says not configured",
       [](Fixture& f) { f.prep["configurado"] = false; },
       "nao-configurado",
       {},
       false},
      {"wallet not deployed",
       [](Fixture& f) { f.prep["deployed"] = false; },
       "carteira-inexistente",
       {},
       false},
      {"no pairs held", [](Fixture& f) { f.prep["pares"] = 0; }, "sem-pares", {}, false},
      {"v2 condition that does not fit bytes31", [](Fixture& f) { f.prep["versao"] = "v2"; },
       "falhou", bytes31, false},
      {"invalid without a text",
       [](Fixture& f) {
         f.tx_states = {json{{"state", "STATE_INVALID"}}};
       },
       "falhou", "STATE_INVALID", true},
      {"failed with the relayer's snake-case text",
       [](Fixture& f) {
         f.tx_states = {json{{"state", "STATE_FAILED"}, {"error_msg", "reverted"}}};
       },
       "falhou", "reverted", true},
      {"failed with both texts",
       [](Fixture& f) {
         f.tx_states = {
             json{{"state", "STATE_FAILED"}, {"error_msg", "second"}, {"errorMsg", "first"}}};
       },
       "falhou", "first", true},
      {"no transaction id",
       [](Fixture& f) {
         f.submit_answer = json{{"state", "STATE_NEW"}};
       },
       "falhou", "o relayer não devolveu o id da transação", true},
      {"submission refused",
       [](Fixture& f) {
         f.rt.on("POST", relay("/relayer/submit"), 400, R"({"detail":"invalid nonce"})");
       },
       "falhou", "invalid nonce", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    const std::string condition =
        std::string(c.name).starts_with("v2") ? "0x" + std::string(64, 'b') : kCondition;
    MergeRequest r{condition, false, "v1", "111", "222", 5};
    auto out = f.run(merge_pairs(f.deps(), r, f.record()));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_FALSE(out->ok);
    EXPECT_EQ(out->motivo, c.motivo);
    EXPECT_EQ(out->detalhe, c.detalhe);
    EXPECT_EQ(!f.rt.requests_to(relay("/relayer/submit")).empty(), c.submits);
  }
}

TEST(MergePairs, AFailedPrepOtherThanNotFoundIsPassedOn) {
  Fixture f;
  f.rt.on("GET", relay("/relayer/merge-prep*"), 502, R"({"detail":"gateway down"})");
  auto out = f.merge();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "gateway down");
}

TEST(SubmitBatch, UnreadablePollsAreNoNewsAndSixtyRoundsEndUnconfirmed) {
  {
    Fixture f;
    int reads = 0;
    f.rt.on("GET", relay("/relayer/tx/*"), [&](const runtime::HttpRequest&) {
      return ++reads < 3 ? answer(500, json{{"detail", "busy"}})
                         : answer(200, json{{"state", "STATE_CONFIRMED"}});
    });
    auto out = f.merge();
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->ok);
    EXPECT_EQ(f.states, std::vector<std::string>{"STATE_CONFIRMED"});
  }
  Fixture f;
  f.tx_states = {json{{"state", "STATE_EXECUTED"}}};
  auto out = f.merge();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->detalhe, "sem confirmação em 2 min — confira antes de tentar de novo");
  EXPECT_EQ(f.rt.requests_to(relay("/relayer/tx/")).size(), 60u);
  EXPECT_EQ(f.rt.requests_to(relay("/relayer/submit")).size(), 1u) << "never resubmitted";
}

// ---------------------------------------------------------------- the newer exchange

TEST(V2Wallet, HowAWalletWithMissingApprovalsIsReleased) {
  struct Case {
    const char* name;
    int signature_type;
    json changes;
    std::optional<V2WalletState> state;
    bool signer_sent;
  };
  const Case cases[] = {
      {"e-mail wallet", 1, json::object(), V2WalletState{false, "site", 2}, false},
      {"deposit wallet not deployed", 3, json{{"deployed", false}},
       V2WalletState{false, "servidor", 2}, true},
      {"server not configured", 3, json{{"configurado", false}, {"colateralAprovado", true}},
       V2WalletState{false, "servidor", 1}, true},
      {"deposit wallet ready", 3, json{{"posicoesAprovado", true}},
       V2WalletState{false, "botao", 1}, true},
      {"everything approved", 1, json{{"colateralAprovado", true}, {"posicoesAprovado", true}},
       V2WalletState{true, "", 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.arm(c.signature_type);
    f.v2.update(c.changes);
    auto out = f.run(check_v2_wallet(f.deps()));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.state);
    const auto sent = f.rt.requests_to(relay("/relayer/v2-prep"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->url().find("signer=") != std::string::npos, c.signer_sent);
  }

  Fixture none;
  ASSERT_FALSE(vault::arm_l2_credentials(none.vault, json{{"key", "k"}}, false));
  auto out = none.run(check_v2_wallet(none.deps()));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->has_value()) << "no funder, nothing to check";
}

TEST(EnableV2, SubmitsOnlyTheMissingApprovals) {
  Fixture f;
  auto out = f.run(enable_v2(f.deps(), f.record()));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, std::nullopt);
  const json tx = f.submitted();
  EXPECT_EQ(tx["metadata"], "Liberar mercados V2");
  EXPECT_EQ(tx["nonce"], "3");
  const json& calls = tx["depositWalletParams"]["calls"];
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["target"], kCollateral);
  EXPECT_TRUE(
      calls[0]["data"].get<std::string>().starts_with(selector("approve(address,uint256)")));
  EXPECT_TRUE(calls[0]["data"].get<std::string>().ends_with(std::string(64, 'f')))
      << "an unlimited allowance";
  EXPECT_EQ(calls[1]["target"], kPositions);

  struct Case {
    const char* name;
    int signature_type;
    json changes;
    std::optional<std::string> detail;
    bool submits;
  };
  const Case cases[] = {
      {"nothing missing",
       3,
       json{{"colateralAprovado", true}, {"posicoesAprovado", true}},
       {},
       false},
      {"one missing", 3, json{{"colateralAprovado", true}}, {}, true},
      {"e-mail wallet", 1, json::object(), "carteira-nao-suportada", false},
      {"no nonce", 3, json{{"nonce", nullptr}}, "servidor ainda não habilitado", false},
      {"not deployed", 3, json{{"deployed", false}}, "servidor ainda não habilitado", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture g;
    g.arm(c.signature_type);
    g.v2.update(c.changes);
    auto done = g.run(enable_v2(g.deps()));
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, c.detail);
    EXPECT_EQ(!g.rt.requests_to(relay("/relayer/submit")).empty(), c.submits);
    if (c.submits) EXPECT_EQ(g.submitted()["depositWalletParams"]["calls"].size(), 1u);
  }
}

}  // namespace
}  // namespace quorvane::orders
