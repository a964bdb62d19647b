#include "wallet/wallet_view.h"

#include <utility>

#include "relay/text.h"
#include "relay/transport_mode.h"

namespace quorvane::wallet {

WalletView::WalletView(runtime::Runtime& rt, vault::Vault& vault, foundation::StorageArea& prefs,
                       foundation::DiagLog& diag, bridge::CommandTable& commands,
                       bridge::TopicPublisher& publisher, bool ladder_window,
                       WalletPanel::Hooks hooks, relay::Endpoints endpoints)
    : servers_(rt, prefs, endpoints.relay, ladder_window, relay::log_into(diag)),
      client_(rt, std::move(endpoints), servers_,
              [&prefs] { return relay::read_transport_mode(prefs); }),
      wallet_(rt, vault, client_, relay::log_into(diag)),
      panel_(
          rt, wallet_,
          [&publisher](const std::string& topic, json value) {
            if (topic == kToastTopic) {
              publisher.publish<protocol::topic::WalletToasts>(std::move(value));
            } else {
              publisher.publish<protocol::topic::Wallet>(std::move(value));
            }
          },
          std::move(hooks)) {
  register_wallet_commands(commands, panel_);
}

}  // namespace quorvane::wallet
