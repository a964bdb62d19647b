#include "crypto/abi.h"

#include <gtest/gtest.h>

namespace quorvane::crypto {
namespace {

using nlohmann::json;

std::string words(std::initializer_list<const char*> parts) {
  std::string s = "0x";
  for (const char* p : parts) s += p;
  return s;
}

// The worked examples of the Solidity ABI documentation.
TEST(AbiEncode, MatchesTheSolidityDocumentationExamples) {
  auto baz = encode_call("baz(uint32 x, bool y)", json::array({69, true}));
  ASSERT_TRUE(baz) << baz.error();
  EXPECT_EQ(to_hex(*baz),
            words({"cdcd77c0", "0000000000000000000000000000000000000000000000000000000000000045",
                   "0000000000000000000000000000000000000000000000000000000000000001"}));

  auto sam = encode_call("sam(bytes,bool,uint256[])",
                         json::array({"0x64617665", true, json::array({1, 2, 3})}));
  ASSERT_TRUE(sam) << sam.error();
  EXPECT_EQ(to_hex(*sam),
            words({"a5643bf2", "0000000000000000000000000000000000000000000000000000000000000060",
                   "0000000000000000000000000000000000000000000000000000000000000001",
                   "00000000000000000000000000000000000000000000000000000000000000a0",
                   "0000000000000000000000000000000000000000000000000000000000000004",
                   "6461766500000000000000000000000000000000000000000000000000000000",
                   "0000000000000000000000000000000000000000000000000000000000000003",
                   "0000000000000000000000000000000000000000000000000000000000000001",
                   "0000000000000000000000000000000000000000000000000000000000000002",
                   "0000000000000000000000000000000000000000000000000000000000000003"}));
}

TEST(AbiEncode, SelectorsOfWellKnownFunctions) {
  struct {
    const char* text;
    const char* signature;
    const char* selector;
  } cases[] = {
      {"approve(address spender, uint256 amount)", "approve(address,uint256)", "0x095ea7b3"},
      {"setApprovalForAll(address operator, bool approved)", "setApprovalForAll(address,bool)",
       "0xa22cb465"},
      {"transfer(address,uint)", "transfer(address,uint256)", "0xa9059cbb"},
  };
  for (const auto& c : cases) {
    auto f = parse_function(c.text);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->signature, c.signature);
    EXPECT_EQ(to_hex(f->selector), c.selector);
  }
}

TEST(AbiEncode, Bytes31IsLeftAlignedAndNeedsExactly31Bytes) {
  std::string cond = "0x" + std::string(62, 'a') + "00";  // a condition id ending in 00
  std::string cut = cond.substr(0, 2 + 62);
  auto data =
      encode_call("merge(bytes31 conditionId, uint256 amount)", json::array({cut, 2500000}));
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(to_hex(*data).substr(10, 64), std::string(62, 'a') + "00");
  EXPECT_FALSE(encode_call("merge(bytes31,uint256)", json::array({cond, 1})));
}

TEST(AbiEncode, RefusesMismatchedArguments) {
  struct {
    const char* function;
    json args;
  } cases[] = {
      {"f(uint256)", json::array()},
      {"f(uint256)", json::array({1, 2})},
      {"f(uint8)", json::array({300})},
      {"f(address)", json::array({"0x12"})},
      {"f(uint256[2])", json::array({json::array({1})})},
      {"f((uint256,bool))", json::array({json::array({1, true})})},
      {"f(uint7)", json::array({1})},
      {"f(uint256", json::array({1})},
      {"(uint256)", json::array({1})},
      {"f(uint256)", json::object()},
  };
  for (const auto& c : cases) EXPECT_FALSE(encode_call(c.function, c.args)) << c.function;
}

TEST(AbiEncode, FixedArraysOfDynamicValuesUseOffsets) {
  auto data = encode_arguments({"string[2]"}, json::array({json::array({"a", "b"})}));
  ASSERT_TRUE(data);
  // one head word (offset 0x20), then the array's own two offsets and two strings
  EXPECT_EQ(data->size(), 32u * (1 + 2 + 2 * 2));
  EXPECT_EQ((*data)[31], 0x20);
  EXPECT_EQ((*data)[63], 0x40);
  EXPECT_EQ((*data)[95], 0x80);
}

}  // namespace
}  // namespace quorvane::crypto
