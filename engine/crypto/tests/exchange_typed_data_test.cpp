#include "crypto/exchange_typed_data.h"

#include <gtest/gtest.h>

#include "crypto/abi.h"
#include "crypto/deposit_wallet.h"
#include "crypto/eip712.h"

namespace quorvane::crypto {
namespace {

using nlohmann::json;

const std::string kFunder = "0x1111111111111111111111111111111111111111";

OrderFields buy_order() {
  OrderFields o;
  o.salt = "123456789";
  o.maker = o.signer = kFunder;
  o.token_id = "71321045679252212594626385532706912750332728571942532289631379312455583992563";
  o.maker_amount = "5300000";
  o.taker_amount = "10000000";
  o.signature_type = 3;
  o.timestamp = "1765600000000";
  return o;
}

TEST(OrderTypedData, PicksTheContractByVersionMarketAndChain) {
  struct {
    int version;
    bool neg_risk;
    std::uint64_t chain;
    const char* contract;
  } cases[] = {
      {2, false, kPolygonChainId, "0xE111180000d2663C0091e4f400237545B87B996B"},
      {2, true, kPolygonChainId, "0xe2222d279d744050d28e00520010520000310F59"},
      {3, false, kPolygonChainId, "0xe3333700cA9d93003F00f0F71f8515005F6c00Aa"},
      {3, true, kPolygonChainId, "0xe3333700cA9d93003F00f0F71f8515005F6c00Aa"},
      {2, false, kAmoyChainId, "0xE111180000d2663C0091e4f400237545B87B996B"},
      {2, true, kAmoyChainId, "0xe2222d279d744050d28e00520010520000310F59"},
      {3, false, kAmoyChainId, "0x9fE6e61422AdB6F610d8597F9684b16912D50C3D"},
      {3, true, kAmoyChainId, "0x9fE6e61422AdB6F610d8597F9684b16912D50C3D"},
  };
  for (const auto& c : cases) {
    auto doc = order_typed_data(c.version, c.neg_risk, buy_order(), c.chain);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ((*doc)["domain"]["verifyingContract"], c.contract);
    EXPECT_EQ((*doc)["domain"]["version"], std::to_string(c.version));
    EXPECT_EQ((*doc)["domain"]["name"], "Polymarket CTF Exchange");
    EXPECT_EQ((*doc)["domain"]["chainId"], c.chain);
    EXPECT_TRUE(hash_typed_data(*doc));
  }
  EXPECT_EQ((*order_typed_data(2, false, buy_order()))["domain"]["chainId"], 137);
  EXPECT_FALSE(order_typed_data(1, false, buy_order()));
  EXPECT_FALSE(order_typed_data(2, false, buy_order(), 1));
}

TEST(OrderTypedData, TypeStringIsThe186ByteOrderType) {
  auto doc = order_typed_data(3, false, buy_order());
  ASSERT_TRUE(doc);
  EXPECT_EQ(*encode_type((*doc)["types"], "Order"), kOrderTypeString);
  EXPECT_EQ(kOrderTypeString.size(), 186u);
  auto key =
      PrivateKey::from_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  auto sig = deposit_wallet_signature(*key, *doc, kFunder);
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->size(), 65u + 32 + 32 + 186 + 2);
}

TEST(ContractCalls, CarryTheSelectorsAndArgumentsTheWalletExecutes) {
  const std::string adapter = "0x2222222222222222222222222222222222222222";
  const std::string collateral = "0x3333333333333333333333333333333333333333";
  const std::string cond = "0x" + std::string(62, 'c') + "00";

  auto positions = merge_positions_call(adapter, collateral, cond, 2500000);
  ASSERT_TRUE(positions) << positions.error();
  EXPECT_EQ(positions->target, adapter);
  EXPECT_EQ(positions->value, "0");
  auto expected = encode_call(
      "mergePositions(address,bytes32,bytes32,uint256[],uint256)",
      json::array({collateral, "0x" + std::string(64, '0'), cond, json::array({1, 2}), 2500000}));
  EXPECT_EQ(positions->data, to_hex(*expected));

  auto merge = merge_call(adapter, cond, 1234567);
  ASSERT_TRUE(merge) << merge.error();
  EXPECT_EQ(merge->data.substr(10, 64), std::string(62, 'c') + "00");

  auto approve = approve_max_call(collateral, adapter);
  ASSERT_TRUE(approve);
  EXPECT_EQ(approve->data.substr(0, 10), "0x095ea7b3");
  EXPECT_EQ(approve->data.substr(10 + 64), std::string(64, 'f'));
  auto approval = set_approval_for_all_call(collateral, adapter);
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->data.substr(0, 10), "0xa22cb465");
  EXPECT_EQ(approval->data.back(), '1');
}

TEST(ContractCalls, MergeRefusesConditionIdsThatDoNotFitBytes31) {
  for (std::string cond : {"0x" + std::string(62, 'c') + "01", "0x" + std::string(62, 'c'),
                           std::string(64, 'c') + "00", "0x" + std::string(62, 'g') + "00"}) {
    auto r = merge_call("0x2222222222222222222222222222222222222222", cond, 1);
    ASSERT_FALSE(r) << cond;
    EXPECT_EQ(r.error(), "conditionId não cabe em bytes31: " + cond);
  }
}

TEST(BatchTypedData, IsSignableWithTheCallsInOrder) {
  auto first = set_approval_for_all_call(kFunder, kFunder);
  auto second = merge_call(kFunder, "0x" + std::string(62, 'c') + "00", 5);
  json doc = batch_typed_data(kFunder, 137, "7", 1765600600, {*first, *second});
  EXPECT_EQ(*encode_type(doc["types"], "Batch"),
            "Batch(address wallet,uint256 nonce,uint256 deadline,Call[] calls)"
            "Call(address target,uint256 value,bytes data)");
  EXPECT_EQ(doc["message"]["calls"].size(), 2u);
  EXPECT_EQ(doc["message"]["calls"][0]["data"], first->data);
  EXPECT_EQ(doc["message"]["deadline"], "1765600600");
  EXPECT_EQ(doc["domain"]["verifyingContract"], kFunder);
  EXPECT_TRUE(hash_typed_data(doc));
}

}  // namespace
}  // namespace quorvane::crypto
