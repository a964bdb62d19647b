// Orders from the ladder window: a Back or Lay click becomes a buy of the window's token
// or of the opposite one, at the row's price, for the selected size. Owns the window's
// trading metadata (warmed up when the book first goes live) and its order submitter.
//
// Runs on the event loop's thread; one per ladder view with a vault.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/diag_log.h"
#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "ladder/ladder_view.h"
#include "orders/order_submitter.h"
#include "orders/trading_metadata.h"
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
};

class LadderTrading {
 public:
  /// `view` and everything in `deps` must outlive this object.
  LadderTrading(LadderTradingDeps deps, LadderView& view);
  ~LadderTrading();
  LadderTrading(const LadderTrading&) = delete;
  LadderTrading& operator=(const LadderTrading&) = delete;

  /// A Back or Lay click at ladder price `price` for `size` shares; false when refused
  /// before anything was started (no token, a bad price).
  bool click(std::string_view side, double price, double size);
  /// The book went live for the first time: fetch what orders need; `done` runs when the
  /// warm-up settles or hits its cap.
  void warm_up(std::function<void()> done);

  [[nodiscard]] orders::OrderSubmitter& submitter() { return *submitter_; }
  [[nodiscard]] orders::TradingMetadata& metadata() { return *metadata_; }

 private:
  /// Says what the account lacks after a balance refusal, under that refusal's notice.
  runtime::Task<void> check_account(relay::Side side, std::string token);
  /// The market's fee: what memory or the cache holds at once, then the look-up.
  runtime::Task<void> load_fee(std::string condition_id);
  void show(const foundation::Notice& notice);

  LadderTradingDeps deps_;
  LadderView& view_;
  std::optional<foundation::Notice> last_notice_;
  runtime::Millis last_notice_at_ = 0;
  std::unique_ptr<orders::TradingMetadata> metadata_;
  std::unique_ptr<orders::OrderSubmitter> submitter_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::ladder
