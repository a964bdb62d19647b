// REST sources of the market stream over the runtime's HTTP: the book snapshot and the
// trade history, routed by the transport mode (`direct` Polymarket, `indirect` the relay,
// `auto` Polymarket first with the relay as fallback).
#pragma once

#include <functional>
#include <string>

#include "marketdata/market_ports.h"
#include "runtime/runtime.h"

namespace quorvane::marketdata {

struct RestEndpoints {
  /// Polymarket CLOB REST base, e.g. "https://clob.polymarket.com".
  std::function<std::string()> clob_base;
  /// Polymarket data API base, e.g. "https://data-api.polymarket.com".
  std::function<std::string()> data_api_base;
  /// The relay server's HTTP base.
  std::function<std::string()> relay_base;
  /// Extra headers for relay requests (the relay client's identification), if any.
  std::function<runtime::Headers()> relay_headers;
  std::function<TransportMode()> transport;
  runtime::Millis timeout_ms = 15'000;
};

class HttpBookSource final : public BookSource {
 public:
  HttpBookSource(runtime::Runtime& rt, RestEndpoints endpoints)
      : rt_(rt), endpoints_(std::move(endpoints)) {}
  [[nodiscard]] Pending fetch_snapshot(const std::string& token, bool fresh,
                                       Callback done) override;

 private:
  runtime::Runtime& rt_;
  RestEndpoints endpoints_;
};

/// Parses one page of trade rows (a list, or {"data": list}); false when neither.
[[nodiscard]] bool parse_history_rows(std::string_view body, std::vector<HistoryTrade>& rows,
                                      std::string* next_cursor);

class HttpTradeHistorySource final : public TradeHistorySource {
 public:
  static constexpr int kMaxPages = 20;

  HttpTradeHistorySource(runtime::Runtime& rt, RestEndpoints endpoints)
      : rt_(rt), endpoints_(std::move(endpoints)) {}
  [[nodiscard]] Pending fetch_history(const std::string& condition_id, Callback done) override;

 private:
  runtime::Runtime& rt_;
  RestEndpoints endpoints_;
};

}  // namespace quorvane::marketdata
