// Timers, clocks and randomness on the default GLib main context, for the devhost until
// the engine's libsoup runtime is available to it. Outgoing HTTP and sockets answer
// "unavailable": nothing the devhost serves today needs them.
#pragma once

#include "runtime/runtime.h"

namespace quorvane::devhost {

class LoopRuntime final : public runtime::Runtime {
 public:
  [[nodiscard]] runtime::Millis now_ms() const override;
  [[nodiscard]] runtime::Millis monotonic_ms() const override;
  [[nodiscard]] runtime::Timer set_timeout(runtime::Millis delay,
                                           std::function<void()> fn) override;
  [[nodiscard]] runtime::Timer set_interval(runtime::Millis period,
                                            std::function<void()> fn) override;
  [[nodiscard]] std::unique_ptr<runtime::HttpCall> http(runtime::HttpRequest request,
                                                        runtime::HttpCallback callback) override;
  [[nodiscard]] std::unique_ptr<runtime::WebSocket> websocket(
      std::string url, runtime::WebSocketHandlers handlers) override;
  void random_bytes(std::span<std::uint8_t> out) override;
  [[nodiscard]] double random() override;
};

}  // namespace quorvane::devhost
