// One click's order from request to the text that is sent: amounts, EIP-712 signature
// (plain and deposit-wallet) and the post body. Headlines: order_build_us and
// order_build_deposit_us (microseconds per order).
#include <benchmark/benchmark.h>

#include "crypto/keys.h"
#include "orders/order_builder.h"

namespace {

using namespace quorvane;

orders::BuildInput click(std::int64_t signature_type) {
  orders::BuildInput in;
  in.request = {"71321045679252212594626385532706912750332728571942532289631379312455583992563",
                0.53, 10.555, 0.01, relay::Side::buy};
  in.params.funder_address = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
  in.params.signature_type = signature_type;
  in.params.versao = "v2";
  in.salt = "812734981273";
  in.timestamp_ms = 1765600000000;
  return in;
}

void build_and_body(benchmark::State& state, std::int64_t signature_type, const char* counter) {
  auto key = crypto::PrivateKey::from_hex(
      "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  auto in = click(signature_type);
  for (auto _ : state) {
    auto order = orders::build_signed_order(in, *key);
    auto body = orders::order_post_body(*order, "api-key");
    benchmark::DoNotOptimize(body);
  }
  state.counters[counter] = benchmark::Counter(
      1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildOrder(benchmark::State& state) { build_and_body(state, 0, "order_build_us"); }
BENCHMARK(BM_BuildOrder);

void BM_BuildDepositWalletOrder(benchmark::State& state) {
  build_and_body(state, 3, "order_build_deposit_us");
}
BENCHMARK(BM_BuildDepositWalletOrder);

void BM_OrderAmounts(benchmark::State& state) {
  auto in = click(0);
  for (auto _ : state) {
    auto amounts = orders::order_amounts(in.request);
    benchmark::DoNotOptimize(amounts);
  }
}
BENCHMARK(BM_OrderAmounts);

}  // namespace
