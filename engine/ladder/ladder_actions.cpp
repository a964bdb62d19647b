#include "ladder/ladder_actions.h"

#include <algorithm>
#include <cmath>

#include "ladder/ladder_format.h"

namespace quorvane::ladder {

namespace {

// Sums of cents in binary: 0.29·100 is 28.999…
constexpr double kEps = 1e-7;

std::string money(double value, int decimals, bool pt) {
  return orders::money_text(value, decimals, pt);
}

std::string key(std::string_view name) { return "ladder.trade." + std::string(name); }

Phrase phrase(std::string_view name, std::vector<std::string> args = {}) {
  return Phrase::of(key(name), std::move(args));
}

double clean(double x) { return std::isfinite(x) && x > 0 ? x : 0; }

bool is_working_on(const relay::Order& o, const std::string& id) { return o.id == id; }

}  // namespace

double floor_cent(double x) {
  if (!std::isfinite(x) || x <= 0) return 0;
  return std::floor(x * 100 + kEps) / 100;
}

double round_cent(double x) { return std::round(x * 100) / 100; }

double round_to_tick(double price, double tick) {
  const double t = tick > 0 && tick < 1 ? tick : 0.01;
  const double p = std::round(price / t) * t;
  return std::round(p * 1e6) / 1e6;
}

std::string_view value_mode_of(std::string_view text) {
  // Literals, so that the answer never refers to the caller's text.
  if (text == "stake") return "stake";
  if (text == "liability") return "liability";
  return "cotas";
}

std::string_view next_value_mode(std::string_view mode) {
  const std::string_view m = value_mode_of(mode);
  if (m == "cotas") return "stake";
  if (m == "stake") return "liability";
  return "cotas";
}

std::optional<double> click_shares(double size, double price, bool lay, std::string_view mode) {
  const std::string_view m = value_mode_of(mode);
  double shares = size;
  if (m != "cotas") shares = lay && m == "liability" ? size / (1 - price) : size / price;
  if (!std::isfinite(shares)) return std::nullopt;
  return round_cent(shares);
}

double free_shares(double held, const std::string& token, const std::vector<relay::Order>& working,
                   const std::vector<orders::Reservation>& reservations, runtime::Millis now,
                   bool ignore_open_sells) {
  double out = clean(held);
  if (!ignore_open_sells) {
    for (const auto& o : working) {
      if (o.asset_id == token && o.side == relay::Side::sell)
        out -= clean(o.remaining().to_double());
    }
  }
  for (const auto& r : reservations) {
    if (r.token != token || now - r.at >= kReservationMs) continue;
    const bool shown = std::any_of(working.begin(), working.end(),
                                   [&](const relay::Order& o) { return is_working_on(o, r.id); });
    if (!shown) out -= clean(r.size);
  }
  return std::max(0.0, out);
}

int open_sells(const std::string& token, const std::vector<relay::Order>& working) {
  return static_cast<int>(std::count_if(working.begin(), working.end(), [&](const relay::Order& o) {
    return o.asset_id == token && o.side == relay::Side::sell && o.remaining().to_double() > 0;
  }));
}

Pairs pairs_of(double size, double opp_size) {
  const double b = clean(size);
  const double l = clean(opp_size);
  const double pairs = std::min(b, l);
  return Pairs{pairs, floor_cent(b - pairs), floor_cent(l - pairs)};
}

Minimum check_minimum(double shares, double price) {
  if (shares < orders::kMinShares - kEps) return {false, "cotas"};
  if (shares * price < orders::kMinDollars - kEps) return {false, "usd"};
  return {};
}

Phrase minimum_phrase(std::string_view barrou) {
  if (barrou == "usd") return Phrase::of("ladder.avisos.minimoUsd", {"1"});
  return Phrase::of("ladder.avisos.minimoCotas", {"5"});
}

Netting netting(double h, double b, double free, double covered) {
  h = clean(h);
  b = clean(b);
  free = std::min(clean(free), b);
  const double reducible = std::max(0.0, b - clean(covered));
  const double c = std::min(h, reducible);
  const double l = std::min(c, free);
  return Netting{floor_cent(l), floor_cent(c - l), floor_cent(h - l),
                 floor_cent(std::min(h, b) - c)};
}

ClickPlan plan_click(double h, double u, double b, double free, double covered) {
  ClickPlan plan;
  plan.n = netting(h, b, free, covered);
  const Netting& n = plan.n;
  const bool small_sale = n.abater >= kCent && n.abater < kMinSellShares - kEps;
  plan.dust = small_sale && check_minimum(n.abrir, u).ok;
  if (!plan.dust && small_sale && n.jaHedgeado >= kCent) {
    plan.stop = ClickPlan::Stop::locked;
    return plan;
  }
  if (!plan.dust && n.abater >= kCent) plan.sell = n.abater;
  if (b < kCent) {
    plan.buy = clean(h);
    return plan;
  }
  if (n.abrir < kCent) return plan;
  const Minimum m = check_minimum(n.abrir, u);
  if (!m.ok) {
    plan.stop = plan.sell >= kCent ? ClickPlan::Stop::abatido : ClickPlan::Stop::nada_a_abrir;
    plan.barrou = m.barrou;
    return plan;
  }
  plan.buy = n.abrir;
  return plan;
}

ExitPlan plan_exit(const orders::LadderPosition& pos, double free_back, double free_lay,
                   bool has_opposite) {
  ExitPlan plan;
  plan.pairs = pairs_of(pos.size, pos.oppSize);
  const double fb = std::min(clean(free_back), clean(pos.size));
  const double fl = std::min(clean(free_lay), clean(pos.oppSize));
  plan.sell_back = floor_cent(std::min(plan.pairs.back_excess, fb));
  plan.sell_lay = floor_cent(std::min(plan.pairs.lay_excess, fl));
  plan.buy_lay = floor_cent(plan.pairs.back_excess - plan.sell_back);
  plan.buy_back = floor_cent(plan.pairs.lay_excess - plan.sell_lay);
  if (!has_opposite) {
    plan.sell_lay = 0;
    plan.buy_lay = 0;
  }
  plan.locked = (clean(pos.size) - fb) + (clean(pos.oppSize) - fl);
  return plan;
}

double exit_result(const orders::LadderPosition& pos, double price) {
  return pos.size * (price - pos.avgPrice) + pos.oppSize * (1 - price - pos.oppAvg);
}

namespace {

double vwap(double quantity, const BookSide& side, bool complement) {
  double left = clean(quantity);
  double shares = 0;
  double cash = 0;
  for (const auto& [price, size] : side.levels) {
    if (left <= 0) break;
    if (!(size > 0) || !(price > 0 && price < 1)) continue;
    const double take = std::min(left, size);
    shares += take;
    cash += take * (complement ? 1 - price : price);
    left -= take;
  }
  return shares > 0 ? cash / shares : 0;
}

}  // namespace

double expected_fill(double quantity, const BookSide& bids) { return vwap(quantity, bids, false); }

double expected_fill_opposite(double quantity, const BookSide& asks) {
  return vwap(quantity, asks, true);
}

std::size_t ClosePlan::sellable() const {
  return static_cast<std::size_t>(
      std::count_if(legs.begin(), legs.end(), [](const CloseLeg& l) { return l.sellable; }));
}

double ClosePlan::worth() const {
  double v = 0;
  for (const auto& l : legs) v += l.quantity * l.fallback;
  return v;
}

double ClosePlan::result() const {
  double v = 0;
  for (const auto& l : legs)
    v += ((l.expected > 0 ? l.expected : l.fallback) - l.average) * l.quantity;
  return v;
}

double ClosePlan::quantity() const {
  double v = 0;
  for (const auto& l : legs) v += l.quantity;
  return v;
}

ClosePlan plan_close(const orders::LadderPosition& pos, const CloseBook& book, bool has_opposite,
                     double tick) {
  ClosePlan plan;
  plan.pairs = pairs_of(pos.size, pos.oppSize);
  const double t = tick > 0 && tick < 1 ? tick : 0.01;
  // A plain flag and value: a release build's optimiser takes a local optional's value for
  // maybe uninitialised.
  const bool known = book.current && *book.current > 0 && *book.current < 1;
  const double current = known ? *book.current : 0;
  if (plan.pairs.back_excess >= kCent) {
    CloseLeg leg;
    leg.quantity = plan.pairs.back_excess;
    const double base = book.bestBid > 0 ? book.bestBid : (known ? current : 0.5);
    leg.fallback = book.bestBid > 0 ? book.bestBid : (known ? current : 0);
    leg.limit = std::max(t, round_to_tick(base - 0.05, t));
    leg.expected = expected_fill(leg.quantity, book.bids);
    leg.sellable = leg.expected > 0;
    leg.average = pos.avgPrice;
    plan.legs.push_back(leg);
  }
  if (plan.pairs.lay_excess >= kCent) {
    CloseLeg leg;
    leg.opposite = true;
    leg.quantity = plan.pairs.lay_excess;
    const bool ask = book.bestAsk > 0 && book.bestAsk < 1;
    const double base = ask ? 1 - book.bestAsk : (known ? 1 - current : 0.5);
    leg.fallback = ask ? 1 - book.bestAsk : (known ? 1 - current : 0);
    leg.limit = std::max(t, round_to_tick(base - 0.05, t));
    leg.expected = expected_fill_opposite(leg.quantity, book.asks);
    leg.sellable = leg.expected > 0 && has_opposite;
    leg.average = pos.oppAvg;
    plan.legs.push_back(leg);
  }
  return plan;
}

// ---- texts

std::string signed_money(double value, bool portuguese) {
  const double r = round_cent(value);
  return std::string(r < 0 ? "-" : "+") + "$" + money(std::abs(r), 2, portuguese);
}

std::string lock_label(double price, bool portuguese) {
  return (portuguese ? "Travar em " : "Lock at ") + odd_text(price, 2);
}

std::string reduce_label(bool lay_click, bool portuguese) {
  if (lay_click) return portuguese ? "Lay abatendo o Back" : "Lay reducing the Back";
  return portuguese ? "Back abatendo o Lay" : "Back reducing the Lay";
}

std::string close_label(bool opposite, bool portuguese) {
  if (opposite) return portuguese ? "Vender o resultado oposto" : "Sell the opposite outcome";
  return portuguese ? "Vender este resultado" : "Sell this outcome";
}

Notice trade_notice(std::string_view name, bool destructive, std::vector<std::string> args) {
  return Notice{phrase(name), {phrase(std::string(name) + "Ajuda", std::move(args))}, destructive};
}

Notice dust_notice(double sobra, bool pt) {
  return trade_notice("sobraPequena", false, {money(sobra, 2, pt), "5"});
}

Notice locked_notice(double livres, double presas, bool pt) {
  return trade_notice("naoDaReduzir", true, {money(livres, 2, pt), "5", money(presas, 2, pt)});
}

Notice reduction_refused_notice(double abater, double abrir, bool pt) {
  return trade_notice("abatimentoRecusado", true, {money(abater, 2, pt), money(abrir, 2, pt)});
}

Notice leftover_notice(bool sold, double abrir, double price, std::string_view barrou, bool pt) {
  Notice n;
  n.title = phrase(sold ? "abatido" : "nadaAbrir");
  n.description = {
      Phrase::nested(key("sobraAjuda"), {money(abrir, 2, pt), money(abrir * price, 2, pt),
                                         foundation::as_arg(minimum_phrase(barrou))})};
  return n;
}

Notice already_locked_notice(const Pairs& pairs, const orders::LadderPosition& pos, bool pt) {
  return trade_notice("posicaoTravada", false,
                      {money(pairs.pairs, 2, pt), money(pairs.pairs, 2, pt),
                       money(pairs.pairs * (pos.avgPrice + pos.oppAvg), 2, pt)});
}

Notice cant_place_notice(double locked, bool pt) {
  return trade_notice("naoDaPlantar", true, {money(locked, 2, pt)});
}

Notice exit_notice(double price, double result, bool pt) {
  return Notice{phrase("saidaNaOdd", {odd_text(price, 2)}),
                {phrase("saidaNaOddAjuda", {signed_money(result, pt)})},
                false};
}

Notice confirm_close_notice(const ClosePlan& plan, std::size_t open_orders, bool pt) {
  using foundation::as_arg;
  const nlohmann::json empty = "";
  const nlohmann::json cancels =
      open_orders > 0 ? as_arg(phrase("confirmarCancela", {std::to_string(open_orders)})) : empty;
  const nlohmann::json legs =
      as_arg(phrase(plan.legs.size() == 1 ? "confirmarUmaPonta" : "confirmarDuasPontas"));
  const nlohmann::json one_side =
      plan.sellable() < plan.legs.size() ? as_arg(phrase("confirmarSoUma")) : empty;
  const nlohmann::json pairs =
      plan.pairs.pairs >= kCent ? as_arg(phrase("confirmarPares", {money(plan.pairs.pairs, 2, pt),
                                                                   money(plan.pairs.pairs, 2, pt)}))
                                : empty;
  Notice n;
  n.title = phrase("confirmarSaida");
  n.description = {Phrase::nested(key("confirmarSaidaAjuda"),
                                  {cancels, money(plan.quantity(), 0, pt), legs, one_side,
                                   signed_money(plan.result(), pt), pairs})};
  return n;
}

Notice no_counterparty_notice(double worth, bool pt) {
  return trade_notice("semContraparte", true, {money(worth, 2, pt)});
}

}  // namespace quorvane::ladder
