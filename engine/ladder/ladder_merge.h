// Merging free pairs from a ladder window (a share of each outcome back as $1 of
// collateral): the header's merge button, the automatic watcher that merges once the free
// pairs hold still above one, and the release of a newer-exchange (V2) market's approvals
// with its "Liberar" button. The relayer operations themselves are orders/relayer_batch.
//
// Runs on the event loop's thread; one per ladder window that trades.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "foundation/notice.h"
#include "foundation/preferences.h"
#include "foundation/text.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_window_protocol.h"
#include "orders/relayer_batch.h"
#include "orders/trading_metadata.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::ladder {

/// What a merge needs to know of the window's market.
struct MergeTerms {
  bool negRisk = false;
  std::optional<std::string> versao;  ///< the exchange version, "v2" for the newer one
};

/// The terms of `token` from the window's trading metadata (fetched when not yet known).
[[nodiscard]] runtime::Task<std::optional<MergeTerms>> merge_terms(
    orders::TradingMetadata& metadata, std::string token);

struct LadderMergePorts {
  /// Shares of a token not held up by own open sells or young sell reservations.
  std::function<double(const std::string& token)> free_shares;
  /// The trading account's signature type; nothing without an account.
  std::function<std::optional<std::int64_t>()> signature_type;
  /// The window token's terms, known at once or nothing (for the V2 check).
  std::function<std::optional<MergeTerms>()> known_terms;
  /// The window token's terms, fetched when needed.
  std::function<runtime::Task<std::optional<MergeTerms>>()> terms;
  std::function<runtime::Task<relay::ApiResult<orders::MergeOutcome>>(orders::MergeRequest,
                                                                      orders::BatchStateFn)>
      merge;
  std::function<runtime::Task<relay::ApiResult<std::optional<orders::V2WalletState>>>()> check_v2;
  std::function<runtime::Task<relay::ApiResult<std::optional<std::string>>>()> enable_v2;
  /// The realised result may jump for a while: the merge turns pairs into cash.
  std::function<void()> merge_started;
  std::function<void()> refresh_position;
  std::function<void(const foundation::Notice&)> notify;
  /// Numbers in notices follow the interface language.
  std::function<bool()> portuguese;
  /// The header projects an order under the pointer (the merge button steps aside).
  std::function<bool()> projecting;
};

struct LadderMergeDeps {
  runtime::Runtime& rt;
  foundation::Preferences& prefs;
  foundation::LogFn log;
  std::string token;
  std::string opp;
  std::string condition;
};

class LadderMerge {
 public:
  static constexpr runtime::Millis kReadingMs = 2'000;
  static constexpr runtime::Millis kWatchMs = 90'000;
  static constexpr int kEqualReadings = 3;
  static constexpr double kMinPairs = 1;
  /// Readings closer than this are equal; a rise above it opens a watch window.
  static constexpr double kStep = 0.005;
  static constexpr runtime::Millis kAfterOkMs = 90'000;
  static constexpr runtime::Millis kAfterFailMs = 10 * 60'000;
  static constexpr runtime::Millis kNever = std::numeric_limits<runtime::Millis>::max();
  static constexpr runtime::Millis kRefreshAfterMs[] = {2'000, 6'000, 15'000};
  static constexpr std::size_t kMessageCut = 160;
  static constexpr std::int64_t kDepositWallet = 3;
  /// Where a trader accepts the newer exchange's approvals without the relayer.
  static constexpr const char* kExchangeSite = "polymarket.com";

  enum class Result { ok, sem_pares, falhou, sem_suporte };

  /// Everything in `deps` must outlive this object.
  LadderMerge(LadderMergeDeps deps, LadderMergePorts ports);
  LadderMerge(const LadderMerge&) = delete;
  LadderMerge& operator=(const LadderMerge&) = delete;

  /// `ladder_merge` and `ladder_release`.
  void add_commands(bridge::CommandTable& commands);

  /// The smaller of both outcomes' free shares, floored to the cent.
  [[nodiscard]] double free_pairs() const;
  /// The header's merge button; nothing while it is not shown.
  [[nodiscard]] std::optional<protocol::MergeButton> merge_button() const;
  /// The V2 "Liberar" button: nothing when not shown, true while releasing.
  [[nodiscard]] std::optional<bool> release_button() const;
  /// Runs whenever either button changes.
  void on_change(std::function<void()> fn) { changed_ = std::move(fn); }

  /// The position, the open orders or the reservations moved: the free pairs may have.
  void recheck();
  /// The window token's metadata is known: a V2 market's wallet is checked.
  void market_ready();

  /// A click on the merge button (ignored while a merge runs).
  void merge_now();
  /// A click on "Liberar" (ignored while releasing).
  void release();

  /// The merge itself, manual or automatic.
  [[nodiscard]] runtime::Task<Result> run_merge(bool automatic);

  // The watcher, for the window's diagnostics.
  [[nodiscard]] bool watching() const { return ate_ != 0; }
  [[nodiscard]] bool merging() const { return em_voo_; }
  [[nodiscard]] runtime::Millis blocked_until() const { return bloqueada_ate_; }

 private:
  [[nodiscard]] bool available() const;
  [[nodiscard]] bool watcher_enabled() const;
  void reading();
  void stop_watching();
  runtime::Task<void> auto_merge();
  runtime::Task<void> manual_merge();
  runtime::Task<void> check_v2();
  runtime::Task<void> run_release();
  void after_success();
  [[nodiscard]] std::string number(double value, int decimals) const;
  void log(std::string_view tag, foundation::DiagData data) const;
  void notify(foundation::Notice notice) const;
  void publish();

  runtime::Runtime& rt_;
  foundation::LogFn log_;
  std::string token_, opp_, condition_;
  LadderMergePorts ports_;
  /// Read from const members: a read only refreshes the cached record.
  mutable LayoutRecord layout_;
  foundation::Subscription layout_sub_;
  std::function<void()> changed_;

  // Watcher state.
  runtime::Millis ate_ = 0;
  double ultima_ = 0;
  int iguais_ = 0;
  runtime::Millis bloqueada_ate_ = 0;
  bool em_voo_ = false;
  double last_pairs_ = 0;
  runtime::Timer readings_;

  enum class Release { none, shown, releasing };
  Release release_ = Release::none;
  bool v2_checked_ = false;

  std::optional<protocol::MergeButton> shown_merge_;
  std::optional<bool> shown_release_;
  std::vector<runtime::Timer> refreshes_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::ladder
