#include "ladder/ladder_trading.h"

#include <cmath>

#include "orders/account_check.h"
#include "orders/position_sources.h"
#include "orders/signed_clob.h"
#include "relay/book.h"

namespace quorvane::ladder {

namespace {

using runtime::Millis;
using runtime::Task;

Task<std::optional<std::int64_t>> learn_clock(wallet::Wallet* wallet) {
  co_await wallet->learn_clock_offset();
  co_return wallet->clock_offset();
}

}  // namespace

LadderTrading::LadderTrading(LadderTradingDeps deps, LadderView& view) : deps_(deps), view_(view) {
  orders::MetadataDeps meta{deps_.rt, deps_.prefs.raw(), deps_.client, deps_.diag, {}, {}, {}};
  meta.account = [this]() -> orders::Outcome<orders::TradingAccountRef> {
    auto account = wallet::trading_account(deps_.vault);
    if (!account) return foundation::Phrase::of(account.failure().key);
    return orders::TradingAccountRef{account->funder, account->signature_type};
  };
  meta.load_signer = [this]() -> orders::Outcome<bool> {
    const auto secret = deps_.vault.get_signing_key();
    if (!secret) return foundation::Phrase::of("assinatura.naoArmada");
    if (!crypto::PrivateKey::from_hex(secret->view())) {
      return foundation::Phrase::of("assinatura.chaveInvalida");
    }
    return true;
  };
  meta.learn_clock = [this] { return learn_clock(&deps_.wallet); };
  metadata_ = std::make_unique<orders::TradingMetadata>(std::move(meta));

  orders::SubmitterPorts ports;
  ports.notify = [this](const foundation::Notice& n) { show(n); };
  ports.balance_refused = [this](relay::Side side, const std::string& token) {
    scope_.spawn(check_account(side, token));
  };
  if (deps_.status) {
    ports.mark_refusal = [this](std::string_view text) { deps_.status->mark_refusal(text); };
  }
  ports.check_book = [this] { view_.stream().conferirBook(); };
  ports.resync = [this] { view_.stream().ressincronizar(); };
  ports.store_tick = [this]() -> std::optional<double> {
    const double tick = view_.store().state().tickSize;
    if (tick > 0 && tick < 1) return tick;
    return std::nullopt;
  };
  ports.fresh_tick = [this](std::string token) {
    return relay::fetch_tick_size(deps_.client, std::move(token));
  };
  ports.portuguese = [this] { return view_.portuguese(); };
  ports.working_orders = [this] { return working_orders(); };
  ports.position = [this](const std::string& token) { return shares_of(token); };
  ports.free_shares = [this](const std::string& token) { return free_shares(token); };
  ports.acknowledged = [this](const relay::OrderAnswer& a, const std::string& token,
                              relay::Side side, double price, double size) {
    if (side == relay::Side::buy) {
      position_->optimistic_buy(a, token, price, size);
    } else {
      position_->optimistic_sell(a, token, price, size);
    }
  };
  ports.refresh_orders = [this] { request_orders(); };
  ports.refresh_position = [this] { position_->refresh(); };
  ports.counted_by_stream = [this](const std::string& id) {
    return position_->counted(id).to_double();
  };
  ports.known_dead = [this](const std::string& id) { return is_dead(id); };
  submitter_ = std::make_unique<orders::OrderSubmitter>(
      orders::SubmitterDeps{deps_.rt, deps_.vault, deps_.wallet, deps_.client, *metadata_,
                            foundation::log_into(deps_.diag)},
      std::move(ports), view_.link().token, view_.link().opp);
  wire_orders();
  wire_position();
  wire_fills();
  wire_user_stream();
  wire_merge();
  wire_flow();
  const auto& link = view_.link();
  orders::FillTracker::sweep_expired_fills_seen(deps_.prefs.raw(), deps_.rt.now_ms());
  orders::sweep_pnl_cache(deps_.prefs.raw(), deps_.rt.now_ms());
  fills_->set_market(link.token, link.opp, link.cond);
  position_->set_market(link.token, link.opp, link.cond);
  view_.set_user_stream(orders::status_name(user_stream_->status()));

  if (deps_.heartbeat) {
    view_.set_dead_man(deps_.heartbeat->state() == orders::HeartbeatState::on);
    heartbeat_sub_ = deps_.heartbeat->listen([this](orders::HeartbeatState state) {
      view_.set_dead_man(state == orders::HeartbeatState::on);
    });
  }
  if (!view_.link().cond.empty()) {
    fee_ = metadata_->fee_now(view_.link().cond);
    view_.set_fee(fee_);
    scope_.spawn(load_fee(view_.link().cond));
  }
}

void LadderTrading::wire_orders() {
  const auto log = foundation::log_into(deps_.diag);
  store_ = std::make_unique<orders::AccountOrdersStore>(deps_.rt, deps_.prefs, deps_.hub);
  orders::LadderOrdersPorts ports;
  ports.notify = [this](const foundation::Notice& n) { show(n); };
  ports.is_dead = [this](const std::string& id) { return is_dead(id); };
  ports.pushed_live = [this] { return fills_->pushed_live(); };
  ports.pending = [this] {
    std::vector<orders::PendingRecord> out;
    for (const auto& [id, record] : submitter_->pending()) out.push_back(record);
    return out;
  };
  ports.on_read = [this](const std::vector<relay::Order>& read) {
    submitter_->on_open_orders(read);
  };
  ports.changed = [this] { orders_changed(); };
  const auto& link = view_.link();
  orders_ = std::make_unique<orders::LadderOrders>(
      orders::LadderOrdersDeps{deps_.rt, deps_.vault, deps_.wallet, deps_.client, *store_, log},
      std::move(ports), link.token, link.opp);

  orders::CancellerPorts cancel;
  cancel.notify = [this](const foundation::Notice& n) { show(n); };
  cancel.check_book = [this] { view_.stream().conferirBook(); };
  cancel.on_dead = [this](const std::string& id) {
    submitter_->release(id);
    orders_changed();
  };
  cancel.drop_pending = [this](const std::vector<std::string>& ids) {
    for (const auto& id : ids) submitter_->drop_pending(id);
  };
  cancel.add_cancelling = [this](const std::vector<std::string>& ids) {
    orders_->add_cancelling(ids);
    orders_changed();
  };
  cancel.remove_cancelling = [this](const std::vector<std::string>& ids) {
    orders_->remove_cancelling(ids);
    orders_changed();
  };
  cancel.read_orders = [this](bool with_indicator) { read_orders(!with_indicator, 0); };
  cancel.request_orders = [this] { request_orders(); };
  cancel.refresh_position = [this] { position_->refresh(); };
  cancel.working_ids = [this] { return orders_->working_ids(); };
  canceller_ = std::make_unique<orders::OrderCanceller>(
      orders::CancellerDeps{deps_.rt, deps_.vault, deps_.wallet, deps_.client, log},
      std::move(cancel));
}

bool LadderTrading::cancel_at(double price) { return flow_->cancel_at(price); }

void LadderTrading::wire_flow() {
  TradeFlowPorts ports;
  ports.notify = [this](const foundation::Notice& n) { show(n); };
  ports.buy = [this](orders::BuyRequest r) { return submitter_->buy(std::move(r)); };
  ports.sell = [this](orders::SellRequest r) { return submitter_->sell(std::move(r)); };
  ports.cancel = [this](std::vector<std::string> ids, bool refresh_position) {
    return canceller_->cancel_alive(std::move(ids), refresh_position);
  };
  ports.read_orders = [this] { read_orders(true, 0); };
  ports.refresh_position = [this] { position_->refresh(); };
  ports.position = [this] { return position_->output().position; };
  ports.working = [this] { return working_orders(); };
  ports.reservations = [this] {
    std::vector<orders::Reservation> out;
    for (const auto& [id, r] : submitter_->reservations()) out.push_back(r);
    return out;
  };
  ports.buying = [this](const std::string& token) { return submitter_->in_flight_shares(token); };
  ports.tick = [this] { return view_.store().state().tickSize; };
  ports.value_mode = [this] { return view_.value_mode(); };
  ports.cancel_before_exit = [this] { return view_.layout().cancelarAntesDeSair; };
  ports.book = [this] {
    const auto& md = view_.store().state();
    CloseBook b;
    b.bestBid = md.bestBid;
    b.bestAsk = md.bestAsk;
    b.current = price_marks(md).current;
    const auto bids = md.bids->levels();
    for (auto it = bids.rbegin(); it != bids.rend(); ++it) {
      b.bids.levels.emplace_back(marketdata::key_price(it->key), it->size);
    }
    const auto asks = md.asks->levels();
    for (auto it = asks.rbegin(); it != asks.rend(); ++it) {
      b.asks.levels.emplace_back(marketdata::key_price(it->key), it->size);
    }
    return b;
  };
  ports.portuguese = [this] { return view_.portuguese(); };
  ports.markers = [this](const std::vector<ClickMarker>& markers) { view_.set_clicks(markers); };
  ports.changed = [this] { view_.trading_changed(); };
  ports.log = foundation::log_into(deps_.diag);
  flow_ =
      std::make_unique<TradeFlow>(deps_.rt, std::move(ports), view_.link().token, view_.link().opp);
}

bool LadderTrading::has_position() const {
  const auto& pos = position_->output().position;
  return pos && (pos->size >= kCent || pos->oppSize >= kCent);
}

const std::set<std::string>& LadderTrading::entry_ids() const { return submitter_->new_entries(); }

void LadderTrading::close_at(double price) {
  if (price > 0 && price < 1) flow_->close_at(price);
}

std::vector<relay::Order> LadderTrading::working_orders() { return orders_->working(); }

double LadderTrading::free_shares(const std::string& token) {
  double selling = 0;
  for (const auto& o : working_orders()) {
    if (o.asset_id == token && o.side == relay::Side::sell) selling += o.remaining().to_double();
  }
  return std::max(0.0, shares_of(token) - selling - submitter_->reserved_shares(token));
}

void LadderTrading::wire_merge() {
  const orders::RelayerDeps relayer{deps_.rt, deps_.client, deps_.vault};
  LadderMergePorts ports;
  ports.free_shares = [this](const std::string& token) { return free_shares(token); };
  ports.signature_type = [this]() -> std::optional<std::int64_t> {
    auto account = wallet::trading_account(deps_.vault);
    if (!account) return std::nullopt;
    return account->signature_type;
  };
  ports.known_terms = [this]() -> std::optional<MergeTerms> {
    const auto* params = metadata_->known_params(view_.link().token);
    if (!params) return std::nullopt;
    return MergeTerms{params->neg_risk, params->versao};
  };
  ports.terms = [this] { return merge_terms(*metadata_, view_.link().token); };
  ports.merge = [relayer](orders::MergeRequest request, orders::BatchStateFn on_state) {
    return orders::merge_pairs(relayer, std::move(request), std::move(on_state));
  };
  ports.check_v2 = [relayer] { return orders::check_v2_wallet(relayer); };
  ports.enable_v2 = [relayer] { return orders::enable_v2(relayer); };
  ports.merge_started = [this] { position_->merge_started(); };
  ports.refresh_position = [this] { position_->refresh(); };
  ports.notify = [this](const foundation::Notice& n) { show(n); };
  ports.portuguese = [this] { return view_.portuguese(); };
  const auto& link = view_.link();
  merge_ = std::make_unique<LadderMerge>(
      LadderMergeDeps{deps_.rt, deps_.prefs, foundation::log_into(deps_.diag), link.token, link.opp,
                      link.cond},
      std::move(ports));
}

void LadderTrading::wire_position() {
  orders::PositionPorts ports;
  ports.wallet = [this]() -> std::optional<std::string> {
    if (!orders::can_sign_calls(deps_.wallet)) return std::nullopt;
    auto account = wallet::trading_account(deps_.vault);
    if (!account || account->funder.empty()) return std::nullopt;
    return account->funder;
  };
  ports.read_rest = orders::rest_source(deps_.client);
  ports.current_price = [this] { return price_marks(view_.store().state()).current; };
  ports.own_order = [this](const std::string& id) { return submitter_->is_own(id); };
  ports.fills_seen = [this] {
    std::vector<orders::SeenFill> out;
    for (const auto& [key, f] : fills_->fills_seen()) {
      out.push_back(orders::SeenFill{key, f.q.to_double(), f.p.to_double(), f.t, f.a,
                                     f.s == relay::Side::buy ? "BUY" : "SELL", f.em, f.h});
    }
    return out;
  };
  ports.show_fees = [this] { return view_.rows().options().showFees; };
  ports.fee_descriptor = [this] { return fee_; };
  ports.changed = [this] { position_changed(); };
  position_ = std::make_unique<orders::PositionBook>(
      orders::PositionDeps{deps_.rt, deps_.prefs.raw(), foundation::log_into(deps_.diag), ports});
}

void LadderTrading::wire_fills() {
  orders::FillTrackerPorts ports;
  ports.apply_matched = [this](const orders::MatchInput& m) {
    const auto r = position_->apply_matched(orders::MatchedUpdate{
        m.order_id, m.token, m.side, m.matched, m.price, m.cancel, m.placement, m.origin});
    switch (r) {
      case orders::MatchResult::filled:
        return orders::ApplyResult::filled;
      case orders::MatchResult::nofill:
        return orders::ApplyResult::nofill;
      case orders::MatchResult::unhandled:
        break;
    }
    return orders::ApplyResult::unhandled;
  };
  ports.correct_fill_price = [this](const std::string& id, const std::string& token,
                                    relay::Side side, relay::Decimal q, relay::Decimal p) {
    position_->correct_fill_price(id, token, side, q, p);
  };
  ports.undo_leg = [this](const orders::FillLeg& leg, relay::Decimal q, const std::string& key) {
    position_->undo_leg(orders::FillLegRef{leg.order_id, leg.token, leg.side, leg.price}, q, key);
  };
  ports.refresh_position = [this] { position_->refresh(); };
  ports.request_orders = [this] { request_orders(); };
  ports.is_dead = [this](const std::string& id) { return is_dead(id); };
  ports.mark_dead = [this](const std::string& id) { canceller_->mark_dead(id); };
  ports.release_reservation = [this](const std::string& id) {
    submitter_->release_reservation(id);
  };
  ports.drop_pending = [this](const std::string& id) { submitter_->drop_pending(id); };
  ports.drop_in_flight = [this](const std::string& id) { submitter_->drop_in_flight(id); };
  ports.update_matched = [this](const std::string& id, relay::Decimal matched) {
    submitter_->update_matched(id, matched.to_double());
  };
  ports.on_placement_retry = [this](const std::string& id) { canceller_->on_placement(id); };
  ports.forget_retry = [this](const std::string& id) { canceller_->on_cancel_event(id); };
  ports.on_trade_status = [this](const std::string& id, const std::string& status) {
    submitter_->settlement().on_trade(id, status, deps_.rt.now_ms());
  };
  ports.is_known_order = [this](const std::string& id) {
    return position_->known(id) || submitter_->is_own(id);
  };
  ports.read_order = [this](std::string id) {
    return orders::read_order(deps_.wallet, deps_.client, std::move(id));
  };
  ports.book_live = [this] {
    return view_.store().state().bookStatus == marketdata::BookStatus::live;
  };
  ports.book_size_at = [this](relay::Side side, relay::Decimal price) {
    const auto& md = view_.store().state();
    const auto& levels = side == relay::Side::buy ? *md.bids : *md.asks;
    return relay::Decimal::from_double(levels.at_price(price.to_double()))
        .value_or(relay::Decimal());
  };
  ports.resync = [this] { view_.stream().ressincronizar(); };
  ports.read_list = [this] { return orders_->read_list(); };
  ports.play_tone = [this](relay::Side side) {
    if (new_fill_) new_fill_(side);
  };
  ports.changed = [this] {
    orders_changed();
    position_->fees_changed();
  };
  fills_ = std::make_unique<orders::FillTracker>(
      orders::FillTrackerDeps{deps_.rt, &deps_.prefs, foundation::log_into(deps_.diag)},
      std::move(ports));
}

void LadderTrading::wire_user_stream() {
  orders::UserStreamPorts ports;
  ports.status_changed = [this](orders::StreamStatus status) {
    view_.set_user_stream(orders::status_name(status));
  };
  ports.on_text = [this](std::string_view text) { fills_->on_text(text); };
  ports.refresh_position = [this] { position_->refresh(); };
  ports.read_orders = [this](bool silent, runtime::Millis max_age) {
    read_orders(silent, max_age);
  };
  user_stream_ = std::make_unique<orders::UserStream>(
      orders::UserStreamDeps{deps_.rt, deps_.wallet, deps_.client,
                             foundation::log_into(deps_.diag)},
      std::move(ports));
}

void LadderTrading::on_connection(bool connected) {
  if (connected == connected_) return;
  connected_ = connected;
  if (!connected) {
    user_stream_->stop();
    orders_->stop_periodic();
    periodic_.cancel();
    return;
  }
  if (view_.link().token.empty()) return;
  user_stream_->start();
  // With the busy indicator on connecting; then silently every 20 s with the position.
  read_orders(false, 0);
  orders_->start_periodic();
  position_->refresh();
  periodic_ = deps_.rt.set_interval(kPositionRefreshMs, [this] { position_->refresh(); });
}

double LadderTrading::shares_of(const std::string& token) const {
  const auto& out = position_->output();
  if (!out.position) return 0;
  if (token == view_.link().token) return out.position->size;
  if (token == view_.link().opp) return out.position->oppSize;
  return 0;
}

void LadderTrading::position_changed() {
  const auto& out = position_->output();
  view_.set_pnl(PnlInputs{out.position, out.displayed, out.pnlConhecido, out.approx});
  if (merge_) merge_->recheck();
  view_.trading_changed();
}

void LadderTrading::orders_changed() {
  view_.set_orders(working_orders());
  if (merge_) merge_->recheck();
}

runtime::Task<void> LadderTrading::load_fee(std::string condition_id) {
  const auto fd = co_await metadata_->fee(std::move(condition_id));
  fee_ = fd;
  position_->fees_changed();
  view_.set_fee(fd);
  foundation::DiagData fee = nullptr;
  if (fd) fee = foundation::DiagData{{"r", fd->r}, {"e", fd->e}, {"to", fd->to}};
  deps_.diag.log("taxa.mercado",
                 foundation::DiagData{{"fd", std::move(fee)},
                                      {"transporte", relay::to_string(deps_.client.mode())}});
}

LadderTrading::~LadderTrading() = default;

bool LadderTrading::click(std::string_view side, double price, double size) {
  if (!(price > 0 && price < 1) || (side != "back" && side != "lay")) return false;
  flow_->trade(side == "lay", price, size);
  return true;
}

void LadderTrading::show(const foundation::Notice& notice) {
  last_notice_ = notice;
  last_notice_at_ = deps_.rt.now_ms();
  view_.show(notice);
}

runtime::Task<void> LadderTrading::check_account(relay::Side side, std::string token) {
  const auto creds = deps_.wallet.api_credentials();
  const auto address = deps_.wallet.signer();
  const auto account = wallet::trading_account(deps_.vault);
  // Without credentials the exchange cannot be asked about this account.
  if (!creds || !address || !account) co_return;
  orders::AccountCheckRequest request{*creds, *address, deps_.wallet.header_time(), account->funder,
                                      account->signature_type};
  if (const auto* params = metadata_->known_params(token)) {
    const auto version = orders::exchange_version(params->versao);
    request.exchange_version = version ? *version : 0;
    request.neg_risk = params->neg_risk;
  }
  if (side == relay::Side::sell) request.sell_token = token;
  const Millis asked = deps_.rt.now_ms();
  foundation::Phrase found = co_await orders::check_account(deps_.client, std::move(request));
  deps_.diag.log("conta.checagem",
                 foundation::DiagData{{"resultado", found.key}, {"ms", deps_.rt.now_ms() - asked}});
  // Under the refusal it explains while that is still on screen; else on its own.
  foundation::Notice n;
  if (last_notice_ && last_notice_->destructive &&
      deps_.rt.now_ms() - last_notice_at_ < LadderView::kToastLifeMs) {
    n = *last_notice_;
  } else {
    n.title = foundation::Phrase::of("conta.checagem.titulo");
    n.destructive = true;
  }
  n.description.push_back(std::move(found));
  show(n);
}

void LadderTrading::prefetch() { metadata_->prefetch({view_.link().token, view_.link().opp}); }

void LadderTrading::warm_up(std::function<void()> done) {
  const auto& link = view_.link();
  metadata_->warm_up({link.token, link.opp}, [this, done = std::move(done)] {
    merge_->market_ready();
    if (done) done();
  });
}

}  // namespace quorvane::ladder
