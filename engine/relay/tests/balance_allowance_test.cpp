// Reading the CLOB's balance and approvals: amounts in millionths, approvals far beyond
// any Decimal, spenders in any letter case.
#include "relay/balance_allowance.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::relay {
namespace {

using nlohmann::json;

TEST(BalanceAllowanceAnswer, ReadsMillionthsHugeApprovalsAndRefusesOddBalances) {
  struct Case {
    const char* body;
    std::optional<ChainAmount> balance;  ///< nothing: the answer is unreadable
  };
  const Case cases[] = {
      {R"({"balance":"12500000"})", ChainAmount{true, Decimal::from_micros(12'500'000)}},
      {R"({"balance":12500000})", ChainAmount{true, Decimal::from_micros(12'500'000)}},
      {R"({"balance":"000"})", ChainAmount{false, Decimal::from_micros(0)}},
      {R"({"balance":"1000000000000000000"})", ChainAmount{true, std::nullopt}},
      {R"({"balance":"12.5"})", std::nullopt},
      {R"({"balance":"-1"})", std::nullopt},
      {R"({"balance":-1})", std::nullopt},
      {R"({"balance":1.5})", std::nullopt},
      {R"({"balance":""})", std::nullopt},
      {R"({"balance":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_balance_allowance(json::parse(c.body));
    ASSERT_EQ(read.has_value(), c.balance.has_value()) << c.body;
    if (read) {
      EXPECT_EQ(read->balance, *c.balance) << c.body;
    }
  }

  const std::string max =
      "115792089237316195423570985008687907853269984665640564039457584007913129639935";
  auto read = parse_balance_allowance(json::parse(R"({"balance":"1","allowance":")" + max +
                                                  R"(","allowances":{"0xAbC":"0","0xdef":")" + max +
                                                  R"(","0x1":"bad","0x2":{}}})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->allowance, (ChainAmount{true, std::nullopt}));
  EXPECT_EQ(read->allowances.size(), 2u);
  EXPECT_EQ(read->allowances.at("0xabc"), (ChainAmount{false, Decimal::from_micros(0)}));
  EXPECT_TRUE(read->allowances.at("0xdef").positive);
}

TEST(BalanceAllowanceAnswer, AsksForTheCollateralOrOneTokenWithTheSignatureType) {
  EXPECT_EQ(balance_allowance_path({0, ""}),
            "/balance-allowance?asset_type=COLLATERAL&signature_type=0");
  EXPECT_EQ(balance_allowance_path({3, "987"}),
            "/balance-allowance?asset_type=CONDITIONAL&token_id=987&signature_type=3");
}

}  // namespace
}  // namespace quorvane::relay
