#include "orders/order_heartbeat.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "orders/signed_clob.h"
#include "relay/answer_fields.h"

namespace quorvane::orders {

std::string_view heartbeat_state_name(HeartbeatState state) {
  switch (state) {
    case HeartbeatState::off:
      return "off";
    case HeartbeatState::on:
      return "on";
    case HeartbeatState::failing:
      return "failing";
    case HeartbeatState::unavailable:
      return "unavailable";
  }
  return "off";
}

OrderHeartbeat::OrderHeartbeat(runtime::Runtime& rt, wallet::Wallet& wallet,
                               relay::ApiClient& client, foundation::LogFn log)
    : rt_(rt), wallet_(wallet), client_(client), log_(std::move(log)) {}

OrderHeartbeat::~OrderHeartbeat() { *alive_ = false; }

void OrderHeartbeat::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (log_) log_("heartbeat.chave", foundation::DiagData{{"ligada", enabled}});
  if (!enabled) {
    timer_.cancel();
    // A new chain starts when it is turned on again.
    heartbeat_id_.clear();
    set_state(HeartbeatState::off);
    return;
  }
  beat();
  timer_ = rt_.set_interval(kPeriodMs, [this] { beat(); });
}

foundation::Subscription OrderHeartbeat::listen(Listener listener) {
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return foundation::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) listeners_.erase(id);
  });
}

void OrderHeartbeat::beat() {
  if (!enabled_ || sending_) return;
  if (!can_sign_calls(wallet_)) {
    // Orders placed by the relay's own account are not ours to guard.
    set_state(HeartbeatState::unavailable);
    return;
  }
  sending_ = true;
  scope_.spawn(send());
}

runtime::Task<void> OrderHeartbeat::send() {
  const std::string body = nlohmann::json{{"heartbeat_id", heartbeat_id_}}.dump();
  auto answer = co_await signed_clob(wallet_, client_, "POST", std::string(kPath), body);
  sending_ = false;
  if (!enabled_) co_return;
  if (!answer) {
    if (log_) {
      log_("heartbeat.falhou",
           foundation::DiagData{{"status", answer.error().status},
                                {"motivo", answer.error().message.substr(0, 120)}});
    }
    // A refused id (the chain expired at the exchange) starts a new chain next time.
    if (answer.error().status >= 400 && answer.error().status < 500) heartbeat_id_.clear();
    set_state(HeartbeatState::failing);
    co_return;
  }
  if (auto id = relay::fields::id_text(relay::fields::member(answer->body, "heartbeat_id"));
      !id.empty()) {
    heartbeat_id_ = std::move(id);
  }
  set_state(HeartbeatState::on);
}

void OrderHeartbeat::set_state(HeartbeatState state) {
  if (state == state_) return;
  state_ = state;
  if (log_) log_("heartbeat.estado", foundation::DiagData{{"estado", heartbeat_state_name(state)}});
  auto listeners = listeners_;
  for (auto& [id, fn] : listeners) {
    if (fn) fn(state);
  }
}

}  // namespace quorvane::orders
