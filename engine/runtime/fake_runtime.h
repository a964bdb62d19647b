// A deterministic Runtime for tests: a virtual clock that only moves when the test says
// so, HTTP answered from a script, sockets whose server side the test plays, and seeded
// randomness. Nothing here touches the network or the real clock.
//
// Delivery rules, chosen so tests read as a timeline:
// - Timers fire in due order; equal due times fire in the order they were scheduled.
// - Scripted HTTP answers, time-outs, aborts and the close handshake are queued on the
//   virtual clock (a zero delay still waits for run_until_idle() or advance()).
// - What the test does by hand (FakeHttpExchange::respond, FakeSocketPeer::deliver, ...)
//   runs the client's callback at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace quorvane::runtime {

namespace fake_detail {
struct Core;
struct Entry;
}  // namespace fake_detail

/// One HTTP request as the scripted server saw it; answer it by hand when it is held.
class FakeHttpExchange : public std::enable_shared_from_this<FakeHttpExchange> {
 public:
  enum class State {
    Pending,   ///< no answer yet
    Answered,  ///< the client got an answer (a status, or a transport failure)
    TimedOut,  ///< the request's own time-out answered with status 0 "timeout"
    Aborted,   ///< the client aborted: status 0 "aborted"
    Dropped,   ///< the client destroyed its handle before any answer
  };

  [[nodiscard]] const HttpRequest& request() const { return request_; }
  [[nodiscard]] const std::string& method() const { return request_.method; }
  [[nodiscard]] const std::string& url() const { return request_.url; }
  [[nodiscard]] const std::string& body() const { return request_.body; }
  [[nodiscard]] const std::string* header(std::string_view name) const {
    return find_header(request_.headers, name);
  }
  /// Monotonic virtual time at which the request was sent.
  [[nodiscard]] Millis sent_at() const { return sent_at_; }
  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] bool pending() const { return state_ == State::Pending; }

  /// Answers now, running the client's callback before returning. False (and nothing
  /// happens) once the request is no longer pending.
  bool respond(HttpResponse response);
  bool respond(int status, std::string body = {}, Headers headers = {});
  /// Nothing answered: status 0 with the transport's message.
  bool fail(std::string message);

  FakeHttpExchange(HttpRequest request, Millis sent_at, HttpCallback callback,
                   std::weak_ptr<fake_detail::Core> core);
  FakeHttpExchange(const FakeHttpExchange&) = delete;
  FakeHttpExchange& operator=(const FakeHttpExchange&) = delete;
  ~FakeHttpExchange();

 private:
  friend class FakeRuntime;
  friend class FakeHttpCall;
  bool finish(HttpResponse response, State state);
  void drop();
  void abort();

  HttpRequest request_;
  Millis sent_at_;
  HttpCallback callback_;
  std::weak_ptr<fake_detail::Core> core_;
  std::shared_ptr<fake_detail::Entry> timeout_;
  State state_ = State::Pending;
};

/// The server's end of one socket the client opened; the test plays the server.
class FakeSocketPeer : public std::enable_shared_from_this<FakeSocketPeer> {
 public:
  enum class State { Connecting, Open, Closing, Closed };

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] bool was_open() const { return was_open_; }
  /// Every text the client sent while open, in order.
  [[nodiscard]] const std::vector<std::string>& sent() const { return sent_; }
  /// The code and reason the client passed to close(), if it did.
  [[nodiscard]] const std::optional<std::pair<int, std::string>>& client_close() const {
    return client_close_;
  }
  /// True once the client destroyed its handle.
  [[nodiscard]] bool abandoned() const { return abandoned_; }

  // Each of these runs the client's handler now and returns false (doing nothing) when the
  // socket is not in a state that allows it.
  bool accept();                             ///< Connecting -> Open, on_open
  bool refuse(std::string reason = {});      ///< Connecting -> Closed, on_close(1006, .., false)
  bool deliver(std::string_view text);       ///< Open: on_message
  bool close(int code, std::string reason);  ///< server close: on_close(code, reason, was_open)
  bool drop();                               ///< connection lost: on_close(1006, "", was_open)

  FakeSocketPeer(std::string url, WebSocketHandlers handlers);
  FakeSocketPeer(const FakeSocketPeer&) = delete;
  FakeSocketPeer& operator=(const FakeSocketPeer&) = delete;

 private:
  friend class FakeWebSocket;
  bool finish(int code, std::string reason);
  void release_handlers_if_idle();

  std::string url_;
  WebSocketHandlers handlers_;
  State state_ = State::Connecting;
  bool was_open_ = false;
  bool abandoned_ = false;
  int dispatching_ = 0;
  std::vector<std::string> sent_;
  std::optional<std::pair<int, std::string>> client_close_;
};

class FakeRuntime final : public Runtime {
 public:
  /// Default wall clock: 2023-11-14T22:13:20Z, so dates are realistic but fixed.
  static constexpr Millis kDefaultEpochMs = 1'700'000'000'000;

  explicit FakeRuntime(std::uint64_t seed = 42, Millis wall_clock_ms = kDefaultEpochMs);
  ~FakeRuntime() override;
  FakeRuntime(const FakeRuntime&) = delete;
  FakeRuntime& operator=(const FakeRuntime&) = delete;

  // Runtime
  [[nodiscard]] Millis now_ms() const override;
  [[nodiscard]] Millis monotonic_ms() const override;
  [[nodiscard]] Timer set_timeout(Millis delay, std::function<void()> fn) override;
  /// Periods below 1 ms are taken as 1 ms so an interval can never stall the clock.
  [[nodiscard]] Timer set_interval(Millis period, std::function<void()> fn) override;
  [[nodiscard]] std::unique_ptr<HttpCall> http(HttpRequest request, HttpCallback callback) override;
  [[nodiscard]] std::unique_ptr<WebSocket> websocket(std::string url,
                                                     WebSocketHandlers handlers) override;
  void random_bytes(std::span<std::uint8_t> out) override;
  [[nodiscard]] double random() override;

  // ---- the clock
  /// Moves the clock forward, firing everything that falls due on the way at its own
  /// due time. Returns how many callbacks ran.
  std::size_t advance(Millis ms);
  /// Fires everything due now, including work that itself schedules with zero delay;
  /// the clock does not move. Throws std::logic_error on a runaway zero-delay loop.
  std::size_t run_until_idle();
  /// Jumps from due time to due time until nothing is scheduled or `limit_ms` would be
  /// passed (intervals never finish on their own). True when nothing is left scheduled.
  bool advance_until_idle(Millis limit_ms = 24 * 60 * 60 * 1000);
  /// Moves only the wall clock (the user changed the system time); timers do not fire.
  void set_wall_clock(Millis wall_ms);
  /// Timers created with set_timeout/set_interval that may still fire.
  [[nodiscard]] std::size_t pending_timers() const;
  /// Due time (monotonic) of the next scheduled callback of any kind.
  [[nodiscard]] std::optional<Millis> next_due() const;

  // ---- scripted HTTP
  /// Decides the answer for a request; nullopt leaves the request pending so the test
  /// answers it later (or never) through requests().
  using HttpHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  /// `url` matches exactly, or as a prefix when it ends with '*'; method "*" matches any.
  /// The most recently added route that matches wins. The answer arrives `delay_ms` later
  /// on the virtual clock. Requests no route matches are answered 404 "Not Found".
  void on(std::string method, std::string url, HttpResponse response, Millis delay_ms = 0);
  void on(std::string method, std::string url, int status, std::string body = {},
          Headers headers = {}, Millis delay_ms = 0);
  void on(std::string method, std::string url, HttpHandler handler, Millis delay_ms = 0);
  /// Matching requests stay pending until the test answers them.
  void hold(std::string method, std::string url);
  void clear_routes();

  /// Every request sent since the start (or the last clear_requests), oldest first.
  [[nodiscard]] const std::vector<std::shared_ptr<FakeHttpExchange>>& requests() const {
    return requests_;
  }
  /// Requests whose URL starts with `url_prefix` (and whose method matches unless empty).
  [[nodiscard]] std::vector<std::shared_ptr<FakeHttpExchange>> requests_to(
      std::string_view url_prefix, std::string_view method = {}) const;
  /// The newest request, or nullptr.
  [[nodiscard]] FakeHttpExchange* last_request() const;
  void clear_requests() { requests_.clear(); }

  // ---- scripted sockets
  [[nodiscard]] const std::vector<std::shared_ptr<FakeSocketPeer>>& sockets() const {
    return sockets_;
  }
  [[nodiscard]] std::vector<std::shared_ptr<FakeSocketPeer>> sockets_to(
      std::string_view url_prefix) const;
  /// The newest socket, or nullptr.
  [[nodiscard]] FakeSocketPeer* last_socket() const;
  /// websocket() returns nullptr for URLs starting with this prefix, as for a URL that
  /// cannot be parsed.
  void fail_socket_construction(std::string url_prefix);
  /// Sockets opened from now on are accepted on the loop (after `delay_ms`) unless the
  /// test acted on them first; for tests that only care about traffic.
  void auto_accept_sockets(bool on, Millis delay_ms = 0);

  // ---- randomness
  void reseed(std::uint64_t seed);
  /// The next calls of random() return these values, in order, before the generator
  /// takes over again (pins down jitter in a test).
  void queue_random(std::vector<double> values);

 private:
  struct Route {
    std::string method;
    std::string url;
    HttpHandler handler;
    Millis delay_ms = 0;
  };
  [[nodiscard]] const Route* route_for(const HttpRequest& request) const;

  std::shared_ptr<fake_detail::Core> core_;
  std::vector<Route> routes_;
  std::vector<std::shared_ptr<FakeHttpExchange>> requests_;
  std::vector<std::shared_ptr<FakeSocketPeer>> sockets_;
  std::vector<std::string> unconstructible_;
  bool auto_accept_ = false;
  Millis auto_accept_delay_ = 0;
  std::mt19937_64 rng_;
  std::deque<double> queued_random_;
};

}  // namespace quorvane::runtime
