// The view of one window, and the composition root of the engine: it builds the parts
// that live as long as the window (preferences, language, theme, diagnostics, terms,
// ladder records, the account and the wallet) and, through the route table, the parts of
// the route its page is on, rebuilt whenever the page moves to another address. One per
// window; windows share nothing but what Services holds. Runs on the event loop's thread.
//
// View commands: window_label {} → label; view_ready {url?} → null (the page is ready for
// its state; `url` is the view path it is on); view_route {url} → null (the page moved
// there without loading). Topic `view`: {label, url}.
#pragma once

#include <memory>
#include <string>

#include "app/routes.h"
#include "app/services.h"
#include "bridge/bridge.h"
#include "foundation/terms.h"
#include "foundation/view_foundation.h"
#include "settings/settings_view.h"
#include "trading/account.h"

namespace quorvane::wallet {
class WalletView;
}
namespace quorvane::ladder {
class LadderRecordsView;
class LadderPreview;
class LadderView;
}  // namespace quorvane::ladder
namespace quorvane::orders {
class AccountCheckCommand;
class HeartbeatView;
class AccountOrdersStore;
class MarketOrdersCommands;
}  // namespace quorvane::orders
namespace quorvane::markets {
class MarketsView;
class MarketsSkinView;
}  // namespace quorvane::markets
namespace quorvane::trading {
class ExchangeStatusView;
}
namespace quorvane::update {
class UpdateView;
}

namespace quorvane::app {

class ViewContext {
 public:
  /// `label` is the window's label (`main`, `ladder-…`, …), `url` the view path it
  /// loads (e.g. `/ladder?token=1&popup=true`); pushes go to `sink`, which must outlive
  /// this object. Services must be complete (preference store and message channels).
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
  /// The view path the page is on now.
  [[nodiscard]] const std::string& url() const { return url_; }
  /// Preferences, language, theme and diagnostic log of this window.
  [[nodiscard]] foundation::ViewFoundation& foundation() { return *foundation_; }
  /// The terms of use as this window sees them.
  [[nodiscard]] foundation::Terms& terms() { return *terms_; }
  [[nodiscard]] Services& services() { return services_; }
  /// The CallContext for calls coming from this window.
  [[nodiscard]] bridge::CallContext call_context() const { return {label_}; }
  /// The ladder layout and skin records, the ladder signal and the ladder window
  /// operations of this window.
  [[nodiscard]] ladder::LadderRecordsView& ladder_records() { return *ladder_records_; }
  /// The window's relay client and trading state, shared by its parts.
  [[nodiscard]] trading::Account& account() { return *account_; }
  /// The wallet part (wallet and wallet panel); null without a vault.
  [[nodiscard]] wallet::WalletView* wallet() { return wallet_.get(); }
  /// The ladder grid and its market stream; only on `/ladder`.
  [[nodiscard]] ladder::LadderView* ladder() { return route_->ladder.get(); }
  /// The markets list's skin; null in ladder windows.
  [[nodiscard]] markets::MarketsSkinView* markets_skin() { return markets_skin_.get(); }
  /// The exchange status of this window (started by the page part that shows it).
  [[nodiscard]] trading::ExchangeStatusView& exchange_status() { return *exchange_status_; }

  /// Called each time the page has loaded (first load and every reload): a fresh page
  /// holds no state, so every known topic is sent again.
  void start();
  [[nodiscard]] bool started() const { return started_; }
  /// The page is now on `url`: the parts of the route it left are torn down (their
  /// streams closed, their commands gone) and those of the new one built, and started
  /// when the page is. The address it is already on changes nothing.
  void navigate(std::string url);

 private:
  void add_view_commands();
  [[nodiscard]] WindowParts window_parts();
  void publish_view();

  Services& services_;
  std::string label_;
  std::string url_;
  bridge::CommandTable commands_;
  bridge::TopicPublisher publisher_;
  std::unique_ptr<foundation::ViewFoundation> foundation_;
  std::unique_ptr<foundation::Terms> terms_;
  std::unique_ptr<settings::SettingsView> settings_;
  std::unique_ptr<ladder::LadderRecordsView> ladder_records_;
  std::unique_ptr<trading::ExchangeStatusView> exchange_status_;
  std::unique_ptr<trading::Account> account_;
  std::unique_ptr<wallet::WalletView> wallet_;
  std::unique_ptr<orders::AccountCheckCommand> account_check_;
  std::unique_ptr<orders::HeartbeatView> heartbeat_view_;
  // The main window's markets start (relay assignment); none in ladder windows.
  std::unique_ptr<markets::MarketsView> markets_;
  // The markets list's colours, edited there and in the settings view; main window only.
  std::unique_ptr<markets::MarketsSkinView> markets_skin_;
  std::unique_ptr<ladder::LadderPreview> ladder_preview_;
  std::unique_ptr<orders::AccountOrdersStore> orders_store_;
  std::unique_ptr<orders::MarketOrdersCommands> market_orders_;
  // The pending update, its checks and the dialog; main window only.
  std::unique_ptr<update::UpdateView> update_;
  // Last: the route's flows use the account and go before it.
  std::unique_ptr<RouteParts> route_;
  bool started_ = false;
};

}  // namespace quorvane::app
