// The view of one window: its commands, its pushed state, and (as they land) its
// preferences, diagnostics and market data. One per window; windows share nothing but
// what Services holds. Runs on the event loop's thread.
#pragma once

#include <memory>
#include <string>

#include "bridge/bridge.h"
#include "foundation/services.h"
#include "foundation/terms.h"
#include "foundation/view_foundation.h"
#include "runtime/task.h"

namespace quorvane::wallet {
class WalletView;
}
namespace quorvane::ladder {
class LadderRecordsView;
class LadderView;
}  // namespace quorvane::ladder
namespace quorvane::markets {
class MarketsView;
}
namespace quorvane::trading {
class ExchangeStatusView;
}

namespace quorvane::foundation {

class ViewContext {
 public:
  /// `label` is the window's label (`main`, `ladder-…`, …), `url` the view path it
  /// loads (e.g. `/ladder?token=1&popup=true`); pushes go to `sink`, which must outlive
  /// this object.
  ViewContext(Services& services, std::string label, std::string url, bridge::ViewSink& sink);
  ViewContext(const ViewContext&) = delete;
  ViewContext& operator=(const ViewContext&) = delete;
  ViewContext(ViewContext&&) = delete;
  ViewContext& operator=(ViewContext&&) = delete;
  ~ViewContext();

  /// The commands this window's page may call; transports feed raw messages to
  /// commands().dispatch() with a CallContext carrying label().
  [[nodiscard]] bridge::CommandTable& commands() { return commands_; }
  [[nodiscard]] bridge::TopicPublisher& publisher() { return publisher_; }
  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] const std::string& url() const { return url_; }
  /// Preferences, language, theme and diagnostic log of this window.
  [[nodiscard]] ViewFoundation& foundation() { return *foundation_; }
  /// The terms of use as this window sees them.
  [[nodiscard]] Terms& terms() { return *terms_; }
  [[nodiscard]] Services& services() { return services_; }
  /// The CallContext for calls coming from this window.
  [[nodiscard]] bridge::CallContext call_context() const { return {label_}; }
  /// The ladder layout and skin records, the ladder signal and the ladder window
  /// operations of this window.
  [[nodiscard]] ladder::LadderRecordsView& ladder_records() { return *ladder_records_; }
  /// The wallet part (relay client, account, wallet panel); null without a vault.
  [[nodiscard]] wallet::WalletView* wallet() { return wallet_.get(); }
  /// The ladder grid and its market stream; only on `/ladder`.
  [[nodiscard]] ladder::LadderView* ladder() { return ladder_.get(); }
  /// The exchange status of this window (started by the page part that shows it).
  [[nodiscard]] trading::ExchangeStatusView& exchange_status() { return *exchange_status_; }

  /// Called each time the page has loaded (first load and every reload): a fresh page
  /// holds no state, so every known topic is sent again.
  void start();
  [[nodiscard]] bool started() const { return started_; }

 private:
  void add_view_commands();

  Services& services_;
  std::string label_;
  std::string url_;
  bridge::CommandTable commands_;
  bridge::TopicPublisher publisher_;
  std::unique_ptr<ViewFoundation> foundation_;
  std::unique_ptr<Terms> terms_;
  std::unique_ptr<ladder::LadderRecordsView> ladder_records_;
  std::unique_ptr<trading::ExchangeStatusView> exchange_status_;
  std::unique_ptr<wallet::WalletView> wallet_;
  // After the wallet part: it may use the wallet's relay client.
  std::unique_ptr<ladder::LadderView> ladder_;
  std::unique_ptr<markets::MarketsView> markets_;
  // Before the wallet part goes: its flows use the wallet's relay client.
  runtime::TaskScope markets_scope_;
  bool started_ = false;
};

}  // namespace quorvane::foundation
