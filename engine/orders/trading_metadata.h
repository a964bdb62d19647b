// What an order of a token needs besides the click: the signing context (negative-risk
// flag, price step, exchange version) and the trading account, kept per view and in a
// cache every window shares; and the market's fee descriptor. Warmed up when the book goes
// live so that the first click does not wait.
//
// Runs on the event loop's thread; one per view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diag_log.h"
#include "foundation/preference_store.h"
#include "orders/order_builder.h"
#include "relay/api_client.h"
#include "relay/fees.h"
#include "relay/signing_context.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::orders {

inline constexpr std::string_view kMetadataCacheKey = "ladder.metaMercado.v1";
inline constexpr std::string_view kFeeCachePrefix = "quorvane_marketfee_";

using relay::fill_fee;

struct TradingAccountRef {
  std::string funder;
  std::int64_t signature_type = 0;
};

struct MetadataDeps {
  runtime::Runtime& rt;
  foundation::StorageArea& prefs;
  relay::ApiClient& client;
  foundation::DiagLog& diag;
  /// The trading account; fails with `assinatura.contaNaoConfigurada` when not configured.
  std::function<Outcome<TradingAccountRef>()> account;
  /// Loads the signing machinery (fetches the key, makes the signer); fails with its phrase.
  std::function<Outcome<bool>()> load_signer;
  /// Learns the server clock offset; the offset afterwards (nothing when unknown).
  std::function<runtime::Task<std::optional<std::int64_t>>()> learn_clock;
};

class TradingMetadata {
 public:
  /// A warm-up counts as finished after this long even when it has not settled.
  static constexpr runtime::Millis kWarmUpCapMs = 3'000;

  explicit TradingMetadata(MetadataDeps deps);
  ~TradingMetadata();
  TradingMetadata(const TradingMetadata&) = delete;
  TradingMetadata& operator=(const TradingMetadata&) = delete;

  /// From memory, else built from the account and the signing context; kept in memory.
  [[nodiscard]] runtime::Task<Outcome<SigningParams>> signing_params(std::string token);
  /// Memory only: what the hot path uses once warm.
  [[nodiscard]] const SigningParams* known_params(const std::string& token) const;
  /// From the shared cache, else the network (one look-up per token at a time; a failed
  /// one is forgotten). Writes the cache when the answer is `firme`.
  [[nodiscard]] runtime::Task<Outcome<relay::SigningContext>> signing_context(std::string token,
                                                                              std::string funder);

  /// From memory or the fee cache, at once.
  [[nodiscard]] std::optional<relay::FeeDescriptor> fee_now(const std::string& condition_id);
  /// Memory, else the network by transport mode; stores what succeeded.
  [[nodiscard]] runtime::Task<std::optional<relay::FeeDescriptor>> fee(std::string condition_id);

  /// Once per view: the signing machinery, the clock and the params of each token, together;
  /// logs `assinatura.aquecida`. `done` runs when it settles or after kWarmUpCapMs, once.
  void warm_up(std::vector<std::string> tokens, std::function<void()> done);
  [[nodiscard]] bool warm_started() const;
  /// The signing params of each token not yet known, looked up in the background: nothing
  /// is sent without an account, nor for a token tried less than kPrefetchRetryMs ago. For a
  /// first click when the account became usable after the warm-up.
  void prefetch(const std::vector<std::string>& tokens);
  static constexpr runtime::Millis kPrefetchRetryMs = 5'000;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace quorvane::orders
