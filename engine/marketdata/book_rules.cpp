#include "marketdata/book_rules.h"

#include <algorithm>
#include <cmath>

namespace quorvane::marketdata {

double usable_tick(std::optional<double> tick) {
  return tick && *tick > 0 && std::isfinite(*tick) ? *tick : kDefaultTick;
}

bool is_crossed(double best_bid, double best_ask) {
  return best_bid > 0 && best_ask > 0 && !(best_ask > best_bid);
}

double mid_on_tick(double bid, double ask, double tick) {
  const double t = usable_tick(tick);
  return round6(std::round((bid + ask) / 2 / t) * t);
}

std::optional<double> open_book_mid(double best_bid, double best_ask, double tick) {
  if (!(best_bid > 0 && best_ask < 1 && best_bid < best_ask)) return std::nullopt;
  return mid_on_tick(best_bid, best_ask, tick);
}

bool last_price_trusted(const SnapshotPriceInput& in) {
  if (!in.offered || !std::isfinite(*in.offered) || *in.offered == 0) return false;
  if (in.has_bids && in.has_asks &&
      (*in.offered < in.best_bid - 0.1 || *in.offered > in.best_ask + 0.1)) {
    return false;
  }
  return true;
}

std::optional<double> snapshot_last_price(const SnapshotPriceInput& in) {
  if (last_price_trusted(in)) return in.offered;
  if (in.ressync && in.current) return in.current;
  if (in.has_bids && in.has_asks) return mid_on_tick(in.best_bid, in.best_ask, in.tick);
  if (in.has_asks) return in.best_ask;
  if (in.has_bids) return in.best_bid;
  return std::nullopt;
}

BookSummary summarize(const PriceLevels& bids, const PriceLevels& asks) {
  BookSummary s;
  auto b = bids.best();
  auto a = asks.best();
  s.bid = b ? key_price(b->key) : 0.0;
  s.ask = a ? key_price(a->key) : 0.0;
  s.cruzado = is_crossed(s.bid, s.ask);
  if (s.cruzado) {
    s.vao = round6(s.bid - s.ask);
    s.cotas = std::round(std::min(b->size, a->size) * 1e4) / 1e4;
  }
  return s;
}

}  // namespace quorvane::marketdata
