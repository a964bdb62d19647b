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
/// Cancelling from inside the timer's own callback is allowed.
class Timer {
 public:
  /// What a Runtime puts behind a handle.
  class Slot {
   public:
    virtual ~Slot() = default;
    virtual void cancel() noexcept = 0;
    /// True until a one-shot timer has fired or any timer was cancelled.
    [[nodiscard]] virtual bool pending() const noexcept = 0;
  };

  Timer() = default;
  explicit Timer(std::unique_ptr<Slot> slot) : slot_(std::move(slot)) {}
  Timer(Timer&& other) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel() noexcept {
    if (auto slot = std::move(slot_)) slot->cancel();
  }
  /// True while the callback may still run: a one-shot timer that has fired is no longer
  /// armed, so "at most one pending timer" can be written as `if (!t.armed()) t = ...`.
  [[nodiscard]] bool armed() const noexcept { return slot_ && slot_->pending(); }

 private:
  std::unique_ptr<Slot> slot_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  /// 0 means no time-out. A time-out answers with status 0 and error "timeout".
  Millis timeout_ms = 0;
  /// The same, but only until the answer's headers came (0: none).
  Millis header_timeout_ms = 0;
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

/// Runs exactly once per request unless the handle is destroyed first, always from the
/// loop and never from inside Runtime::http() itself. The callback may destroy the handle.
using HttpCallback = std::function<void(HttpResponse)>;

/// A request in flight. abort() makes the callback run once, later on the loop, with
/// status 0 and error "aborted" (a no-op after the answer came); destroying the handle
/// drops the callback silently (its owner is gone).
class HttpCall {
 public:
  virtual ~HttpCall() = default;
  virtual void abort() = 0;
};

/// Handlers run from the loop, never from inside Runtime::websocket(), send() or close();
/// any of them may destroy the socket.
struct WebSocketHandlers {
  std::function<void()> on_open;
  /// The view is only valid during the call (it points into the transport's buffer).
  std::function<void(std::string_view text)> on_message;
  /// Called once when the socket is finished, whether it ever opened or not. A socket that
  /// could not connect reports code 1006 and was_open false.
  std::function<void(int code, std::string reason, bool was_open)> on_close;
};

/// A client socket. Destroying it closes it without calling any handler.
class WebSocket {
 public:
  virtual ~WebSocket() = default;
  /// Ignored unless the socket is open (send failures are not reported).
  virtual void send(std::string_view text) = 0;
  /// Starts the closing handshake; on_close follows with the code the peer confirms. On a
  /// socket still connecting it abandons the attempt: on_close(1006, ..., false).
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
  /// nullptr when the socket cannot even be constructed (the URL is not ws:// or wss://);
  /// no handler runs then.
  [[nodiscard]] virtual std::unique_ptr<WebSocket> websocket(std::string url,
                                                             WebSocketHandlers handlers) = 0;

  virtual void random_bytes(std::span<std::uint8_t> out) = 0;
  /// Uniform in [0, 1).
  [[nodiscard]] virtual double random() = 0;
};

}  // namespace quorvane::runtime
