#include "orders/user_stream.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "orders/signed_clob.h"
#include "relay/answer_fields.h"

namespace quorvane::orders {

using runtime::Millis;

std::string_view status_name(StreamStatus status) {
  switch (status) {
    case StreamStatus::offline:
      return "offline";
    case StreamStatus::connecting:
      return "connecting";
    case StreamStatus::live:
      return "live";
  }
  return "offline";
}

UserStream::UserStream(UserStreamDeps deps, UserStreamPorts ports)
    : deps_(std::move(deps)), ports_(std::move(ports)) {}

UserStream::~UserStream() {
  // Destroying the socket calls no handler; nothing may reach the ports any more.
  scope_.cancel_all();
  socket_.reset();
}

void UserStream::log(std::string_view tag, foundation::DiagData data) const {
  if (deps_.log) deps_.log(tag, std::move(data));
}

void UserStream::set_status(StreamStatus status) {
  if (status == status_) return;
  status_ = status;
  if (ports_.status_changed) ports_.status_changed(status);
}

void UserStream::start() {
  stop();
  attempt();
}

void UserStream::stop() {
  retry_timer_.cancel();
  ping_timer_.cancel();
  scope_.cancel_all();
  attempts_ = 0;
  if (auto socket = std::move(socket_)) socket->close(1000, "stop");
  set_status(StreamStatus::offline);
}

void UserStream::attempt() {
  set_status(StreamStatus::connecting);
  bool own = can_sign_calls(deps_.wallet);
  relay::TransportMode mode = deps_.client.mode();
  bool direct = own && (mode == relay::TransportMode::direct ||
                        (mode == relay::TransportMode::automatic && !direct_failed_));
  if (!own) {
    scope_.spawn(ticket_attempt());
    return;
  }
  auto creds = deps_.wallet.api_credentials();
  if (!creds) {
    retry();
    return;
  }
  nlohmann::ordered_json auth{{"apiKey", creds->key},
                              {"secret", std::string(creds->secret.view())},
                              {"passphrase", std::string(creds->passphrase.view())}};
  nlohmann::ordered_json message;
  if (direct) message["type"] = "user";
  message["auth"] = std::move(auth);
  open(direct ? deps_.client.clob_user_ws_url() : deps_.client.relay_user_ws_url(""),
       message.dump(), direct);
}

runtime::Task<void> UserStream::ticket_attempt() {
  relay::RelayRequest request;
  request.path = "/auth/ws-ticket";
  request.method = "POST";
  auto answer = co_await deps_.client.relay_request(std::move(request));
  if (!answer) {
    log("ws.user.ticket", {{"erro", answer.error().message}, {"status", answer.error().status}});
    retry();
    co_return;
  }
  std::string ticket = relay::fields::id_text(relay::fields::member(answer->body, "ticket"));
  if (ticket.empty()) {
    // The relay will not serve this account now; another try would get the same.
    log("ws.user.ticket", {{"erro", "vazio"}});
    co_return;
  }
  open(deps_.client.relay_user_ws_url(ticket), {}, false);
}

void UserStream::open(std::string url, std::string auth, bool direct) {
  runtime::WebSocketHandlers handlers;
  handlers.on_open = [this, auth = std::move(auth)] {
    if (!auth.empty() && socket_) socket_->send(auth);
    attempts_ = 0;
    ping_timer_ = deps_.rt.set_interval(kPingMs, [this] {
      if (socket_) socket_->send("PING");
    });
    set_status(StreamStatus::live);
    if (ports_.refresh_position) ports_.refresh_position();
    if (ports_.read_orders) ports_.read_orders(true, kOpenReadMaxAgeMs);
  };
  handlers.on_message = [this](std::string_view text) {
    if (ports_.on_text) ports_.on_text(text);
  };
  handlers.on_close = [this, direct](int, std::string, bool was_open) {
    on_close(was_open, direct);
  };
  socket_ = deps_.rt.websocket(std::move(url), std::move(handlers));
  if (!socket_) on_close(false, direct);
}

void UserStream::on_close(bool was_open, bool direct) {
  ping_timer_.cancel();
  set_status(StreamStatus::connecting);
  if (direct && !was_open && deps_.client.mode() == relay::TransportMode::automatic) {
    direct_failed_ = true;
  }
  // The handler runs from the socket; it is released once the loop is back.
  retry_timer_ = deps_.rt.set_timeout(0, [this] {
    socket_.reset();
    retry();
  });
}

void UserStream::retry() {
  Millis backoff =
      attempts_ >= 4 ? kBackoffCapMs : std::min<Millis>(kBackoffCapMs, 1000LL << attempts_);
  ++attempts_;
  auto jitter = static_cast<Millis>(std::floor(deps_.rt.random() * (kJitterMs + 1)));
  retry_timer_ = deps_.rt.set_timeout(backoff + std::min(jitter, kJitterMs), [this] { attempt(); });
}

}  // namespace quorvane::orders
