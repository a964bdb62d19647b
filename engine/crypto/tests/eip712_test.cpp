#include "crypto/eip712.h"

#include <gtest/gtest.h>

#include "crypto/deposit_wallet.h"
#include "crypto/hex.h"

namespace quorvane::crypto {
namespace {

using nlohmann::json;

// The example of the EIP-712 document itself, with its published intermediate values.
json mail_document() {
  return json::parse(R"({
    "types": {
      "EIP712Domain": [
        {"name": "name", "type": "string"}, {"name": "version", "type": "string"},
        {"name": "chainId", "type": "uint256"}, {"name": "verifyingContract", "type": "address"}],
      "Person": [{"name": "name", "type": "string"}, {"name": "wallet", "type": "address"}],
      "Mail": [{"name": "from", "type": "Person"}, {"name": "to", "type": "Person"},
               {"name": "contents", "type": "string"}]
    },
    "primaryType": "Mail",
    "domain": {"name": "Ether Mail", "version": "1", "chainId": 1,
               "verifyingContract": "0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"},
    "message": {
      "from": {"name": "Cow", "wallet": "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"},
      "to": {"name": "Bob", "wallet": "0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"},
      "contents": "Hello, Bob!"
    }
  })");
}

TEST(Eip712, MailExampleMatchesThePublishedValues) {
  json doc = mail_document();
  auto type = encode_type(doc["types"], "Mail");
  ASSERT_TRUE(type) << type.error();
  EXPECT_EQ(*type, "Mail(Person from,Person to,string contents)Person(string name,address wallet)");
  EXPECT_EQ(to_hex(*type_hash(doc["types"], "Mail")),
            "0xa0cedeb2dc280ba39b857546d74f5549c3a1d7bdc2dd96bf881f76108e23dac2");

  auto h = hash_typed_data(doc);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(to_hex(h->struct_hash),
            "0xc52c0ee5d84264471806290a3f2c4cecfc5490626bf912d01f240d7a274b371e");
  EXPECT_EQ(to_hex(h->domain_separator),
            "0xf2cee375fa42b42143804025fc449deafd50cc031ca257e0b194a650a912090f");
  EXPECT_EQ(to_hex(h->digest),
            "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");

  auto cow = PrivateKey::from_hex(to_hex(keccak256("cow")));
  ASSERT_TRUE(cow);
  auto s = sign_typed_data(*cow, doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(to_hex(s->signature),
            "0x4355c47d63924e8a72e509b65029052eb6c299d53a04e167c5775fd466751c9d"
            "07299936d304c153f6443dfa05f40ff007d72911b6f72307f996231605b91562"
            "1c");
}

TEST(Eip712, DomainTypeIsImpliedByTheDomainWhenNotDeclared) {
  json doc = mail_document();
  json declared = *domain_separator(doc);
  doc["types"].erase("EIP712Domain");
  auto implied = domain_separator(doc);
  ASSERT_TRUE(implied);
  EXPECT_EQ(json(*implied), declared);
}

TEST(Eip712, EncodeTypeListsEveryReachableStructOnceSortedByName) {
  json types = json::parse(R"({
    "Z": [{"name": "b", "type": "B[]"}, {"name": "a", "type": "A[2][]"}, {"name": "again", "type": "B"}],
    "B": [{"name": "c", "type": "C"}],
    "A": [{"name": "x", "type": "uint8"}],
    "C": [{"name": "self", "type": "bytes"}],
    "Unused": [{"name": "y", "type": "bool"}]
  })");
  auto t = encode_type(types, "Z");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, "Z(B[] b,A[2][] a,B again)A(uint8 x)B(C c)C(bytes self)");
}

// Hand-built expectations for the encodings a generic library could get subtly wrong.
TEST(Eip712, EncodesAtomicDynamicAndArrayValues) {
  json types = json::parse(R"({
    "T": [{"name": "i", "type": "int8"}, {"name": "u", "type": "uint256"},
          {"name": "b4", "type": "bytes4"}, {"name": "flag", "type": "bool"},
          {"name": "s", "type": "string"}, {"name": "raw", "type": "bytes"},
          {"name": "list", "type": "uint16[]"}]
  })");
  json value = {{"i", -1},   {"u", "0x0100"},   {"b4", "0xdeadbeef"},           {"flag", true},
                {"s", "hé"}, {"raw", "0x0102"}, {"list", json::array({1, "2"})}};
  Keccak256 expected;
  expected.update(*type_hash(types, "T"));
  expected.update(*from_hex("ff" + std::string(62, 'f')));        // int8 -1, two's complement
  expected.update(*from_hex(std::string(60, '0') + "0100"));      // 256
  expected.update(*from_hex("deadbeef" + std::string(56, '0')));  // right-padded
  expected.update(*from_hex(std::string(63, '0') + "1"));
  expected.update(keccak256("hé"));
  expected.update(keccak256(*from_hex("0x0102")));
  Keccak256 list;
  list.update(*from_hex(std::string(63, '0') + "1")).update(*from_hex(std::string(63, '0') + "2"));
  expected.update(list.finish());
  auto h = hash_struct(types, "T", value);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(*h, expected.finish());
}

TEST(Eip712, BadDocumentsFailWithAReason) {
  struct Case {
    const char* what;
    const char* type;
    json value;
  } cases[] = {
      {"uint8 overflow", "uint8", 256},
      {"negative unsigned", "uint256", "-1"},
      {"int8 below range", "int8", -129},
      {"uint256 overflow", "uint256",
       "115792089237316195423570985008687907853269984665640564039457584007913129639936"},
      {"fractional number", "uint64", 1.5},
      {"garbage integer", "uint64", "12a"},
      {"empty integer", "uint64", ""},
      {"short bytes4", "bytes4", "0xdead"},
      {"bytes without 0x", "bytes", "dead"},
      {"address too short", "address", "0x1234"},
      {"bool as text", "bool", "true"},
      {"string as number", "string", 5},
      {"fixed array wrong length", "uint8[2]", json::array({1})},
      {"array of non-list", "uint8[]", 3},
      {"unknown type", "uint7", 1},
  };
  for (const auto& c : cases) {
    json types = {{"T", json::array({{{"name", "f"}, {"type", c.type}}})}};
    auto h = hash_struct(types, "T", json{{"f", c.value}});
    EXPECT_FALSE(h) << c.what;
    if (!h) {
      EXPECT_FALSE(h.error().empty()) << c.what;
    }
  }
  json doc = mail_document();
  doc["message"].erase("contents");
  EXPECT_FALSE(hash_typed_data(doc));
  doc = mail_document();
  doc["primaryType"] = "Nope";
  EXPECT_FALSE(hash_typed_data(doc));
  EXPECT_FALSE(hash_typed_data(json::array()));
  EXPECT_FALSE(hash_typed_data(json{{"types", 1}}));
}

TEST(Eip712, IntegerEdgesOfTheirRange) {
  struct Case {
    const char* type;
    json value;
    bool ok;
  } cases[] = {
      {"int8", -128, true},
      {"int8", 127, true},
      {"int8", 128, false},
      {"int256", "-57896044618658097711785492504343953926634992332820282019728792003956564819968",
       true},
      {"int256", "-57896044618658097711785492504343953926634992332820282019728792003956564819969",
       false},
      {"uint256", "115792089237316195423570985008687907853269984665640564039457584007913129639935",
       true},
      {"uint8", "-0", true},
      {"uint64", 9007199254740992.0, true},
      {"uint64", 18446744073709551615ULL, true},
  };
  for (const auto& c : cases) {
    json types = {{"T", json::array({{{"name", "f"}, {"type", c.type}}})}};
    EXPECT_EQ(static_cast<bool>(hash_struct(types, "T", json{{"f", c.value}})), c.ok)
        << c.type << " " << c.value.dump();
  }
}

TEST(Eip712, DeeplyNestedValuesFailInsteadOfOverflowingTheStack) {
  json types = {
      {"T",
       json::array(
           {{{"name", "f"},
             {"type",
              "uint8[][][][][][][][][][][][][][][][][][][][][][][][][][][][][][][][][][][]"}}})}};
  json v = 1;
  for (int i = 0; i < 36; ++i) v = json::array({v});
  EXPECT_FALSE(hash_struct(types, "T", json{{"f", v}}));
}

json order_document() {
  return json::parse(R"({
    "types": {
      "EIP712Domain": [{"name": "name", "type": "string"}, {"name": "version", "type": "string"},
                       {"name": "chainId", "type": "uint256"}, {"name": "verifyingContract", "type": "address"}],
      "Order": [{"name": "salt", "type": "uint256"}, {"name": "maker", "type": "address"},
                {"name": "signer", "type": "address"}, {"name": "tokenId", "type": "uint256"},
                {"name": "makerAmount", "type": "uint256"}, {"name": "takerAmount", "type": "uint256"},
                {"name": "side", "type": "uint8"}, {"name": "signatureType", "type": "uint8"},
                {"name": "timestamp", "type": "uint256"}, {"name": "metadata", "type": "bytes32"},
                {"name": "builder", "type": "bytes32"}]
    },
    "primaryType": "Order",
    "domain": {"name": "Polymarket CTF Exchange", "version": "3", "chainId": 137,
               "verifyingContract": "0xe3333700cA9d93003F00f0F71f8515005F6c00Aa"},
    "message": {"salt": "123456789", "maker": "0x1111111111111111111111111111111111111111",
                "signer": "0x1111111111111111111111111111111111111111",
                "tokenId": "71321045679252212594626385532706912750332728571942532289631379312455583992563",
                "makerAmount": "5300000", "takerAmount": "10000000", "side": 0, "signatureType": 3,
                "timestamp": "1765600000000",
                "metadata": "0x0000000000000000000000000000000000000000000000000000000000000000",
                "builder": "0x0000000000000000000000000000000000000000000000000000000000000000"}
  })");
}

TEST(DepositWalletSignature, CarriesSignatureDomainStructHashAndTypeString) {
  auto key =
      PrivateKey::from_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  ASSERT_TRUE(key);
  json doc = order_document();
  const std::string wallet = "0x1111111111111111111111111111111111111111";
  auto sig = deposit_wallet_signature(*key, doc, wallet);
  ASSERT_TRUE(sig) << sig.error();
  ASSERT_EQ(sig->size(), 65u + 32 + 32 + 186 + 2);

  auto inner = hash_typed_data(doc);
  EXPECT_TRUE(std::equal(inner->domain_separator.begin(), inner->domain_separator.end(),
                         sig->begin() + 65));
  EXPECT_TRUE(std::equal(inner->struct_hash.begin(), inner->struct_hash.end(), sig->begin() + 97));
  std::string type_string(sig->begin() + 129, sig->end() - 2);
  EXPECT_EQ(type_string,
            "Order(uint256 salt,address maker,address signer,uint256 tokenId,uint256 makerAmount,"
            "uint256 takerAmount,uint8 side,uint8 signatureType,uint256 timestamp,bytes32 metadata,"
            "bytes32 builder)");
  EXPECT_EQ((*sig)[sig->size() - 2], 0x00);
  EXPECT_EQ((*sig)[sig->size() - 1], 0xba);

  // The 65 bytes sign the TypedDataSign wrapper, whose type lists Order after itself.
  auto wrapper = typed_data_sign_document(doc, wallet);
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(*encode_type((*wrapper)["types"], "TypedDataSign"),
            "TypedDataSign(Order contents,string name,string version,uint256 chainId,"
            "address verifyingContract,bytes32 salt)" +
                type_string);
  Signature head;
  std::copy(sig->begin(), sig->begin() + 65, head.begin());
  auto who = recover_address(hash_typed_data(*wrapper)->digest, head);
  ASSERT_TRUE(who);
  EXPECT_EQ(*who, key->address());
}

}  // namespace
}  // namespace quorvane::crypto
