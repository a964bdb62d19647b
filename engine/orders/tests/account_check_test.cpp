// The account check: what the diagnosis names for each way an account trips on "not enough
// balance / allowance", and the signed reads it makes.
#include "orders/account_check.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/exchange_typed_data.h"
#include "relay/tests/client_fixture.h"

namespace quorvane::orders {
namespace {

using foundation::Phrase;
using nlohmann::json;
using relay::BalanceAllowance;
using relay::ChainAmount;
using relay::testing::kClob;
using relay::testing::kRelay;

constexpr const char* kKey = "0x1111111111111111111111111111111111111111";
constexpr const char* kProxy = "0x2222222222222222222222222222222222222222";

const std::string kStandard(*crypto::exchange_contract(2, false));
const std::string kNegRisk(*crypto::exchange_contract(2, true));
const std::string kNewer(*crypto::exchange_contract(3, false));
const std::string kAdapter(kNegRiskAdapter);

ChainAmount amount(std::int64_t micros) {
  return ChainAmount{micros > 0, relay::Decimal::from_micros(micros)};
}
const ChainAmount kUnlimited{true, std::nullopt};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

BalanceAllowance answer(std::int64_t balance, std::map<std::string, ChainAmount> approvals,
                        std::optional<ChainAmount> single = std::nullopt) {
  BalanceAllowance out;
  out.balance = amount(balance);
  for (auto& [spender, a] : approvals) out.allowances[lower(spender)] = a;
  out.allowance = single;
  return out;
}

AccountFacts proxy_buy(BalanceAllowance cash) {
  AccountFacts f;
  f.collateral = std::move(cash);
  f.funder = kProxy;
  f.signature_type = 1;
  f.key_address = kKey;
  return f;
}

TEST(AccountDiagnosis, NamesTheFirstThingMissing) {
  struct Case {
    const char* name;
    AccountFacts facts;
    Phrase expected;
  };
  const BalanceAllowance approved = answer(12'500'000, {{kStandard, kUnlimited}});
  auto with = [](AccountFacts f, auto change) {
    change(f);
    return f;
  };
  const Case cases[] = {
      {"all in order", proxy_buy(approved), Phrase::of("conta.checagem.tudoCerto", {"12.5"})},
      {"type 0 with the key as funder",
       with(proxy_buy(approved),
            [](AccountFacts& f) {
              f.signature_type = 0;
              f.funder = "0x1111111111111111111111111111111111111111";
            }),
       Phrase::of("conta.checagem.tudoCerto", {"12.5"})},
      {"type 0 with the key's address in other letters",
       with(proxy_buy(approved),
            [](AccountFacts& f) {
              f.signature_type = 0;
              f.funder = "0xABCDEF0000000000000000000000000000000000";
              f.key_address = "0xabcdef0000000000000000000000000000000000";
            }),
       Phrase::of("conta.checagem.tudoCerto", {"12.5"})},
      {"type 0 with another funder",
       with(proxy_buy(approved), [](AccountFacts& f) { f.signature_type = 0; }),
       Phrase::of("conta.checagem.funderNaoEDaChave", {kProxy, kKey})},
      {"type 2 with the key as funder",
       with(proxy_buy(approved),
            [](AccountFacts& f) {
              f.signature_type = 2;
              f.funder = kKey;
            }),
       Phrase::of("conta.checagem.funderIgualAChave", {"2", kKey})},
      {"type 3 without a funder",
       with(proxy_buy(approved),
            [](AccountFacts& f) {
              f.signature_type = 3;
              f.funder.clear();
            }),
       Phrase::of("conta.checagem.semFunder", {"3"})},
      {"unknown type", with(proxy_buy(approved), [](AccountFacts& f) { f.signature_type = 7; }),
       Phrase::of("conta.checagem.tipoDesconhecido", {"7"})},
      {"the account's kind goes before the balance",
       with(proxy_buy(answer(0, {})), [](AccountFacts& f) { f.funder = kKey; }),
       Phrase::of("conta.checagem.funderIgualAChave", {"1", kKey})},
      {"no collateral", proxy_buy(answer(0, {{kStandard, kUnlimited}})),
       Phrase::of("conta.checagem.semColateral")},
      {"collateral not approved for the exchange",
       proxy_buy(answer(5'000'000, {{kStandard, amount(0)}, {kNegRisk, kUnlimited}})),
       Phrase::of("conta.checagem.colateralNaoAprovado", {"5", kStandard})},
      {"the single allowance stands for the exchange", proxy_buy(answer(5'000'000, {}, amount(0))),
       Phrase::of("conta.checagem.colateralNaoAprovado", {"5", kStandard})},
      {"an approval the answer does not name is not judged",
       proxy_buy(answer(5'000'000, {{kNegRisk, amount(0)}})),
       Phrase::of("conta.checagem.tudoCerto", {"5"})},
      {"negative-risk market: its own exchange",
       with(proxy_buy(answer(5'000'000, {{kStandard, kUnlimited}, {kNegRisk, amount(0)}})),
            [](AccountFacts& f) { f.neg_risk = true; }),
       Phrase::of("conta.checagem.colateralNaoAprovado", {"5", kNegRisk})},
      {"negative-risk market: the adapter too",
       with(proxy_buy(answer(5'000'000, {{kNegRisk, kUnlimited}, {kAdapter, amount(0)}})),
            [](AccountFacts& f) { f.neg_risk = true; }),
       Phrase::of("conta.checagem.colateralNaoAprovadoAdaptador", {"5", kAdapter})},
      {"the adapter is not judged from the single allowance",
       with(proxy_buy(answer(5'000'000, {}, kUnlimited)),
            [](AccountFacts& f) { f.neg_risk = true; }),
       Phrase::of("conta.checagem.tudoCerto", {"5"})},
      {"newer exchange",
       with(proxy_buy(answer(5'000'000, {{kStandard, kUnlimited}, {kNewer, amount(0)}})),
            [](AccountFacts& f) { f.exchange_version = 3; }),
       Phrase::of("conta.checagem.colateralNaoAprovado", {"5", kNewer})},
      {"unknown exchange version leaves approvals unchecked",
       with(proxy_buy(answer(5'000'000, {}, amount(0))),
            [](AccountFacts& f) { f.exchange_version = 9; }),
       Phrase::of("conta.checagem.tudoCerto", {"5"})},
      {"a sell checks the shares, not the collateral",
       with(proxy_buy(answer(0, {})),
            [](AccountFacts& f) {
              f.shares = answer(3'000'000, {{kStandard, kUnlimited}});
            }),
       Phrase::of("conta.checagem.tudoCertoVenda", {"3"})},
      {"a sell without shares",
       with(proxy_buy(approved), [](AccountFacts& f) { f.shares = answer(0, {}); }),
       Phrase::of("conta.checagem.semCotas")},
      {"shares not approved",
       with(proxy_buy(approved),
            [](AccountFacts& f) {
              f.shares = answer(3'000'000, {{kStandard, amount(0)}});
            }),
       Phrase::of("conta.checagem.cotasNaoAprovadas", {"3", kStandard})},
      {"negative-risk shares not approved for the adapter",
       with(proxy_buy(approved),
            [](AccountFacts& f) {
              f.neg_risk = true;
              f.shares = answer(3'000'000, {{kNegRisk, kUnlimited}, {kAdapter, amount(0)}});
            }),
       Phrase::of("conta.checagem.cotasNaoAprovadasAdaptador", {"3", kAdapter})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnose_account(c.facts), c.expected) << c.name;
  }
}

struct Check : relay::testing::Fixture {
  AccountCheckRequest request() const {
    AccountCheckRequest r;
    r.creds = crypto::ApiCredentials{"api-key", crypto::SecretString(std::string("c2VjcmV0")),
                                     crypto::SecretString(std::string("pass"))};
    r.key_address = kKey;
    r.timestamp_s = 1'700'000'000;
    r.funder = kProxy;
    r.signature_type = 2;
    return r;
  }
};

TEST(AccountCheck, ReadsTheCollateralAndForASellTheSharesSigned) {
  Check c;
  c.mode = relay::TransportMode::direct;
  const std::string unlimited(78, '9');
  c.rt.on("GET", std::string(kClob) + "/balance-allowance?asset_type=COLLATERAL*", 200,
          json{{"balance", "0"}, {"allowances", {{kStandard, unlimited}}}}.dump());
  c.rt.on("GET", std::string(kClob) + "/balance-allowance?asset_type=CONDITIONAL*", 200,
          json{{"balance", "2500000"}, {"allowances", {{kStandard, "0"}}}}.dump());

  EXPECT_EQ(c.run(check_account(c.client, c.request())), Phrase::of("conta.checagem.semColateral"));
  const auto* sent = c.rt.last_request();
  EXPECT_EQ(sent->url(),
            std::string(kClob) + "/balance-allowance?asset_type=COLLATERAL&signature_type=2");
  ASSERT_NE(sent->header("POLY_SIGNATURE"), nullptr);
  EXPECT_EQ(*sent->header("POLY_ADDRESS"), kKey);

  AccountCheckRequest sell = c.request();
  sell.sell_token = "12345";
  EXPECT_EQ(c.run(check_account(c.client, sell)),
            Phrase::of("conta.checagem.cotasNaoAprovadas", {"2.5", kStandard}));
  EXPECT_EQ(c.rt.last_request()->url(),
            std::string(kClob) +
                "/balance-allowance?asset_type=CONDITIONAL&token_id=12345&signature_type=2");
}

TEST(AccountCheck, AWrongAccountKindAsksNothingAndAFailedReadSaysWhy) {
  Check c;
  AccountCheckRequest wrong = c.request();
  wrong.funder = kKey;
  EXPECT_EQ(c.run(check_account(c.client, wrong)),
            Phrase::of("conta.checagem.funderIgualAChave", {"2", kKey}));
  EXPECT_TRUE(c.rt.requests().empty());

  c.rt.on("POST", std::string(kRelay) + "/clob/relay", 502, R"({"detail":"upstream down"})");
  EXPECT_EQ(c.run(check_account(c.client, c.request())),
            Phrase::of("conta.checagem.falhou", {"upstream down"}));
  c.rt.on("POST", std::string(kRelay) + "/clob/relay", 200, R"({"allowance":"1"})");
  EXPECT_EQ(c.run(check_account(c.client, c.request())),
            Phrase::of("conta.checagem.falhou", {relay::kUnreadable}));
}

}  // namespace
}  // namespace quorvane::orders
