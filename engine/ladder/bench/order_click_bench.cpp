// A Back click through the whole engine to the order's bytes on the way out: the page's
// `ladder_trade` message dispatched, the size chosen, the order built, signed, wrapped in
// its signed envelope and handed to the HTTP layer. Local work only, caches warm (the
// token's signing context known, the key armed, credentials held), on a virtual clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bridge/bridge.h"
#include "foundation/preference_store.h"
#include "foundation/view_foundation.h"
#include "ladder/ladder_trading.h"
#include "ladder/ladder_view.h"
#include "runtime/fake_runtime.h"
#include "trading/account.h"
#include "vault/secret_store.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::ladder {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kRelay = "https://central.quorvane.pro/api";

/// Keeps nothing: the bench never remembers a secret.
class NoStore final : public vault::SecretStore {
 public:
  crypto::Result<std::unique_ptr<vault::SecretEntry>> open(std::string_view) override {
    return crypto::Error{"no store"};
  }
};

struct NullSink : bridge::ViewSink {
  void push(std::string) override {}
};

class ClickWindow {
 public:
  ClickWindow() {
    (void)vault_.arm_signing_key(kKey, false);
    const auto signer = vault::signer_address(vault_);
    (void)vault::arm_l2_credentials(vault_,
                                    {{"key", "bench-key"},
                                     {"secret", "c2VjcmV0LXNlY3JldC1zZWNyZXQ="},
                                     {"passphrase", "pass"},
                                     {"funder", *signer},
                                     {"signatureType", 0}},
                                    false);
    rt_.on("GET", std::string(kRelay) + "/order/signing-context*", 200,
           R"({"neg_risk":false,"tick_size":"0.01","versao":"v1"})");
    rt_.hold("POST", std::string(kRelay) + "/clob/relay");
    LadderViewDeps deps{rt_,      foundation_.prefs(), foundation_.language(), foundation_.diag(),
                        commands_, publisher_,         account_};
    deps.vault = &vault_;
    deps.wallet = &wallet_;
    view_ = std::make_unique<LadderView>(deps, "/ladder?token=1001&title=Bench&opp=1002");
    view_->start();
    // Warm: the token's signing parameters are in memory, as after the warm-up.
    runtime::TaskScope scope;
    scope.spawn([](LadderView* v) -> runtime::Task<void> {
      (void)co_await v->trading()->metadata().signing_params("1001");
    }(view_.get()));
    rt_.run_until_idle();
  }

  /// One click; answers whether its request reached the HTTP layer inside the call.
  bool click() {
    const std::size_t before = rt_.requests().size();
    commands_.dispatch(
        {"ladder-1"},
        R"({"id":1,"cmd":"ladder_trade","args":{"side":"back","price":0.53,"badge":null}})",
        [](std::string) {});
    return rt_.requests().size() == before + 1;
  }

  /// Lets the held request go and the follow-ups settle, outside the timing.
  void settle() {
    for (auto& r : rt_.requests()) {
      if (r->state() == runtime::FakeHttpExchange::State::Pending) {
        (void)r->respond(200, R"({"success":true,"orderID":"0x1","status":"live"})");
      }
    }
    rt_.advance(10'000);
    rt_.clear_requests();
  }

 private:
  runtime::FakeRuntime rt_;
  NullSink sink_;
  bridge::CommandTable commands_;
  bridge::TopicPublisher publisher_{rt_, sink_};
  foundation::ViewFoundation foundation_{std::make_shared<foundation::PreferenceStore>(), rt_,
                                         "ladder-1", commands_, publisher_};
  trading::Account account_{rt_, foundation_.prefs().raw(), foundation_.diag(), true};
  NoStore secrets_;
  vault::Vault vault_{secrets_};
  wallet::Wallet wallet_{rt_, vault_, account_.client(), {}};
  std::unique_ptr<LadderView> view_;
};

void BM_OrderClickToWire(benchmark::State& state) {
  ClickWindow w;
  std::vector<double> us;
  bool reached = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    reached = w.click() && reached;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    state.PauseTiming();
    w.settle();
    state.ResumeTiming();
  }
  if (!reached) state.SkipWithError("a click did not reach the wire within the call");
  double sum = 0;
  for (double v : us) sum += v;
  std::sort(us.begin(), us.end());
  state.counters["order_click_to_wire_us"] = us.empty() ? 0 : sum / static_cast<double>(us.size());
  state.counters["order_click_to_wire_p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
}
BENCHMARK(BM_OrderClickToWire)->Iterations(2'000);

}  // namespace
}  // namespace quorvane::ladder
