// The book snapshot of one token over REST: Polymarket's `/book` or the relay's
// `/order/book/{token}`, by the transport mode, read once into a typed book.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/api_client.h"
#include "relay/decimal.h"

namespace quorvane::relay {

struct BookLevel {
  Decimal price;
  Decimal size;
  friend bool operator==(const BookLevel&, const BookLevel&) = default;
};

struct Book {
  /// In the answer's order; only prices strictly between 0 and 1 and sizes above 0.
  std::vector<BookLevel> bids;
  std::vector<BookLevel> asks;
  /// Absent when the answer gives none, or one that is not a number.
  std::optional<Decimal> last_trade_price;
  /// 0.01 when the answer gives none above 0.
  Decimal tick_size = kCent;
  bool via_relay = false;
};

/// A book answer: an object with `bids` and `asks` lists. Anything else (an HTML fault
/// page read as nothing, `{}`, a list) is not a book.
[[nodiscard]] std::optional<Book> parse_book(const nlohmann::json& answer);

/// `direct` the CLOB, `auto` the CLOB then the relay on 403 or 0, `indirect` the relay;
/// `fresh` asks the relay for a snapshot past its cache. An answer that is not a book
/// fails with kUnreadable: an empty book read from a fault page would look authoritative.
[[nodiscard]] Task<ApiResult<Book>> fetch_book(ApiClient& client, std::string token, bool fresh);

/// The tick size of a fresh snapshot of `token`; nothing when the snapshot failed.
[[nodiscard]] Task<std::optional<double>> fetch_tick_size(ApiClient& client, std::string token);

}  // namespace quorvane::relay
