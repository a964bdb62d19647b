// Merging pairs and granting the newer exchange its approvals through the relay server's
// relayer: a batch of contract calls the deposit wallet runs, signed as typed data with
// the armed key, submitted without gas and followed until it is confirmed. Nothing is kept
// between calls: the nonce, the contracts and the approvals come fresh from the prep
// answer every time, and nothing is ever resubmitted by itself.
//
// Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/exchange_typed_data.h"
#include "crypto/result.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "vault/vault.h"

namespace quorvane::orders {

inline constexpr int kBatchPolls = 60;
inline constexpr runtime::Millis kBatchPollMs = 2'000;
/// A signed batch is valid this long.
inline constexpr std::int64_t kBatchDeadlineS = 600;

inline constexpr const char* kNoKeyDetail = "chave não armada";
inline constexpr const char* kNoTransactionId = "o relayer não devolveu o id da transação";
inline constexpr const char* kUnconfirmed =
    "sem confirmação em 2 min — confira antes de tentar de novo";
inline constexpr const char* kServerNotEnabled = "servidor ainda não habilitado";
inline constexpr const char* kMergeMetadata = "Juntar {n} pares";
inline constexpr const char* kReleaseMetadata = "Liberar mercados V2";

/// Every non-empty transaction state as it is read.
using BatchStateFn = std::function<void(const std::string& state)>;

/// Everything here must outlive the calls made with it.
struct RelayerDeps {
  runtime::Runtime& rt;
  relay::ApiClient& client;
  const vault::Vault& vault;
};

struct BatchSubmission {
  std::string signer;
  std::string wallet;  ///< the deposit wallet (the funder)
  std::string factory;
  nlohmann::json chain_id;
  nlohmann::json nonce;  ///< as the prep answered it
  std::vector<crypto::ContractCall> calls;
  std::string metadata;
};

struct BatchResult {
  bool ok = false;
  std::string txId;
  std::string hash;
  std::string detail;  ///< why it failed
};

/// Signs, submits and follows the transaction: up to kBatchPolls reads kBatchPollMs apart.
[[nodiscard]] runtime::Task<BatchResult> submit_batch(RelayerDeps deps, BatchSubmission batch,
                                                      BatchStateFn on_state = {});

/// The relayer transaction posted to `/relayer/submit`.
[[nodiscard]] nlohmann::json relayer_transaction(const BatchSubmission& batch,
                                                 const std::string& signature,
                                                 std::int64_t deadline_s);

/// Where a transaction read leaves the batch: nothing while it keeps waiting.
[[nodiscard]] std::optional<BatchResult> settled_state(const nlohmann::json& answer);

struct MergeRequest {
  std::string conditionId;
  bool negRisk = false;
  std::optional<std::string> versao;  ///< the token's exchange version
  std::string yes;                    ///< the window's token
  std::string no;                     ///< the opposite token
  double maxCotas = 0;                ///< the most shares to merge
};

/// `motivo`: nao-configurado, carteira-nao-suportada, carteira-inexistente, sem-pares or
/// falhou.
struct MergeOutcome {
  bool ok = false;
  double cotas = 0;  ///< pairs merged, in shares
  std::string txId;
  std::string hash;
  std::string motivo;
  std::optional<std::string> detalhe;
};

/// Only a failed prep request other than "not found" fails; every other end is an outcome.
[[nodiscard]] runtime::Task<relay::ApiResult<MergeOutcome>> merge_pairs(RelayerDeps deps,
                                                                        MergeRequest request,
                                                                        BatchStateFn on_state = {});

/// Millionths to merge: the smaller of the prep's `pares` and the requested shares.
[[nodiscard]] std::int64_t merge_amount(const nlohmann::json& pares, double max_shares);
/// Millionths as the shortest decimal text ("2.5", "1.234567").
[[nodiscard]] std::string millionths_text(std::int64_t amount);
/// The merge (with the adapter's approval first when the prep says it is missing).
[[nodiscard]] crypto::Result<std::vector<crypto::ContractCall>> merge_calls(
    const nlohmann::json& prep, const std::string& condition_id, std::int64_t amount);

/// `comoLiberar`: servidor, botao or site.
struct V2WalletState {
  bool liberada = false;
  std::string comoLiberar;
  int faltam = 0;
  friend bool operator==(const V2WalletState&, const V2WalletState&) = default;
};

/// Nothing when the account has no funder; a failed prep request fails.
[[nodiscard]] runtime::Task<relay::ApiResult<std::optional<V2WalletState>>> check_v2_wallet(
    RelayerDeps deps);
/// The state a v2 prep answer gives for a wallet of `signature_type`.
[[nodiscard]] V2WalletState v2_wallet_state(const nlohmann::json& prep,
                                            std::int64_t signature_type);
/// The approval calls the prep says are missing.
[[nodiscard]] crypto::Result<std::vector<crypto::ContractCall>> missing_v2_calls(
    const nlohmann::json& prep);

/// Nothing on success (or when nothing is missing), else the failure detail; a failed prep
/// request fails.
[[nodiscard]] runtime::Task<relay::ApiResult<std::optional<std::string>>> enable_v2(
    RelayerDeps deps, BatchStateFn on_state = {});

}  // namespace quorvane::orders
