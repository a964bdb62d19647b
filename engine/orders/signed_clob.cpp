#include "orders/signed_clob.h"

#include <utility>

#include "relay/signed_request.h"

namespace quorvane::orders {

bool can_sign_calls(const wallet::Wallet& wallet) {
  return wallet.api_credentials().has_value() && wallet.signer().has_value();
}

runtime::Task<relay::ApiResult<relay::SignedAnswer>> signed_clob(wallet::Wallet& wallet,
                                                                 relay::ApiClient& client,
                                                                 std::string method,
                                                                 std::string path, std::string body,
                                                                 relay::Fallback fallback) {
  const auto creds = wallet.api_credentials();
  const auto address = wallet.signer();
  if (!creds) co_return relay::ApiError{0, "assinatura.derivePrimeiro"};
  if (!address) co_return relay::ApiError{0, "assinatura.naoArmada"};
  auto request = relay::sign_request(*creds, *address, wallet.header_time(), std::move(method),
                                     std::move(path), std::move(body));
  if (!request) co_return request.error();
  co_return co_await client.signed_call(std::move(*request), fallback);
}

}  // namespace quorvane::orders
