// The production Runtime: timers, HTTP and WebSockets on a GLib main context with
// libsoup 3, randomness from OpenSSL. Create, use and destroy it on the thread that
// iterates that context; every callback arrives there.
#pragma once

#include <memory>
#include <string>

#include "runtime/http_stream.h"
#include "runtime/runtime.h"

using GMainContext = struct _GMainContext;
using SoupSession = struct _SoupSession;

namespace quorvane::runtime {

class SoupRuntime final : public Runtime, public HttpStreamer {
 public:
  /// `context` nullptr binds to the global default context (the GTK main loop's).
  explicit SoupRuntime(GMainContext* context = nullptr, std::string user_agent = {});
  /// Drops every request still in flight; their callbacks never run.
  ~SoupRuntime() override;
  SoupRuntime(const SoupRuntime&) = delete;
  SoupRuntime& operator=(const SoupRuntime&) = delete;

  [[nodiscard]] Millis now_ms() const override;
  [[nodiscard]] Millis monotonic_ms() const override;
  [[nodiscard]] Timer set_timeout(Millis delay, std::function<void()> fn) override;
  [[nodiscard]] Timer set_interval(Millis period, std::function<void()> fn) override;
  /// Sends through one shared SoupSession (no cache). A time-out or abort cancels the
  /// transfer. Besides `timeout_ms` the transport gives up on its own after 60 s without
  /// any I/O; that answers status 0 with its message.
  [[nodiscard]] std::unique_ptr<HttpCall> http(HttpRequest request, HttpCallback callback) override;
  /// The same exchange with the body read piece by piece (64 KiB at most each).
  [[nodiscard]] std::unique_ptr<HttpCall> http_stream(HttpRequest request, HttpStreamHooks hooks,
                                                      HttpCallback callback) override;
  [[nodiscard]] std::unique_ptr<WebSocket> websocket(std::string url,
                                                     WebSocketHandlers handlers) override;
  void random_bytes(std::span<std::uint8_t> out) override;
  [[nodiscard]] double random() override;

  [[nodiscard]] GMainContext* context() const { return context_; }

 private:
  GMainContext* context_;
  std::shared_ptr<bool> alive_;  // answers arriving after destruction are dropped
  SoupSession* session_;
};

}  // namespace quorvane::runtime
