// The market data store of one window: the live book of one outcome token, last price,
// traded volume and the connection status, published to subscribers once per change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "marketdata/book_rules.h"
#include "marketdata/market_event.h"
#include "marketdata/price_levels.h"

namespace quorvane::marketdata {

enum class BookStatus : std::uint8_t { offline, connecting, live, resync };

[[nodiscard]] const char* to_string(BookStatus status);

/// Price key to a value, sorted by key. Small and flat: a few hundred prices at most.
template <class V>
class PriceMap {
 public:
  struct Entry {
    PriceKey key;
    V value;
  };
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] V at(PriceKey key) const {
    auto it = lower(key);
    return it != entries_.end() && it->key == key ? it->value : V{};
  }
  [[nodiscard]] V at_price(double price) const { return at(price_key(price)); }
  V& operator[](PriceKey key) {
    auto it = lower(key);
    if (it == entries_.end() || it->key != key) it = entries_.insert(it, Entry{key, V{}});
    return it->value;
  }
  void clear() { entries_.clear(); }
  friend bool operator==(const PriceMap& a, const PriceMap& b) {
    if (a.entries_.size() != b.entries_.size()) return false;
    for (std::size_t i = 0; i < a.entries_.size(); ++i) {
      if (a.entries_[i].key != b.entries_[i].key || a.entries_[i].value != b.entries_[i].value) {
        return false;
      }
    }
    return true;
  }
  [[nodiscard]] std::size_t capacity_bytes() const { return entries_.capacity() * sizeof(Entry); }

 private:
  [[nodiscard]] typename std::vector<Entry>::const_iterator lower(PriceKey key) const {
    auto it = entries_.begin();
    auto n = entries_.size();
    while (n > 0) {
      auto half = n / 2;
      if ((it + static_cast<std::ptrdiff_t>(half))->key < key) {
        it += static_cast<std::ptrdiff_t>(half) + 1;
        n -= half + 1;
      } else {
        n = half;
      }
    }
    return it;
  }
  [[nodiscard]] typename std::vector<Entry>::iterator lower(PriceKey key) {
    auto cit = static_cast<const PriceMap*>(this)->lower(key);
    return entries_.begin() + (cit - entries_.cbegin());
  }
  std::vector<Entry> entries_;
};

using VolumeMap = PriceMap<double>;
using DirMap = PriceMap<int>;

struct TradeMark {
  double price;
  int dir;  ///< 1, -1, or 0 (same price as before, or no previous price)
  friend bool operator==(const TradeMark&, const TradeMark&) = default;
};

inline constexpr std::size_t kTradeHistoryMax = 60;

/// The observable state. Maps and lists sit behind shared pointers: a change replaces the
/// pointer whenever anyone still holds the old one, so a subscriber that kept a pointer
/// sees a change by identity, and nobody else pays for copies.
struct MarketData {
  std::shared_ptr<PriceLevels> bids = std::make_shared<PriceLevels>(PriceLevels::Side::bid);
  std::shared_ptr<PriceLevels> asks = std::make_shared<PriceLevels>(PriceLevels::Side::ask);
  double bestBid = 0;
  double bestAsk = 1;
  std::optional<double> lastTradePrice;
  std::shared_ptr<VolumeMap> volumeByPrice = std::make_shared<VolumeMap>();
  std::shared_ptr<DirMap> tradeDirByPrice = std::make_shared<DirMap>();
  std::shared_ptr<std::vector<TradeMark>> tradeHistory = std::make_shared<std::vector<TradeMark>>();
  bool isConnected = false;
  BookStatus bookStatus = BookStatus::offline;
  bool cruzadoNaFonte = false;
  /// Whether a market socket exists (the store's `ws`; the socket itself stays private).
  bool ws = false;
  double tickSize = 0.01;
  double selectedSize = 100;

  /// Bytes held by this state, for memory accounting.
  [[nodiscard]] std::size_t footprint_bytes() const;
};

/// Which fields one publication changed.
enum Field : std::uint32_t {
  kBids = 1u << 0,
  kAsks = 1u << 1,
  kBestBid = 1u << 2,
  kBestAsk = 1u << 3,
  kLastTradePrice = 1u << 4,
  kVolumeByPrice = 1u << 5,
  kTradeDirByPrice = 1u << 6,
  kTradeHistory = 1u << 7,
  kIsConnected = 1u << 8,
  kBookStatus = 1u << 9,
  kCruzadoNaFonte = 1u << 10,
  kWs = 1u << 11,
  kTickSize = 1u << 12,
  kSelectedSize = 1u << 13,
};
using FieldMask = std::uint32_t;

/// What applying one batch did, for the stream's follow-up (logs, resync, notices).
struct ApplyOutcome {
  FieldMask changed = 0;
  std::size_t events = 0;
  bool had_snapshot = false;
  /// The batch's last snapshot: whether it carried a tick and which last price it offered.
  bool snapshot_had_tick = false;
  std::optional<double> snapshot_last;
  /// A trade moved the last price after the batch's last snapshot (or in a batch without one).
  bool traded_after_snapshot = false;
  /// A tick change emptied the book after the batch's last snapshot.
  bool book_cleared_by_tick = false;
  /// Trades with a price and a size above 0, for the volume-history capture.
  std::vector<std::pair<double, double>> trades;
  /// `error` events' messages.
  std::vector<std::string> notices;
};

/// Every change of market state, by name. Each is reduced by `MarketDataStore::apply`.
namespace store_event {
/// One message of the market socket (the hot path).
struct Batch {
  const MarketBatch& batch;
  ApplyOutcome& out;
};
/// A session starts or ends: a fresh state with this volume and status; the stake stays.
struct SessionReset {
  VolumeMap volume;
  BookStatus status = BookStatus::offline;
  bool ws = false;
};
/// A socket was created: it is connecting.
struct SocketCreated {};
struct SocketOpened {};
struct SocketClosed {};
/// A REST snapshot started (`connecting` first, `resync` later).
struct SnapshotStarted {
  bool ressync = false;
};
/// The snapshot (REST or streamed) is in: `live` when connected, else `connecting`.
struct SnapshotSettled {};
/// A REST snapshot replaces the book; its last price goes through the trust rule.
struct BookReplaced {
  PriceLevels bids{PriceLevels::Side::bid};
  PriceLevels asks{PriceLevels::Side::ask};
  double tick = 0.01;
  std::optional<double> offered_last;
  bool ressync = false;
};
/// A snapshot that lacked them fills the tick (when given) and the last price (when
/// offered, through the trust rule against the book as it stands; `previous` is the last
/// price before the repair).
struct PricesRepaired {
  std::optional<double> tick;
  std::optional<double> offered_last;
  std::optional<double> previous;
  bool fill_last = false;
  bool ressync = false;
};
/// The live book is no longer crossed: the source's crossed flag goes.
struct SourceCrossCleared {};
/// A trade of the opposite outcome, already mirrored.
struct OppositeTrade {
  PriceKey key = 0;
  double size = 0;
};
/// The traded-volume history replaces the profile.
struct HistoryLoaded {
  VolumeMap volume;
};
struct SelectedSizeSet {
  double size = 0;
};
}  // namespace store_event

using StoreEvent =
    std::variant<store_event::Batch, store_event::SessionReset, store_event::SocketCreated,
                 store_event::SocketOpened, store_event::SocketClosed, store_event::SnapshotStarted,
                 store_event::SnapshotSettled, store_event::BookReplaced,
                 store_event::PricesRepaired, store_event::SourceCrossCleared,
                 store_event::OppositeTrade, store_event::HistoryLoaded,
                 store_event::SelectedSizeSet>;

class MarketDataStore {
 public:
  using Listener = std::function<void(const MarketData&, FieldMask)>;

  [[nodiscard]] const MarketData& state() const { return state_; }

  /// Registers a subscriber; returns its id for unsubscribe.
  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);

  /// The one place market state changes: reduces the event and publishes once with the
  /// fields it changed. A batch is O(events + levels × log(book size)), allocation-free
  /// once warm when nobody holds the old maps.
  FieldMask apply(StoreEvent event);
  /// A socket batch (the hot path); `out` is reused from message to message.
  void apply(const MarketBatch& batch, ApplyOutcome& out) { apply(store_event::Batch{batch, out}); }
  ApplyOutcome apply(const MarketBatch& batch) {
    ApplyOutcome out;
    apply(batch, out);
    return out;
  }

  /// Tests only: arranges fields directly and publishes the given mask.
  template <class F>
  void modify_for_test(F&& mutate) {
    FieldMask changed = mutate(state_);
    if (changed) publish(changed);
  }

  /// Writable access to a shared field: copies it when anyone else still holds it.
  template <class T>
  static T& writable(std::shared_ptr<T>& field) {
    if (field.use_count() != 1) field = std::make_shared<T>(*field);
    return *field;
  }

  void publish(FieldMask changed);

 private:
  FieldMask reduce(const store_event::Batch& e);
  FieldMask reduce(store_event::SessionReset& e);
  FieldMask reduce(const store_event::SocketCreated& e);
  FieldMask reduce(const store_event::SocketOpened& e);
  FieldMask reduce(const store_event::SocketClosed& e);
  FieldMask reduce(const store_event::SnapshotStarted& e);
  FieldMask reduce(const store_event::SnapshotSettled& e);
  FieldMask reduce(store_event::BookReplaced& e);
  FieldMask reduce(const store_event::PricesRepaired& e);
  FieldMask reduce(const store_event::SourceCrossCleared& e);
  FieldMask reduce(const store_event::OppositeTrade& e);
  FieldMask reduce(store_event::HistoryLoaded& e);
  FieldMask reduce(const store_event::SelectedSizeSet& e);
  FieldMask set_status(BookStatus status);
  FieldMask refresh_best(FieldMask changed);

  MarketData state_;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t next_id_ = 1;
  int publishing_ = 0;
};

/// Recomputes best prices from the sides.
[[nodiscard]] inline double best_bid_of(const PriceLevels& bids) {
  auto b = bids.best();
  return b ? key_price(b->key) : 0.0;
}
[[nodiscard]] inline double best_ask_of(const PriceLevels& asks) {
  auto a = asks.best();
  return a ? key_price(a->key) : 1.0;
}

}  // namespace quorvane::marketdata
