// The market stream of one window: the socket session that feeds the market data store,
// REST snapshots that repair the book, reconciliation, the silence watchdog, reconnects,
// and the volume profile's cache and history load.
//
// Everything runs on the runtime's event loop. Late callbacks are dropped by the session
// counter (bumped by connect and disconnect) and the snapshot generation.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "marketdata/market_data_store.h"
#include "marketdata/market_message_reader.h"
#include "marketdata/market_ports.h"
#include "marketdata/volume_profile.h"
#include "runtime/runtime.h"

namespace quorvane::marketdata {

/// The book-status banner of the ladder: dictionary keys of its title and hint.
struct BookBanner {
  std::string title_key;
  std::string hint_key;
  friend bool operator==(const BookBanner&, const BookBanner&) = default;
};

/// The banner shown for a state, if any (only while there is a book and not offline).
[[nodiscard]] std::optional<BookBanner> book_banner(const MarketData& state);

/// Timings of the stream, in milliseconds.
struct StreamTimings {
  runtime::Millis keep_alive = 10'000;
  runtime::Millis watchdog = 5'000;
  runtime::Millis silence = 20'000;
  runtime::Millis cure = 45'000;
  runtime::Millis cure_spacing = 120'000;
  runtime::Millis silence_line = 60'000;
  runtime::Millis reconcile_clock = 10'000;
  /// A feed that speaks again after this much quiet is checked against a snapshot: a socket
  /// can go mute while its keep-alive still answers, and what it missed is not resent.
  runtime::Millis quiet_check = 3'000;
  runtime::Millis crossed_resync_delay = 1'200;
  runtime::Millis resync_spacing = 5'000;
  runtime::Millis resync_spacing_source_crossed = 30'000;
  runtime::Millis failed_snapshot_retry = 2'000;
  runtime::Millis order_check_delay = 300;
  runtime::Millis order_check_debounce = 1'500;
  runtime::Millis volume_save_spacing = 2'000;
  runtime::Millis history_guard = 60'000;
};

struct MarketStreamDeps {
  runtime::Runtime& rt;
  MarketEndpoints endpoints;
  BookSource& books;
  TradeHistorySource& history;
  DiagnosticSink& log;
  VolumeCacheStorage& cache;
};

class MarketStream {
 public:
  MarketStream(MarketDataStore& store, MarketStreamDeps deps, StreamTimings timings = {});
  ~MarketStream();
  MarketStream(const MarketStream&) = delete;
  MarketStream& operator=(const MarketStream&) = delete;

  /// Starts a stream session for `token`; `notify` shows toasts. Nothing without a token,
  /// or for the current token while its socket is connecting or open.
  void connect(const std::string& token, NotifyFn notify = {});
  /// Ends the session and resets the store.
  void disconnect();
  /// An immediate resync snapshot, when a session is open.
  void ressincronizar();
  /// A reconciliation soon after an order, when a session is open.
  void conferirBook();
  /// Adds a trade of the opposite outcome, already mirrored.
  void somarVolumeOposto(double preco, double size);
  /// Loads the traded-volume history of the market.
  void carregarVolumeHistorico(const std::string& condition_id, const std::string& opposite_token);
  void setSelectedSize(double size);

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] std::uint64_t session() const { return session_; }
  /// Diagnostic counters: events applied this session and ms since the last one (-1: none).
  [[nodiscard]] std::uint64_t eventos() const { return eventos_; }
  [[nodiscard]] runtime::Millis ultimoHaMs() const;
  /// The channel of the current session.
  [[nodiscard]] bool on_relay() const { return relay_; }

 private:
  void open_socket();
  void on_open(std::uint64_t session, std::uint64_t socket_serial);
  void on_message(std::uint64_t session, std::uint64_t socket_serial, std::string_view text);
  void on_close(std::uint64_t session, std::uint64_t socket_serial);
  void retire_socket();
  void retire_call(Pending& call);
  void schedule_reap();

  void apply_batch(const MarketBatch& batch);
  void apply_now(const MarketBatch& batch);
  void flush_buffer();

  void snapshot(bool ressync);
  void schedule_resync(runtime::Millis delay, bool forced);
  void on_resync_timer(bool forced);
  void reconcile(bool ordem);
  void on_reconciled(const SnapshotResult& r, runtime::Millis started, const char* motivo);
  void fill_prices_from(const SnapshotResult& r);
  void watchdog_tick();
  void schedule_reconnect();
  void save_volume();
  void reset_store(VolumeMap volume, BookStatus status);

  [[nodiscard]] bool crossed_now() const;
  [[nodiscard]] const char* transport_tag() const { return relay_ ? "vps" : "direto"; }
  [[nodiscard]] runtime::Millis now() const { return rt_.monotonic_ms(); }
  void toast(const foundation::Notice& t);

  MarketDataStore& store_;
  runtime::Runtime& rt_;
  MarketEndpoints endpoints_;
  BookSource& books_;
  TradeHistorySource& history_;
  DiagnosticSink& log_;
  VolumeCacheStorage& cache_;
  StreamTimings t_;

  MarketMessageReader reader_;
  MarketBatch batch_;
  ApplyOutcome outcome_;

  std::uint64_t session_ = 0;
  std::string token_;
  NotifyFn notify_;
  TransportMode mode_ = TransportMode::indirect;
  bool relay_ = true;
  bool entry_points_ = false;
  bool first_open_ = true;

  std::unique_ptr<runtime::WebSocket> socket_;
  std::vector<std::unique_ptr<runtime::WebSocket>> retired_;
  std::vector<Pending> retired_calls_;
  runtime::Timer reap_timer_;
  std::uint64_t socket_serial_ = 0;
  bool socket_opened_ = false;
  bool socket_live_ = false;  ///< connecting or open

  // Snapshots and resyncs.
  bool snapshot_in_flight_ = false;
  std::uint64_t generation_ = 0;
  std::vector<MarketBatch> buffer_;
  Pending snapshot_call_;
  std::optional<runtime::Millis> last_resync_;
  runtime::Millis last_sync_ = 0;
  bool resync_pending_ = false;
  runtime::Timer resync_timer_;
  bool crossed_ = false;
  /// Set when a streamed book beat the REST snapshot in flight: what the REST answer still
  /// owes (the streamed book may lack the tick and the last price).
  struct PriceFill {
    std::uint64_t generation = 0;
    bool tick = false;
    bool last = false;
    bool ressync = false;
  };
  std::optional<PriceFill> fill_;
  /// Counts REST snapshots applied, so a reconciliation fetched before one is dropped.
  std::uint64_t books_replaced_ = 0;

  // Reconciliation.
  bool reconcile_in_flight_ = false;
  Pending reconcile_call_;
  /// Batches applied while the reconciliation fetch is out, replayed onto its answer.
  std::vector<MarketBatch> reconcile_replay_;
  bool reconcile_overflow_ = false;
  runtime::Timer reconcile_clock_;
  runtime::Timer order_check_timer_;
  std::optional<runtime::Millis> last_order_check_;

  // Socket upkeep.
  runtime::Timer keep_alive_;
  runtime::Timer watchdog_;
  std::optional<runtime::Millis> mudo_desde_;
  std::optional<runtime::Millis> ultima_linha_em_;
  std::optional<runtime::Millis> last_cure_;

  // Reconnects.
  int attempts_ = 0;
  bool notice_shown_ = false;
  bool reconnect_pending_ = false;
  runtime::Timer reconnect_timer_;

  // Counters.
  std::uint64_t eventos_ = 0;
  std::optional<runtime::Millis> last_event_;
  runtime::Millis last_volume_save_ = 0;

  // Volume history: the session's live trades (newest last, capped), merged into a loaded
  // history by receive time so trades the data API has not seen yet are kept.
  std::deque<CapturedTrade> live_trades_;
  void record_live_trade(double preco, double size);
  Pending history_call_;
  std::string history_condition_;
  std::uint64_t history_generation_ = 0;
  std::string loaded_token_;
  std::optional<runtime::Millis> loaded_at_;
};

}  // namespace quorvane::marketdata
