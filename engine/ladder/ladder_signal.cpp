#include "ladder/ladder_signal.h"

#include <cmath>
#include <vector>

#include "foundation/preference_keys.h"

namespace quorvane::ladder {

namespace {
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace

std::optional<SignalMessage> parse_signal(std::string_view text) {
  const std::string copy(text);
  auto parsed = foundation::parse_stored(&copy);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto name = parsed->find("name");
  auto id = parsed->find("id");
  if (name == parsed->end() || !name->is_string() || id == parsed->end() || !id->is_string()) {
    return std::nullopt;
  }
  return SignalMessage{name->get<std::string>(), id->get<std::string>()};
}

std::string base36_fraction(double fraction, int count) {
  std::string out;
  if (!(fraction > 0) || !(fraction < 1)) return out;
  double f = fraction;
  for (int i = 0; i < count && f > 0; ++i) {
    f *= 36;
    const double digit = std::floor(f);
    out.push_back(kDigits[static_cast<int>(digit) % 36]);
    f -= digit;
  }
  return out;
}

std::string base36(std::uint64_t value) {
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 36]);
    value /= 36;
  } while (value != 0);
  return out;
}

LadderSignal::LadderSignal(foundation::Preferences& prefs, runtime::Runtime& rt,
                           foundation::BroadcastHub* hub)
    : prefs_(prefs), rt_(rt), hub_(hub) {
  // Another window's send arrives as a storage notification naming the key; a focus or a
  // clear of the store carries no message.
  store_sub_ = prefs_.listen([this](const foundation::PrefChange& change) {
    if (!change.key || *change.key != foundation::keys::ladder_signal) return;
    if (change.cause != foundation::PrefChange::Cause::Storage) return;
    if (const std::string* text = prefs_.raw().peek(foundation::keys::ladder_signal)) {
      const std::string copy = *text;  // a listener may write the store meanwhile
      receive(copy);
    }
  });
  if (hub_ != nullptr) {
    hub_sub_ = hub_->listen(std::string(kSignalChannel),
                            [this](const std::string& text) { receive(text); });
  }
}

SignalMessage LadderSignal::send(std::string_view name) {
  SignalMessage msg;
  msg.name = std::string(name);
  std::string random = base36_fraction(rt_.random(), 6);
  while (random.size() < 6) random.push_back('0');
  msg.id = std::to_string(rt_.now_ms()) + "-" + std::to_string(counter_++) + "-" + random;
  const std::string text = foundation::json{{"name", msg.name}, {"id", msg.id}}.dump();
  // Two carriers, so that a store refusing the write does not silence the signal: the
  // channel, and the key written raw (the store notifies the other windows only, so this
  // window is handed the message directly).
  if (hub_ != nullptr) hub_->post(kSignalChannel, text);
  (void)prefs_.raw().set(foundation::keys::ladder_signal, text);
  receive(text);
  return msg;
}

foundation::Subscription LadderSignal::listen(std::string name, std::function<void()> action) {
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, Listener{std::move(name), {}, std::move(action)});
  return foundation::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) listeners_.erase(id);
  });
}

void LadderSignal::receive(std::string_view text) {
  auto msg = parse_signal(text);
  if (!msg) return;
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& [id, l] : listeners_) ids.push_back(id);
  std::weak_ptr<bool> alive = alive_;
  for (std::uint64_t id : ids) {
    if (!alive.lock()) return;
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    Listener& l = it->second;
    if (l.name != msg->name || l.last_id == msg->id) continue;
    l.last_id = msg->id;
    auto action = l.action;  // the action may remove its own listener
    action();
  }
}

}  // namespace quorvane::ladder
