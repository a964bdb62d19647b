#include "crypto/l2_auth.h"

#include <gtest/gtest.h>

#include "crypto/eip712.h"

namespace quorvane::crypto {
namespace {

// RFC 4231 test case 2 (key "Jefe"), with the message split the way requests are.
TEST(L2Signature, IsHmacSha256OfTheJoinedRequestInBase64Url) {
  std::string secret = base64url_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("Jefe"), 4));
  EXPECT_EQ(secret, "SmVmZQ==");
  auto sig = l2_signature(secret, "what do ya", " want", " for", " nothing?");
  ASSERT_TRUE(sig) << sig.error();
  // base64 W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM= with the url alphabet
  EXPECT_EQ(*sig, "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  // the secret decodes the same without padding
  EXPECT_EQ(*l2_signature("SmVmZQ", "what do ya", " want", " for", " nothing?"), *sig);
}

TEST(L2Signature, UrlAlphabetAndPaddingAreKept) {
  const std::uint8_t bytes[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64url_encode(bytes), "-_-_");
  const std::uint8_t one[] = {0xfb};
  EXPECT_EQ(base64url_encode(one), "-w==");
  auto std_alphabet = base64_decode_any("+/+/");
  auto url_alphabet = base64_decode_any("-_-_");
  ASSERT_TRUE(std_alphabet && url_alphabet);
  EXPECT_EQ(*std_alphabet, *url_alphabet);
  EXPECT_FALSE(base64_decode_any("ab*d"));
  EXPECT_FALSE(base64_decode_any("abcde"));
  EXPECT_FALSE(l2_signature("not base64!", "1", "GET", "/x", ""));
}

TEST(L2Headers, CarryTheFiveFieldsOverPathWithoutQuery) {
  ApiCredentials creds{"key-1", SecretString(std::string("c2VjcmV0LXNlY3JldC1zZWNyZXQ=")),
                       SecretString(std::string("pass"))};
  auto h = l2_headers(creds, "0xAbC", 1765600000, "GET", "/data/orders", "");
  ASSERT_TRUE(h);
  ASSERT_EQ(h->size(), 5u);
  EXPECT_EQ((*h)[0], (std::pair<std::string, std::string>{"POLY_ADDRESS", "0xAbC"}));
  EXPECT_EQ((*h)[1].second,
            *l2_signature("c2VjcmV0LXNlY3JldC1zZWNyZXQ=", "1765600000", "GET", "/data/orders", ""));
  EXPECT_EQ((*h)[2].second, "1765600000");
  EXPECT_EQ((*h)[3].second, "key-1");
  EXPECT_EQ((*h)[4].second, "pass");
}

TEST(L1Headers, SignClobAuthForTheKeysAddress) {
  auto key =
      PrivateKey::from_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  ASSERT_TRUE(key);
  auto h = l1_headers(*key, 1765600000);
  ASSERT_TRUE(h) << h.error();
  ASSERT_EQ(h->size(), 4u);
  std::string address = checksum_address(key->address());
  EXPECT_EQ((*h)[0].second, address);
  EXPECT_EQ((*h)[2].second, "1765600000");
  EXPECT_EQ((*h)[3].second, "0");
  auto doc = clob_auth_typed_data(address, 1765600000, 0);
  EXPECT_EQ(*encode_type(doc["types"], "ClobAuth"),
            "ClobAuth(address address,string timestamp,uint256 nonce,string message)");
  auto sig_bytes = from_hex((*h)[1].second);
  ASSERT_TRUE(sig_bytes);
  ASSERT_EQ(sig_bytes->size(), 65u);
  Signature sig;
  std::copy(sig_bytes->begin(), sig_bytes->end(), sig.begin());
  EXPECT_EQ(*recover_address(hash_typed_data(doc)->digest, sig), key->address());
}

}  // namespace
}  // namespace quorvane::crypto
