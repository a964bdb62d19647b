// The dead-man switch: while it is on, the exchange hears from the program every few
// seconds (Polymarket's order heartbeat, level-2 signed, through the relay in `indirect`),
// and cancels every open order of the account when it stops hearing, whether the program
// died, the machine slept or the network went. Off by default: once started, stopping the
// heartbeats (turning the switch off included) lets the exchange cancel the orders.
//
// One per process (one chain of heartbeat ids per account). Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/diag_log.h"
#include "foundation/preferences.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

enum class HeartbeatState {
  off,          ///< the switch is off
  on,           ///< the exchange acknowledged the last heartbeat
  failing,      ///< the last heartbeat was not acknowledged
  unavailable,  ///< on, but no credential record to sign with
};
[[nodiscard]] std::string_view heartbeat_state_name(HeartbeatState state);

class OrderHeartbeat {
 public:
  /// Polymarket cancels after about 10 s without a heartbeat; two chances inside that.
  static constexpr runtime::Millis kPeriodMs = 5'000;
  /// The exchange's path.
  static constexpr std::string_view kPath = "/v1/heartbeats";

  /// Everything given must outlive this object.
  OrderHeartbeat(runtime::Runtime& rt, wallet::Wallet& wallet, relay::ApiClient& client,
                 foundation::LogFn log);
  ~OrderHeartbeat();
  OrderHeartbeat(const OrderHeartbeat&) = delete;
  OrderHeartbeat& operator=(const OrderHeartbeat&) = delete;

  void set_enabled(bool enabled);
  [[nodiscard]] bool enabled() const { return enabled_; }
  [[nodiscard]] HeartbeatState state() const { return state_; }

  using Listener = std::function<void(HeartbeatState)>;
  [[nodiscard]] foundation::Subscription listen(Listener listener);

 private:
  void beat();
  runtime::Task<void> send();
  void set_state(HeartbeatState state);

  runtime::Runtime& rt_;
  wallet::Wallet& wallet_;
  relay::ApiClient& client_;
  foundation::LogFn log_;
  bool enabled_ = false;
  bool sending_ = false;
  std::string heartbeat_id_;
  HeartbeatState state_ = HeartbeatState::off;
  runtime::Timer timer_;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
