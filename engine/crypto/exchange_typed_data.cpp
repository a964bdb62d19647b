#include "crypto/exchange_typed_data.h"

#include "crypto/abi.h"
#include "crypto/hex.h"

namespace quorvane::crypto {

using nlohmann::json;

namespace {

json fields(std::initializer_list<std::pair<const char*, const char*>> list) {
  json out = json::array();
  for (auto [name, type] : list) out.push_back({{"name", name}, {"type", type}});
  return out;
}

json domain_type() {
  return fields({{"name", "string"},
                 {"version", "string"},
                 {"chainId", "uint256"},
                 {"verifyingContract", "address"}});
}

Result<ContractCall> call(std::string_view target, std::string_view function, const json& args) {
  auto data = encode_call(function, args);
  if (!data) return Error{data.error()};
  return ContractCall{std::string(target), "0", to_hex(*data)};
}

const std::string kZero32 = "0x" + std::string(64, '0');

}  // namespace

std::optional<std::string_view> exchange_contract(int exchange_version, bool neg_risk,
                                                  std::uint64_t chain_id) {
  if (chain_id != kPolygonChainId && chain_id != kAmoyChainId) return std::nullopt;
  if (exchange_version == 2)
    return neg_risk ? "0xe2222d279d744050d28e00520010520000310F59"
                    : "0xE111180000d2663C0091e4f400237545B87B996B";
  if (exchange_version == 3)
    return chain_id == kAmoyChainId ? "0x9fE6e61422AdB6F610d8597F9684b16912D50C3D"
                                    : "0xe3333700cA9d93003F00f0F71f8515005F6c00Aa";
  return std::nullopt;
}

Result<json> order_typed_data(int exchange_version, bool neg_risk, const OrderFields& o,
                              std::uint64_t chain_id) {
  auto contract = exchange_contract(exchange_version, neg_risk, chain_id);
  if (!contract)
    return fail("no exchange contract for version " + std::to_string(exchange_version) +
                " on chain " + std::to_string(chain_id));
  return json{{"types",
               {{"EIP712Domain", domain_type()},
                {"Order", fields({{"salt", "uint256"},
                                  {"maker", "address"},
                                  {"signer", "address"},
                                  {"tokenId", "uint256"},
                                  {"makerAmount", "uint256"},
                                  {"takerAmount", "uint256"},
                                  {"side", "uint8"},
                                  {"signatureType", "uint8"},
                                  {"timestamp", "uint256"},
                                  {"metadata", "bytes32"},
                                  {"builder", "bytes32"}})}}},
              {"primaryType", "Order"},
              {"domain",
               {{"name", "Polymarket CTF Exchange"},
                {"version", std::to_string(exchange_version)},
                {"chainId", chain_id},
                {"verifyingContract", std::string(*contract)}}},
              {"message",
               {{"salt", o.salt},
                {"maker", o.maker},
                {"signer", o.signer},
                {"tokenId", o.token_id},
                {"makerAmount", o.maker_amount},
                {"takerAmount", o.taker_amount},
                {"side", o.side},
                {"signatureType", o.signature_type},
                {"timestamp", o.timestamp},
                {"metadata", o.metadata},
                {"builder", o.builder}}}};
}

Result<ContractCall> merge_positions_call(std::string_view adapter, std::string_view collateral,
                                          std::string_view condition_id, std::uint64_t amount) {
  return call(adapter,
              "mergePositions(address collateralToken, bytes32 parentCollectionId, bytes32 "
              "conditionId, uint256[] partition, uint256 amount)",
              json::array({std::string(collateral), kZero32, std::string(condition_id),
                           json::array({1, 2}), amount}));
}

Result<ContractCall> merge_call(std::string_view router, std::string_view condition_id,
                                std::uint64_t amount) {
  bool fits = condition_id.size() == 66 && condition_id.starts_with("0x") &&
              all_hex_digits(condition_id.substr(2)) && condition_id.ends_with("00");
  if (!fits) return fail("conditionId não cabe em bytes31: " + std::string(condition_id));
  return call(router, "merge(bytes31 conditionId, uint256 amount)",
              json::array({std::string(condition_id.substr(0, 64)), amount}));
}

Result<ContractCall> set_approval_for_all_call(std::string_view token_contract,
                                               std::string_view operator_address) {
  return call(token_contract, "setApprovalForAll(address operator, bool approved)",
              json::array({std::string(operator_address), true}));
}

Result<ContractCall> approve_max_call(std::string_view collateral, std::string_view spender) {
  return call(collateral, "approve(address spender, uint256 amount)",
              json::array({std::string(spender), "0x" + std::string(64, 'f')}));
}

json batch_typed_data(std::string_view wallet, const json& chain_id, const json& nonce,
                      std::int64_t deadline_s, const std::vector<ContractCall>& calls) {
  json call_values = json::array();
  for (const auto& c : calls)
    call_values.push_back({{"target", c.target}, {"value", c.value}, {"data", c.data}});
  return json{
      {"types",
       {{"EIP712Domain", domain_type()},
        {"Batch", fields({{"wallet", "address"},
                          {"nonce", "uint256"},
                          {"deadline", "uint256"},
                          {"calls", "Call[]"}})},
        {"Call", fields({{"target", "address"}, {"value", "uint256"}, {"data", "bytes"}})}}},
      {"primaryType", "Batch"},
      {"domain",
       {{"name", "DepositWallet"},
        {"version", "1"},
        {"chainId", chain_id},
        {"verifyingContract", std::string(wallet)}}},
      {"message",
       {{"wallet", std::string(wallet)},
        {"nonce", nonce},
        {"deadline", std::to_string(deadline_s)},
        {"calls", std::move(call_values)}}}};
}

}  // namespace quorvane::crypto
