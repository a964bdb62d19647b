#include "ladder/ladder_trade_flow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane::ladder {

namespace {

using runtime::Task;

bool is_temp(const std::string& id) { return id.starts_with(kTempPrefix); }

}  // namespace

/// Removes the click's marker however the click ends (a cancelled flow included).
struct TradeFlow::MarkerGuard {
  TradeFlow* flow;
  std::string id;
  MarkerGuard(TradeFlow* f, std::string i) : flow(f), id(std::move(i)) {}
  MarkerGuard(const MarkerGuard&) = delete;
  MarkerGuard& operator=(const MarkerGuard&) = delete;
  ~MarkerGuard() {
    if (flow->closing_) return;
    std::erase_if(flow->markers_, [&](const ClickMarker& m) { return m.id == id; });
    flow->publish_markers();
  }
};

TradeFlow::TradeFlow(runtime::Runtime& rt, TradeFlowPorts ports, std::string token,
                     std::string opposite)
    : rt_(rt), ports_(std::move(ports)), token_(std::move(token)), opposite_(std::move(opposite)) {}

TradeFlow::~TradeFlow() {
  closing_ = true;
  scope_.cancel_all();
}

bool TradeFlow::pt() const { return !ports_.portuguese || ports_.portuguese(); }

double TradeFlow::tick() const {
  const double t = ports_.tick ? ports_.tick() : 0;
  return t > 0 && t < 1 ? t : 0.01;
}

std::optional<orders::LadderPosition> TradeFlow::position() const {
  return ports_.position ? ports_.position() : std::nullopt;
}

std::vector<relay::Order> TradeFlow::working() const {
  return ports_.working ? ports_.working() : std::vector<relay::Order>{};
}

void TradeFlow::notify(const Notice& n) {
  if (ports_.notify) ports_.notify(n);
}

void TradeFlow::log(std::string_view tag, foundation::DiagData data) {
  if (ports_.log) ports_.log(tag, std::move(data));
}

void TradeFlow::publish_markers() {
  if (ports_.markers) ports_.markers(markers_);
}

bool TradeFlow::is_lay(const relay::Order& o) const {
  // This outcome's sells and the opposite outcome's buys sit on the Lay side.
  const bool mine = o.asset_id == token_;
  return mine == (o.side == relay::Side::sell);
}

double TradeFlow::free_of(const std::string& token, double held, bool ignore_open_sells) const {
  const auto reservations =
      ports_.reservations ? ports_.reservations() : std::vector<orders::Reservation>{};
  return free_shares(held, token, working(), reservations, rt_.now_ms(), ignore_open_sells);
}

// ---------------------------------------------------------------- Back / Lay

void TradeFlow::trade(bool lay, double price, double size) {
  scope_.spawn(run_trade(lay, price, size));
}

Task<void> TradeFlow::run_trade(bool lay, double price, double size) {
  const runtime::Millis now = rt_.now_ms();
  std::erase_if(markers_, [&](const ClickMarker& m) { return now - m.em > kMarkerLifeMs; });
  const std::string id = std::to_string(++marker_seq_);
  markers_.push_back(ClickMarker{id, price, lay ? "lay" : "back", std::nullopt, now});
  publish_markers();
  MarkerGuard guard(this, id);

  const double t = tick();
  if (lay && opposite_.empty()) {
    notify(trade_notice("layIndisponivel", true));
    co_return;
  }
  const std::string& target = lay ? opposite_ : token_;
  const double u = lay ? round_to_tick(1 - price, t) : price;
  const std::string mode = ports_.value_mode ? ports_.value_mode() : "cotas";
  const auto h = click_shares(size, price, lay, mode);
  if (!h || *h <= 0) {
    notify(trade_notice("valorInvalido", true));
    co_return;
  }
  for (auto& m : markers_) {
    if (m.id == id) m.cotas = *h;
  }
  publish_markers();

  // The position the click could reduce is the other side's.
  const auto pos = position();
  const std::string& reduce_token = lay ? token_ : opposite_;
  double b = 0;
  double covered = ports_.buying ? ports_.buying(target) : 0;
  if (pos) {
    b = lay ? pos->size : (opposite_.empty() ? 0 : pos->oppSize);
    covered += lay ? pos->oppSize : pos->size;
  }
  const double free = b > 0 ? std::min(b, free_of(reduce_token, b, false)) : 0;
  const ClickPlan plan = plan_click(*h, u, b, free, covered);
  log("ladder.trade.plano", foundation::DiagData{{"lado", lay ? "lay" : "back"},
                                                 {"preco", price},
                                                 {"cotas", *h},
                                                 {"abater", plan.n.abater},
                                                 {"jaHedgeado", plan.n.jaHedgeado},
                                                 {"abrir", plan.n.abrir},
                                                 {"entradaPura", plan.n.entradaPura},
                                                 {"poeira", plan.dust}});
  if (plan.dust && last_dust_token_ != reduce_token) {
    last_dust_token_ = reduce_token;
    notify(dust_notice(plan.n.abater, pt()));
  }
  if (plan.stop == ClickPlan::Stop::locked) {
    notify(locked_notice(plan.n.abater, plan.n.jaHedgeado, pt()));
    co_return;
  }
  if (plan.sell >= kCent) {
    orders::SellRequest s;
    s.token = reduce_token;
    s.price = lay ? price : round_to_tick(1 - price, t);
    s.size = plan.sell;
    s.rotulo = reduce_label(lay, pt());
    s.est_fill = s.price;
    s.tick = t;
    const bool sold = co_await ports_.sell(std::move(s));
    if (!sold) {
      notify(reduction_refused_notice(plan.n.abater, plan.n.abrir, pt()));
      co_return;
    }
  }
  if (plan.stop == ClickPlan::Stop::abatido || plan.stop == ClickPlan::Stop::nada_a_abrir) {
    notify(
        leftover_notice(plan.stop == ClickPlan::Stop::abatido, plan.n.abrir, u, plan.barrou, pt()));
    co_return;
  }
  if (plan.buy < kCent) co_return;
  orders::BuyRequest r;
  r.token = target;
  r.price = u;
  r.size = plan.buy;
  r.tick = t;
  r.lado = lay ? "lay" : "back";
  r.click_at = now;
  r.ja_hedgeado = plan.n.jaHedgeado;
  r.entrada_pura = plan.n.entradaPura;
  (void)co_await ports_.buy(std::move(r));
}

// ---------------------------------------------------------------- cancels

std::vector<std::string> TradeFlow::side_ids(std::optional<bool> lay) const {
  std::vector<std::string> ids;
  for (const auto& o : working()) {
    if (is_temp(o.id)) continue;
    if (lay && is_lay(o) != *lay) continue;
    ids.push_back(o.id);
  }
  return ids;
}

Task<void> TradeFlow::run_cancel(std::vector<std::string> ids, bool refresh_position) {
  std::erase_if(ids, is_temp);
  if (ids.empty()) co_return;
  log("ladder.cancelar", foundation::DiagData{{"ordens", ids.size()}});
  (void)co_await ports_.cancel(std::move(ids), refresh_position);
}

bool TradeFlow::cancel_at(double price) {
  std::vector<std::string> back;
  std::vector<std::string> lay;
  for (const auto& o : working()) {
    const double p = o.price.to_double();
    const double row = o.asset_id == token_ ? p : 1 - p;
    if (o.asset_id != token_ && (opposite_.empty() || o.asset_id != opposite_)) continue;
    if (std::abs(row - price) > 1e-9) continue;
    (is_lay(o) ? lay : back).push_back(o.id);
  }
  back.insert(back.end(), lay.begin(), lay.end());
  std::erase_if(back, is_temp);
  if (back.empty()) return false;
  scope_.spawn(run_cancel(std::move(back), true));
  return true;
}

void TradeFlow::cancel_all() {
  auto ids = side_ids(std::nullopt);
  if (ids.empty()) {
    notify(trade_notice("nadaParaCancelar", false));
    return;
  }
  scope_.spawn(run_cancel(std::move(ids), true));
}

void TradeFlow::cancel_side(bool lay) {
  auto ids = side_ids(lay);
  if (ids.empty()) {
    notify(Notice{Phrase::of("ladder.trade.nadaParaCancelar"),
                  {Phrase::of("ladder.trade.nadaParaCancelarLado", {lay ? "Lay" : "Back"})},
                  false});
    return;
  }
  scope_.spawn(run_cancel(std::move(ids), true));
}

void TradeFlow::cancel_one(std::string id) {
  if (id.empty()) return;
  scope_.spawn(run_cancel({std::move(id)}, false));
}

Task<bool> TradeFlow::cancel_before(std::vector<std::string> ids) {
  std::erase_if(ids, is_temp);
  if (ids.empty()) co_return true;
  const auto alive = co_await ports_.cancel(std::move(ids), true);
  if (alive.empty()) co_return true;
  log("ladder.saida.abortada", foundation::DiagData{{"vivas", alive.size()}});
  notify(trade_notice("naoCancelou", true));
  if (ports_.read_orders) ports_.read_orders();
  co_return false;
}

// ---------------------------------------------------------------- exit at an odd

void TradeFlow::close_at(double price) { scope_.spawn(run_close_at(price)); }

Task<void> TradeFlow::run_close_at(double price) {
  auto pos = position();
  if (!pos || (pos->size < kCent && pos->oppSize < kCent)) {
    notify(trade_notice("semPosicaoPronta", false));
    if (ports_.refresh_position) ports_.refresh_position();
    co_return;
  }
  notify(exit_notice(price, exit_result(*pos, price), pt()));
  const std::string label = lock_label(price, pt());

  const std::string what = ports_.cancel_before_exit ? ports_.cancel_before_exit() : "nada";
  bool cancelled = false;
  if (what == "vendas" || what == "todas") {
    std::vector<std::string> ids;
    for (const auto& o : working()) {
      const bool ours = o.asset_id == token_ || (!opposite_.empty() && o.asset_id == opposite_);
      if (what == "todas" || (ours && o.side == relay::Side::sell)) ids.push_back(o.id);
    }
    std::erase_if(ids, is_temp);
    if (!ids.empty()) {
      if (!co_await cancel_before(std::move(ids))) co_return;
      cancelled = true;
      pos = position();
      if (!pos) co_return;
    }
  }

  const double t = tick();
  const double free_back = free_of(token_, pos->size, cancelled);
  const double free_lay = opposite_.empty() ? 0 : free_of(opposite_, pos->oppSize, cancelled);
  const ExitPlan plan = plan_exit(*pos, free_back, free_lay, !opposite_.empty());
  log("ladder.saida.plano", foundation::DiagData{{"preco", price},
                                                 {"vendeBack", plan.sell_back},
                                                 {"vendeLay", plan.sell_lay},
                                                 {"compraLay", plan.buy_lay},
                                                 {"compraBack", plan.buy_back}});
  if (plan.empty()) {
    if (plan.pairs.back_excess < kCent && plan.pairs.lay_excess < kCent &&
        plan.pairs.pairs >= kCent) {
      notify(already_locked_notice(plan.pairs, *pos, pt()));
    } else {
      notify(cant_place_notice(plan.locked, pt()));
    }
    co_return;
  }
  const double opp_price = round_to_tick(1 - price, t);
  const auto sell = [&](const std::string& token, double p, double size) {
    orders::SellRequest s;
    s.token = token;
    s.price = p;
    s.size = size;
    s.rotulo = label;
    s.est_fill = p;
    s.tick = t;
    return ports_.sell(std::move(s));
  };
  const auto buy = [&](const std::string& token, double p, double size, bool lay,
                       const std::string& held_on) {
    orders::BuyRequest r;
    r.token = token;
    r.price = p;
    r.size = size;
    r.tick = t;
    r.lado = lay ? "lay" : "back";
    r.click_at = rt_.now_ms();
    r.ja_hedgeado = size;
    r.presas = orders::Held{size, open_sells(held_on, working())};
    return ports_.buy(std::move(r));
  };
  if (plan.sell_back >= kCent) (void)co_await sell(token_, price, plan.sell_back);
  if (plan.sell_lay >= kCent) (void)co_await sell(opposite_, opp_price, plan.sell_lay);
  if (plan.buy_lay >= kCent) (void)co_await buy(opposite_, opp_price, plan.buy_lay, true, token_);
  if (plan.buy_back >= kCent) (void)co_await buy(token_, price, plan.buy_back, false, opposite_);
}

// ---------------------------------------------------------------- close at market

void TradeFlow::disarm() {
  arm_timer_.cancel();
  if (armed_at_ == 0) return;
  armed_at_ = 0;
  if (ports_.changed) ports_.changed();
}

void TradeFlow::close_market(bool shortcut) { scope_.spawn(run_close_market(shortcut)); }

Task<void> TradeFlow::run_close_market(bool shortcut) {
  const auto pos = position();
  if (!pos || (pos->size < kCent && pos->oppSize < kCent)) {
    disarm();
    notify(Notice{
        Phrase::of("ladder.trade.semPosicao"),
        {Phrase::of(shortcut ? "ladder.trade.semPosicaoAtalho" : "ladder.trade.semPosicaoAjuda")},
        false});
    co_return;
  }
  const CloseBook book = ports_.book ? ports_.book() : CloseBook{};
  const ClosePlan plan = plan_close(*pos, book, !opposite_.empty(), tick());
  if (plan.legs.empty()) {
    disarm();
    notify(already_locked_notice(plan.pairs, *pos, pt()));
    co_return;
  }
  if (plan.sellable() == 0) {
    disarm();
    notify(no_counterparty_notice(plan.worth(), pt()));
    co_return;
  }
  const runtime::Millis now = rt_.now_ms();
  if (armed_at_ == 0 || now - armed_at_ > kArmMs) {
    armed_at_ = now;
    arm_timer_ = rt_.set_timeout(kArmMs, [this] { disarm(); });
    if (ports_.changed) ports_.changed();
    notify(confirm_close_notice(plan, side_ids(std::nullopt).size(), pt()));
    co_return;
  }
  disarm();
  log("ladder.fechar.confirmado",
      foundation::DiagData{{"pontas", plan.legs.size()}, {"vendaveis", plan.sellable()}});
  if (!co_await cancel_before(side_ids(std::nullopt))) co_return;
  for (const CloseLeg& leg : plan.legs) {
    if (!leg.sellable) continue;
    orders::SellRequest s;
    s.token = leg.opposite ? opposite_ : token_;
    s.price = leg.limit;
    s.size = leg.quantity;
    s.rotulo = close_label(leg.opposite, pt());
    s.est_fill = leg.expected > 0 ? leg.expected : leg.fallback;
    s.tick = tick();
    (void)co_await ports_.sell(std::move(s));
  }
  if (plan.sellable() < plan.legs.size()) notify(trade_notice("umaPontaAberta", true));
}

}  // namespace quorvane::ladder
