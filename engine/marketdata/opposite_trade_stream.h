// A second, simpler socket on the complementary outcome token, only for its trades, so
// that volume traded on the other side shows on this ladder at the mirrored price.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "marketdata/market_message_reader.h"
#include "marketdata/market_ports.h"
#include "runtime/runtime.h"

namespace quorvane::marketdata {

class OppositeTradeStream {
 public:
  /// Receives each trade already mirrored: {`preco` = 1 − price, `size`}.
  using Callback = std::function<void(double preco, double size)>;

  /// Opens the stream at once: on the direct channel unless the transport mode is
  /// `indirect` (`auto` means direct here, with no fallback).
  OppositeTradeStream(runtime::Runtime& rt, const MarketEndpoints& endpoints, DiagnosticSink& log,
                      std::string token, Callback callback);
  ~OppositeTradeStream();
  OppositeTradeStream(const OppositeTradeStream&) = delete;
  OppositeTradeStream& operator=(const OppositeTradeStream&) = delete;

  /// Stops for good: no more retries, handlers detached, socket closed.
  void fechar();

  [[nodiscard]] bool active() const { return active_; }

 private:
  void open();
  void on_message(std::uint64_t serial, std::string_view text);
  void on_close(std::uint64_t serial);

  runtime::Runtime& rt_;
  DiagnosticSink& log_;
  std::string token_;
  Callback callback_;
  bool relay_;
  std::string url_;
  bool active_ = true;
  bool logged_first_ = false;
  int attempts_ = 0;
  std::uint64_t serial_ = 0;
  std::unique_ptr<runtime::WebSocket> socket_;
  std::unique_ptr<runtime::WebSocket> retired_;
  runtime::Timer retry_;
  runtime::Timer reap_;
  MarketMessageReader reader_;
  MarketBatch batch_;
};

}  // namespace quorvane::marketdata
