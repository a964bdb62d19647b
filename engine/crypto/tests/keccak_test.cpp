#include "crypto/keccak.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/hex.h"

namespace quorvane::crypto {
namespace {

struct Vector {
  std::string input;
  const char* digest;
};

// Published Keccak-256 values (as Ethereum uses it); the million-byte one spans 7353 blocks.
TEST(Keccak256, MatchesPublishedVectors) {
  const Vector vectors[] = {
      {"", "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "0x45d3b367a6904e6e8d502ee04999a7c27647f91fa845d456525fd352ae3d7371"},
      {std::string(1000000, 'a'),
       "0xfadae6b49f129bbb812be8407b7b2894f34aecf6dbd1f9b0f0c7e9853098fc96"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(to_hex(keccak256(v.input)), v.digest) << "input of " << v.input.size() << " bytes";
  }
}

TEST(Keccak256, IsNotSha3Padding) {
  // SHA3-256("") is a7ffc6f8…; Ethereum's Keccak must not produce it.
  EXPECT_NE(to_hex(keccak256("")).substr(0, 10), "0xa7ffc6f8");
}

// Feeding the same bytes in pieces that straddle the 136-byte rate must not change the digest.
TEST(Keccak256, IncrementalEqualsOneShotAcrossBlockEdges) {
  std::string data;
  for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  for (std::size_t len : {0u, 1u, 135u, 136u, 137u, 271u, 272u, 273u, 700u}) {
    std::string_view whole(data.data(), len);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, len / 2, len > 0 ? len - 1 : 0, len}) {
      if (cut > len) continue;
      Hash32 pieces = Keccak256().update(whole.substr(0, cut)).update(whole.substr(cut)).finish();
      EXPECT_EQ(pieces, keccak256(whole)) << "len " << len << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace quorvane::crypto
