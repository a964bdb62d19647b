#include "orders/account_check.h"

#include <algorithm>
#include <cctype>

#include "crypto/exchange_typed_data.h"
#include "foundation/text.h"

namespace quorvane::orders {

using foundation::ascii_lower;

namespace {

using foundation::Phrase;
using relay::BalanceAllowance;
using relay::ChainAmount;

std::string amount_text(const ChainAmount& amount) {
  return amount.value ? amount.value->text() : "1000000000+";
}

/// The approval of `spender`: its entry in the map, else (for the exchange) the single
/// figure, which is the exchange's; nothing when the answer does not say.
std::optional<ChainAmount> approval_for(const BalanceAllowance& answer, std::string_view spender,
                                        bool single_counts) {
  if (auto it = answer.allowances.find(ascii_lower(spender)); it != answer.allowances.end()) {
    return it->second;
  }
  if (single_counts) return answer.allowance;
  return std::nullopt;
}

bool refused(const std::optional<ChainAmount>& approval) { return approval && !approval->positive; }

std::optional<Phrase> account_kind(const AccountFacts& f) {
  const std::string type = std::to_string(f.signature_type);
  const std::string funder = ascii_lower(f.funder);
  const std::string key = ascii_lower(f.key_address);
  switch (f.signature_type) {
    case 0:
      if (!funder.empty() && funder != key) {
        return Phrase::of("conta.checagem.funderNaoEDaChave", {f.funder, f.key_address});
      }
      return std::nullopt;
    case 1:
    case 2:
    case 3:
      if (funder.empty()) return Phrase::of("conta.checagem.semFunder", {type});
      if (funder == key)
        return Phrase::of("conta.checagem.funderIgualAChave", {type, f.key_address});
      return std::nullopt;
    default:
      return Phrase::of("conta.checagem.tipoDesconhecido", {type});
  }
}

}  // namespace

Phrase diagnose_account(const AccountFacts& f) {
  if (auto kind = account_kind(f)) return *kind;
  const auto exchange = crypto::exchange_contract(f.exchange_version, f.neg_risk);
  const bool adapter_too = f.neg_risk && f.exchange_version == 2;

  if (f.shares) {
    const BalanceAllowance& shares = *f.shares;
    if (!shares.balance.positive) return Phrase::of("conta.checagem.semCotas");
    if (exchange && refused(approval_for(shares, *exchange, true))) {
      return Phrase::of("conta.checagem.cotasNaoAprovadas",
                        {amount_text(shares.balance), std::string(*exchange)});
    }
    if (adapter_too && refused(approval_for(shares, kNegRiskAdapter, false))) {
      return Phrase::of("conta.checagem.cotasNaoAprovadasAdaptador",
                        {amount_text(shares.balance), std::string(kNegRiskAdapter)});
    }
    return Phrase::of("conta.checagem.tudoCertoVenda", {amount_text(shares.balance)});
  }

  const BalanceAllowance& cash = f.collateral;
  if (!cash.balance.positive) return Phrase::of("conta.checagem.semColateral");
  if (exchange && refused(approval_for(cash, *exchange, true))) {
    return Phrase::of("conta.checagem.colateralNaoAprovado",
                      {amount_text(cash.balance), std::string(*exchange)});
  }
  if (adapter_too && refused(approval_for(cash, kNegRiskAdapter, false))) {
    return Phrase::of("conta.checagem.colateralNaoAprovadoAdaptador",
                      {amount_text(cash.balance), std::string(kNegRiskAdapter)});
  }
  return Phrase::of("conta.checagem.tudoCerto", {amount_text(cash.balance)});
}

runtime::Task<Phrase> check_account(relay::ApiClient& client, AccountCheckRequest request) {
  AccountFacts facts;
  facts.exchange_version = request.exchange_version;
  facts.neg_risk = request.neg_risk;
  facts.funder = request.funder;
  facts.signature_type = request.signature_type;
  facts.key_address = request.key_address;
  // The kind of account needs no answer, and a wrong one makes every answer misleading.
  if (auto kind = account_kind(facts)) co_return *kind;

  relay::BalanceQuery query{request.signature_type, {}};
  auto cash = co_await relay::fetch_balance_allowance(client, request.creds, request.key_address,
                                                      request.timestamp_s, query);
  if (!cash) co_return Phrase::of("conta.checagem.falhou", {cash.error().message});
  facts.collateral = std::move(*cash);
  if (!request.sell_token.empty()) {
    query.token_id = request.sell_token;
    auto shares = co_await relay::fetch_balance_allowance(
        client, request.creds, request.key_address, request.timestamp_s, query);
    if (!shares) co_return Phrase::of("conta.checagem.falhou", {shares.error().message});
    facts.shares = std::move(*shares);
  }
  co_return diagnose_account(facts);
}

}  // namespace quorvane::orders
