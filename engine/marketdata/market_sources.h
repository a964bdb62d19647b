// The REST sources of the market stream, over the relay client's typed resources: the book
// snapshot and the trade history, each routed by the transport mode there.
#pragma once

#include <string>
#include <vector>

#include "marketdata/market_ports.h"
#include "relay/api_client.h"
#include "relay/book.h"
#include "relay/trades.h"

namespace quorvane::marketdata {

/// A fetched book as the stream applies it: price keys and sizes of every level.
[[nodiscard]] BookSnapshot book_snapshot(const relay::Book& book);
/// History rows as the volume profile reads them.
[[nodiscard]] std::vector<HistoryTrade> history_rows(const std::vector<relay::Trade>& trades);

class RelayBookSource final : public BookSource {
 public:
  explicit RelayBookSource(relay::ApiClient& client) : client_(client) {}
  [[nodiscard]] Pending fetch_snapshot(const std::string& token, bool fresh,
                                       Callback done) override;

 private:
  relay::ApiClient& client_;
};

class RelayTradeHistorySource final : public TradeHistorySource {
 public:
  explicit RelayTradeHistorySource(relay::ApiClient& client) : client_(client) {}
  [[nodiscard]] Pending fetch_history(const std::string& condition_id, Callback done) override;

 private:
  relay::ApiClient& client_;
};

}  // namespace quorvane::marketdata
