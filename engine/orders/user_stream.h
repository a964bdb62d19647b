// The user stream's connection: Polymarket's user channel, or the same channel through the
// relay (authenticated in band with the trader's credentials, or by a ticket the relay
// hands out), kept open with "PING" and reopened with back-off. Text frames go to a port
// (the fill tracker reads them).
//
// Runs on the event loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

enum class StreamStatus { offline, connecting, live };

/// `userWsStatus`: "offline", "connecting" or "live".
[[nodiscard]] std::string_view status_name(StreamStatus status);

struct UserStreamPorts {
  std::function<void(StreamStatus)> status_changed;
  /// Every text frame received.
  std::function<void(std::string_view)> on_text;
  std::function<void()> refresh_position;
  /// Read the window's orders (silent, maximum age in ms).
  std::function<void(bool, runtime::Millis)> read_orders;
};

struct UserStreamDeps {
  runtime::Runtime& rt;
  wallet::Wallet& wallet;
  relay::ApiClient& client;
  foundation::LogFn log;
};

class UserStream {
 public:
  static constexpr runtime::Millis kPingMs = 10'000;
  static constexpr runtime::Millis kBackoffCapMs = 15'000;
  static constexpr runtime::Millis kJitterMs = 300;
  static constexpr runtime::Millis kOpenReadMaxAgeMs = 2'000;

  /// Everything in `deps` must outlive the stream.
  UserStream(UserStreamDeps deps, UserStreamPorts ports);
  ~UserStream();
  UserStream(const UserStream&) = delete;
  UserStream& operator=(const UserStream&) = delete;

  /// Connects (again) from scratch.
  void start();
  /// Closes the socket and cancels every timer and request; status `offline`.
  void stop();

  [[nodiscard]] StreamStatus status() const { return status_; }
  /// In `auto`, the direct socket failed to open once: later attempts use the relay.
  [[nodiscard]] bool direct_failed() const { return direct_failed_; }

 private:
  void attempt();
  runtime::Task<void> ticket_attempt();
  void open(std::string url, std::string auth, bool direct);
  void on_close(bool was_open, bool direct);
  void retry();
  void set_status(StreamStatus status);
  void log(std::string_view tag, foundation::DiagData data) const;

  UserStreamDeps deps_;
  UserStreamPorts ports_;
  StreamStatus status_ = StreamStatus::offline;
  bool direct_failed_ = false;
  int attempts_ = 0;
  std::unique_ptr<runtime::WebSocket> socket_;
  runtime::Timer retry_timer_;
  runtime::Timer ping_timer_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
