#include "orders/order_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "crypto/deposit_wallet.h"
#include "crypto/eip712.h"
#include "crypto/hex.h"
#include "foundation/diag_log.h"

#ifndef QV_BUILDER_CODE
#define QV_BUILDER_CODE ""
#endif

namespace quorvane::orders {

namespace {

__extension__ using Wide = __int128;

constexpr int kSizeDecimals = 2;
constexpr int kMillionths = 6;
// A size beyond this is no order: its amounts would not fit the arithmetic below.
constexpr double kMaxSize = 1e12;

/// Decimal places of the price and of the amounts, per row of kTickSizes.
struct TickRow {
  int price;
  int amount;
};
constexpr std::array<TickRow, kTickSizes.size()> kTickRows = {
    TickRow{1, 3}, TickRow{2, 4}, TickRow{3, 5}, TickRow{4, 6}, TickRow{3, 5}, TickRow{4, 6}};
constexpr std::array<double, kTickSizes.size()> kTickValues = {0.1,    0.01,  0.005,
                                                               0.0025, 0.001, 0.0001};

constexpr std::int64_t power_of_ten(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

/// units × 10^-scale, never negative: decimal numbers as exact integers.
struct Fixed {
  std::int64_t units = 0;
  int scale = 0;

  /// Digits after the point in the shortest text: trailing zeros do not count.
  [[nodiscard]] int decimals() const {
    int d = scale;
    for (std::int64_t u = units; d > 0 && u % 10 == 0; u /= 10) --d;
    return d;
  }
};

enum class Rounding { down, up, half_up };

Fixed round_to(Fixed x, int places, Rounding mode) {
  if (x.scale <= places) return x;
  int drop = x.scale - places;
  if (drop > 18) return {mode == Rounding::up && x.units > 0 ? 1 : 0, places};
  std::int64_t p = power_of_ten(drop), q = x.units / p, r = x.units % p;
  if ((mode == Rounding::up && r > 0) || (mode == Rounding::half_up && r >= p - r)) ++q;
  return {q, places};
}

/// Exactly `places` digits after the point (rounded half up when there were more);
/// nothing when it does not fit.
std::optional<std::int64_t> scaled(Fixed x, int places) {
  if (x.scale >= places) return round_to(x, places, Rounding::half_up).units;
  std::int64_t out = 0;
  if (__builtin_mul_overflow(x.units, power_of_ten(places - x.scale), &out)) return std::nullopt;
  return out;
}

/// The shortest text that reads back as `x` ("0.57", "1e-05"), as a script prints numbers.
std::string shortest_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

/// The exact value of the shortest text of a finite, non-negative double; nothing when it
/// does not fit 64 bits.
std::optional<Fixed> exact_decimal(double x) {
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  if (x == 0) return Fixed{};
  std::string text = shortest_text(x);
  std::int64_t digits = 0;
  int fraction = 0, exponent = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    if (__builtin_mul_overflow(digits, 10, &digits) ||
        __builtin_add_overflow(digits, text[i] - '0', &digits))
      return std::nullopt;
    if (point) ++fraction;
  }
  if (i < text.size()) {
    auto first = text.data() + i + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
  }
  int scale = fraction - exponent;
  if (scale >= 0) return Fixed{digits, scale};
  if (-scale > 18 || __builtin_mul_overflow(digits, power_of_ten(-scale), &digits))
    return std::nullopt;
  return Fixed{digits, 0};
}

/// `places` digits after a point, whatever the process locale says.
std::string fixed_text(double x, int places) {
  if (!std::isfinite(x)) return shortest_text(x);
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, places);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

double rounded(double x, int places) {
  std::string text = fixed_text(x, places);
  double out = x;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string_view side_text(relay::Side side) { return side == relay::Side::buy ? "BUY" : "SELL"; }

bool is_bytes32(std::string_view text) {
  return text.size() == 66 && text.starts_with("0x") && crypto::all_hex_digits(text.substr(2));
}

foundation::Phrase invalid_request(const OrderRequest& r) {
  return foundation::Phrase::of("assinatura.pedidoInvalido",
                                {shortest_text(r.price), shortest_text(r.size)});
}

std::size_t tick_index(std::string_view tick) {
  return static_cast<std::size_t>(std::find(kTickSizes.begin(), kTickSizes.end(), tick) -
                                  kTickSizes.begin());
}

/// |num/den − price| > tick/4, exactly. The requested price counts to 12 decimals, far
/// below any tick, so that the products stay within 128 bits.
bool off_by_more_than_quarter_tick(std::int64_t num, std::int64_t den, Fixed price, Fixed tick) {
  price = round_to(price, 12, Rounding::half_up);
  Wide lhs = Wide{num} * power_of_ten(price.scale) - Wide{price.units} * den;
  if (lhs < 0) lhs = -lhs;
  return 4 * Wide{power_of_ten(tick.scale)} * lhs >
         Wide{tick.units} * den * power_of_ten(price.scale);
}

}  // namespace

std::optional<std::string_view> tick_text(double tick) {
  for (std::size_t i = 0; i < kTickSizes.size(); ++i)
    if (std::fabs(tick - kTickValues[i]) <= 1e-9) return kTickSizes[i];
  return std::nullopt;
}

Outcome<Amounts> order_amounts(const OrderRequest& request) {
  auto tick = tick_text(request.tick);
  if (!tick)
    return foundation::Phrase::of("assinatura.tickDesconhecido", {shortest_text(request.tick)});
  const TickRow row = kTickRows[tick_index(*tick)];
  auto price = exact_decimal(request.price);
  auto size = request.size < kMaxSize ? exact_decimal(request.size) : std::nullopt;
  if (!price || !size || price->units == 0 || request.price >= 1) return invalid_request(request);

  Fixed p = round_to(*price, row.price, Rounding::half_up);
  Fixed shares = round_to(*size, kSizeDecimals, Rounding::down);
  // Below kMaxSize shares at 2 places times a price under 1 at 4 places fits 64 bits.
  Fixed value{shares.units * p.units, shares.scale + p.scale};
  if (value.decimals() > row.amount) {
    value = round_to(value, row.amount + 4, Rounding::up);
    if (value.decimals() > row.amount) value = round_to(value, row.amount, Rounding::down);
  }
  auto shares_m = scaled(shares, kMillionths);
  auto value_m = scaled(value, kMillionths);
  if (!shares_m || !value_m) return invalid_request(request);
  if (request.side == relay::Side::buy) return Amounts{*value_m, *shares_m};
  return Amounts{*shares_m, *value_m};
}

Outcome<int> exchange_version(const std::optional<std::string>& versao) {
  if (!versao || *versao == "v1") return 2;
  if (*versao == "v2") return 3;
  return foundation::Phrase::of("assinatura.versaoDesconhecida", {*versao});
}

Outcome<SignedOrder> build_signed_order(const BuildInput& input, const crypto::PrivateKey& key,
                                        const foundation::LogFn& log) {
  using foundation::Phrase;
  const OrderRequest& request = input.request;
  const SigningParams& params = input.params;

  auto tick = tick_text(request.tick);
  if (!tick) return Phrase::of("assinatura.tickDesconhecido", {shortest_text(request.tick)});
  if (log) {
    double meta = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(params.tick_size.data(), params.tick_size.data() + params.tick_size.size(),
                    meta);
    log("assinatura.tick",
        foundation::DiagData{{"token", foundation::short_id(request.token_id)},
                             {"tick", *tick},
                             {"preco", request.price},
                             {"lado", side_text(request.side)},
                             {"tickMeta", params.tick_size},
                             {"divergiu", !(std::fabs(request.tick - meta) <= 1e-9)}});
  }

  auto version = exchange_version(params.versao);
  if (!version) return version.failure();

  Amounts amounts;
  if (input.exact) {
    amounts = *input.exact;
  } else {
    auto computed = order_amounts(request);
    if (!computed) return computed.failure();
    amounts = *computed;
  }

  SignedOrder order;
  order.exchange_version = *version;
  crypto::OrderFields& f = order.fields;
  std::string_view salt = input.salt;
  if (salt.empty() || salt.size() > 78 ||
      !std::all_of(salt.begin(), salt.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Phrase::literal("salt must be decimal digits, got \"" + input.salt + "\"");
  salt.remove_prefix(std::min(salt.find_first_not_of('0'), salt.size() - 1));
  f.salt = salt;
  if (params.signature_type == 3) {
    f.maker = f.signer = params.funder_address;
  } else if (params.signature_type >= 0 && params.signature_type <= 2) {
    f.maker = params.funder_address;
    f.signer = crypto::checksum_address(key.address());
  } else {
    return Phrase::literal("unknown signature type " + std::to_string(params.signature_type));
  }
  f.token_id = request.token_id;
  f.maker_amount = std::to_string(amounts.maker);
  f.taker_amount = std::to_string(amounts.taker);
  f.side = request.side == relay::Side::buy ? 0 : 1;
  f.signature_type = static_cast<int>(params.signature_type);
  f.timestamp = std::to_string(input.timestamp_ms);
  if (!input.builder.empty()) {
    if (!is_bytes32(input.builder))
      return Phrase::literal("builder must be 0x and 64 hexadecimal digits, got \"" +
                             input.builder + "\"");
    f.builder = input.builder;
  }

  auto document = crypto::order_typed_data(*version, params.neg_risk, f, input.chain_id);
  if (!document) return Phrase::literal(document.error());
  if (params.signature_type == 3) {
    auto signature = crypto::deposit_wallet_signature(key, *document, f.signer);
    if (!signature) return Phrase::literal(signature.error());
    order.signature = crypto::to_hex(*signature);
  } else {
    auto signed_data = crypto::sign_typed_data(key, *document);
    if (!signed_data) return Phrase::literal(signed_data.error());
    order.signature = crypto::to_hex(signed_data->signature);
  }

  if (input.exact) return order;
  bool buy = request.side == relay::Side::buy;
  std::int64_t num = buy ? amounts.maker : amounts.taker;
  std::int64_t den = buy ? amounts.taker : amounts.maker;
  // Zero shares leave no effective price to compare.
  if (den == 0) return order;
  auto requested = exact_decimal(request.price);
  auto tick_value = exact_decimal(kTickValues[tick_index(*tick)]);
  if (!requested || !off_by_more_than_quarter_tick(num, den, *requested, *tick_value)) return order;
  double effective = static_cast<double>(num) / static_cast<double>(den);
  if (log)
    log("assinatura.repreco",
        foundation::DiagData{{"token", foundation::short_id(request.token_id)},
                             {"lado", side_text(request.side)},
                             {"pedido", request.price},
                             {"assinado", rounded(effective, 6)},
                             {"tick", *tick}});
  return Phrase::of("assinatura.repreco",
                    {fixed_text(effective, 3), fixed_text(1 / effective, 2),
                     fixed_text(request.price, 3), fixed_text(1 / request.price, 2)});
}

std::string order_post_body(const SignedOrder& order, std::string_view owner) {
  using nlohmann::json;
  const crypto::OrderFields& f = order.fields;
  auto str = [](std::string_view s) { return json(s).dump(); };
  bool digits = !f.salt.empty() && std::all_of(f.salt.begin(), f.salt.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
  std::string out;
  out.reserve(1024);
  out += R"({"deferExec":false,"postOnly":false,"order":{"salt":)";
  // The salt can pass 2^53, so its digits are written as they are, never through a double.
  out += digits ? f.salt : str(f.salt);
  out += R"(,"maker":)" + str(f.maker);
  out += R"(,"signer":)" + str(f.signer);
  out += R"(,"tokenId":)" + str(f.token_id);
  out += R"(,"makerAmount":)" + str(f.maker_amount);
  out += R"(,"takerAmount":)" + str(f.taker_amount);
  out += R"(,"side":)" + str(order.side_text());
  out += R"(,"signatureType":)" + std::to_string(f.signature_type);
  out += R"(,"timestamp":)" + str(f.timestamp);
  out += R"(,"expiration":)" + str(order.expiration);
  out += R"(,"metadata":)" + str(f.metadata);
  out += R"(,"builder":)" + str(f.builder);
  out += R"(,"signature":)" + str(order.signature);
  out += R"(},"owner":)" + str(owner);
  out += R"(,"orderType":"GTC"})";
  return out;
}

nlohmann::json signed_buy_payload(const SignedOrder& order) {
  const crypto::OrderFields& f = order.fields;
  return nlohmann::json{{"salt", f.salt},
                        {"maker", f.maker},
                        {"signer", f.signer},
                        {"token_id", f.token_id},
                        {"maker_amount", f.maker_amount},
                        {"taker_amount", f.taker_amount},
                        {"side", order.side_text()},
                        {"signature_type", f.signature_type},
                        {"timestamp", f.timestamp},
                        {"metadata", f.metadata},
                        {"builder", f.builder},
                        {"expiration", order.expiration},
                        {"signature", order.signature},
                        {"order_type", "GTC"},
                        {"post_only", false}};
}

std::string cancel_body(std::string_view order_id) {
  return nlohmann::json{{"orderID", order_id}}.dump();
}

std::string order_salt(double unit_random, std::int64_t now_ms) {
  if (!(unit_random >= 0)) unit_random = 0;
  if (unit_random >= 1) unit_random = std::nextafter(1.0, 0.0);
  double salt = std::round(unit_random * static_cast<double>(std::max<std::int64_t>(now_ms, 0)));
  return std::to_string(static_cast<std::int64_t>(salt));
}

const std::string& builder_code() {
  static const std::string code = [] {
    std::string_view setting = QV_BUILDER_CODE;
    if (setting.empty() || is_bytes32(setting)) return std::string(setting);
    std::fprintf(stderr,
                 "quorvane: warning: the build setting QV_BUILDER_CODE is ignored: expected "
                 "\"0x\" followed by 64 hexadecimal digits (bytes32), got \"%.*s\"; orders "
                 "carry a zero builder\n",
                 static_cast<int>(setting.size()), setting.data());
    return std::string();
  }();
  return code;
}

}  // namespace quorvane::orders
