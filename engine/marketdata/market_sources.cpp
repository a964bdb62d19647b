#include "marketdata/market_sources.h"

#include <memory>
#include <utility>

namespace quorvane::marketdata {

namespace {

/// A relay-client flow behind the Pending handle: destroying the handle destroys the
/// coroutine frame, so its callback can never run afterwards.
class TaskCall final : public runtime::HttpCall {
 public:
  explicit TaskCall(runtime::Task<void> task) : task_(std::move(task)) {}
  void start() { task_.start(); }
  void abort() override { task_.reset(); }

 private:
  runtime::Task<void> task_;
};

std::string failure_text(const relay::ApiError& error, const char* what) {
  return std::string(what) + " " + std::to_string(error.status) + ": " + error.message;
}

runtime::Task<void> snapshot_flow(relay::ApiClient& client, std::string token, bool fresh,
                                  BookSource::Callback done) {
  auto book = co_await relay::fetch_book(client, std::move(token), fresh);
  SnapshotResult out;
  if (book) {
    out.book = book_snapshot(*book);
  } else {
    out.error = failure_text(book.error(), "book snapshot");
  }
  done(std::move(out));
}

runtime::Task<void> history_flow(relay::ApiClient& client, std::string condition_id,
                                 TradeHistorySource::Callback done) {
  auto history = co_await relay::fetch_trade_history(client, std::move(condition_id));
  HistoryResult out;
  if (history) {
    out.ok = true;
    out.cut = history->cut;
    out.rows = history_rows(history->rows);
  } else {
    out.error = failure_text(history.error(), "trades");
  }
  done(std::move(out));
}

std::vector<Level> levels_of(const std::vector<relay::BookLevel>& side) {
  std::vector<Level> out;
  out.reserve(side.size());
  // Decimals count millionths, as price keys do.
  for (const auto& l : side) out.push_back(Level{l.price.micros(), l.size.to_double()});
  return out;
}

std::optional<double> double_of(const std::optional<relay::Decimal>& d) {
  return d ? std::optional<double>(d->to_double()) : std::nullopt;
}

}  // namespace

BookSnapshot book_snapshot(const relay::Book& book) {
  BookSnapshot snap;
  snap.bids = levels_of(book.bids);
  snap.asks = levels_of(book.asks);
  snap.last_trade_price = double_of(book.last_trade_price);
  snap.tick_size = book.tick_size.to_double();
  return snap;
}

std::vector<HistoryTrade> history_rows(const std::vector<relay::Trade>& trades) {
  std::vector<HistoryTrade> rows;
  rows.reserve(trades.size());
  for (const auto& t : trades) {
    rows.push_back(HistoryTrade{t.asset, double_of(t.price), double_of(t.size), t.timestamp});
  }
  return rows;
}

Pending RelayBookSource::fetch_snapshot(const std::string& token, bool fresh, Callback done) {
  auto call = std::make_unique<TaskCall>(snapshot_flow(client_, token, fresh, std::move(done)));
  call->start();
  return call;
}

Pending RelayTradeHistorySource::fetch_history(const std::string& condition_id, Callback done) {
  auto call = std::make_unique<TaskCall>(history_flow(client_, condition_id, std::move(done)));
  call->start();
  return call;
}

}  // namespace quorvane::marketdata
