#include "foundation/view_context.h"

#include <utility>

#include "ladder/ladder_records_view.h"
#include "ladder/ladder_view.h"
#include "markets/markets_view.h"
#include "markets/quick_list.h"
#include "relay/endpoints.h"
#include "trading/exchange_status_view.h"
#include "vault/vault.h"
#include "wallet/wallet_view.h"

namespace quorvane::foundation {

ViewContext::ViewContext(Services& services, std::string label, std::string url,
                         bridge::ViewSink& sink)
    : services_(services),
      label_(std::move(label)),
      url_(std::move(url)),
      publisher_(services.rt, sink) {
  add_view_commands();
  if (!services_.prefs) services_.prefs = std::make_shared<PreferenceStore>();
  if (!services_.hub) services_.hub = std::make_shared<BroadcastHub>(services_.rt);
  foundation_ = std::make_unique<ViewFoundation>(services_.prefs, services_.rt, label_, commands_,
                                                 publisher_);
  terms_ = std::make_unique<Terms>(foundation_->prefs(), commands_, publisher_);
  ladder_records_ = std::make_unique<ladder::LadderRecordsView>(
      foundation_->prefs(), services_.rt, services_.windows, label_, commands_, publisher_,
      ladder::LadderWindows::Console{}, services_.hub.get());
  exchange_status_ = std::make_unique<trading::ExchangeStatusView>(
      services_.rt, foundation_->prefs(), commands_, publisher_,
      relay::endpoints_from_environment().status, relay::log_into(foundation_->diag()));
  if (services_.vault) {
    // Every window of the program reaches the vault; a host may register the same
    // commands again, which replaces these.
    vault::register_vault_commands(commands_, *services_.vault);
    // Forgetting the wallet withdraws the acceptance of the terms of use.
    wallet::WalletPanel::Hooks hooks{[this] { terms_->withdraw(); }};
    wallet_ = std::make_unique<wallet::WalletView>(
        services_.rt, *services_.vault, foundation_->prefs().raw(), foundation_->diag(), commands_,
        publisher_, url_.rfind("/ladder", 0) == 0, std::move(hooks));
  }
  if (url_.rfind("/ladder", 0) == 0) {
    ladder_ = std::make_unique<ladder::LadderView>(
        ladder::LadderViewDeps{services_.rt, foundation_->prefs(), foundation_->language(),
                               foundation_->diag(), commands_, publisher_,
                               wallet_ ? &wallet_->client() : nullptr},
        url_);
  }
  if (wallet_) markets::register_quick_list(commands_, wallet_->client(), markets_scope_);
  if (wallet_ && !ladder_) {
    markets_ = std::make_unique<markets::MarketsView>(
        commands_, wallet_->servers(), [this]() -> std::string {
          auto account = wallet::trading_account(*services_.vault);
          return account ? account->funder : std::string();
        });
  }
}

ViewContext::~ViewContext() = default;

void ViewContext::add_view_commands() {
  // The version is application information under the permission set; the host may
  // register its own handler under the same name, which replaces this one.
  commands_.add("app_version", bridge::Access::Permitted,
                [](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
                  reply(bridge::CallResult::success(QV_VERSION));
                });
  commands_.add("window_label", bridge::Access::View,
                [this](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
                  reply(bridge::CallResult::success(label_));
                });
  // The page installs its push dispatcher first and then asks for the state, so no push
  // is lost to a page that is still loading.
  commands_.add("view_ready", bridge::Access::View,
                [this](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
                  start();
                  reply(bridge::CallResult::success());
                });
}

void ViewContext::start() {
  if (!started_) {
    started_ = true;
    publisher_.publish("view", {{"label", label_}, {"url", url_}});
  }
  foundation_->start();
  terms_->publish();
  ladder_records_->start();
  if (ladder_) ladder_->start();
  publisher_.replay();
}

}  // namespace quorvane::foundation
