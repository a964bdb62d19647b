// The dead-man switch as one window's page sees it: the setting's command and the state
// every window shows (the ladder's status strip among them).
//
//   order_heartbeat_set {enabled}  -> null; stores the setting and starts or stops the beats
// Topic: "order_heartbeat" {enabled, state} (state: off, on, failing, unavailable).
//
// Runs on the event loop's thread.
#pragma once

#include "bridge/bridge.h"
#include "foundation/preferences.h"
#include "orders/order_heartbeat.h"

namespace quorvane::orders {

/// Whether the stored setting turns the switch on.
[[nodiscard]] bool heartbeat_setting(const foundation::StorageArea& prefs);

class HeartbeatView {
 public:
  /// Everything given must outlive this object.
  HeartbeatView(OrderHeartbeat& heartbeat, foundation::StorageArea& prefs,
                bridge::CommandTable& commands, bridge::TopicPublisher& publisher);
  HeartbeatView(const HeartbeatView&) = delete;
  HeartbeatView& operator=(const HeartbeatView&) = delete;

  void publish();

 private:
  OrderHeartbeat& heartbeat_;
  foundation::StorageArea& prefs_;
  bridge::TopicPublisher& publisher_;
  foundation::Subscription sub_;
};

}  // namespace quorvane::orders
