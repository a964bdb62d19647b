// The trader's open orders and cash: the signed, paged read of the account's open orders,
// the cash balance, and the ladder window's reading of its working orders (numbered reads,
// the throttled re-read, the periodic read, and the merged list the ladder draws).
//
// Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/notice.h"
#include "foundation/text.h"
#include "orders/account_orders_store.h"
#include "orders/order_submitter.h"
#include "relay/api_client.h"
#include "relay/orders.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

inline constexpr int kOrderPagesMax = 20;

/// Signed GET `/data/orders`, following `next_cursor` for at most 20 pages; fails with
/// `assinatura.semL2Ordens` without a credential record.
[[nodiscard]] runtime::Task<relay::ApiResult<std::vector<relay::Order>>> read_account_orders(
    wallet::Wallet& wallet, relay::ApiClient& client, foundation::LogFn log);

/// The collateral in dollars (nothing when the answer has no balance); fails with
/// `assinatura.semL2Saldo` without a credential record and `assinatura.semSignatureType`
/// without a numeric signature type.
[[nodiscard]] runtime::Task<relay::ApiResult<std::optional<double>>> read_cash_balance(
    wallet::Wallet& wallet, relay::ApiClient& client);

/// The account's open orders with the store's help when the funder is known (at most
/// `max_age_ms` old), else read directly (`propria`).
[[nodiscard]] runtime::Task<relay::ApiResult<StoreRead>> account_open_orders(
    wallet::Wallet& wallet, relay::ApiClient& client, AccountOrdersStore& store,
    foundation::LogFn log, runtime::Millis max_age_ms);

/// A pending record as the working-order list shows it.
[[nodiscard]] relay::Order pending_as_order(const PendingRecord& record);

/// What the window around the ladder's reading provides; every member may be empty.
struct LadderOrdersPorts {
  std::function<void(const foundation::Notice&)> notify;
  /// The busy indicator: shown and hidden in pairs.
  std::function<void(bool busy)> busy;
  std::function<bool(const std::string&)> is_dead;
  /// Orders the user stream pushed live.
  std::function<std::vector<relay::Order>()> pushed_live;
  std::function<std::vector<PendingRecord>()> pending;
  /// A read came in: prune the pending records it shows (or older than 8 s), release the
  /// reservations, and remember its ids as the trader's own.
  std::function<void(const std::vector<relay::Order>&)> on_read;
  /// The working-order list changed.
  std::function<void()> changed;
};

struct LadderOrdersDeps {
  runtime::Runtime& rt;
  vault::Vault& vault;
  wallet::Wallet& wallet;
  relay::ApiClient& client;
  AccountOrdersStore& store;
  foundation::LogFn log;
};

class LadderOrders {
 public:
  static constexpr runtime::Millis kThrottleMs = 500;
  static constexpr runtime::Millis kPeriodMs = 20'000;
  static constexpr runtime::Millis kPeriodicMaxAgeMs = 5'000;
  static constexpr runtime::Millis kStaleMs = 8'000;

  /// Everything in `deps` must outlive this object.
  LadderOrders(LadderOrdersDeps deps, LadderOrdersPorts ports, std::string token,
               std::string opposite);
  ~LadderOrders();
  LadderOrders(const LadderOrders&) = delete;
  LadderOrders& operator=(const LadderOrders&) = delete;

  /// A numbered read of the window's orders; only the latest read sets the list.
  [[nodiscard]] runtime::Task<void> read(bool silent, runtime::Millis max_age_ms = 0);
  /// The same on the object's own scope.
  void spawn_read(bool silent, runtime::Millis max_age_ms = 0);
  /// The throttled entry point: at most one read per 500 ms, and one more after a read in
  /// flight.
  void request();

  /// The periodic read every 20 s (silent, 5 s old at most) while the book is connected.
  void start_periodic();
  void stop_periodic();

  /// The window moved to another market.
  void set_tokens(std::string token, std::string opposite);

  // ---- the cancelling list
  void add_cancelling(const std::vector<std::string>& ids);
  void remove_cancelling(const std::vector<std::string>& ids);
  [[nodiscard]] bool is_cancelling(const std::string& id) const { return cancelling_.contains(id); }

  /// The orders of the last read of the window's two tokens.
  [[nodiscard]] const std::vector<relay::Order>& read_list() const { return list_; }
  /// Read list without dead ids, then pushed-live orders and young pending records not in
  /// it nor dead, all without the ids being cancelled.
  [[nodiscard]] std::vector<relay::Order> working() const;
  [[nodiscard]] std::vector<std::string> working_ids() const;
  [[nodiscard]] bool in_flight() const { return in_flight_; }

 private:
  void notify_changed();
  void prune_cancelling();

  LadderOrdersDeps deps_;
  LadderOrdersPorts ports_;
  std::string token_;
  std::string opposite_;
  std::vector<relay::Order> list_;
  std::map<std::string, runtime::Millis> cancelling_;
  std::uint64_t seq_ = 0;
  bool in_flight_ = false;
  bool wanted_ = false;
  int held_back_ = 0;
  std::optional<runtime::Millis> last_start_;
  runtime::Timer throttle_;
  runtime::Timer periodic_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
