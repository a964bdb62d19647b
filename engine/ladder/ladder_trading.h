// Orders from the ladder window: a Back or Lay click becomes a buy of the window's token
// or of the opposite one, at the row's price, for the selected size. Owns the window's
// trading metadata (warmed up when the book first goes live) and its order submitter.
//
// Runs on the event loop's thread; one per ladder view with a vault.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/broadcast_hub.h"
#include "foundation/diag_log.h"
#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "ladder/ladder_merge.h"
#include "ladder/ladder_trade_flow.h"
#include "ladder/ladder_view.h"
#include "orders/account_orders_store.h"
#include "orders/fill_tracker.h"
#include "orders/open_orders.h"
#include "orders/order_canceller.h"
#include "orders/order_heartbeat.h"
#include "orders/order_submitter.h"
#include "orders/position_book.h"
#include "orders/trading_metadata.h"
#include "orders/user_stream.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "trading/exchange_status.h"
#include "wallet/wallet.h"

namespace quorvane::ladder {

struct LadderTradingDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  foundation::DiagLog& diag;
  relay::ApiClient& client;
  vault::Vault& vault;
  wallet::Wallet& wallet;
  /// Null when the window has no monitor.
  trading::ExchangeStatusMonitor* status = nullptr;
  /// Null without the dead-man switch.
  orders::OrderHeartbeat* heartbeat = nullptr;
  /// The windows' channels (the account's open orders are read once for all of them).
  foundation::BroadcastHub* hub = nullptr;
};

class LadderTrading {
 public:
  /// `view` and everything in `deps` must outlive this object.
  LadderTrading(LadderTradingDeps deps, LadderView& view);
  ~LadderTrading();
  LadderTrading(const LadderTrading&) = delete;
  LadderTrading& operator=(const LadderTrading&) = delete;

  /// A Back or Lay click at ladder price `price` with the selected size `size` (read in the
  /// window's value mode); false when refused before anything was started (a bad price).
  bool click(std::string_view side, double price, double size);
  /// A click on the P&L cell of the row at ladder price `price`: exit at that odd.
  void close_at(double price);
  /// The gestures' algorithms (cancels, exits, the close at market).
  [[nodiscard]] TradeFlow& flow() { return *flow_; }
  /// Either side holds at least 0.01 share.
  [[nodiscard]] bool has_position() const;
  /// Orders the buy submission placed as new entries (kept for the window's life).
  [[nodiscard]] const std::set<std::string>& entry_ids() const;
  /// The book went live for the first time: fetch what orders need; `done` runs when the
  /// warm-up settles or hits its cap.
  void warm_up(std::function<void()> done);
  /// The pointer is over a Back or Lay cell: what a click there needs and is not known yet
  /// (the account may have become usable after the warm-up) is looked up now.
  void prefetch();

  /// The market data store connected or disconnected: the user stream and the periodic
  /// reads run while it is connected.
  void on_connection(bool connected);

  [[nodiscard]] orders::OrderSubmitter& submitter() { return *submitter_; }
  [[nodiscard]] orders::TradingMetadata& metadata() { return *metadata_; }
  [[nodiscard]] orders::PositionBook& position() { return *position_; }
  [[nodiscard]] orders::FillTracker& fills() { return *fills_; }
  [[nodiscard]] orders::UserStream& user_stream() { return *user_stream_; }
  [[nodiscard]] orders::OrderCanceller& canceller() { return *canceller_; }
  [[nodiscard]] orders::LadderOrders& open_orders() { return *orders_; }
  /// Cancels the window's working orders resting on the row at ladder price `price`; false
  /// when none rests there.
  bool cancel_at(double price);
  /// What the ladder draws as the trader's working orders.
  [[nodiscard]] std::vector<relay::Order> working_orders();
  /// Held shares of `token` minus own open sells and young sell reservations.
  [[nodiscard]] double free_shares(const std::string& token);
  [[nodiscard]] LadderMerge& merge() { return *merge_; }
  /// The market's fee descriptor; none while unknown or for a market without fees.
  [[nodiscard]] const std::optional<relay::FeeDescriptor>& fee() const { return fee_; }
  /// Runs for each new own fill the user stream reports (empty: nothing runs).
  void on_new_fill(std::function<void(relay::Side)> fn) { new_fill_ = std::move(fn); }

 private:
  /// Says what the account lacks after a balance refusal, under that refusal's notice.
  runtime::Task<void> check_account(relay::Side side, std::string token);
  /// The market's fee: what memory or the cache holds at once, then the look-up.
  runtime::Task<void> load_fee(std::string condition_id);
  void show(const foundation::Notice& notice);
  void wire_orders();
  void wire_position();
  void wire_fills();
  void wire_user_stream();
  void wire_merge();
  void wire_flow();
  /// The working orders or the position changed: the grid follows.
  void orders_changed();
  void position_changed();
  void request_orders() { orders_->request(); }
  void read_orders(bool silent, runtime::Millis max_age) { orders_->spawn_read(silent, max_age); }
  [[nodiscard]] bool is_dead(const std::string& id) const { return canceller_->is_dead(id); }
  [[nodiscard]] double shares_of(const std::string& token) const;
  [[nodiscard]] bool own_token(const std::string& token) const;

  LadderTradingDeps deps_;
  LadderView& view_;
  std::optional<foundation::Notice> last_notice_;
  runtime::Millis last_notice_at_ = 0;
  std::optional<relay::FeeDescriptor> fee_;
  std::function<void(relay::Side)> new_fill_;
  bool connected_ = false;
  static constexpr runtime::Millis kPositionRefreshMs = 20'000;
  runtime::Timer periodic_;
  std::unique_ptr<orders::TradingMetadata> metadata_;
  std::unique_ptr<orders::OrderSubmitter> submitter_;
  std::unique_ptr<orders::AccountOrdersStore> store_;
  std::unique_ptr<orders::LadderOrders> orders_;
  std::unique_ptr<orders::OrderCanceller> canceller_;
  std::unique_ptr<orders::PositionBook> position_;
  std::unique_ptr<orders::FillTracker> fills_;
  std::unique_ptr<orders::UserStream> user_stream_;
  std::unique_ptr<LadderMerge> merge_;
  std::unique_ptr<TradeFlow> flow_;
  foundation::Subscription heartbeat_sub_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::ladder
