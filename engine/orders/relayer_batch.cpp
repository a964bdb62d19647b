#include "orders/relayer_batch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/text.h"
#include "relay/answer_fields.h"
#include "relay/relayer.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

namespace {

using nlohmann::json;
using runtime::Task;
namespace fields = relay::fields;

constexpr std::int64_t kMicro = 1'000'000;
constexpr std::int64_t kDepositWallet = 3;

std::string text_of(const json& object, const char* name) {
  return fields::scalar_text(fields::member(object, name));
}

bool flag(const json& object, const char* name) {
  return fields::truthy(fields::member(object, name));
}

/// A prep request that failed because the server has no such route (or condition) yet.
bool not_found(const relay::ApiError& error) {
  const std::string text = foundation::ascii_lower(error.message);
  return error.status == 404 || text.find("not found") != std::string::npos ||
         text.find("404") != std::string::npos;
}

MergeOutcome refused(std::string motivo, std::optional<std::string> detalhe = std::nullopt) {
  MergeOutcome out;
  out.motivo = std::move(motivo);
  out.detalhe = std::move(detalhe);
  return out;
}

struct Account {
  std::string funder;
  std::int64_t signature_type = 0;
};

std::optional<Account> account_of(const vault::Vault& vault) {
  auto account = wallet::trading_account(vault);
  if (!account || account->funder.empty()) return std::nullopt;
  return Account{account->funder, account->signature_type};
}

}  // namespace

json relayer_transaction(const BatchSubmission& batch, const std::string& signature,
                         std::int64_t deadline_s) {
  json calls = json::array();
  for (const auto& c : batch.calls) {
    calls.push_back({{"target", c.target}, {"value", "0"}, {"data", c.data}});
  }
  return json{{"type", "WALLET"},
              {"from", batch.signer},
              {"to", batch.factory},
              {"nonce", batch.nonce},
              {"signature", signature},
              {"metadata", batch.metadata},
              {"depositWalletParams",
               {{"depositWallet", batch.wallet},
                {"deadline", std::to_string(deadline_s)},
                {"calls", std::move(calls)}}}};
}

std::optional<BatchResult> settled_state(const json& answer) {
  const std::string state = text_of(answer, "state");
  if (state == "STATE_CONFIRMED") {
    BatchResult out;
    out.ok = true;
    out.hash = text_of(answer, "transactionHash");
    return out;
  }
  if (state == "STATE_FAILED" || state == "STATE_INVALID") {
    BatchResult out;
    for (const char* name : {"errorMsg", "error_msg"}) {
      out.detail = text_of(answer, name);
      if (!out.detail.empty()) break;
    }
    if (out.detail.empty()) out.detail = state;
    return out;
  }
  return std::nullopt;
}

Task<BatchResult> submit_batch(RelayerDeps deps, BatchSubmission batch, BatchStateFn on_state) {
  const std::int64_t deadline = deps.rt.now_ms() / 1000 + kBatchDeadlineS;
  // The values are signed with value 0 whatever a call says: the wallet sends no money.
  for (auto& c : batch.calls) c.value = "0";
  const json document =
      crypto::batch_typed_data(batch.wallet, batch.chain_id, batch.nonce, deadline, batch.calls);
  auto signed_batch = vault::sign_typed_data(deps.vault, document);
  if (!signed_batch) {
    BatchResult out;
    out.detail =
        signed_batch.error() == vault::kNotArmed ? std::string(kNoKeyDetail) : signed_batch.error();
    co_return out;
  }
  json transaction = relayer_transaction(batch, signed_batch->assinatura, deadline);
  auto submitted = co_await relay::relayer_submit(deps.client, std::move(transaction));
  if (!submitted) {
    BatchResult out;
    out.detail = submitted.error().message;
    co_return out;
  }
  if (submitted->empty()) {
    BatchResult out;
    out.detail = kNoTransactionId;
    co_return out;
  }
  const std::string id = *submitted;
  for (int round = 0; round < kBatchPolls; ++round) {
    co_await runtime::sleep(deps.rt, kBatchPollMs);
    auto answer = co_await relay::relayer_tx(deps.client, id);
    if (!answer) continue;  // no news
    const std::string state = text_of(*answer, "state");
    if (!state.empty() && on_state) on_state(state);
    if (auto settled = settled_state(*answer)) {
      settled->txId = id;
      co_return *settled;
    }
  }
  BatchResult out;
  out.txId = id;
  out.detail = kUnconfirmed;
  co_return out;
}

std::int64_t merge_amount(const json& pares, double max_shares) {
  const auto held = fields::number(&pares);
  if (!held || !std::isfinite(*held) || !std::isfinite(max_shares)) return 0;
  // The small addition keeps 2.3 shares at 2300000 millionths despite binary fractions.
  const double wanted = std::floor(max_shares * static_cast<double>(kMicro) + 1e-6);
  const double amount = std::min(std::floor(*held), wanted);
  if (!(amount > 0)) return 0;
  if (amount >= static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) return 0;
  return static_cast<std::int64_t>(amount);
}

std::string millionths_text(std::int64_t amount) {
  std::string out = std::to_string(amount / kMicro);
  std::string fraction = std::to_string(amount % kMicro);
  fraction.insert(0, 6 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

crypto::Result<std::vector<crypto::ContractCall>> merge_calls(const json& prep,
                                                              const std::string& condition_id,
                                                              std::int64_t amount) {
  const std::string adapter = text_of(prep, "adapter");
  const auto units = static_cast<std::uint64_t>(amount);
  auto merge =
      text_of(prep, "versao") == "v2"
          ? crypto::merge_call(adapter, condition_id, units)
          : crypto::merge_positions_call(adapter, text_of(prep, "collateral"), condition_id, units);
  if (!merge) return crypto::fail(merge.error());
  std::vector<crypto::ContractCall> calls;
  const json* approved = fields::member(prep, "aprovado");
  if (approved && approved->is_boolean() && !approved->get<bool>()) {
    auto approval = crypto::set_approval_for_all_call(text_of(prep, "conditionalTokens"), adapter);
    if (!approval) return crypto::fail(approval.error());
    calls.push_back(std::move(*approval));
  }
  calls.push_back(std::move(*merge));
  return calls;
}

Task<relay::ApiResult<MergeOutcome>> merge_pairs(RelayerDeps deps, MergeRequest request,
                                                 BatchStateFn on_state) {
  const auto account = account_of(deps.vault);
  if (!account || account->signature_type != kDepositWallet) {
    co_return refused("carteira-nao-suportada");
  }
  const auto signer = vault::signer_address(deps.vault);
  if (!signer) co_return refused("falhou", kNoKeyDetail);

  relay::MergePrepQuery query{*signer,
                              account->funder,
                              request.conditionId,
                              request.negRisk,
                              request.yes,
                              request.no,
                              request.versao.value_or("") == "v2" ? "v2" : "v1"};
  auto prep = co_await relay::merge_prep(deps.client, std::move(query));
  if (!prep) {
    if (not_found(prep.error())) co_return refused("nao-configurado");
    co_return prep.error();
  }
  if (!flag(*prep, "configurado")) co_return refused("nao-configurado");
  if (!flag(*prep, "deployed")) co_return refused("carteira-inexistente");

  const json* pares = fields::member(*prep, "pares");
  const std::int64_t amount = merge_amount(pares ? *pares : json(), request.maxCotas);
  if (amount <= 0) co_return refused("sem-pares");

  auto calls = merge_calls(*prep, request.conditionId, amount);
  if (!calls) co_return refused("falhou", calls.error());

  const std::string pairs = millionths_text(amount);
  std::string metadata = kMergeMetadata;
  metadata.replace(metadata.find("{n}"), 3, pairs);
  BatchSubmission batch{*signer,
                        account->funder,
                        text_of(*prep, "factory"),
                        fields::member(*prep, "chainId") ? (*prep)["chainId"] : json(),
                        fields::member(*prep, "nonce") ? (*prep)["nonce"] : json(),
                        std::move(*calls),
                        std::move(metadata)};
  BatchResult result = co_await submit_batch(deps, std::move(batch), std::move(on_state));
  if (!result.ok) co_return refused("falhou", result.detail);
  MergeOutcome out;
  out.ok = true;
  out.cotas = static_cast<double>(amount) / static_cast<double>(kMicro);
  out.txId = result.txId;
  out.hash = result.hash;
  co_return out;
}

V2WalletState v2_wallet_state(const json& prep, std::int64_t signature_type) {
  V2WalletState out;
  out.faltam = (flag(prep, "colateralAprovado") ? 0 : 1) + (flag(prep, "posicoesAprovado") ? 0 : 1);
  if (out.faltam == 0) {
    out.liberada = true;
    return out;
  }
  if (signature_type != kDepositWallet) {
    out.comoLiberar = "site";
  } else if (!flag(prep, "configurado") || !flag(prep, "deployed")) {
    out.comoLiberar = "servidor";
  } else {
    out.comoLiberar = "botao";
  }
  return out;
}

crypto::Result<std::vector<crypto::ContractCall>> missing_v2_calls(const json& prep) {
  const std::string exchange = text_of(prep, "exchange");
  std::vector<crypto::ContractCall> calls;
  if (!flag(prep, "colateralAprovado")) {
    auto approve = crypto::approve_max_call(text_of(prep, "collateral"), exchange);
    if (!approve) return crypto::fail(approve.error());
    calls.push_back(std::move(*approve));
  }
  if (!flag(prep, "posicoesAprovado")) {
    auto approval = crypto::set_approval_for_all_call(text_of(prep, "positionManager"), exchange);
    if (!approval) return crypto::fail(approval.error());
    calls.push_back(std::move(*approval));
  }
  return calls;
}

Task<relay::ApiResult<std::optional<V2WalletState>>> check_v2_wallet(RelayerDeps deps) {
  const auto account = account_of(deps.vault);
  if (!account) co_return std::optional<V2WalletState>();
  std::optional<std::string> signer;
  if (account->signature_type == kDepositWallet) signer = vault::signer_address(deps.vault);
  auto prep = co_await relay::v2_prep(deps.client, account->funder, std::move(signer));
  if (!prep) co_return prep.error();
  co_return std::optional<V2WalletState>(v2_wallet_state(*prep, account->signature_type));
}

Task<relay::ApiResult<std::optional<std::string>>> enable_v2(RelayerDeps deps,
                                                             BatchStateFn on_state) {
  using Detail = std::optional<std::string>;
  const auto account = account_of(deps.vault);
  if (!account || account->signature_type != kDepositWallet) {
    co_return Detail("carteira-nao-suportada");
  }
  const auto signer = vault::signer_address(deps.vault);
  if (!signer) co_return Detail(kNoKeyDetail);
  auto prep = co_await relay::v2_prep(deps.client, account->funder, *signer);
  if (!prep) co_return prep.error();
  auto calls = missing_v2_calls(*prep);
  if (!calls) co_return Detail(calls.error());
  if (calls->empty()) co_return Detail();
  const json* nonce = fields::member(*prep, "nonce");
  const bool no_nonce = !nonce || nonce->is_null() || (nonce->is_string() && nonce->empty());
  if (!flag(*prep, "configurado") || !flag(*prep, "deployed") || no_nonce) {
    co_return Detail(kServerNotEnabled);
  }
  BatchSubmission batch{*signer,
                        account->funder,
                        text_of(*prep, "factory"),
                        fields::member(*prep, "chainId") ? (*prep)["chainId"] : json(),
                        *nonce,
                        std::move(*calls),
                        kReleaseMetadata};
  BatchResult result = co_await submit_batch(deps, std::move(batch), std::move(on_state));
  if (!result.ok) co_return Detail(result.detail);
  co_return Detail();
}

}  // namespace quorvane::orders
