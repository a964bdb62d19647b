// Turns market socket text into normalised events without building a JSON tree: the hot
// messages (`price_change`, `book`) are scanned once, straight into a reusable batch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "marketdata/market_event.h"

namespace quorvane::marketdata {

class MarketMessageReader {
 public:
  /// Reads one message of Polymarket's market channel (one object or a list of objects)
  /// into `out`, dropping events for tokens other than `token`. Returns false, with `out`
  /// empty, when the text is not JSON (a keep-alive answer, garbage). O(length of text).
  bool read_direct(std::string_view text, std::string_view token, MarketBatch& out);

  /// Reads one relay message: an object whose `events` member lists normalised events.
  /// `last_trade_as_trade` also takes events typed `last_trade_price` as trades.
  bool read_relay(std::string_view text, MarketBatch& out, bool last_trade_as_trade = false);

 private:
  struct Change {
    PriceKey key;
    double size;
    bool buy;
  };
  std::vector<Change> price_changes_;
  std::vector<Change> changes_;
  std::string scratch_;
};

}  // namespace quorvane::marketdata
