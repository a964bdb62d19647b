// The fee rate of a market: the fee descriptor `fd` of the CLOB's `/clob-markets/{condition}`
// or of the relay's `/order/market-fee`.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"

namespace quorvane::relay {

/// A market's fee descriptor: rate, exponent, taker-only.
struct FeeDescriptor {
  double r = 0;
  double e = 1;
  bool to = true;
  friend bool operator==(const FeeDescriptor&, const FeeDescriptor&) = default;
};

/// The fee of a fill of `size` shares at `price` (of the token bought or sold): 0 without
/// a descriptor, for a size not above 0, a price not strictly between 0 and 1, or a maker
/// fill under a taker-only descriptor; else size × r × (price × (1 − price))^e.
[[nodiscard]] double fill_fee(const std::optional<FeeDescriptor>& fd, double size, double price,
                              bool taker);

/// Reads an `fd` object; none when `r` is not a number above 0.
[[nodiscard]] std::optional<FeeDescriptor> parse_fee_descriptor(const nlohmann::json& fd);

/// A fee lookup that succeeded; a market without fees has no descriptor.
struct FeeAnswer {
  std::optional<FeeDescriptor> fd;
  bool via_relay = false;
};

/// Nothing when the lookup failed everywhere it may be asked: `direct` the CLOB only;
/// `auto` the CLOB, then the relay after any failure; `indirect` the relay, twice.
[[nodiscard]] Task<std::optional<FeeAnswer>> fetch_market_fee(ApiClient& client,
                                                              std::string condition_id);

}  // namespace quorvane::relay
