#include "orders/account_check_command.h"

#include "foundation/notice.h"
#include "orders/account_check.h"
#include "orders/orders_protocol.h"

namespace quorvane::orders {

AccountCheckCommand::AccountCheckCommand(bridge::CommandTable& commands, wallet::Wallet& wallet,
                                         relay::ApiClient& client)
    : wallet_(wallet), client_(client) {
  commands.add<protocol::cmd::AccountCheck>(
      bridge::Access::View, [this](const bridge::CallContext&, const nlohmann::json&,
                                   bridge::ReplyFn reply) { scope_.spawn(run(std::move(reply))); });
}

runtime::Task<void> AccountCheckCommand::run(bridge::ReplyFn reply) {
  foundation::Phrase found;
  const auto account = wallet::trading_account(wallet_.vault());
  const auto creds = wallet_.api_credentials();
  const auto address = wallet_.signer();
  if (!address) {
    found = foundation::Phrase::of("assinatura.naoArmada");
  } else if (!account) {
    found = foundation::Phrase::of(account.failure().key);
  } else if (!creds) {
    found = foundation::Phrase::of("assinatura.semL2Saldo");
  } else {
    AccountCheckRequest request{*creds, *address, wallet_.header_time(), account->funder,
                                account->signature_type};
    found = co_await check_account(client_, std::move(request));
  }
  reply(bridge::CallResult::success(foundation::to_json(found)));
}

}  // namespace quorvane::orders
