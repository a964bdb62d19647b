#include "orders/position_book.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "orders/order_submitter.h"

namespace quorvane::orders {

namespace {

using foundation::DiagData;
using foundation::short_id;
using nlohmann::json;
using relay::Decimal;
using relay::Side;

constexpr Decimal kTol = Decimal::from_micros(10'000);  // 0.01 share
// Sizes equal within 0.010000001: whole millionths make that 0.01.
constexpr Decimal kSameSize = Decimal::from_micros(10'000);
constexpr double kNearZero = 0.005;

Decimal min_of(Decimal a, Decimal b) { return a < b ? a : b; }
Decimal abs_of(Decimal a) { return a.micros() < 0 ? Decimal{} - a : a; }

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string side_name(Side side) { return side == Side::buy ? "BUY" : "SELL"; }

bool moved(const std::optional<ExactPosition>& a, const std::optional<ExactPosition>& b) {
  const ExactPosition none;
  const ExactPosition& x = a ? *a : none;
  const ExactPosition& y = b ? *b : none;
  for (const bool prim : {true, false}) {
    if (abs_of(x.side(prim).size - y.side(prim).size) > kTol) return true;
    if (std::abs(x.side(prim).average() - y.side(prim).average()) > 0.0005) return true;
  }
  return false;
}

DiagData position_data(const std::optional<ExactPosition>& p) {
  if (!p) return nullptr;
  const LadderPosition l = ladder_of(*p);
  return DiagData{
      {"size", l.size}, {"avg", l.avgPrice}, {"oppSize", l.oppSize}, {"oppAvg", l.oppAvg}};
}

std::optional<double> number_of(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// ---- exact money

Pico pico_of(Decimal shares, Decimal price) {
  return static_cast<Pico>(shares.micros()) * static_cast<Pico>(price.micros());
}

Pico pico_of(Decimal shares, double price) {
  const long double v = static_cast<long double>(shares.micros()) * price * 1e6L;
  return static_cast<Pico>(std::roundl(v));
}

Pico pico_from_dollars(double dollars) {
  if (!std::isfinite(dollars)) return 0;
  return static_cast<Pico>(std::roundl(static_cast<long double>(dollars) * 1e12L));
}

double to_dollars(Pico value) {
  return static_cast<double>(static_cast<long double>(value) / 1e12L);
}

Pico scale(Pico value, std::int64_t num, std::int64_t den) {
  const Pico product = value * num;
  const Pico half = den / 2;
  return product >= 0 ? (product + half) / den : -((-product + half) / den);
}

double Holding::average() const {
  if (size.micros() <= 0) return 0;
  return static_cast<double>(static_cast<long double>(cost) /
                             (static_cast<long double>(size.micros()) * 1e6L));
}

LadderPosition ladder_of(const ExactPosition& p) {
  return LadderPosition{p.prim.size.to_double(), p.prim.average(), p.opp.size.to_double(),
                        p.opp.average()};
}

Scenario scenario(double result, const std::optional<LadderPosition>& position) {
  const LadderPosition p = position.value_or(LadderPosition{});
  Scenario s;
  s.ifThisWins = result + p.size * (1 - p.avgPrice) - p.oppSize * p.oppAvg;
  s.ifThisLoses = result - p.size * p.avgPrice + p.oppSize * (1 - p.oppAvg);
  s.edge = std::min(s.ifThisWins, s.ifThisLoses);
  s.locked = s.edge > 0.005;
  return s;
}

// ---- acceptance of REST realised values

bool RealisedAcceptance::offer(double rest, double local, runtime::Millis now) {
  const bool near_zero = std::abs(rest) < kNearZero;
  if (!near_zero) zero_streak_ = 0;
  if (!seeded_) {
    accept(rest);
    return true;
  }
  const bool pending = pending_since_ != 0 && now - pending_since_ < kPendingMs;
  if (pending) {
    bool caught_up = false;
    if (!near_zero) {
      if (!baseline_) {
        caught_up = true;
      } else {
        const double local_move = local - *baseline_;
        const double rest_move = rest - *baseline_;
        if (std::abs(local_move) <= kNearZero) {
          caught_up = std::abs(rest_move) > kNearZero;
        } else {
          caught_up = (rest_move > 0) == (local_move > 0) &&
                      std::abs(rest_move) >= std::abs(local_move) - kNearZero;
        }
      }
    }
    if (!caught_up) return false;
    accept(rest);
    return true;
  }
  if (near_zero && saw_non_zero_) {
    if (++zero_streak_ < 2) return false;
    accept(rest);
    return true;
  }
  const bool expired = pending_since_ != 0;  // marked, not pending any more
  const bool merge_open = now < salto_livre_ate_;
  if (!expired && !merge_open && std::abs(rest - local) > std::max(0.5, 0.05 * std::abs(local))) {
    if (salto_pendente_ && std::abs(salto_pendente_->valor - rest) <= kNearZero) {
      if (now - salto_pendente_->desde < kJumpRepeatMs) return false;
      accept(rest);
      return true;
    }
    salto_pendente_ = Jump{rest, now};
    return false;
  }
  accept(rest);
  return true;
}

void RealisedAcceptance::accept(double value) {
  seeded_ = true;
  baseline_ = value;
  pending_since_ = 0;
  zero_streak_ = 0;
  salto_pendente_.reset();
  saw_non_zero_ = std::abs(value) >= kNearZero;
}

void RealisedAcceptance::mark_local_change(runtime::Millis now) {
  seeded_ = true;
  saw_non_zero_ = true;
  pending_since_ = now;
}

void RealisedAcceptance::merge_started(runtime::Millis now) {
  salto_livre_ate_ = now + kMergeWindowMs;
  salto_pendente_.reset();
}

// ---- cache

std::optional<CachedPnl> read_pnl_cache(const foundation::StorageArea& area,
                                        const std::string& condition, runtime::Millis now) {
  if (condition.empty()) return std::nullopt;
  const std::string* text = area.peek(kPnlCachePrefix + condition);
  if (!text) return std::nullopt;
  const json entry = json::parse(*text, nullptr, false);
  if (!entry.is_object()) return std::nullopt;
  const auto at = number_of(entry, "at");
  if (!at || now - static_cast<runtime::Millis>(*at) >= kPnlCacheMs) return std::nullopt;
  const auto realized = number_of(entry, "realized");
  if (!realized) return std::nullopt;
  CachedPnl out;
  out.realized = *realized;
  if (auto it = entry.find("approx"); it != entry.end())
    out.approx = it->is_boolean() && it->get<bool>();
  if (auto it = entry.find("position"); it != entry.end() && it->is_object()) {
    LadderPosition p;
    p.size = number_of(*it, "size").value_or(0);
    p.avgPrice = number_of(*it, "avgPrice").value_or(0);
    p.oppSize = number_of(*it, "oppSize").value_or(0);
    p.oppAvg = number_of(*it, "oppAvg").value_or(0);
    if (p.size >= 0 && p.oppSize >= 0) out.position = p;
  }
  return out;
}

void sweep_pnl_cache(foundation::StorageArea& area, runtime::Millis now) {
  const auto keys = area.keys();
  if (!keys) return;
  for (const std::string& key : *keys) {
    if (!starts_with(key, kPnlCachePrefix)) continue;
    const std::string* text = area.peek(key);
    bool keep = false;
    if (text) {
      const json entry = json::parse(*text, nullptr, false);
      if (entry.is_object()) {
        const auto at = number_of(entry, "at");
        keep = at && now - static_cast<runtime::Millis>(*at) < kPnlCacheMs;
      }
    }
    if (!keep) area.remove(key);
  }
}

// ---- the book

PositionBook::PositionBook(PositionDeps deps)
    : rt_(deps.rt), area_(deps.area), log_(std::move(deps.log)), ports_(std::move(deps.ports)) {}

void PositionBook::log(std::string_view tag, DiagData data) const {
  if (log_) log_(tag, std::move(data));
}

void PositionBook::clear() {
  // In-flight reads are left to end on their own (this may run from inside one of them);
  // the epoch makes them drop their answers.
  deferred_.cancel();
  ++epoch_;
  ++sequence_;
  pos_.reset();
  realized_ = 0;
  pnl_conhecido_ = false;
  pnl_approx_ = false;
  counted_.clear();
  optimistic_.clear();
  sale_average_.clear();
  limit_fills_.clear();
  hold_.reset();
  authority_prim_ = authority_opp_ = false;
  last_local_ = 0;
  last_rest_apply_ = 0;
  acceptance_.reset();
  rest_fee_fills_.reset();
  coverage_.reset();
  fee_total_ = 0;
  unsided_ = 0;
  fee_source_.clear();
  shown_result_.reset();
}

void PositionBook::set_market(std::string token, std::string opp_token, std::string condition) {
  if (opened_ && token == token_ && opp_token == opp_token_ && condition == condition_) return;
  clear();
  opened_ = true;
  token_ = std::move(token);
  opp_token_ = std::move(opp_token);
  condition_ = std::move(condition);
  if (auto cached = read_pnl_cache(area_, condition_, rt_.now_ms())) {
    if (cached->position) {
      ExactPosition p;
      p.prim.size = Decimal::from_double(cached->position->size).value_or(Decimal{});
      p.prim.cost = pico_of(p.prim.size, cached->position->avgPrice);
      p.opp.size = Decimal::from_double(cached->position->oppSize).value_or(Decimal{});
      p.opp.cost = pico_of(p.opp.size, cached->position->oppAvg);
      pos_ = p;
    }
    realized_ = pico_from_dollars(cached->realized);
    pnl_approx_ = cached->approx;
    pnl_conhecido_ = true;
  }
  publish();
  refresh();
}

std::optional<bool> PositionBook::side_of(const std::string& token) const {
  if (token.empty()) return std::nullopt;
  if (token == token_) return true;
  if (token == opp_token_) return false;
  return std::nullopt;
}

ExactPosition& PositionBook::position() {
  if (!pos_) pos_.emplace();
  return *pos_;
}

bool PositionBook::known(const std::string& order_id) const {
  return counted_.count(order_id) || optimistic_.count(order_id) ||
         (ports_.own_order && ports_.own_order(order_id));
}

Decimal PositionBook::counted(const std::string& order_id) const {
  auto it = counted_.find(order_id);
  return it == counted_.end() ? Decimal{} : it->second;
}

void PositionBook::start_hold(const ExactPosition& before, const std::string& order_id) {
  hold_ = Hold{*pos_, before, rt_.now_ms() + kHoldMs, order_id};
}

void PositionBook::mark_realised_change() { acceptance_.mark_local_change(rt_.now_ms()); }

void PositionBook::local_change() { last_local_ = rt_.now_ms(); }

namespace {

// Takes up to `quantity` shares out of a side at its average; returns the shares sold and
// the cost they carried. The side's average is unchanged; the last share takes the rest.
std::pair<Decimal, Pico> take_out(Holding& h, Decimal quantity) {
  const Decimal sold = min_of(quantity, h.size);
  if (!sold.positive()) return {Decimal{}, 0};
  const Pico removed = sold == h.size ? h.cost : scale(h.cost, sold.micros(), h.size.micros());
  h.size = h.size - sold;
  h.cost -= removed;
  if (!h.size.positive()) h.cost = 0;
  return {sold, removed};
}

}  // namespace

MatchResult PositionBook::apply_matched(const MatchedUpdate& u) {
  const auto is_prim = side_of(u.token);
  if (!is_prim) return MatchResult::unhandled;
  const Decimal before_count = counted(u.order_id);
  const Decimal diff = u.matched - before_count;
  auto opt = optimistic_.find(u.order_id);

  if (diff > kTol) {
    counted_[u.order_id] = u.matched;
    const Decimal q = diff;
    if (!starts_with(u.origin, "trade:")) {
      LimitFill& entry = limit_fills_[u.order_id];
      entry.q = entry.q + q;
      entry.p = u.price;
    }
    const ExactPosition before = pos_.value_or(ExactPosition{});
    Holding& h = position().side(*is_prim);
    if (u.side == Side::buy) {
      h.size = h.size + q;
      h.cost += pico_of(q, u.price);
    } else {
      const Holding at_sale = h;
      const auto [sold, removed] = take_out(h, q);
      if (sold.positive()) {
        realized_ += pico_of(sold, u.price) - removed;
        sale_average_[u.order_id] = at_sale;
        mark_realised_change();
      }
    }
    (*is_prim ? authority_prim_ : authority_opp_) = h.size.positive();
    local_change();
    start_hold(before, u.order_id);
    publish();
    return MatchResult::filled;
  }

  if (diff < Decimal{} - kTol && opt != optimistic_.end() && u.side == Side::buy &&
      (u.matched > kTol || u.cancel)) {
    counted_[u.order_id] = u.matched;
    if (opt->second.applied_at < last_rest_apply_) return MatchResult::nofill;
    Holding& h = position().side(*is_prim);
    const Decimal removed = min_of(before_count - u.matched, h.size);
    h.size = h.size - removed;
    h.cost =
        h.size.positive() ? std::max<Pico>(0, h.cost - pico_of(removed, opt->second.price)) : 0;
    if (!h.size.positive()) (*is_prim ? authority_prim_ : authority_opp_) = false;
    hold_.reset();
    publish();
    return MatchResult::filled;
  }

  if (diff < Decimal{} - kTol) {
    log("ordem.matched.recuou", DiagData{{"ordem", short_id(u.order_id)},
                                         {"matched", u.matched.to_double()},
                                         {"contado", before_count.to_double()},
                                         {"origem", u.origin}});
  }
  return MatchResult::nofill;
}

void PositionBook::correct_fill_price(const std::string& order_id, const std::string& token,
                                      Side side, Decimal quantity, Decimal trade_price) {
  auto it = limit_fills_.find(order_id);
  if (it == limit_fills_.end()) return;
  const Decimal c = min_of(quantity, it->second.q);
  if (c <= kTol) return;
  const Decimal limit = it->second.p;
  it->second.q = it->second.q - c;
  if (it->second.q <= kTol) limit_fills_.erase(it);
  const auto is_prim = side_of(token);
  if (trade_price == limit || !is_prim) return;
  const Pico d = pico_of(c, trade_price - limit);
  log("preco.corrigido", DiagData{{"ordem", short_id(order_id)},
                                  {"lado", side_name(side)},
                                  {"qtd", c.to_double()},
                                  {"limite", limit.to_double()},
                                  {"negociado", trade_price.to_double()}});
  if (side == Side::buy) {
    if (!pos_) return;
    Holding& h = pos_->side(*is_prim);
    if (h.size.positive()) h.cost = std::max<Pico>(0, h.cost + d);
  } else {
    realized_ += d;
    mark_realised_change();
  }
  publish();
}

void PositionBook::undo_leg(const FillLegRef& leg, Decimal quantity, const std::string& key) {
  if (const auto is_prim = side_of(leg.token)) {
    Holding& h = position().side(*is_prim);
    if (leg.side == Side::sell) {
      Pico back = 0;
      if (auto memo = sale_average_.find(leg.order_id);
          memo != sale_average_.end() && memo->second.size.positive()) {
        back = scale(memo->second.cost, quantity.micros(), memo->second.size.micros());
      } else if (h.size.positive()) {
        back = scale(h.cost, quantity.micros(), h.size.micros());
      }
      h.size = h.size + quantity;
      h.cost += back;
      realized_ -= pico_of(quantity, leg.price) - back;
    } else {
      const Decimal removed = min_of(quantity, h.size);
      h.size = h.size - removed;
      h.cost = h.size.positive() ? std::max<Pico>(0, h.cost - pico_of(removed, leg.price)) : 0;
    }
  }
  if (auto it = counted_.find(leg.order_id); it != counted_.end()) {
    it->second = std::max(Decimal{}, it->second - quantity);
  }
  if (ports_.forget_leg) ports_.forget_leg(key);
  hold_.reset();
  log("trade.desfeito", DiagData{{"ordem", short_id(leg.order_id)},
                                 {"lado", side_name(leg.side)},
                                 {"qtd", quantity.to_double()},
                                 {"preco", leg.price.to_double()},
                                 {"chave", key}});
  publish();
  refresh();
}

void PositionBook::optimistic_buy(const relay::OrderAnswer& answer, const std::string& token,
                                  double price, double size) {
  const auto is_prim = side_of(token);
  if (!is_prim || answer.order_id.empty() || !(price > 0) || !(size > 0)) return;
  const ImmediateFill fill = read_immediate_fill(answer, price, size, Side::buy);
  log("otimista.compra", DiagData{{"ordem", short_id(answer.order_id)},
                                  {"cotas", fill.shares},
                                  {"preco", fill.price},
                                  {"confirmado", fill.confirmed}});
  if (!fill.confirmed || !(fill.shares > 0)) return;
  if (counted_.count(answer.order_id)) return;
  const Decimal shares = Decimal::from_double(fill.shares).value_or(Decimal{});
  if (!shares.positive()) return;
  const runtime::Millis now = rt_.now_ms();
  counted_[answer.order_id] = shares;
  optimistic_[answer.order_id] = Optimistic{*is_prim, fill.price, now};
  const ExactPosition before = pos_.value_or(ExactPosition{});
  Holding& h = position().side(*is_prim);
  h.size = h.size + shares;
  h.cost += pico_of(shares, fill.price);
  start_hold(before, answer.order_id);
  (*is_prim ? authority_prim_ : authority_opp_) = true;
  local_change();
  publish();
}

void PositionBook::optimistic_sell(const relay::OrderAnswer& answer, const std::string& token,
                                   double price, double size) {
  if (answer.order_id.empty()) return;
  const ImmediateFill fill = read_immediate_fill(answer, price, size, Side::sell);
  if (!fill.confirmed || !(fill.shares > 0.01)) return;
  const auto is_prim = side_of(token);
  if (counted_.count(answer.order_id) || !is_prim || !pos_) return;
  const Decimal shares = Decimal::from_double(fill.shares).value_or(Decimal{});
  counted_[answer.order_id] = shares;
  const ExactPosition before = *pos_;
  Holding& h = pos_->side(*is_prim);
  const Holding at_sale = h;
  const auto [sold, removed] = take_out(h, shares);
  if (!sold.positive()) {
    publish();
    return;
  }
  realized_ += pico_of(sold, fill.price) - removed;
  mark_realised_change();
  sale_average_[answer.order_id] = at_sale;
  start_hold(before, answer.order_id);
  local_change();
  publish();
}

void PositionBook::merge_started() {
  acceptance_.merge_started(rt_.now_ms());
  // A merge takes shares away on purpose: the next readings must not be held back as the
  // exchange's lag behind a local fill.
  hold_.reset();
}

void PositionBook::fees_changed() { publish(); }

// ---- REST

void PositionBook::defer_refresh(runtime::Millis elapsed) {
  deferred_ = rt_.set_timeout(kQuietMs - elapsed + kDeferSlackMs, [this] { refresh(); });
}

void PositionBook::refresh() {
  if (token_.empty() || !ports_.read_rest) return;
  const auto wallet = ports_.wallet ? ports_.wallet() : std::nullopt;
  if (!wallet || wallet->empty()) return;
  const runtime::Millis elapsed = rt_.now_ms() - last_local_;
  if (last_local_ != 0 && elapsed < kQuietMs) {
    defer_refresh(elapsed);
    return;
  }
  scope_.spawn(run_refresh());
}

runtime::Task<void> PositionBook::run_refresh() {
  const std::uint64_t sequence = ++sequence_;
  const std::uint64_t epoch = epoch_;
  const std::string wallet = ports_.wallet ? ports_.wallet().value_or("") : "";
  std::optional<RestReading> reading = co_await ports_.read_rest(condition_, wallet);
  if (!reading || epoch != epoch_) co_return;
  if (!condition_.empty()) {
    pnl_approx_ = reading->approx;
    if (reading->fills && ports_.rest_fills) ports_.rest_fills(*reading->fills);
  }
  if (sequence != sequence_) {
    publish();
    co_return;
  }
  const runtime::Millis elapsed = rt_.now_ms() - last_local_;
  if (last_local_ != 0 && elapsed < kQuietMs) {
    defer_refresh(elapsed);
    publish();
    co_return;
  }
  if (reading->taxaConhecida && reading->fills) rest_fee_fills_ = reading->fills;
  apply_reading(*reading);
}

std::optional<ExactPosition> PositionBook::read_rows(const RestReading& reading) const {
  ExactPosition out;
  bool any = false;
  for (const bool prim : {true, false}) {
    const std::string& token = prim ? token_ : opp_token_;
    if (token.empty()) continue;
    for (const RestRow& row : reading.rows) {
      if (row.token != token || !row.size.positive()) continue;
      out.side(prim) = Holding{row.size, row.cost.value_or(pico_of(row.size, row.avg))};
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  return out;
}

void PositionBook::complete_averages(ExactPosition& rest) {
  const ExactPosition shown = pos_.value_or(ExactPosition{});
  const std::optional<double> current =
      ports_.current_price ? ports_.current_price() : std::nullopt;
  for (const bool prim : {true, false}) {
    Holding& r = rest.side(prim);
    const Holding& s = shown.side(prim);
    bool& authority = prim ? authority_prim_ : authority_opp_;
    const double shown_avg = s.average();
    if (r.size.positive()) {
      const bool same = abs_of(r.size - s.size) <= kSameSize;
      // The shown average carried to the REST size, exactly.
      auto from_shown = [&] {
        return r.size == s.size ? s.cost : scale(s.cost, r.size.micros(), s.size.micros());
      };
      if (authority && shown_avg > 0 && same) {
        r.cost = from_shown();
      } else if (!(r.average() > 0)) {
        const double price = current ? (prim ? *current : 1 - *current) : 0;
        if (shown_avg > 0) {
          r.cost = from_shown();
        } else if (price > 0) {
          r.cost = pico_of(r.size, price);
        } else {
          r = s;
        }
      }
    }
    authority = authority && std::abs(r.average() - shown_avg) < 1e-9;
  }
}

void PositionBook::apply_reading(const RestReading& reading) {
  const runtime::Millis now = rt_.now_ms();
  std::optional<ExactPosition> rest = read_rows(reading);
  if (rest) complete_averages(*rest);

  std::optional<ExactPosition> next = rest;
  if (hold_ && now < hold_->until && pos_) {
    if (!rest) {
      next = pos_;
    } else {
      bool kept_any = false;
      for (const bool prim : {true, false}) {
        const Decimal r = rest->side(prim).size;
        const Decimal h = hold_->pos.side(prim).size;
        const Decimal f = hold_->before.side(prim).size;
        bool keep = false;
        if (h > f + kTol) {
          keep = r <= f + kTol && r + kTol < h;
        } else if (h < f - kTol) {
          keep = r >= f - kTol && r > h + kTol;
        }
        if (keep) {
          next->side(prim) = pos_->side(prim);
          kept_any = true;
        }
      }
      if (!kept_any) hold_.reset();
    }
  } else {
    hold_.reset();
  }
  if (moved(pos_, next)) {
    log("posicao.exibida",
        DiagData{{"antes", position_data(pos_)}, {"depois", position_data(next)}});
  }
  pos_ = next;
  if (!hold_) last_rest_apply_ = now;

  if (!condition_.empty() && reading.realized) {
    if (acceptance_.offer(to_dollars(*reading.realized), to_dollars(realized_), now)) {
      realized_ = *reading.realized;
    }
  }
  pnl_conhecido_ = true;
  log("rest.posicao",
      DiagData{{"posicao", position_data(pos_)},
               {"realizado", to_dollars(realized_)},
               {"rest", reading.realized ? json(to_dollars(*reading.realized)) : json(nullptr)},
               {"approx", pnl_approx_}});
  if (!condition_.empty()) {
    write_cache();
    sweep_pnl_cache(area_, now);
  }
  publish();
}

void PositionBook::write_cache() {
  json entry = json::object();
  entry["position"] = nullptr;
  if (pos_) {
    const LadderPosition l = ladder_of(*pos_);
    entry["position"] = json{
        {"size", l.size}, {"avgPrice", l.avgPrice}, {"oppSize", l.oppSize}, {"oppAvg", l.oppAvg}};
  }
  entry["realized"] = to_dollars(realized_);
  entry["approx"] = pnl_approx_;
  entry["at"] = rt_.now_ms();
  (void)area_.set(kPnlCachePrefix + condition_, entry.dump());
}

// ---- fees and output

void PositionBook::recompute_fees() {
  const bool show = ports_.show_fees && ports_.show_fees();
  const std::vector<SeenFill> seen =
      ports_.fills_seen ? ports_.fills_seen() : std::vector<SeenFill>{};
  if (!coverage_) {
    if (!seen.empty()) {
      coverage_ = true;
    } else if (acceptance_.seeded()) {
      coverage_ = std::abs(to_dollars(realized_)) < kNearZero;
    }
  }
  double total = 0;
  int unsided = 0;
  std::string source = "desligada";
  if (show) {
    const auto fd = ports_.fee_descriptor ? ports_.fee_descriptor() : std::nullopt;
    const runtime::Millis now = rt_.now_ms();
    if (rest_fee_fills_) {
      source = "rest";
      const std::vector<relay::Fill>& fills = *rest_fee_fills_;
      for (const relay::Fill& f : fills) {
        if (f.taker)
          total += relay::fill_fee(fd, f.size.to_double(), f.price.to_double(), *f.taker);
      }
      std::vector<bool> used(fills.size(), false);
      std::vector<SeenFill> ordered = seen;
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const SeenFill& a, const SeenFill& b) { return a.em < b.em; });
      for (const SeenFill& e : ordered) {
        std::optional<std::size_t> match;
        if (!e.asset.empty() && !e.side.empty()) {
          for (std::size_t i = 0; i < fills.size(); ++i) {
            const relay::Fill& f = fills[i];
            if (used[i] || f.asset != e.asset || side_name(f.side) != e.side ||
                std::abs(f.size.to_double() - e.q) > 0.0005) {
              continue;
            }
            if (!match) match = i;
            if (!e.hash.empty() && f.hash == e.hash) {
              match = i;
              break;
            }
          }
        }
        if (match) {
          used[*match] = true;
          const relay::Fill& f = fills[*match];
          if (!f.taker) {
            total += relay::fill_fee(fd, e.q, e.p, e.taker);
          } else if (!*f.taker && e.taker) {
            total += relay::fill_fee(fd, e.q, e.p, true);
          }
        } else if (now - e.em < kYoungSeenMs) {
          total += relay::fill_fee(fd, e.q, e.p, e.taker);
        }
      }
      for (std::size_t i = 0; i < fills.size(); ++i) {
        if (!fills[i].taker && !used[i]) ++unsided;
      }
    } else if (coverage_.value_or(false)) {
      source = "local";
      for (const SeenFill& e : seen) total += relay::fill_fee(fd, e.q, e.p, e.taker);
    } else {
      source = "nenhuma";
      unsided = 1;
    }
  }
  if (total != fee_total_ || unsided != unsided_ || source != fee_source_) {
    log("taxa.fonte", DiagData{{"fonte", source},
                               {"total", total},
                               {"semLado", unsided},
                               {"cobertura", coverage_ ? json(*coverage_) : json(nullptr)}});
  }
  fee_total_ = total;
  unsided_ = unsided;
  fee_source_ = source;
}

void PositionBook::publish() {
  recompute_fees();
  const bool show = ports_.show_fees && ports_.show_fees();
  out_.position = pos_ ? std::optional(ladder_of(*pos_)) : std::nullopt;
  out_.realized = to_dollars(realized_);
  out_.fee_total = fee_total_;
  out_.unsided = unsided_;
  out_.displayed = out_.realized - fee_total_;
  out_.pnlConhecido = pnl_conhecido_;
  out_.pnlApprox = pnl_approx_;
  out_.approx = pnl_approx_ || (show && unsided_ > 0);
  out_.scenario = scenario(out_.displayed, out_.position);
  if (!shown_result_ || std::abs(out_.displayed - *shown_result_) >= 0.005) {
    if (shown_result_ || std::abs(out_.displayed) >= 0.005) {
      log("pnl.exibido", DiagData{{"valor", out_.displayed},
                                  {"realizado", out_.realized},
                                  {"taxas", fee_total_},
                                  {"approx", out_.approx}});
    }
    shown_result_ = out_.displayed;
  }
  if (ports_.changed) ports_.changed();
}

}  // namespace quorvane::orders
