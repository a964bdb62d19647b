#include "marketdata/market_data_store.h"

#include <algorithm>
#include <cmath>

namespace quorvane::marketdata {

const char* to_string(BookStatus status) {
  switch (status) {
    case BookStatus::offline:
      return "offline";
    case BookStatus::connecting:
      return "connecting";
    case BookStatus::live:
      return "live";
    case BookStatus::resync:
      return "resync";
  }
  return "offline";
}

std::size_t MarketData::footprint_bytes() const {
  return sizeof(MarketData) + sizeof(PriceLevels) * 2 + bids->capacity_bytes() +
         asks->capacity_bytes() + sizeof(VolumeMap) + volumeByPrice->capacity_bytes() +
         sizeof(DirMap) + tradeDirByPrice->capacity_bytes() + sizeof(std::vector<TradeMark>) +
         tradeHistory->capacity() * sizeof(TradeMark);
}

std::uint64_t MarketDataStore::subscribe(Listener listener) {
  const auto id = next_id_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void MarketDataStore::unsubscribe(std::uint64_t id) {
  for (auto& l : listeners_) {
    if (l.first == id) l.second = nullptr;
  }
  if (publishing_ == 0) std::erase_if(listeners_, [](const auto& l) { return !l.second; });
}

void MarketDataStore::publish(FieldMask changed) {
  // Listeners may subscribe or unsubscribe while being called: walk by index, and only
  // those present when the publication began.
  ++publishing_;
  const std::size_t n = listeners_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (listeners_[i].second) listeners_[i].second(state_, changed);
  }
  if (--publishing_ == 0) std::erase_if(listeners_, [](const auto& l) { return !l.second; });
}

FieldMask MarketDataStore::apply(StoreEvent event) {
  const FieldMask changed = std::visit([this](auto& e) { return reduce(e); }, event);
  if (changed) publish(changed);
  return changed;
}

FieldMask MarketDataStore::refresh_best(FieldMask ch) {
  MarketData& s = state_;
  if (ch & kBids) {
    const double b = best_bid_of(*s.bids);
    if (b != s.bestBid) {
      s.bestBid = b;
      ch |= kBestBid;
    }
  }
  if (ch & kAsks) {
    const double a = best_ask_of(*s.asks);
    if (a != s.bestAsk) {
      s.bestAsk = a;
      ch |= kBestAsk;
    }
  }
  return ch;
}

FieldMask MarketDataStore::set_status(BookStatus status) {
  if (state_.bookStatus == status) return 0;
  state_.bookStatus = status;
  return kBookStatus;
}

FieldMask MarketDataStore::reduce(store_event::SessionReset& e) {
  const double selected = state_.selectedSize;
  state_ = MarketData{};
  state_.selectedSize = selected;
  *state_.volumeByPrice = std::move(e.volume);
  state_.bookStatus = e.status;
  state_.ws = e.ws;
  return ~FieldMask{0} & ~kSelectedSize;
}

FieldMask MarketDataStore::reduce(const store_event::SocketCreated&) {
  FieldMask ch = set_status(BookStatus::connecting);
  if (!state_.ws) {
    state_.ws = true;
    ch |= kWs;
  }
  return ch;
}

FieldMask MarketDataStore::reduce(const store_event::SocketOpened&) {
  if (state_.isConnected) return 0;
  state_.isConnected = true;
  return kIsConnected;
}

FieldMask MarketDataStore::reduce(const store_event::SocketClosed&) {
  FieldMask ch = set_status(BookStatus::connecting);
  if (state_.isConnected) {
    state_.isConnected = false;
    ch |= kIsConnected;
  }
  return ch;
}

FieldMask MarketDataStore::reduce(const store_event::SnapshotStarted& e) {
  return set_status(e.ressync ? BookStatus::resync : BookStatus::connecting);
}

FieldMask MarketDataStore::reduce(const store_event::SnapshotSettled&) {
  return set_status(state_.isConnected ? BookStatus::live : BookStatus::connecting);
}

FieldMask MarketDataStore::reduce(store_event::BookReplaced& e) {
  MarketData& s = state_;
  const double bb = best_bid_of(e.bids);
  const double ba = best_ask_of(e.asks);
  SnapshotPriceInput price;
  price.offered = e.offered_last;
  price.has_bids = !e.bids.empty();
  price.has_asks = !e.asks.empty();
  price.best_bid = bb;
  price.best_ask = ba;
  price.tick = e.tick;
  price.current = s.lastTradePrice;
  price.ressync = e.ressync;
  s.lastTradePrice = snapshot_last_price(price);
  s.cruzadoNaFonte = summarize(e.bids, e.asks).cruzado;
  writable(s.bids) = std::move(e.bids);
  writable(s.asks) = std::move(e.asks);
  s.bestBid = bb;
  s.bestAsk = ba;
  s.tickSize = e.tick;
  return kBids | kAsks | kBestBid | kBestAsk | kLastTradePrice | kTickSize | kCruzadoNaFonte;
}

FieldMask MarketDataStore::reduce(const store_event::PricesRepaired& e) {
  MarketData& s = state_;
  FieldMask ch = 0;
  if (e.tick && *e.tick > 0 && std::isfinite(*e.tick) && *e.tick != s.tickSize) {
    s.tickSize = *e.tick;
    ch |= kTickSize;
  }
  if (e.fill_last) {
    SnapshotPriceInput price;
    price.offered = e.offered_last;
    price.has_bids = !s.bids->empty();
    price.has_asks = !s.asks->empty();
    price.best_bid = s.bestBid;
    price.best_ask = s.bestAsk;
    price.tick = s.tickSize;
    price.current = e.previous;
    price.ressync = e.ressync;
    const std::optional<double> last = snapshot_last_price(price);
    if (last && last != s.lastTradePrice) {
      s.lastTradePrice = last;
      ch |= kLastTradePrice;
    }
  }
  return ch;
}

FieldMask MarketDataStore::reduce(const store_event::SourceCrossCleared&) {
  if (!state_.cruzadoNaFonte) return 0;
  state_.cruzadoNaFonte = false;
  return kCruzadoNaFonte;
}

FieldMask MarketDataStore::reduce(const store_event::OppositeTrade& e) {
  writable(state_.volumeByPrice)[e.key] += e.size;
  return kVolumeByPrice;
}

FieldMask MarketDataStore::reduce(store_event::HistoryLoaded& e) {
  writable(state_.volumeByPrice) = std::move(e.volume);
  return kVolumeByPrice;
}

FieldMask MarketDataStore::reduce(const store_event::SelectedSizeSet& e) {
  if (state_.selectedSize == e.size) return 0;
  state_.selectedSize = e.size;
  return kSelectedSize;
}

FieldMask MarketDataStore::reduce(const store_event::Batch& event) {
  const MarketBatch& batch = event.batch;
  ApplyOutcome& out = event.out;
  out.changed = 0;
  out.events = batch.events.size();
  out.had_snapshot = false;
  out.snapshot_had_tick = false;
  out.snapshot_last.reset();
  out.traded_after_snapshot = false;
  out.book_cleared_by_tick = false;
  out.trades.clear();
  out.notices.clear();
  MarketData& s = state_;
  FieldMask ch = 0;

  for (const MarketEvent& e : batch.events) {
    switch (e.kind) {
      case EventKind::orderbook_snapshot: {
        out.had_snapshot = true;
        out.snapshot_had_tick = e.tick_size && *e.tick_size > 0;
        out.snapshot_last = e.last_trade_price;
        out.traded_after_snapshot = false;
        out.book_cleared_by_tick = false;
        if (e.has_bids) {
          writable(s.bids).assign(batch.range(e.bids));
          ch |= kBids;
        }
        if (e.has_asks) {
          writable(s.asks).assign(batch.range(e.asks));
          ch |= kAsks;
        }
        if (e.tick_size && *e.tick_size > 0 && *e.tick_size != s.tickSize) {
          s.tickSize = *e.tick_size;
          ch |= kTickSize;
        }
        if (!s.lastTradePrice && e.last_trade_price && *e.last_trade_price > 0) {
          s.lastTradePrice = *e.last_trade_price;
          ch |= kLastTradePrice;
        }
        break;
      }
      case EventKind::orderbook_delta: {
        if (e.bids.count > 0) {
          PriceLevels& bids = writable(s.bids);
          for (const Level& l : batch.range(e.bids)) {
            if (bids.set(l.key, l.size)) ch |= kBids;
          }
        }
        if (e.asks.count > 0) {
          PriceLevels& asks = writable(s.asks);
          for (const Level& l : batch.range(e.asks)) {
            if (asks.set(l.key, l.size)) ch |= kAsks;
          }
        }
        break;
      }
      case EventKind::trade: {
        if (!e.price) break;
        out.traded_after_snapshot = true;
        const double price = key_price(*e.price);
        if (e.size && *e.size > 0) {
          writable(s.volumeByPrice)[*e.price] += *e.size;
          ch |= kVolumeByPrice;
          out.trades.emplace_back(price, *e.size);
        }
        int dir = 0;
        if (s.lastTradePrice)
          dir = price > *s.lastTradePrice ? 1 : price < *s.lastTradePrice ? -1 : 0;
        if (dir != 0 && s.tradeDirByPrice->at(*e.price) != dir) {
          writable(s.tradeDirByPrice)[*e.price] = dir;
          ch |= kTradeDirByPrice;
        }
        auto& history = writable(s.tradeHistory);
        history.push_back(TradeMark{price, dir});
        if (history.size() > kTradeHistoryMax) {
          history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(
                                                               history.size() - kTradeHistoryMax));
        }
        ch |= kTradeHistory;
        if (s.lastTradePrice != price) {
          s.lastTradePrice = price;
          ch |= kLastTradePrice;
        }
        break;
      }
      case EventKind::tick_size_change: {
        if (e.tick_size && *e.tick_size > 0 && *e.tick_size != s.tickSize) {
          s.tickSize = *e.tick_size;
          ch |= kTickSize;
          out.book_cleared_by_tick = true;
          if (!s.bids->empty()) {
            writable(s.bids).clear();
            ch |= kBids;
          }
          if (!s.asks->empty()) {
            writable(s.asks).clear();
            ch |= kAsks;
          }
        }
        break;
      }
      case EventKind::error:
        if (e.message < batch.messages.size()) out.notices.push_back(batch.messages[e.message]);
        break;
    }
  }

  out.changed = refresh_best(ch);
  return out.changed;
}

}  // namespace quorvane::marketdata
