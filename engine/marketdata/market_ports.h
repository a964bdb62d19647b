// What the market stream needs from the rest of the program, as narrow interfaces: the
// transport mode and endpoints (relay client), the REST book snapshot and the trade
// history (relay client routes), the diagnostic log, toasts and the volume cache storage
// (preference store). Production binds them to the real modules; tests to small fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/notice.h"
#include "marketdata/market_event.h"
#include "relay/transport_mode.h"
#include "runtime/runtime.h"

namespace quorvane::marketdata {

/// The transport preference `quorvane_transport`, as the relay client reads it.
using relay::TransportMode;

/// Where the sockets and REST calls go. Functions, because the relay server in use can
/// change between two connections.
struct MarketEndpoints {
  /// Polymarket's market channel, e.g. "wss://ws-subscriptions-clob.polymarket.com/ws/market".
  std::function<std::string()> direct_ws_url;
  /// The relay server's order-book socket of a token
  /// (`{relay WebSocket base}/ws/orderbook?token_id={token}`).
  std::function<std::string(const std::string& token)> relay_ws_url;
  /// The transport mode, read when a session starts.
  std::function<TransportMode()> transport;
};

/// A pending request; destroying it drops its callback.
using Pending = std::unique_ptr<runtime::HttpCall>;

struct SnapshotResult {
  std::optional<BookSnapshot> book;  ///< absent on failure
  std::string error;                 ///< why it failed
};

/// The book snapshot fetch over REST, routed by the transport mode.
class BookSource {
 public:
  using Callback = std::function<void(SnapshotResult)>;
  virtual ~BookSource() = default;
  /// `fresh` asks the relay for a snapshot that bypasses its cache.
  [[nodiscard]] virtual Pending fetch_snapshot(const std::string& token, bool fresh,
                                               Callback done) = 0;
};

/// One row of the trade history (fields read: `asset` else `token_id`, `price`, `size`,
/// `timestamp` in seconds).
struct HistoryTrade {
  std::string asset;
  std::optional<double> price;
  std::optional<double> size;
  double timestamp = 0;
};

struct HistoryResult {
  bool ok = false;
  std::string error;
  std::vector<HistoryTrade> rows;
  bool cut = false;  ///< the page limit was reached with more pages left
};

/// The market's trade history, from the data API or the relay by the transport mode.
class TradeHistorySource {
 public:
  using Callback = std::function<void(HistoryResult)>;
  virtual ~TradeHistorySource() = default;
  [[nodiscard]] virtual Pending fetch_history(const std::string& condition_id, Callback done) = 0;
};

/// The window's diagnostic log: a tag and small JSON data.
class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  /// Fields keep the order they are given in, as the log's text shows them.
  virtual void log(std::string_view tag, nlohmann::ordered_json data) = 0;
};

/// Tells the window's message strip.
using NotifyFn = std::function<void(const foundation::Notice&)>;

/// Raw access to the preference store for the volume cache.
class VolumeCacheStorage {
 public:
  virtual ~VolumeCacheStorage() = default;
  [[nodiscard]] virtual std::optional<std::string> read(const std::string& key) = 0;
  /// The quota-aware write; false when it was dropped.
  virtual bool write(const std::string& key, const std::string& text) = 0;
};

}  // namespace quorvane::marketdata
