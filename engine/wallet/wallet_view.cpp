#include "wallet/wallet_view.h"

#include <utility>

#include "foundation/text.h"

namespace quorvane::wallet {

WalletView::WalletView(runtime::Runtime& rt, vault::Vault& vault, trading::Account& account,
                       bridge::CommandTable& commands, bridge::TopicPublisher& publisher,
                       WalletPanel::Hooks hooks)
    : wallet_(rt, vault, account.client(), foundation::log_into(account.diag())),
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
