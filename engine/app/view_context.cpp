#include "app/view_context.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/shared_heartbeat.h"
#include "foundation/foundation_protocol.h"
#include "ladder/ladder_preview.h"
#include "ladder/ladder_records_view.h"
#include "ladder/ladder_view.h"
#include "markets/markets_skin.h"
#include "markets/markets_view.h"
#include "orders/account_check_command.h"
#include "orders/account_orders_store.h"
#include "orders/heartbeat_view.h"
#include "orders/market_orders_command.h"
#include "relay/endpoints.h"
#include "trading/exchange_status_view.h"
#include "update/update_view.h"
#include "vault/vault.h"
#include "wallet/wallet_view.h"

namespace quorvane::app {
namespace {

// The view path a page names in `{url}`: on the program's own origin, query allowed.
std::optional<std::string> view_path(const bridge::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("url");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  const auto& url = it->get_ref<const std::string&>();
  if (!url.starts_with('/') || url.starts_with("//")) return std::nullopt;
  return url;
}

}  // namespace

ViewContext::ViewContext(Services& services, std::string label, std::string url,
                         bridge::ViewSink& sink)
    : services_(services),
      label_(std::move(label)),
      url_(std::move(url)),
      publisher_(services.rt, sink) {
  if (!services_.prefs || !services_.hub) {
    throw std::invalid_argument("a window needs the shared preference store and channels");
  }
  add_view_commands();
  foundation_ = std::make_unique<foundation::ViewFoundation>(services_.prefs, services_.rt, label_,
                                                             commands_, publisher_);
  terms_ = std::make_unique<foundation::Terms>(foundation_->prefs(), commands_, publisher_);
  // The settings page and the terms open in the main window only.
  if (!label_.starts_with("ladder-")) {
    settings_ = std::make_unique<settings::SettingsView>(
        foundation_->prefs(), settings::LinkOrigins::from_environment(std::getenv, {}), commands_,
        publisher_);
  }
  ladder_records_ = std::make_unique<ladder::LadderRecordsView>(
      foundation_->prefs(), services_.rt, services_.windows, label_, commands_, publisher_,
      ladder::LadderWindows::Console{}, services_.hub.get());
  if (!label_.starts_with("ladder-")) {
    // The list's dark switch darkens the open ladders with it.
    markets_skin_ = std::make_unique<markets::MarketsSkinView>(
        foundation_->prefs(), commands_, publisher_, [this](bool on) {
          ladder::SkinRecord& record = ladder_records_->skin();
          ladder::LadderSkin skin = record.read();
          ladder::set_dark(skin, on);
          if (!(skin == record.read())) (void)record.save(skin);
        });
  }
  ladder_preview_ = std::make_unique<ladder::LadderPreview>(
      ladder_records_->layout(), ladder_records_->skin(), markets_skin_.get(), publisher_);
  exchange_status_ = std::make_unique<trading::ExchangeStatusView>(
      services_.rt, foundation_->prefs(), commands_, publisher_,
      relay::endpoints_from_environment().status, foundation::log_into(foundation_->diag()));
  account_ = std::make_unique<trading::Account>(services_.rt, foundation_->prefs().raw(),
                                                foundation_->diag(), label_.starts_with("ladder-"));
  if (services_.vault) {
    // Every window of the program reaches the vault.
    vault::register_vault_commands(commands_, *services_.vault);
    // Forgetting the wallet withdraws the acceptance of the terms of use.
    wallet::WalletPanel::Hooks hooks{[this] { terms_->withdraw(); }};
    wallet_ = std::make_unique<wallet::WalletView>(services_.rt, *services_.vault, *account_,
                                                   commands_, publisher_, std::move(hooks));
    account_check_ = std::make_unique<orders::AccountCheckCommand>(commands_, wallet_->wallet(),
                                                                   account_->client());
    if (!services_.heartbeat) {
      services_.heartbeat =
          std::make_shared<SharedHeartbeat>(services_.rt, *services_.prefs, *services_.vault);
    }
    heartbeat_view_ = std::make_unique<orders::HeartbeatView>(
        services_.heartbeat->heartbeat(), foundation_->prefs().raw(), commands_, publisher_);
  }
  if (services_.vault && !label_.starts_with("ladder-")) {
    markets_ = std::make_unique<markets::MarketsView>(
        commands_, account_->servers(), [this]() -> std::string {
          auto account = wallet::trading_account(*services_.vault);
          return account ? account->funder : std::string();
        });
    // The markets view's orders panel reads the account's orders with the ladders' help.
    orders_store_ = std::make_unique<orders::AccountOrdersStore>(services_.rt, foundation_->prefs(),
                                                                 services_.hub.get());
    market_orders_ = std::make_unique<orders::MarketOrdersCommands>(
        commands_, wallet_->wallet(), account_->client(), *orders_store_,
        foundation::log_into(foundation_->diag()));
  }
  if (!label_.starts_with("ladder-")) {
    update::UpdateViewDeps deps{services_.rt, commands_, publisher_, services_.updater};
    deps.ladder_windows = [this] { return ladder_records_->windows().window_count(); };
    deps.restart = [this]() -> std::optional<std::string> {
      if (services_.windows == nullptr) return "no window system to restart the program";
      return services_.windows->restart();
    };
    deps.console = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    update_ = std::make_unique<update::UpdateView>(std::move(deps));
  }
  route_ = build_route(window_parts(), url_);
  commands_.set_fallback(&route_->commands);
}

ViewContext::~ViewContext() {
  commands_.set_fallback(nullptr);
  route_.reset();
}

WindowParts ViewContext::window_parts() {
  return {services_.rt,
          *foundation_,
          publisher_,
          *account_,
          wallet_.get(),
          &exchange_status_->monitor(),
          services_.heartbeat ? &services_.heartbeat->heartbeat() : nullptr,
          services_.hub.get(),
          markets_skin_.get(),
          orders_store_.get(),
          markets_.get(),
          &ladder_records_->windows(),
          update_.get()};
}

void ViewContext::add_view_commands() {
  // The version is application information under the permission set.
  commands_.add<foundation::protocol::cmd::AppVersion>(
      bridge::Access::Permitted,
      [](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
        reply(bridge::CallResult::success(QV_VERSION));
      });
  commands_.add<foundation::protocol::cmd::WindowLabel>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
        reply(bridge::CallResult::success(label_));
      });
  // The page installs its push dispatcher first and then asks for the state, so no push
  // is lost to a page that is still loading.
  commands_.add<foundation::protocol::cmd::ViewReady>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const bridge::json& args, bridge::ReplyFn reply) {
        if (auto url = view_path(args)) navigate(std::move(*url));
        start();
        reply(bridge::CallResult::success());
      });
  commands_.add<foundation::protocol::cmd::ViewStart>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
        const auto* vault = services_.vault;
        const bool ready =
            vault && vault->has_signing_key() && vault->has_l2_creds() && terms_->accepted();
        reply(bridge::CallResult::success(ready ? "/markets" : "/settings"));
      });
  commands_.add<foundation::protocol::cmd::ViewRoute>(
      bridge::Access::View,
      [this](const bridge::CallContext&, const bridge::json& args, bridge::ReplyFn reply) {
        auto url = view_path(args);
        if (!url) {
          reply(bridge::CallResult::failure("view_route needs a view path as url"));
          return;
        }
        navigate(std::move(*url));
        reply(bridge::CallResult::success());
      });
}

void ViewContext::publish_view() {
  publisher_.publish<foundation::protocol::topic::View>({{"label", label_}, {"url", url_}});
}

void ViewContext::start() {
  if (!started_) {
    started_ = true;
    publish_view();
  } else if (update_) {
    // A reloaded page starts the window's update state afresh.
    update_->reload();
  }
  foundation_->start();
  terms_->publish();
  if (heartbeat_view_) heartbeat_view_->publish();
  ladder_records_->start();
  if (markets_skin_) markets_skin_->start();
  ladder_preview_->start();
  route_->start();
  publisher_.replay();
}

void ViewContext::navigate(std::string url) {
  if (url == url_) return;
  url_ = std::move(url);
  // The old route's streams and flows end before the new route's begin.
  commands_.set_fallback(nullptr);
  route_.reset();
  route_ = build_route(window_parts(), url_);
  commands_.set_fallback(&route_->commands);
  if (!started_) return;
  publish_view();
  route_->start();
}

}  // namespace quorvane::app
