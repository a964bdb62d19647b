#include "marketdata/opposite_trade_stream.h"

#include <nlohmann/json.hpp>

namespace quorvane::marketdata {

OppositeTradeStream::OppositeTradeStream(runtime::Runtime& rt, const MarketEndpoints& endpoints,
                                         DiagnosticSink& log, std::string token, Callback callback)
    : rt_(rt), log_(log), token_(std::move(token)), callback_(std::move(callback)) {
  const TransportMode mode = endpoints.transport ? endpoints.transport() : TransportMode::indirect;
  relay_ = mode == TransportMode::indirect;
  url_ = relay_ ? (endpoints.relay_ws_url ? endpoints.relay_ws_url(token_) : std::string())
                : (endpoints.direct_ws_url ? endpoints.direct_ws_url() : std::string());
  open();
}

OppositeTradeStream::~OppositeTradeStream() { fechar(); }

void OppositeTradeStream::fechar() {
  active_ = false;
  retry_.cancel();
  reap_.cancel();
  // Destroying a socket closes it without calling its handlers.
  socket_.reset();
  retired_.reset();
}

void OppositeTradeStream::open() {
  if (!active_) return;
  const std::uint64_t serial = ++serial_;
  runtime::WebSocketHandlers h;
  h.on_open = [this, serial] {
    if (serial != serial_ || !active_) return;
    attempts_ = 0;
    if (!relay_) {
      socket_->send(nlohmann::json({{"assets_ids", {token_}}, {"type", "market"}}).dump());
    }
  };
  h.on_message = [this, serial](std::string_view text) { on_message(serial, text); };
  h.on_close = [this, serial](int, std::string, bool) { on_close(serial); };
  socket_ = rt_.websocket(url_, std::move(h));
  if (!socket_) on_close(serial);
}

void OppositeTradeStream::on_message(std::uint64_t serial, std::string_view text) {
  if (serial != serial_ || !active_) return;
  const bool ok = relay_ ? reader_.read_relay(text, batch_, /*last_trade_as_trade=*/true)
                         : reader_.read_direct(text, token_, batch_);
  if (!ok) return;
  for (const MarketEvent& e : batch_.events) {
    if (e.kind != EventKind::trade || !e.price || !e.size || !(*e.size > 0)) continue;
    const double preco = round6(1.0 - key_price(*e.price));
    if (!logged_first_) {
      logged_first_ = true;
      log_.log("vol.oposto", {{"preco", preco}, {"size", *e.size}});
    }
    callback_(preco, *e.size);
    if (!active_) return;  // the callback closed the stream
  }
}

void OppositeTradeStream::on_close(std::uint64_t serial) {
  if (serial != serial_ || !active_) return;
  // This may run inside the socket's own handler: free it on a later turn.
  retired_ = std::move(socket_);
  reap_ = rt_.set_timeout(0, [this] { retired_.reset(); });
  static constexpr runtime::Millis kDelays[] = {1000, 2000, 5000, 10000};
  const runtime::Millis delay = kDelays[std::min(attempts_, 3)];
  ++attempts_;
  retry_ = rt_.set_timeout(delay, [this] { open(); });
}

}  // namespace quorvane::marketdata
