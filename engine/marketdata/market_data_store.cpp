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

BookSummary summarize(const PriceLevels& bids, const PriceLevels& asks) {
  BookSummary s;
  auto b = bids.best();
  auto a = asks.best();
  s.bid = b ? key_price(b->key) : 0.0;
  s.ask = a ? key_price(a->key) : 0.0;
  s.cruzado = s.bid > 0 && s.ask > 0 && !(s.ask > s.bid);
  if (s.cruzado) {
    s.vao = round6(s.bid - s.ask);
    s.cotas = std::round(std::min(b->size, a->size) * 1e4) / 1e4;
  }
  return s;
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

ApplyOutcome MarketDataStore::apply(const MarketBatch& batch) {
  ApplyOutcome out;
  apply(batch, out);
  return out;
}

void MarketDataStore::apply(const MarketBatch& batch, ApplyOutcome& out) {
  out.changed = 0;
  out.events = batch.events.size();
  out.had_snapshot = false;
  out.trades.clear();
  out.notices.clear();
  MarketData& s = state_;
  FieldMask ch = 0;

  for (const MarketEvent& e : batch.events) {
    switch (e.kind) {
      case EventKind::orderbook_snapshot: {
        out.had_snapshot = true;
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
  out.changed = ch;
  if (ch) publish(ch);
}

}  // namespace quorvane::marketdata
