// Signing one order end to end: EIP-712 hashing of the order's typed data, then the
// secp256k1 signature. Headline: order_sign_us (microseconds per order).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "crypto/eip712.h"
#include "crypto/keys.h"

namespace {

using nlohmann::json;
using namespace quorvane::crypto;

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
    "message": {"salt": "812734981273", "maker": "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23",
                "signer": "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23",
                "tokenId": "71321045679252212594626385532706912750332728571942532289631379312455583992563",
                "makerAmount": "5300000", "takerAmount": "10000000", "side": 0, "signatureType": 0,
                "timestamp": "1765600000000",
                "metadata": "0x0000000000000000000000000000000000000000000000000000000000000000",
                "builder": "0x0000000000000000000000000000000000000000000000000000000000000000"}
  })");
}

void BM_SignOrder(benchmark::State& state) {
  auto key =
      PrivateKey::from_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  json doc = order_document();
  for (auto _ : state) {
    auto signed_order = sign_typed_data(*key, doc);
    benchmark::DoNotOptimize(signed_order);
  }
  state.counters["order_sign_us"] = benchmark::Counter(
      1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SignOrder);

void BM_HashOrder(benchmark::State& state) {
  json doc = order_document();
  for (auto _ : state) {
    auto h = hash_typed_data(doc);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HashOrder);

}  // namespace
