#include "marketdata/market_stream.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/diag_log.h"

namespace quorvane::marketdata {

using json = nlohmann::ordered_json;
using foundation::Phrase;
using foundation::short_id;
using runtime::Millis;

std::optional<BookBanner> book_banner(const MarketData& s) {
  const bool has_book = s.bestBid > 0 || s.bestAsk < 1;
  if (!has_book) return std::nullopt;
  switch (s.bookStatus) {
    case BookStatus::connecting:
      return BookBanner{"ladder.semBook", "ladder.semBookAjuda"};
    case BookStatus::resync:
      return BookBanner{"ladder.ressincronizando", "ladder.ressincronizandoAjuda"};
    case BookStatus::live:
      if (s.cruzadoNaFonte) return BookBanner{"ladder.bookCruzado", "ladder.bookCruzadoAjuda"};
      return std::nullopt;
    case BookStatus::offline:
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

json summary_json(const BookSummary& s) {
  return {
      {"bid", s.bid}, {"ask", s.ask}, {"cruzado", s.cruzado}, {"vao", s.vao}, {"cotas", s.cotas}};
}

std::string cut(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

/// Both sides as a snapshot batch that keeps the tick size and the last price.
MarketBatch snapshot_batch(const PriceLevels& bids, const PriceLevels& asks) {
  MarketBatch b;
  MarketEvent e;
  e.kind = EventKind::orderbook_snapshot;
  e.has_bids = e.has_asks = true;
  e.bids.first = 0;
  b.levels.assign(bids.levels().begin(), bids.levels().end());
  e.bids.count = static_cast<std::uint32_t>(b.levels.size());
  e.asks.first = e.bids.count;
  b.levels.insert(b.levels.end(), asks.levels().begin(), asks.levels().end());
  e.asks.count = static_cast<std::uint32_t>(b.levels.size()) - e.asks.first;
  b.events.push_back(e);
  return b;
}

/// Batches kept for a reconciliation's replay; past this the answer is dropped.
constexpr std::size_t kReplayMax = 10'000;

/// Levels of one side that differ (by more than 1e-9) between the book and a snapshot.
std::size_t count_differences(const PriceLevels& have, const PriceLevels& fetched) {
  std::set<PriceKey> keys;
  for (const Level& l : have.levels()) keys.insert(l.key);
  for (const Level& l : fetched.levels()) keys.insert(l.key);
  std::size_t n = 0;
  for (PriceKey k : keys) {
    if (std::fabs(have.at(k) - fetched.at(k)) > 1e-9) ++n;
  }
  return n;
}

}  // namespace

MarketStream::MarketStream(MarketDataStore& store, MarketStreamDeps deps, StreamTimings timings)
    : store_(store),
      rt_(deps.rt),
      endpoints_(std::move(deps.endpoints)),
      books_(deps.books),
      history_(deps.history),
      log_(deps.log),
      cache_(deps.cache),
      t_(timings) {}

MarketStream::~MarketStream() {
  // The volume since the last throttled save would be lost with the window.
  save_volume();
  // Handlers of sockets die with the sockets; timers and calls with their handles.
  socket_.reset();
  retired_.clear();
}

Millis MarketStream::ultimoHaMs() const { return last_event_ ? now() - *last_event_ : -1; }

void MarketStream::toast(const foundation::Notice& t) {
  if (notify_) notify_(t);
}

void MarketStream::reset_store(VolumeMap volume, BookStatus status) {
  store_.apply(store_event::SessionReset{std::move(volume), status, socket_ != nullptr});
}

// ---- sessions

void MarketStream::connect(const std::string& token, NotifyFn notify) {
  if (token.empty()) return;
  if (token == token_ && socket_ && socket_live_) return;
  if (socket_ || !token_.empty()) disconnect();

  ++session_;
  token_ = token;
  notify_ = std::move(notify);
  eventos_ = 0;
  last_event_.reset();
  last_volume_save_ = now();
  first_open_ = true;
  attempts_ = 0;
  notice_shown_ = false;
  last_cure_.reset();
  last_resync_.reset();
  last_sync_ = 0;
  crossed_ = false;
  entry_points_ = false;

  reset_store(read_volume_cache(cache_, token_, rt_.now_ms()), BookStatus::connecting);

  mode_ = endpoints_.transport ? endpoints_.transport() : TransportMode::indirect;
  relay_ = mode_ == TransportMode::indirect;
  open_socket();
}

void MarketStream::disconnect() {
  if (!token_.empty()) save_volume();
  token_.clear();
  entry_points_ = false;
  ++session_;
  reconcile_clock_.cancel();
  reconnect_timer_.cancel();
  reconnect_pending_ = false;
  resync_timer_.cancel();
  resync_pending_ = false;
  keep_alive_.cancel();
  watchdog_.cancel();
  order_check_timer_.cancel();
  retire_call(snapshot_call_);
  snapshot_in_flight_ = false;
  buffer_.clear();
  retire_call(reconcile_call_);
  reconcile_in_flight_ = false;
  retire_call(history_call_);
  history_condition_.clear();
  live_trades_.clear();
  fill_.reset();
  reconcile_replay_.clear();
  mudo_desde_.reset();
  ultima_linha_em_.reset();
  retire_socket();
  socket_live_ = false;
  notify_ = {};
  reset_store(VolumeMap{}, BookStatus::offline);
}

void MarketStream::retire_socket() {
  if (!socket_) return;
  // The socket may be the one whose handler is running: free it from a fresh loop turn.
  retired_.push_back(std::move(socket_));
  schedule_reap();
}

void MarketStream::retire_call(Pending& call) {
  if (!call) return;
  // Same for a request whose callback may be running right now.
  retired_calls_.push_back(std::move(call));
  schedule_reap();
}

void MarketStream::schedule_reap() {
  if (reap_timer_.armed()) return;
  reap_timer_ = rt_.set_timeout(0, [this] {
    reap_timer_ = runtime::Timer{};
    retired_.clear();
    retired_calls_.clear();
  });
}

void MarketStream::open_socket() {
  retire_socket();
  const std::string url = relay_ ? (endpoints_.relay_ws_url ? endpoints_.relay_ws_url(token_) : "")
                                 : (endpoints_.direct_ws_url ? endpoints_.direct_ws_url() : "");
  const std::uint64_t session = session_;
  const std::uint64_t serial = ++socket_serial_;
  socket_opened_ = false;
  runtime::WebSocketHandlers h;
  h.on_open = [this, session, serial] { on_open(session, serial); };
  h.on_message = [this, session, serial](std::string_view text) {
    on_message(session, serial, text);
  };
  h.on_close = [this, session, serial](int, std::string, bool) { on_close(session, serial); };
  socket_ = rt_.websocket(url, std::move(h));
  if (!socket_) {
    socket_live_ = false;
    schedule_reconnect();
    return;
  }
  socket_live_ = true;
  store_.apply(store_event::SocketCreated{});
}

void MarketStream::on_open(std::uint64_t session, std::uint64_t serial) {
  if (session != session_ || serial != socket_serial_) {
    if (socket_ && serial == socket_serial_) socket_->close(1000, "");
    return;
  }
  socket_opened_ = true;
  attempts_ = 0;
  notice_shown_ = false;
  store_.apply(store_event::SocketOpened{});
  if (!relay_) {
    socket_->send(json({{"assets_ids", {token_}}, {"type", "market"}}).dump());
  }
  keep_alive_ = rt_.set_interval(t_.keep_alive, [this] {
    if (socket_ && socket_->is_open()) socket_->send(relay_ ? R"({"action":"ping"})" : "PING");
  });
  watchdog_ = rt_.set_interval(t_.watchdog, [this] { watchdog_tick(); });
  reconcile_clock_ = rt_.set_interval(t_.reconcile_clock, [this] {
    if (!relay_ && now() - last_sync_ >= t_.reconcile_clock) reconcile(false);
  });
  const bool first = first_open_;
  first_open_ = false;
  entry_points_ = true;
  if (first) {
    toast({Phrase::of("book.conectado"), {Phrase::of("book.conectadoAjuda")}, false});
  }
  snapshot(!first);
}

void MarketStream::on_message(std::uint64_t session, std::uint64_t serial, std::string_view text) {
  if (session != session_ || serial != socket_serial_) return;
  const bool ok =
      relay_ ? reader_.read_relay(text, batch_) : reader_.read_direct(text, token_, batch_);
  if (!ok) return;
  apply_batch(batch_);
}

void MarketStream::on_close(std::uint64_t session, std::uint64_t serial) {
  if (serial != socket_serial_) return;
  keep_alive_.cancel();
  watchdog_.cancel();
  mudo_desde_.reset();
  ultima_linha_em_.reset();
  socket_live_ = false;
  if (session != session_) return;
  store_.apply(store_event::SocketClosed{});
  if (!relay_ && !socket_opened_ && mode_ == TransportMode::automatic) {
    relay_ = true;
    log_.log("book.cai.pro.indireto", {{"token", short_id(token_)}});
    open_socket();
    return;
  }
  schedule_reconnect();
}

void MarketStream::schedule_reconnect() {
  if (token_.empty() || reconnect_pending_) {
    log_.log("book.reconexao.ignorada",
             {{"pendente", reconnect_pending_}, {"transporte", transport_tag()}});
    return;
  }
  const int n = attempts_++;
  const Millis base = std::min<Millis>(10'000, static_cast<Millis>(500) << std::min(n, 20));
  const Millis delay = base + static_cast<Millis>(std::floor(rt_.random() * 250));
  log_.log("book.reconecta.em", {{"tentativa", n}, {"ms", delay}, {"transporte", transport_tag()}});
  if (n >= 3 && !notice_shown_) {
    notice_shown_ = true;
    toast({Phrase::of("book.desconectado"), {Phrase::of("book.desconectadoAjuda")}, true});
  }
  reconnect_pending_ = true;
  const std::uint64_t session = session_;
  reconnect_timer_ = rt_.set_timeout(delay, [this, session] {
    reconnect_pending_ = false;
    if (session == session_) open_socket();
  });
}

// ---- batches

void MarketStream::apply_batch(const MarketBatch& batch) {
  if (batch.empty()) return;
  const bool has_snapshot = batch.has_snapshot();
  if (has_snapshot) last_sync_ = now();
  if (snapshot_in_flight_) {
    buffer_.push_back(batch);
    if (has_snapshot) {
      // A streamed book is newer than the REST one in flight: it wins. Its answer is still
      // awaited for what the streamed book may lack (the exchange's own book message
      // carries neither the tick nor the last price).
      const std::uint64_t abandoned = generation_++;
      snapshot_in_flight_ = false;
      const bool ressync = store_.state().bookStatus == BookStatus::resync;
      const std::optional<double> previous = store_.state().lastTradePrice;
      const std::uint64_t session = session_;
      flush_buffer();
      if (session != session_) return;
      fill_ = PriceFill{abandoned, !outcome_.snapshot_had_tick, false, ressync};
      if (!outcome_.traded_after_snapshot) {
        if (outcome_.snapshot_last) {
          // The book that repairs a live one brings the current price with it.
          store_event::PricesRepaired repair;
          repair.offered_last = outcome_.snapshot_last;
          repair.previous = previous;
          repair.fill_last = true;
          repair.ressync = ressync;
          store_.apply(repair);
        } else {
          fill_->last = true;
        }
      }
      if (!fill_->tick && !fill_->last) {
        fill_.reset();
        retire_call(snapshot_call_);
      }
      store_.apply(store_event::SnapshotSettled{});
    }
    return;
  }
  apply_now(batch);
}

void MarketStream::flush_buffer() {
  if (buffer_.empty()) return;
  MarketBatch merged;
  for (const auto& b : buffer_) merged.append(b);
  buffer_.clear();
  if (!merged.empty()) apply_now(merged);
}

void MarketStream::apply_now(const MarketBatch& batch) {
  const std::uint64_t session = session_;
  eventos_ += batch.events.size();
  const bool after_quiet = last_event_ && now() - *last_event_ >= t_.quiet_check;
  last_event_ = now();
  store_.apply(batch, outcome_);
  if (session != session_) return;  // a subscriber ended the session
  if (reconcile_in_flight_) {
    if (reconcile_replay_.size() < kReplayMax) {
      reconcile_replay_.push_back(batch);
    } else {
      reconcile_overflow_ = true;
    }
  }
  // After this batch, so that the check's replay holds only what comes after it.
  if (after_quiet) reconcile(false);
  for (const auto& [price, size] : outcome_.trades) record_live_trade(price, size);
  if (fill_) {
    // What came on the socket since is newer than the REST answer.
    if ((outcome_.changed & kTickSize) != 0) fill_->tick = false;
    if (outcome_.traded_after_snapshot || !outcome_.trades.empty() || outcome_.snapshot_last) {
      fill_->last = false;
    }
  }
  for (const auto& message : outcome_.notices) {
    toast({Phrase::of("book.avisoDoMercado"), {Phrase::literal(message)}, true});
  }

  const bool crossed = crossed_now();
  if (crossed && !crossed_) {
    log_.log("book.cruzou",
             {{"resumo", summary_json(summarize(*store_.state().bids, *store_.state().asks))},
              {"n", batch.events.size()},
              {"snapshot", outcome_.had_snapshot}});
  }
  crossed_ = crossed;
  if (crossed) {
    schedule_resync(t_.crossed_resync_delay, false);
  } else {
    store_.apply(store_event::SourceCrossCleared{});
  }
  // A new tick empties the book, and the exchange sends no fresh book after it.
  if (outcome_.book_cleared_by_tick) schedule_resync(0, true);
  if (now() - last_volume_save_ > t_.volume_save_spacing) save_volume();
}

bool MarketStream::crossed_now() const {
  return is_crossed(store_.state().bestBid, store_.state().bestAsk);
}

void MarketStream::save_volume() {
  last_volume_save_ = now();
  if (token_.empty()) return;
  write_volume_cache(cache_, token_, *store_.state().volumeByPrice, rt_.now_ms());
}

// ---- snapshots

void MarketStream::snapshot(bool ressync) {
  snapshot_in_flight_ = true;
  fill_.reset();
  const std::uint64_t gen = ++generation_;
  const std::uint64_t session = session_;
  const std::optional<Millis> previous_resync = last_resync_;
  if (ressync) last_resync_ = now();
  store_.apply(store_event::SnapshotStarted{ressync});
  const char* motivo = ressync ? "ressync" : "inicial";
  retire_call(snapshot_call_);
  snapshot_call_ = books_.fetch_snapshot(
      token_, ressync, [this, gen, session, ressync, motivo, previous_resync](SnapshotResult r) {
        if (session != session_) return;
        if (gen != generation_) {
          if (fill_ && fill_->generation == gen) fill_prices_from(r);
          return;
        }
        const bool failed = !r.book.has_value();
        std::size_t n_bids = 0, n_asks = 0;
        BookSummary summary;
        if (!failed) {
          store_event::BookReplaced book;
          book.bids.assign(r.book->bids);
          book.asks.assign(r.book->asks);
          book.tick = usable_tick(r.book->tick_size);
          book.offered_last = r.book->last_trade_price;
          book.ressync = ressync;
          n_bids = book.bids.size();
          n_asks = book.asks.size();
          summary = summarize(book.bids, book.asks);
          const bool was_crossed_source = store_.state().cruzadoNaFonte;
          ++books_replaced_;
          store_.apply(std::move(book));
          if (session != session_) return;
          if (summary.cruzado != was_crossed_source) {
            log_.log("book.cruzadoNaFonte", {{"estado", summary.cruzado ? "comecou" : "acabou"},
                                             {"resumo", summary_json(summary)}});
          }
        } else {
          log_.log("book.snapshot.falhou", {{"motivo", motivo}, {"erro", cut(r.error, 120)}});
        }
        // The result is in: stop buffering and apply what arrived meanwhile.
        last_sync_ = now();
        snapshot_in_flight_ = false;
        const std::size_t buffered = buffer_.size();
        flush_buffer();
        if (session != session_) return;
        store_.apply(store_event::SnapshotSettled{});
        log_.log("book.snapshot",
                 {{"motivo", motivo},
                  {"falhou", failed},
                  {"bids", n_bids},
                  {"asks", n_asks},
                  {"conectado", store_.state().isConnected},
                  {"resumo", summary_json(summary)},
                  {"buffer", buffered},
                  {"desdeRessyncMs", previous_resync ? now() - *previous_resync : -1}});
        if (failed) schedule_resync(t_.failed_snapshot_retry, true);
      });
}

void MarketStream::fill_prices_from(const SnapshotResult& r) {
  const PriceFill fill = *fill_;
  fill_.reset();
  if (!r.book) return;  // the last known tick and price stay
  store_event::PricesRepaired repair;
  if (fill.tick) repair.tick = r.book->tick_size;
  if (fill.last) {
    repair.fill_last = true;
    repair.offered_last = r.book->last_trade_price;
    repair.previous = store_.state().lastTradePrice;
    repair.ressync = fill.ressync;
  }
  store_.apply(repair);
}

void MarketStream::ressincronizar() {
  if (entry_points_) snapshot(true);
}

void MarketStream::schedule_resync(Millis delay, bool forced) {
  if (resync_pending_ || snapshot_in_flight_ || token_.empty()) return;
  resync_pending_ = true;
  const std::uint64_t session = session_;
  resync_timer_ = rt_.set_timeout(delay, [this, session, forced] {
    resync_pending_ = false;
    if (session != session_) return;
    on_resync_timer(forced);
  });
}

void MarketStream::on_resync_timer(bool forced) {
  if (snapshot_in_flight_) return;
  if (!forced && !crossed_now()) return;
  const Millis spacing =
      store_.state().cruzadoNaFonte ? t_.resync_spacing_source_crossed : t_.resync_spacing;
  if (last_resync_) {
    const Millis since = now() - *last_resync_;
    if (since < spacing) {
      schedule_resync(spacing - since, forced);
      return;
    }
  }
  snapshot(true);
}

// ---- reconciliation

void MarketStream::conferirBook() {
  if (!entry_points_) return;
  if (last_order_check_ && now() - *last_order_check_ < t_.order_check_debounce) return;
  last_order_check_ = now();
  const std::uint64_t session = session_;
  order_check_timer_ = rt_.set_timeout(t_.order_check_delay, [this, session] {
    if (session == session_) reconcile(true);
  });
}

void MarketStream::reconcile(bool ordem) {
  if (snapshot_in_flight_ || reconcile_in_flight_ || token_.empty()) return;
  reconcile_in_flight_ = true;
  reconcile_replay_.clear();
  reconcile_overflow_ = false;
  const std::uint64_t session = session_;
  const std::uint64_t replaced = books_replaced_;
  const Millis started = now();
  const char* motivo = ordem ? "ordem" : "relogio";
  retire_call(reconcile_call_);
  reconcile_call_ = books_.fetch_snapshot(
      token_, true, [this, session, replaced, started, motivo](SnapshotResult r) {
        if (session != session_) return;
        reconcile_in_flight_ = false;
        // A REST snapshot applied or in flight meanwhile is newer than this answer.
        const bool stale =
            replaced != books_replaced_ || snapshot_in_flight_ || reconcile_overflow_;
        if (!stale) on_reconciled(r, started, motivo);
        reconcile_replay_.clear();
      });
}

void MarketStream::on_reconciled(const SnapshotResult& r, Millis started, const char* motivo) {
  if (!r.book) {
    log_.log("book.conferencia.erro", {{"motivo", motivo}, {"erro", cut(r.error, 120)}});
    return;
  }
  // The fetched book, brought up to date by the changes that arrived during the fetch,
  // so that depth removed meanwhile does not come back.
  MarketDataStore fetched;
  store_event::BookReplaced base;
  base.bids.assign(r.book->bids);
  base.asks.assign(r.book->asks);
  if (summarize(base.bids, base.asks).cruzado) return;
  base.tick = store_.state().tickSize;
  fetched.apply(std::move(base));
  ApplyOutcome ignored;
  for (const MarketBatch& b : reconcile_replay_) fetched.apply(b, ignored);
  const MarketData& f = fetched.state();
  const std::size_t differing = count_differences(*store_.state().bids, *f.bids) +
                                count_differences(*store_.state().asks, *f.asks);
  last_sync_ = now();
  if (differing == 0) return;
  log_.log("book.conferencia", {{"motivo", motivo},
                                {"niveis", differing},
                                {"ms", now() - started},
                                {"transporte", transport_tag()}});
  apply_batch(snapshot_batch(*f.bids, *f.asks));
}

// ---- silence watchdog

void MarketStream::watchdog_tick() {
  const Millis t = now();
  const bool connected = socket_ && socket_->is_open();
  if (mudo_desde_ && last_event_ && *last_event_ > *mudo_desde_) {
    log_.log("book.voltou", {{"ms", *last_event_ - *mudo_desde_}, {"transporte", transport_tag()}});
    mudo_desde_.reset();
    ultima_linha_em_.reset();
  }
  if (!connected) {
    mudo_desde_.reset();
    ultima_linha_em_.reset();
    return;
  }
  if (!last_event_) return;
  const Millis quiet = t - *last_event_;
  const bool cure_due =
      quiet >= std::max(t_.silence, t_.cure) && (!last_cure_ || t - *last_cure_ >= t_.cure_spacing);
  if (!mudo_desde_ && quiet >= t_.silence) {
    mudo_desde_ = *last_event_;
    ultima_linha_em_ = t;
    log_.log("book.silencio",
             {{"estado", "comecou"}, {"quietoMs", quiet}, {"transporte", transport_tag()}});
  } else if (mudo_desde_ && ultima_linha_em_ && t - *ultima_linha_em_ >= t_.silence_line) {
    ultima_linha_em_ = t;
    log_.log("book.silencio",
             {{"estado", "segue"}, {"quietoMs", quiet}, {"transporte", transport_tag()}});
  }
  if (cure_due) {
    last_cure_ = t;
    log_.log("book.silencio.cura", {{"quietoMs", quiet}, {"transporte", transport_tag()}});
    socket_->close(4000, "book mudo");
  }
}

// ---- volume

void MarketStream::record_live_trade(double preco, double size) {
  if (live_trades_.size() >= kCaptureMax) live_trades_.pop_front();
  live_trades_.push_back({preco, size, rt_.now_ms()});
}

void MarketStream::somarVolumeOposto(double preco, double size) {
  if (!(preco > 0 && preco < 1) || !(size > 0) || !std::isfinite(size)) return;
  const PriceKey key = price_key(preco);
  if (key <= 0 || key >= kKeyScale) return;
  store_.apply(store_event::OppositeTrade{key, size});
  if (!token_.empty()) record_live_trade(key_price(key), size);
}

void MarketStream::setSelectedSize(double size) {
  store_.apply(store_event::SelectedSizeSet{size});
}

void MarketStream::carregarVolumeHistorico(const std::string& condition_id,
                                           const std::string& opposite_token) {
  if (condition_id.empty() || token_.empty()) return;
  // The load under way already covers this one.
  if (history_call_ && history_condition_ == condition_id) return;
  if (loaded_at_ && loaded_token_ == token_ && now() - *loaded_at_ < t_.history_guard) {
    log_.log("volume.historico.pulou",
             {{"token", short_id(token_)}, {"haMs", now() - *loaded_at_}});
    return;
  }
  const std::uint64_t session = session_;
  const std::uint64_t gen = ++history_generation_;
  const std::string token = token_;
  const Millis started = now();
  retire_call(history_call_);
  history_condition_ = condition_id;
  history_call_ = history_.fetch_history(condition_id, [this, session, gen, token, opposite_token,
                                                        started](HistoryResult r) {
    if (gen != history_generation_) return;
    retire_call(history_call_);
    history_condition_.clear();
    if (session != session_ || token != token_) return;
    if (!r.ok) {
      log_.log("volume.historico.falhou",
               {{"transporte", to_string(mode_)}, {"motivo", cut(r.error, 80)}});
      return;
    }
    if (r.cut) log_.log("volume.historico.cortado", {{"linhas", r.rows.size()}});
    const std::vector<CapturedTrade> live(live_trades_.begin(), live_trades_.end());
    HistoryMerge m = merge_history(r.rows, token_, opposite_token, store_.state().tickSize, live);
    const std::size_t prices = m.volume.size();
    store_.apply(store_event::HistoryLoaded{std::move(m.volume)});
    if (session != session_) return;
    save_volume();
    loaded_token_ = token_;
    loaded_at_ = now();
    log_.log("volume.historico", {{"trades", m.fetched},
                                  {"usados", m.used},
                                  {"descartados", m.discarded},
                                  {"precos", prices},
                                  {"aoVivo", m.live_kept},
                                  {"aoVivoJaNoHistorico", m.live_already},
                                  {"ms", now() - started}});
  });
}

}  // namespace quorvane::marketdata
