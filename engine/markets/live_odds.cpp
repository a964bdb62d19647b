#include "markets/live_odds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/preferences.h"
#include "foundation/text.h"

namespace quorvane::markets {

namespace {

using json = nlohmann::json;
using runtime::Millis;

constexpr Millis kPingMs = 10'000;
constexpr Millis kFlashMs = 1'000;
constexpr Millis kBackoffBaseMs = 500;
constexpr Millis kBackoffMaxMs = 10'000;
constexpr double kJitterMs = 250;

/// A decimal number, the whole text (blanks around allowed); nothing otherwise.
std::optional<double> parse_price(std::string_view text) {
  text = foundation::trim(text);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

/// The price of an item as text: Polymarket sends text, a number is taken as printed.
std::optional<std::string> price_text(const json& item) {
  auto it = item.find("price");
  if (it == item.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

std::optional<std::string> asset_of(const json& item) {
  auto it = item.find("asset_id");
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

struct LiveOdds::State {
  struct Entry {
    std::string text;
    double value = 0;
    Flash flash = Flash::None;
    runtime::Timer flash_timer;
  };

  State(runtime::Runtime& r, std::string ws, ChangeFn fn)
      : rt(r), url(std::move(ws)), changed(std::move(fn)) {}

  runtime::Runtime& rt;
  std::string url;
  ChangeFn changed;
  std::vector<std::string> tokens;  ///< followed, in the given order, without repeats
  std::set<std::string> token_set;
  std::unique_ptr<runtime::WebSocket> socket;
  std::uint64_t serial = 0;  ///< the current socket's; handlers of older ones do nothing
  int attempts = 0;
  runtime::Timer ping;
  runtime::Timer reconnect;
  std::map<std::string, Entry, std::less<>> store;

  void notify() {
    if (changed) changed();
  }

  void drop_socket() {
    ping.cancel();
    reconnect.cancel();
    ++serial;
    // Destroying a socket calls none of its handlers, even from inside one of them.
    socket.reset();
  }

  void open() {
    drop_socket();
    const std::uint64_t mine = serial;
    runtime::WebSocketHandlers h;
    h.on_open = [this, mine] {
      if (mine == serial) opened();
    };
    h.on_message = [this, mine](std::string_view text) {
      if (mine == serial) read(text);
    };
    h.on_close = [this, mine](int, std::string, bool) {
      if (mine == serial) closed();
    };
    socket = rt.websocket(url, std::move(h));
    if (!socket) schedule_reconnect();
  }

  void opened() {
    attempts = 0;
    socket->send(json({{"assets_ids", tokens}, {"type", "market"}}).dump());
    ping = rt.set_interval(kPingMs, [this] {
      if (socket && socket->is_open()) socket->send("PING");
    });
  }

  void closed() {
    drop_socket();
    schedule_reconnect();
  }

  void schedule_reconnect() {
    const Millis backoff =
        std::min<Millis>(kBackoffMaxMs, kBackoffBaseMs << std::min(attempts, 16));
    const auto jitter = static_cast<Millis>(std::floor(rt.random() * kJitterMs));
    ++attempts;
    reconnect = rt.set_timeout(backoff + jitter, [this] { open(); });
  }

  void read(std::string_view text) {
    const std::string copy(text);
    // The depth guard keeps a hostile message from exhausting the stack.
    const auto message = foundation::parse_stored(&copy);
    if (!message) return;
    if (message->is_array()) {
      for (const json& item : *message) read_item(item);
    } else {
      read_item(*message);
    }
  }

  void read_item(const json& item) {
    if (!item.is_object()) return;
    auto type = item.find("event_type");
    if (type == item.end() || !type->is_string()) return;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind != "price_change" && kind != "last_trade_price") return;
    auto asset = asset_of(item);
    auto price = price_text(item);
    if (asset && price) set(*asset, *price);
    // Polymarket's current form lists the changes of several tokens under one message.
    auto changes = item.find("price_changes");
    if (kind != "price_change" || changes == item.end() || !changes->is_array()) return;
    for (const json& change : *changes) {
      if (!change.is_object()) continue;
      auto a = asset_of(change);
      auto p = price_text(change);
      if (a && p) set(*a, *p);
    }
  }

  void set(std::string_view token, std::string_view text) {
    auto value = parse_price(text);
    if (!value) return;
    auto it = store.find(token);
    if (it == store.end()) it = store.emplace(std::string(token), Entry{}).first;
    Entry& e = it->second;
    const double before = e.value;
    const bool same_text = e.text == text;
    e.text = std::string(text);
    e.value = *value;
    if (before != 0 && before != *value) {
      e.flash = *value > before ? Flash::Green : Flash::Red;
      // Replacing the timer cancels the older one, so it never clears this flash.
      e.flash_timer = rt.set_timeout(kFlashMs, [this, key = it->first] {
        auto found = store.find(key);
        if (found == store.end()) return;
        found->second.flash = Flash::None;
        notify();
      });
    } else if (same_text) {
      return;
    }
    notify();
  }

  void clear() {
    drop_socket();
    tokens.clear();
    token_set.clear();
    attempts = 0;
    const bool had = !store.empty();
    store.clear();
    if (had) notify();
  }
};

LiveOdds::LiveOdds(runtime::Runtime& rt, std::string market_ws, ChangeFn changed)
    : s_(std::make_unique<State>(rt, std::move(market_ws), std::move(changed))) {}

LiveOdds::~LiveOdds() {
  s_->changed = nullptr;
  s_->drop_socket();
}

void LiveOdds::follow(std::vector<std::string> tokens) {
  std::vector<std::string> unique;
  std::set<std::string> set;
  for (auto& t : tokens) {
    if (!t.empty() && set.insert(t).second) unique.push_back(std::move(t));
  }
  if (unique.empty()) return close();
  if (set == s_->token_set) return;
  s_->tokens = std::move(unique);
  s_->token_set = std::move(set);
  s_->attempts = 0;
  // Prices of tokens no longer followed would go stale unseen.
  bool dropped = false;
  for (auto it = s_->store.begin(); it != s_->store.end();) {
    if (s_->token_set.contains(it->first)) {
      ++it;
    } else {
      it = s_->store.erase(it);
      dropped = true;
    }
  }
  s_->open();
  if (dropped) s_->notify();
}

void LiveOdds::close() { s_->clear(); }

void LiveOdds::set_price(std::string_view token, std::string_view price) { s_->set(token, price); }

std::string LiveOdds::price(std::string_view token) const {
  auto it = s_->store.find(token);
  return it == s_->store.end() ? std::string() : it->second.text;
}

Flash LiveOdds::flash(std::string_view token) const {
  auto it = s_->store.find(token);
  return it == s_->store.end() ? Flash::None : it->second.flash;
}

std::string odd_text(std::string_view price) {
  auto value = parse_price(price);
  if (!value || *value <= 0 || *value > 1) return "—";
  // Not printf: the desktop's locale would print "1,92".
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, 1.0 / *value, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf, end) : "—";
}

}  // namespace quorvane::markets
