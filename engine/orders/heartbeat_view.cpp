#include "orders/heartbeat_view.h"

#include <string>

#include "foundation/preference_keys.h"
#include "orders/orders_protocol.h"

namespace quorvane::orders {

bool heartbeat_setting(const foundation::StorageArea& prefs) {
  const auto* value = prefs.peek(foundation::keys::order_heartbeat);
  return value && *value == "on";
}

HeartbeatView::HeartbeatView(OrderHeartbeat& heartbeat, foundation::StorageArea& prefs,
                             bridge::CommandTable& commands, bridge::TopicPublisher& publisher)
    : heartbeat_(heartbeat), prefs_(prefs), publisher_(publisher) {
  commands.add<protocol::cmd::OrderHeartbeatSet>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const protocol::HeartbeatSetArgs& args,
             const bridge::Reply<bridge::Nothing>& reply) {
        if (args.enabled) {
          (void)prefs_.set(foundation::keys::order_heartbeat, "on");
        } else {
          prefs_.remove(foundation::keys::order_heartbeat);
        }
        heartbeat_.set_enabled(args.enabled);
        reply({});
      });
  sub_ = heartbeat_.listen([this](HeartbeatState) { publish(); });
}

void HeartbeatView::publish() {
  publisher_.publish<protocol::topic::OrderHeartbeat>(protocol::HeartbeatState{
      heartbeat_.enabled(), std::string(heartbeat_state_name(heartbeat_.state()))});
}

}  // namespace quorvane::orders
