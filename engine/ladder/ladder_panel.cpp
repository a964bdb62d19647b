#include "ladder/ladder_panel.h"

#include <utility>

#include "ladder/ladder_trading.h"
#include "ladder/ladder_view.h"
#include "ladder/ladder_window_protocol.h"

namespace quorvane::ladder {

LadderPanel::LadderPanel(LadderPanelDeps deps, LadderView& view)
    : view_(view),
      publisher_(deps.publisher),
      layout_(deps.prefs),
      chimes_(deps.publisher, [this] { return layout_.read().sound; }),
      diag_(LadderDiagDeps{deps.rt, deps.prefs, deps.diag, deps.commands, deps.client, deps.vault,
                           deps.wallet, std::move(deps.copy)},
            view) {
  publisher_.publish<protocol::topic::Alert>(protocol::AlertState{false});
  add_commands(deps.commands);
  LadderTrading* trading = view_.trading();
  if (trading == nullptr) return;

  const auto& link = view_.link();
  OrdersPanelPorts ports;
  ports.fills = [trading] {
    std::vector<PanelFill> out;
    for (const auto& [key, f] : trading->fills().fills_seen()) {
      out.push_back(PanelFill{key, f.a, f.s, f.q.to_double(), f.p.to_double(), f.t, f.em});
    }
    return out;
  };
  ports.fee = [trading] { return trading->fee(); };
  ports.is_entry = [trading](const std::string& id) { return trading->entry_ids().contains(id); };
  ports.money = [this] { return view_.rows().options().stakeMode; };
  ports.show_fees = [this] { return view_.rows().options().showFees; };
  orders_ = std::make_unique<OrdersPanel>(deps.rt, deps.publisher, link.token, link.opp,
                                          std::move(ports));

  StaleAlertPorts alert;
  alert.shown_ids = [this] {
    std::vector<std::string> ids;
    for (const auto& o : orders_->shown()) ids.push_back(o.id);
    return ids;
  };
  alert.threshold_s = [this] { return layout_.read().avisoPlantadaSeg; };
  alert.chime = [this] { chimes_.play("stale"); };
  alert.blink = [this](bool on) {
    publisher_.publish<protocol::topic::Alert>(protocol::AlertState{on});
  };
  alert_ = std::make_unique<StaleAlert>(deps.rt, foundation::log_into(deps.diag), std::move(alert));

  trading->on_new_fill(
      [this](relay::Side side) { chimes_.play(side == relay::Side::buy ? "buy" : "sell"); });
}

LadderPanel::~LadderPanel() {
  if (LadderTrading* trading = view_.trading()) trading->on_new_fill({});
}

void LadderPanel::orders_changed(const std::vector<relay::Order>& orders) {
  if (!orders_) return;
  orders_->set_orders(orders);
  alert_->check();
}

void LadderPanel::options_changed() {
  if (!orders_) return;
  orders_->refresh();
  alert_->check();
}

void LadderPanel::tokens_changed() {
  if (alert_) alert_->clear();
}

void LadderPanel::add_commands(bridge::CommandTable& commands) {
  commands.add<protocol::cmd::LadderStaleAck>(
      bridge::Access::View, [this](const bridge::CallContext&, const bridge::Nothing&,
                                   bridge::Reply<bridge::Nothing> reply) {
        if (alert_) alert_->acknowledge();
        reply(bridge::Nothing{});
      });
}

}  // namespace quorvane::ladder
