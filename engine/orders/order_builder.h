// Exchange orders as they leave the machine: the price step, the amounts in millionths
// (decimal-exact: no binary float reaches an amount), the check that the amounts express
// the requested price, the EIP-712 signature (plain, or wrapped for a deposit wallet) and
// the three forms an order travels in. Pure: the key, the salt and the time are given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/exchange_typed_data.h"
#include "crypto/keys.h"
#include "foundation/notice.h"
#include "foundation/text.h"
#include "relay/orders.h"
#include "runtime/value_or.h"

namespace quorvane::orders {

template <class T>
using Outcome = runtime::ValueOr<T, foundation::Phrase>;

/// The price steps the exchange knows.
inline constexpr std::array<std::string_view, 6> kTickSizes = {"0.1",    "0.01",  "0.005",
                                                               "0.0025", "0.001", "0.0001"};
/// The known step equal to `tick` within 1e-9; nothing for any other.
[[nodiscard]] std::optional<std::string_view> tick_text(double tick);

inline constexpr std::uint64_t kPolygon = 137;
inline constexpr std::uint64_t kAmoy = 80002;

/// What a click asks for.
struct OrderRequest {
  std::string token_id;
  double price = 0;  ///< of the token, strictly between 0 and 1
  double size = 0;   ///< shares
  double tick = 0;   ///< the step the ladder uses for this token
  relay::Side side = relay::Side::buy;
};

/// The trading account and the token's signing context, together.
struct SigningParams {
  std::string funder_address;
  std::int64_t signature_type = 0;
  bool neg_risk = false;
  std::string tick_size = "0.01";
  std::optional<std::string> versao;
  friend bool operator==(const SigningParams&, const SigningParams&) = default;
};

/// Millionths of what the maker gives and receives.
struct Amounts {
  std::int64_t maker = 0;
  std::int64_t taker = 0;
  friend bool operator==(const Amounts&, const Amounts&) = default;
};

/// Rounded by the tick's row (price, 2 size decimals, amount); fails with the unknown-tick
/// phrase. No price check here.
[[nodiscard]] Outcome<Amounts> order_amounts(const OrderRequest& request);

/// "v1" or absent → 2, "v2" → 3; anything else fails with `assinatura.versaoDesconhecida`.
[[nodiscard]] Outcome<int> exchange_version(const std::optional<std::string>& versao);

struct SignedOrder {
  crypto::OrderFields fields;
  std::string signature;  ///< 0x-hex
  std::string expiration = "0";
  int exchange_version = 2;
  [[nodiscard]] std::string_view side_text() const { return fields.side == 0 ? "BUY" : "SELL"; }
};

struct BuildInput {
  OrderRequest request;
  SigningParams params;
  std::string salt;  ///< decimal digits
  std::int64_t timestamp_ms = 0;
  std::string builder;  ///< 0x + 64 hex digits, or empty for zero
  std::uint64_t chain_id = kPolygon;
  /// Given amounts replace the request's price and size: no rounding, no price check.
  std::optional<Amounts> exact;
};

/// Tick, exchange version, amounts, signature, then the price check; logs `assinatura.tick`
/// and, on a repriced order, `assinatura.repreco` through `log` (may be empty).
[[nodiscard]] Outcome<SignedOrder> build_signed_order(const BuildInput& input,
                                                      const crypto::PrivateKey& key,
                                                      const foundation::LogFn& log = {});

/// The body of the signed POST `/order`: one line, members in the exchange's order. Made
/// once; the same text is signed into the headers and sent.
[[nodiscard]] std::string order_post_body(const SignedOrder& order, std::string_view owner);
/// The body of the relay's POST `/order/buy-signed`.
[[nodiscard]] nlohmann::json signed_buy_payload(const SignedOrder& order);
/// {"orderID": id}.
[[nodiscard]] std::string cancel_body(std::string_view order_id);

/// A uniform random number in [0, 1) times the time in milliseconds, rounded.
[[nodiscard]] std::string order_salt(double unit_random, std::int64_t now_ms);

/// The builder code the build carries (QV_BUILDER_CODE); a value that is not 0x + 64 hex
/// digits is ignored with a warning on the console, giving empty (zero).
[[nodiscard]] const std::string& builder_code();

}  // namespace quorvane::orders
