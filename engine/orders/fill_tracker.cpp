#include "orders/fill_tracker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/diag_log.h"
#include "foundation/preference_keys.h"
#include "foundation/text.h"
#include "relay/answer_fields.h"

namespace quorvane::orders {

using foundation::ascii_upper;

using nlohmann::json;
using relay::Decimal;
using relay::Side;
using runtime::Millis;
namespace fields = relay::fields;

namespace {

bool terminal(std::string_view word) {
  return word.starts_with("CANCEL") || word.starts_with("EXPIRED") || word.starts_with("REJECT");
}

std::string_view side_text(Side side) { return side == Side::buy ? "BUY" : "SELL"; }

json seen_entry(const FillSeen& f) {
  json e{{"q", f.q.to_double()},
         {"p", f.p.to_double()},
         {"t", f.t},
         {"a", f.a},
         {"s", side_text(f.s)},
         {"em", f.em}};
  if (!f.h.empty()) e["h"] = f.h;
  return e;
}

std::optional<FillSeen> read_seen_entry(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto q = fields::decimal(fields::member(e, "q"));
  auto p = fields::decimal(fields::member(e, "p"));
  auto s = relay::parse_side(fields::member(e, "s"));
  if (!q || !p || !s) return std::nullopt;
  FillSeen f;
  f.q = *q;
  f.p = *p;
  f.s = *s;
  f.t = fields::is_true(fields::member(e, "t"));
  f.a = fields::id_text(fields::member(e, "a"));
  f.em = static_cast<Millis>(fields::number(fields::member(e, "em")).value_or(0));
  const json* h = fields::member(e, "h");
  if (h != nullptr && h->is_string()) f.h = h->get<std::string>();
  return f;
}

/// A stored fills-seen value, when it is readable and written less than 7 days ago.
std::optional<json> fresh_seen(const std::string* text, Millis now) {
  auto value = foundation::parse_stored(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto at = fields::number(fields::member(*value, "at"));
  if (!at || !std::isfinite(*at) || static_cast<double>(now) - *at >= FillTracker::kSeenLifeMs) {
    return std::nullopt;
  }
  return value;
}

Decimal abs(Decimal d) { return d.micros() < 0 ? Decimal() - d : d; }

}  // namespace

FillTracker::FillTracker(FillTrackerDeps deps, FillTrackerPorts ports)
    : deps_(std::move(deps)), ports_(std::move(ports)) {}

FillTracker::~FillTracker() {
  if (seen_dirty_) write_seen();
}

void FillTracker::log(std::string_view tag, foundation::DiagData data) const {
  if (deps_.log) deps_.log(tag, std::move(data));
}

void FillTracker::set_market(std::string token, std::string opposite, std::string condition) {
  if (token == token_ && opposite == opposite_ && condition == condition_) return;
  bool new_condition = condition != condition_;
  if (new_condition && seen_dirty_) write_seen();
  token_ = std::move(token);
  opposite_ = std::move(opposite);
  condition_ = std::move(condition);
  reset();
  if (new_condition) load_seen();
}

void FillTracker::reset() {
  counted_.clear();
  counted_by_order_.clear();
  failed_keys_.clear();
  failed_by_order_.clear();
  pushed_.clear();
  last_pushed_ids_.clear();
  local_.clear();
  missing_timer_.cancel();
  timers_.clear();
  scope_.cancel_all();
}

void FillTracker::later(Millis delay, std::function<void()> fn) {
  std::erase_if(timers_, [](const runtime::Timer& t) { return !t.armed(); });
  timers_.push_back(deps_.rt.set_timeout(delay, std::move(fn)));
}

void FillTracker::refresh_position() {
  if (ports_.refresh_position) ports_.refresh_position();
}

bool FillTracker::own_token(const std::string& token) const {
  return !token.empty() && (token == token_ || token == opposite_);
}

bool FillTracker::dead(const std::string& id) const { return ports_.is_dead && ports_.is_dead(id); }

Decimal FillTracker::counted_by_trades(const std::string& order_id) const {
  auto it = counted_by_order_.find(order_id);
  return it == counted_by_order_.end() ? Decimal() : it->second;
}

Decimal FillTracker::failed_quantity(const std::string& order_id) const {
  auto it = failed_by_order_.find(order_id);
  return it == failed_by_order_.end() ? Decimal() : it->second;
}

// ---- dispatch

void FillTracker::on_text(std::string_view text) {
  for (const UserEvent& event : read_user_messages(text)) dispatch(event);
}

void FillTracker::dispatch(const UserEvent& event) {
  log("ws.bruto", {{"tipo", event_type_name(event.type)},
                   {"token", foundation::short_id(event.token_id)},
                   {"status", event.status}});
  if (!own_token(event.token_id)) return;
  if (ports_.request_orders) ports_.request_orders();
  if (event.type == UserEventType::trade) {
    std::string id = fields::id_text(fields::member(event.payload, "id"));
    std::string status = normalised_status(fields::member(event.payload, "status"));
    if (status.empty()) status = ascii_upper(event.status);
    if (ports_.on_trade_status && !id.empty()) ports_.on_trade_status(id, status);
    foundation::DiagData data{{"id", foundation::short_id(id)}, {"status", status}};
    if (event.payload.is_object()) {
      data["lado"] = fields::scalar_text(fields::member(event.payload, "trader_side"));
      json fees = fee_fields(event.payload);
      if (!fees.empty()) data["taxas"] = foundation::DiagData::parse(fees.dump());
    }
    log("ws.trade", std::move(data));
    if (handle_trade(event.payload) == ApplyResult::filled) {
      later(kRefreshAfterFillMs, [this] { refresh_position(); });
    }
    return;
  }
  ApplyResult result = handle_order(event.payload);
  if (result == ApplyResult::filled) {
    later(kRefreshAfterFillMs, [this] { refresh_position(); });
  } else if (result == ApplyResult::unhandled) {
    refresh_position();
    for (Millis delay : kUnhandledRefreshMs) later(delay, [this] { refresh_position(); });
  }
}

// ---- order events

ApplyResult FillTracker::handle_order(const json& payload) {
  if (!payload.is_object()) return ApplyResult::unhandled;
  std::string id = fields::id_text(fields::member(payload, "id"));
  std::string status = normalised_status(fields::member(payload, "status"));
  std::string type = ascii_upper(fields::scalar_text(fields::member(payload, "type")));
  auto size_matched = fields::decimal(fields::member(payload, "size_matched"));
  auto price = fields::decimal(fields::member(payload, "price"));
  auto side = relay::parse_side(fields::member(payload, "side"));
  if (id.empty() || !size_matched || !price || !side) {
    if (!id.empty() && (terminal(status) || terminal(type))) {
      if (ports_.mark_dead) ports_.mark_dead(id);
      if (ports_.release_reservation) ports_.release_reservation(id);
      pushed_.erase(id);
    }
    log("order.descartado", {{"motivo", "campos"}, {"id", foundation::short_id(id)}});
    return ApplyResult::unhandled;
  }

  Decimal net = *size_matched;
  if (auto failed = failed_by_order_.find(id); failed != failed_by_order_.end()) {
    net = *size_matched - failed->second;
    if (net <= kDust) net = Decimal();
    log("order.desconta.falhado", {{"id", foundation::short_id(id)},
                                   {"casado", size_matched->to_double()},
                                   {"falhado", failed->second.to_double()},
                                   {"liquido", net.to_double()}});
  }
  bool cancel = status.starts_with("CANCEL") || type.starts_with("CANCEL");
  bool placement = type == "PLACEMENT" || status == "LIVE";
  bool matched = net > kDust;
  std::string token = fields::id_text(fields::first_of(payload, {"token_id", "asset_id"}));

  if (!cancel && (status == "LIVE" || status == "MATCHED")) {
    if (auto order = relay::parse_order(payload)) {
      pushed_[id] = Pushed{std::move(*order), deps_.rt.now_ms(), std::nullopt};
    }
  } else if (cancel || terminal(status)) {
    pushed_.erase(id);
  }

  if ((cancel || matched || placement) && ports_.drop_in_flight) ports_.drop_in_flight(id);
  if (cancel) {
    if (ports_.mark_dead) ports_.mark_dead(id);
    if (ports_.drop_pending) ports_.drop_pending(id);
    if (ports_.release_reservation) ports_.release_reservation(id);
    if (ports_.forget_retry) ports_.forget_retry(id);
  } else if (placement && ports_.on_placement_retry) {
    ports_.on_placement_retry(id);
  }
  if (matched) {
    if (ports_.update_matched) ports_.update_matched(id, net);
    auto original = fields::decimal(fields::first_of(payload, {"original_size", "size"}));
    if (original && original->positive() && net >= *original && ports_.release_reservation) {
      ports_.release_reservation(id);
    }
  }

  std::string origin = fields::scalar_text(fields::member(payload, "type"));
  if (origin.empty()) origin = fields::scalar_text(fields::member(payload, "status"));
  if (origin.empty()) origin = "order";
  ApplyResult result = ports_.apply_matched
                           ? ports_.apply_matched(MatchInput{id, token, *side, net, *price, cancel,
                                                             placement, origin})
                           : ApplyResult::nofill;

  if (placement && !cancel && !matched && token == token_) check_missing(id, *side, *price);
  if (result == ApplyResult::unhandled) {
    log("order.descartado", {{"motivo", "token"}, {"id", foundation::short_id(id)}});
  }
  pushed_live();
  return result;
}

// ---- trade events

ApplyResult FillTracker::handle_trade(const json& payload) {
  auto trade = read_trade(payload);
  if (!trade) return ApplyResult::unhandled;
  if (trade->status == "RETRYING") return ApplyResult::nofill;
  auto known = [this](const std::string& id) {
    return counted_by_order_.contains(id) || pushed_.contains(id) ||
           (ports_.is_known_order && ports_.is_known_order(id));
  };
  bool failed = trade->status == "FAILED";
  bool filled = false;
  bool foreign = false;
  bool changed = false;
  for (const FillLeg& leg : trade_legs(*trade, known)) {
    if (!own_token(leg.token)) {
      foreign = true;
      continue;
    }
    auto counted = counted_.find(leg.key);
    if (failed) {
      if (failed_keys_.insert(leg.key).second) {
        failed_by_order_[leg.order_id] = failed_quantity(leg.order_id) + leg.quantity;
        log("trade.falhou", {{"trade", foundation::short_id(trade->id)},
                             {"ordem", foundation::short_id(leg.order_id)},
                             {"qtd", leg.quantity.to_double()}});
      }
      if (counted == counted_.end()) continue;
      Decimal quantity = counted->second;
      counted_.erase(counted);
      Decimal left = counted_by_trades(leg.order_id) - quantity;
      counted_by_order_[leg.order_id] = left.positive() ? left : Decimal();
      if (ports_.undo_leg) ports_.undo_leg(leg, quantity, leg.key);
      forget_seen(leg.key);
      changed |= std::erase_if(local_, [&](const LocalFill& f) { return f.key == leg.key; }) > 0;
      continue;
    }
    if (counted != counted_.end()) {
      auto seen = std::find_if(seen_.begin(), seen_.end(),
                               [&](const auto& s) { return s.first == leg.key; });
      if (!trade->transaction_hash.empty() && seen != seen_.end() &&
          seen->second.h != trade->transaction_hash) {
        seen->second.h = trade->transaction_hash;
        schedule_seen_write();
      }
      continue;
    }
    counted_[leg.key] = leg.quantity;
    Decimal total = counted_by_trades(leg.order_id) + leg.quantity;
    counted_by_order_[leg.order_id] = total;
    remember_seen(leg, trade->transaction_hash);
    bool present = std::any_of(local_.begin(), local_.end(),
                               [&](const LocalFill& f) { return f.key == leg.key; });
    if (!present) {
      relay::Fill fill;
      fill.time = static_cast<double>(deps_.rt.now_ms() / 1000);
      fill.asset = leg.token;
      fill.side = leg.side;
      fill.size = leg.quantity;
      fill.price = leg.price;
      fill.hash = trade->transaction_hash;
      fill.taker = leg.taker;
      local_.push_back(LocalFill{leg.key, std::move(fill)});
      changed = true;
    }
    if (ports_.play_tone) ports_.play_tone(leg.side);
    ApplyResult r =
        ports_.apply_matched
            ? ports_.apply_matched(MatchInput{leg.order_id, leg.token, leg.side, total, leg.price,
                                              false, false, "trade:" + trade->status})
            : ApplyResult::nofill;
    if (r == ApplyResult::filled) filled = true;
    if (r == ApplyResult::unhandled) foreign = true;
    if (ports_.correct_fill_price) {
      ports_.correct_fill_price(leg.order_id, leg.token, leg.side, leg.quantity, leg.price);
    }
  }
  if (changed && ports_.changed) ports_.changed();
  if (filled) return ApplyResult::filled;
  return foreign ? ApplyResult::unhandled : ApplyResult::nofill;
}

// ---- pushed-live orders

std::vector<relay::Order> FillTracker::pushed_live() {
  std::set<std::string> listed;
  if (ports_.read_list) {
    for (const relay::Order& o : ports_.read_list()) listed.insert(o.id);
  }
  Millis now = deps_.rt.now_ms();
  std::vector<relay::Order> out;
  std::vector<std::string> ids;
  for (auto it = pushed_.begin(); it != pushed_.end();) {
    const Pushed& p = it->second;
    bool absent = !listed.contains(it->first);
    if (dead(it->first) || now - p.confirmed_at > kPushedLifeMs ||
        (absent && p.order.remaining() < kPushedMinRemaining)) {
      it = pushed_.erase(it);
      continue;
    }
    if (absent) {
      out.push_back(p.order);
      ids.push_back(it->first);
    }
    ++it;
  }
  if (ids != last_pushed_ids_) {
    last_pushed_ids_ = ids;
    std::vector<std::string> probes;
    for (const std::string& id : ids) {
      if (probes.size() == kProbeMax || !ports_.read_order) break;
      Pushed& p = pushed_.at(id);
      if (now - p.confirmed_at < kProbeAfterMs) continue;
      if (p.probed_at && now - *p.probed_at < kProbeEveryMs) continue;
      p.probed_at = now;
      probes.push_back(id);
    }
    if (ports_.changed) ports_.changed();
    // A probe may answer at once and drop its order.
    for (std::string& id : probes) scope_.spawn(probe(std::move(id)));
    std::erase_if(out, [&](const relay::Order& o) { return !pushed_.contains(o.id); });
  }
  return out;
}

runtime::Task<void> FillTracker::probe(std::string id) {
  std::optional<json> answer = co_await ports_.read_order(id);
  if (!answer) co_return;
  const json* order = fields::member(*answer, "order");
  const json& record = order != nullptr && order->is_object() ? *order : *answer;
  std::string status = normalised_status(fields::member(record, "status"));
  auto has = [&](std::string_view word) { return status.find(word) != std::string::npos; };
  if (has("CANCEL") || has("INVALID") || has("EXPIRED") || has("UNMATCHED") || has("MATCHED") ||
      has("FILLED")) {
    if (ports_.mark_dead) ports_.mark_dead(id);
    pushed_.erase(id);
    pushed_live();
    co_return;
  }
  if (!has("LIVE") && !has("OPEN") && !has("DELAYED")) co_return;
  auto it = pushed_.find(id);
  if (it == pushed_.end()) co_return;
  auto matched = fields::decimal(fields::member(record, "size_matched"));
  if (matched && *matched > it->second.order.size_matched) it->second.order.size_matched = *matched;
  it->second.confirmed_at = deps_.rt.now_ms();
  log("ordem.verdade", {{"id", foundation::short_id(id)},
                        {"status", status},
                        {"casado", it->second.order.size_matched.to_double()}});
  pushed_live();
}

// ---- missing-order check

void FillTracker::check_missing(std::string id, Side side, Decimal price) {
  if (missing_timer_.armed()) return;
  missing_timer_ = deps_.rt.set_timeout(kMissingCheckMs, [this, id, side, price] {
    if (dead(id) || counted_by_trades(id).positive()) return;
    if (!ports_.book_live || !ports_.book_live() || !ports_.book_size_at) return;
    if (ports_.book_size_at(side, price).positive()) return;
    Millis now = deps_.rt.now_ms();
    if (last_resync_ && now - *last_resync_ < kResyncEveryMs) return;
    last_resync_ = now;
    log("book.mudo", {{"id", foundation::short_id(id)},
                      {"lado", side_text(side)},
                      {"preco", price.to_double()}});
    if (ports_.resync) ports_.resync();
  });
}

// ---- local fills

std::vector<relay::Fill> FillTracker::merged_fills(const std::vector<relay::Fill>& rest) const {
  std::vector<relay::Fill> out = rest;
  double now_s = static_cast<double>(deps_.rt.now_ms()) / 1000;
  const Decimal size_gap = relay::kCent;
  const Decimal price_gap = Decimal::from_micros(1'000);
  for (const LocalFill& local : local_) {
    const relay::Fill& f = local.fill;
    if (now_s - f.time >= static_cast<double>(kLocalFillLifeMs) / 1000) continue;
    bool matched = std::any_of(rest.begin(), rest.end(), [&](const relay::Fill& r) {
      return r.asset == f.asset && r.side == f.side && abs(r.size - f.size) <= size_gap &&
             abs(r.price - f.price) <= price_gap && std::fabs(r.time - f.time) <= 45;
    });
    if (!matched) out.push_back(f);
  }
  return out;
}

// ---- fills seen

void FillTracker::remember_seen(const FillLeg& leg, const std::string& hash) {
  forget_seen(leg.key);
  seen_.emplace_back(leg.key, FillSeen{leg.quantity, leg.price, leg.taker, leg.token, leg.side,
                                       deps_.rt.now_ms(), hash});
  schedule_seen_write();
}

void FillTracker::forget_seen(const std::string& key) {
  if (std::erase_if(seen_, [&](const auto& s) { return s.first == key; }) > 0) {
    schedule_seen_write();
  }
}

void FillTracker::load_seen() {
  seen_.clear();
  seen_dirty_ = false;
  seen_timer_.cancel();
  if (deps_.prefs == nullptr || condition_.empty()) return;
  Millis now = deps_.rt.now_ms();
  sweep_expired_fills_seen(deps_.prefs->raw(), now);
  auto value = fresh_seen(deps_.prefs->raw().peek(foundation::keys::fillseen(condition_)), now);
  if (!value) return;
  const json* list = fields::member(*value, "fills");
  if (list == nullptr || !list->is_array()) return;
  for (const json& pair : *list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) continue;
    auto entry = read_seen_entry(pair[1]);
    if (!entry) continue;
    std::string key = pair[0].get<std::string>();
    std::erase_if(seen_, [&](const auto& s) { return s.first == key; });
    seen_.emplace_back(std::move(key), std::move(*entry));
  }
}

void FillTracker::sweep_expired_fills_seen(foundation::StorageArea& area, Millis now) {
  auto all = area.keys();
  if (!all) return;
  for (const std::string& key : *all) {
    if (!std::string_view(key).starts_with(foundation::keys::fillseen_prefix)) continue;
    if (!fresh_seen(area.peek(key), now)) area.remove(key);
  }
}

void FillTracker::schedule_seen_write() {
  seen_dirty_ = true;
  seen_timer_ = deps_.rt.set_timeout(kSeenWriteDelayMs, [this] { write_seen(); });
}

void FillTracker::flush_fills_seen() {
  if (seen_dirty_) write_seen();
}

void FillTracker::write_seen() {
  seen_timer_.cancel();
  seen_dirty_ = false;
  if (deps_.prefs == nullptr || condition_.empty()) return;
  json fills = json::array();
  std::size_t first = seen_.size() > kSeenKept ? seen_.size() - kSeenKept : 0;
  for (std::size_t i = first; i < seen_.size(); ++i) {
    fills.push_back(json::array({seen_[i].first, seen_entry(seen_[i].second)}));
  }
  Millis now = deps_.rt.now_ms();
  std::string text = json{{"at", now}, {"fills", std::move(fills)}}.dump();
  std::string key = foundation::keys::fillseen(condition_);
  foundation::StorageArea& area = deps_.prefs->raw();
  if (area.set(key, text) == foundation::SetResult::Ok) return;
  // Out of room: the expired fills and market caches go, and one more try; a second
  // failure is given up (the fee account loses only what it would re-read from REST).
  sweep_expired_fills_seen(area, now);
  deps_.prefs->cache_purge(now);
  (void)area.set(key, text);
}

}  // namespace quorvane::orders
