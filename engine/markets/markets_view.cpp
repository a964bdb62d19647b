#include "markets/markets_view.h"

#include <utility>

namespace quorvane::markets {

MarketsView::MarketsView(bridge::CommandTable& commands, relay::ServerSelection& servers,
                         WalletAddress wallet)
    : servers_(servers), wallet_(std::move(wallet)) {
  commands.add("markets_start", bridge::Access::View,
               [this](const bridge::CallContext&, const bridge::json&, bridge::ReplyFn reply) {
                 start();
                 reply(bridge::CallResult::success());
               });
}

void MarketsView::start() {
  if (servers_.ladder_window()) return;
  std::string address = wallet_ ? wallet_() : std::string();
  // An empty address would only read the record back.
  if (address.empty() || address == assigned_for_) return;
  assigned_for_ = address;
  servers_.assign_in_background(std::move(address));
}

}  // namespace quorvane::markets
