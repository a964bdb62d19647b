// The typed data Polymarket's contracts check: exchange orders (exchange versions 2 and 3
// on Polygon and its Amoy test network) and deposit-wallet call batches, with the contract calls
// those batches carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/result.h"

namespace quorvane::crypto {

inline constexpr std::uint64_t kPolygonChainId = 137;
inline constexpr std::uint64_t kAmoyChainId = 80002;

/// The Order type string: 186 bytes, the tail of a deposit-wallet order signature.
inline constexpr std::string_view kOrderTypeString =
    "Order(uint256 salt,address maker,address signer,uint256 tokenId,uint256 makerAmount,"
    "uint256 takerAmount,uint8 side,uint8 signatureType,uint256 timestamp,bytes32 metadata,"
    "bytes32 builder)";

/// The exchange contract that verifies an order: version 2 or 3, standard or negative-risk
/// market, on Polygon or Amoy. Nothing for another version or chain.
[[nodiscard]] std::optional<std::string_view> exchange_contract(
    int exchange_version, bool neg_risk, std::uint64_t chain_id = kPolygonChainId);

/// The fields of an order as signed; integers as decimal text.
struct OrderFields {
  std::string salt;
  std::string maker;
  std::string signer;
  std::string token_id;
  std::string maker_amount;
  std::string taker_amount;
  int side = 0;  ///< 0 BUY, 1 SELL
  int signature_type = 0;
  std::string timestamp;
  std::string metadata = "0x" + std::string(64, '0');
  std::string builder = "0x" + std::string(64, '0');
};

/// The order's EIP-712 document: domain "Polymarket CTF Exchange", the exchange version as
/// its version, the chain, the contract; primary type Order.
[[nodiscard]] Result<nlohmann::json> order_typed_data(int exchange_version, bool neg_risk,
                                                      const OrderFields& order,
                                                      std::uint64_t chain_id = kPolygonChainId);

/// {target, value "0", data} of one call a deposit wallet makes.
struct ContractCall {
  std::string target;
  std::string value = "0";
  std::string data;  ///< 0x-hex
};

/// mergePositions(collateral, zero parent, conditionId, [1, 2], amount) on the adapter.
[[nodiscard]] Result<ContractCall> merge_positions_call(std::string_view adapter,
                                                        std::string_view collateral,
                                                        std::string_view condition_id,
                                                        std::uint64_t amount);
/// merge(bytes31 conditionId, amount) on a router: the condition id must be "0x" and 64
/// hexadecimal digits ending in "00"; otherwise fails with
/// "conditionId não cabe em bytes31: {conditionId}".
[[nodiscard]] Result<ContractCall> merge_call(std::string_view router,
                                              std::string_view condition_id, std::uint64_t amount);
/// setApprovalForAll(operator, true) on `token_contract`.
[[nodiscard]] Result<ContractCall> set_approval_for_all_call(std::string_view token_contract,
                                                             std::string_view operator_address);
/// approve(spender, 2^256 − 1) on the collateral.
[[nodiscard]] Result<ContractCall> approve_max_call(std::string_view collateral,
                                                    std::string_view spender);

/// The Batch document a deposit wallet's owner signs: domain "DepositWallet" version "1"
/// on `chain_id` with the wallet as verifying contract; `nonce` as received.
[[nodiscard]] nlohmann::json batch_typed_data(std::string_view wallet,
                                              const nlohmann::json& chain_id,
                                              const nlohmann::json& nonce, std::int64_t deadline_s,
                                              const std::vector<ContractCall>& calls);

}  // namespace quorvane::crypto
