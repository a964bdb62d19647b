// The one door to time, network and randomness. Everything in the engine runs on a
// single event loop; production binds it to the GLib main loop (SoupRuntime), tests to a
// virtual clock (FakeRuntime). Every method must be called on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::runtime {

using Millis = std::int64_t;

using Headers = std::vector<std::pair<std::string, std::string>>;

/// Case-insensitive header look-up; nullptr when absent.
[[nodiscard]] const std::string* find_header(const Headers& headers, std::string_view name);

/// Handle of a pending timer. Destroying or cancelling it guarantees the callback never
/// runs afterwards, so an object that owns its timers can never be called back dead.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Timer(Timer&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  [[nodiscard]] bool armed() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  /// 0 means no time-out. A time-out answers with status 0 and error "timeout".
  Millis timeout_ms = 0;
  /// Bypass every cache, like fetch's cache: "no-store".
  bool no_store = false;
};

struct HttpResponse {
  /// 0 when nothing answered (connection refused, time-out, abort).
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;
  /// Why there was no answer ("timeout", "aborted", or the transport's message).
  std::string error;

  [[nodiscard]] const std::string* header(std::string_view name) const {
    return find_header(headers, name);
  }
};

using HttpCallback = std::function<void(HttpResponse)>;

/// A request in flight. abort() answers the callback once with status 0 and error
/// "aborted"; destroying the handle drops the callback silently (its owner is gone).
class HttpCall {
 public:
  virtual ~HttpCall() = default;
  virtual void abort() = 0;
};

struct WebSocketHandlers {
  std::function<void()> on_open;
  std::function<void(std::string_view text)> on_message;
  /// Called once when the socket is finished, whether it ever opened or not.
  std::function<void(int code, std::string reason, bool was_open)> on_close;
};

/// A client socket. Destroying it closes it without calling any handler.
class WebSocket {
 public:
  virtual ~WebSocket() = default;
  virtual void send(std::string_view text) = 0;
  virtual void close(int code, std::string_view reason) = 0;
  [[nodiscard]] virtual bool is_open() const = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  /// Wall clock, milliseconds since the epoch.
  [[nodiscard]] virtual Millis now_ms() const = 0;
  /// Monotonic clock for measuring durations.
  [[nodiscard]] virtual Millis monotonic_ms() const = 0;

  [[nodiscard]] virtual Timer set_timeout(Millis delay, std::function<void()> fn) = 0;
  [[nodiscard]] virtual Timer set_interval(Millis period, std::function<void()> fn) = 0;

  [[nodiscard]] virtual std::unique_ptr<HttpCall> http(HttpRequest request,
                                                       HttpCallback callback) = 0;
  [[nodiscard]] virtual std::unique_ptr<WebSocket> websocket(std::string url,
                                                             WebSocketHandlers handlers) = 0;

  virtual void random_bytes(std::span<std::uint8_t> out) = 0;
  /// Uniform in [0, 1).
  [[nodiscard]] virtual double random() = 0;
};

}  // namespace quorvane::runtime
