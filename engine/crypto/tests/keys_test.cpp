#include "crypto/keys.h"

#include <gtest/gtest.h>

#include "crypto/hex.h"

namespace quorvane::crypto {
namespace {

TEST(ChecksumAddress, MatchesEip55Vectors) {
  const char* vectors[] = {
      // mixed case
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
      "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
      "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
      // all upper
      "0x52908400098527886E0F7030069857D2E4169EE7",
      "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
      // all lower
      "0xde709f2102306220921060314715629080e2fb77",
      "0x27b1fdb04752bbc536007a920d24acb045561c26",
  };
  for (const char* v : vectors) {
    std::string lower(v);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto parsed = parse_address(lower);
    ASSERT_TRUE(parsed) << v;
    EXPECT_EQ(checksum_address(*parsed), v);
  }
}

TEST(ParseAddress, RefusesMalformedText) {
  for (const char* bad :
       {"", "0x", "5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
        "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAedd",
        "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeg"}) {
    EXPECT_FALSE(parse_address(bad)) << bad;
  }
}

TEST(PrivateKey, AddressesOfWellKnownKeys) {
  struct {
    const char* key;
    const char* address;
  } cases[] = {
      {"0x0000000000000000000000000000000000000000000000000000000000000001",
       "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"},
      {"0000000000000000000000000000000000000000000000000000000000000002",
       "0x2B5AD5c4795c026514f8317c7a215E218DcCD6cF"},
      // keccak256("cow"), the key of the EIP-712 example
      {"0xC85EF7D79691FE79573B1A7064C19C1A9819EBDBD1FAAAB1A8EC92344438AAF4",
       "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"},
  };
  for (const auto& c : cases) {
    auto key = PrivateKey::from_hex(c.key);
    ASSERT_TRUE(key) << c.key << ": " << key.error();
    EXPECT_EQ(checksum_address(key->address()), c.address);
  }
}

TEST(PrivateKey, RefusesValuesOutsideTheCurveOrder) {
  const char* bad[] = {
      "0x0000000000000000000000000000000000000000000000000000000000000000",
      // the group order n and above
      "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
      "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "0x01",
      "0x000000000000000000000000000000000000000000000000000000000000000001",
      "0x000000000000000000000000000000000000000000000000000000000000000g",
  };
  for (const char* k : bad) EXPECT_FALSE(PrivateKey::from_hex(k)) << k;
  EXPECT_TRUE(
      PrivateKey::from_hex("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140"));
}

TEST(PrivateKey, SignaturesAreDeterministicLowSAndRecoverToTheSigner) {
  auto key =
      PrivateKey::from_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  ASSERT_TRUE(key);
  for (const char* text : {"", "hello", "Quorvane bind"}) {
    Hash32 digest = personal_message_hash(std::string_view(text));
    Signature a = key->sign(digest);
    EXPECT_EQ(a, key->sign(digest));
    EXPECT_TRUE(a[64] == 27 || a[64] == 28);
    // s in the lower half of the order: its top byte is at most 0x7f.
    EXPECT_LE(a[32], 0x7f);
    auto who = recover_address(digest, a);
    ASSERT_TRUE(who);
    EXPECT_EQ(*who, key->address());
  }
}

TEST(PersonalMessage, HashesThePrefixedMessage) {
  // The prefix carries the byte length in decimal, so 10 bytes write "10".
  std::string msg = "0123456789";
  std::string expected_input = std::string("\x19") + "Ethereum Signed Message:\n10" + msg;
  EXPECT_EQ(personal_message_hash(std::string_view(msg)), keccak256(expected_input));
}

TEST(Hex, RoundTripsAndRefusesBadDigits) {
  auto b = from_hex("0x00ff10Ab");
  ASSERT_TRUE(b);
  EXPECT_EQ(to_hex(*b), "0x00ff10ab");
  EXPECT_TRUE(from_hex(""));
  EXPECT_FALSE(from_hex("0x123"));
  EXPECT_FALSE(from_hex("0xzz"));
}

}  // namespace
}  // namespace quorvane::crypto
