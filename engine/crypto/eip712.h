// EIP-712 typed-data hashing over documents in the eth_signTypedData_v4 JSON form:
// {"types": {...}, "primaryType": "...", "domain": {...}, "message": {...}}.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/keccak.h"
#include "crypto/keys.h"
#include "crypto/result.h"

namespace quorvane::crypto {

/// "Name(type name,…)" of a struct followed by every struct it uses, sorted by name.
[[nodiscard]] Result<std::string> encode_type(const nlohmann::json& types, std::string_view name);
[[nodiscard]] Result<Hash32> type_hash(const nlohmann::json& types, std::string_view name);
/// Keccak-256 of the type hash and the encoded fields of one struct value.
[[nodiscard]] Result<Hash32> hash_struct(const nlohmann::json& types, std::string_view name,
                                         const nlohmann::json& value);
/// The domain separator. Uses `types.EIP712Domain` when the document has it, otherwise the
/// domain's own members in the standard order (name, version, chainId, verifyingContract, salt).
[[nodiscard]] Result<Hash32> domain_separator(const nlohmann::json& document);

struct TypedDataHash {
  Hash32 domain_separator;
  Hash32 struct_hash;  ///< of the message
  Hash32 digest;       ///< Keccak-256 of 0x19 0x01, the domain separator and the struct hash
};

[[nodiscard]] Result<TypedDataHash> hash_typed_data(const nlohmann::json& document);

struct SignedTypedData {
  Signature signature;
  Hash32 digest;
};

[[nodiscard]] Result<SignedTypedData> sign_typed_data(const PrivateKey& key,
                                                      const nlohmann::json& document);

}  // namespace quorvane::crypto
