#include "marketdata/market_wiring.h"

#include "marketdata/market_message_reader.h"
#include "marketdata/market_sources.h"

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

runtime::Task<void> snapshot_flow(relay::ApiClient& client, std::string token, bool fresh,
                                  BookSource::Callback done) {
  auto r = co_await client.book_snapshot(std::move(token), fresh);
  SnapshotResult out;
  if (!r) {
    out.error = r.error().message.empty() ? "book snapshot " + std::to_string(r.error().status)
                                          : r.error().message;
  } else {
    BookSnapshot snap;
    if (parse_book_snapshot(r.value().dump(), snap)) {
      out.book = std::move(snap);
    } else {
      out.error = "book snapshot: answer is not a book";
    }
  }
  done(std::move(out));
}

runtime::Task<void> history_flow(relay::ApiClient& client, std::string condition_id,
                                 TradeHistorySource::Callback done) {
  auto r = co_await client.trade_history(std::move(condition_id));
  HistoryResult out;
  if (!r) {
    out.error = r.error().message.empty() ? std::to_string(r.error().status) : r.error().message;
  } else {
    out.ok = true;
    out.cut = r.value().cut;
    (void)parse_history_rows(r.value().rows.dump(), out.rows, nullptr);
  }
  done(std::move(out));
}

}  // namespace

TransportMode from_relay(relay::TransportMode mode) {
  switch (mode) {
    case relay::TransportMode::direct:
      return TransportMode::direct;
    case relay::TransportMode::automatic:
      return TransportMode::automatic;
    case relay::TransportMode::indirect:
      return TransportMode::indirect;
  }
  return TransportMode::indirect;
}

MarketEndpoints market_endpoints(relay::ApiClient& client) {
  MarketEndpoints e;
  e.direct_ws_url = [&client] { return client.clob_market_ws_url(); };
  e.relay_ws_url = [&client](const std::string& token) {
    return client.relay_orderbook_ws_url(token);
  };
  e.transport = [&client] { return from_relay(client.mode()); };
  return e;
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

void DiagLogSink::log(std::string_view tag, nlohmann::ordered_json data) {
  log_.log(tag, std::move(data));
}

std::optional<std::string> PreferencesVolumeStorage::read(const std::string& key) {
  return prefs_.raw().get(key);
}

bool PreferencesVolumeStorage::write(const std::string& key, const std::string& text) {
  return prefs_.quota_aware_write(key, text);
}

}  // namespace quorvane::marketdata
