#include "app/routes.h"

#include "markets/browser_view.h"
#include "markets/markets_skin.h"

namespace quorvane::app {
namespace {

void build_ladder(const WindowParts& w, const std::string& url, RouteParts& parts) {
  auto& f = w.foundation;
  ladder::LadderViewDeps deps{w.rt,           f.prefs(),   f.language(), f.diag(),
                              parts.commands, w.publisher, w.account};
  if (w.wallet) {
    deps.vault = &w.wallet->wallet().vault();
    deps.wallet = &w.wallet->wallet();
  }
  deps.status = w.status;
  deps.heartbeat = w.heartbeat;
  deps.hub = w.hub;
  deps.copy_diagnostics = [base = &f](const foundation::DiagData& snapshot, auto done) {
    base->copy_diagnostics(&snapshot, std::move(done));
  };
  deps.windows = w.ladder_windows;
  parts.ladder = std::make_unique<ladder::LadderView>(deps, url);
}

void build_account_panels(const WindowParts& w, RouteParts& parts) {
  if (!w.wallet || !w.orders_store) return;
  auto& f = w.foundation;
  parts.panels = std::make_unique<markets::AccountPanels>(markets::AccountPanelsDeps{
      w.rt, parts.commands, w.publisher, w.wallet->wallet(), w.account.client(), *w.orders_store,
      f.language(), w.markets_view, foundation::log_into(f.diag())});
}

void build_markets(const WindowParts& w, const std::string&, RouteParts& parts) {
  auto& f = w.foundation;
  markets::BrowserViewDeps deps{w.rt,           f.prefs(),   f.language(),
                                parts.commands, w.publisher, w.account.client()};
  deps.log = foundation::log_into(f.diag());
  if (w.markets_skin) deps.dark = [skin = w.markets_skin] { return skin->dark(); };
  // The panels are built after the list; the list tells them when its events change.
  deps.events_changed = [&parts] {
    if (parts.panels) parts.panels->recognise();
  };
  parts.browser = std::make_unique<markets::BrowserView>(std::move(deps));
  build_account_panels(w, parts);
  if (w.update) {
    parts.update_button = std::make_unique<update::UpdateButton>(
        *w.update, [&parts] { return parts.panels ? parts.panels->open_order_count() : 0; });
  }
  if (parts.panels) {
    parts.panels->set_first_token([browser = parts.browser.get()] {
      for (const markets::EventPtr& event : browser->catalogue().events()) {
        for (const markets::MarketRecord& market : event->markets) {
          for (const std::string& token : market.tokens) {
            if (!token.empty()) return token;
          }
        }
      }
      return std::string();
    });
  }
}

struct Route {
  std::string_view path;
  void (*build)(const WindowParts&, const std::string& url, RouteParts& parts);
};

constexpr Route kRoutes[] = {
    {"/ladder", build_ladder},
    {"/markets", build_markets},
};

}  // namespace

void RouteParts::start() {
  if (ladder) ladder->start();
  if (browser) browser->start();
  if (panels) panels->start();
  if (update_button) update_button->start();
}

std::string_view route_path(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

std::unique_ptr<RouteParts> build_route(const WindowParts& window, const std::string& url) {
  auto parts = std::make_unique<RouteParts>();
  const std::string_view path = route_path(url);
  for (const auto& route : kRoutes) {
    if (route.path == path) route.build(window, url, *parts);
  }
  return parts;
}

}  // namespace quorvane::app
