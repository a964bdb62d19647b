// Solidity ABI encoding of contract calls, and the 32-byte words it shares with EIP-712.
// Values come as JSON: integers as numbers or decimal/"0x" text (negative with "-"),
// addresses and byte strings as "0x" hexadecimal text, booleans as true/false.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/hex.h"
#include "crypto/result.h"

namespace quorvane::crypto {

using Word = std::array<std::uint8_t, 32>;

/// An elementary type: `address`, `bool`, `uintN`, `intN`, `bytesN` (`uint`/`int` mean 256).
struct AtomicType {
  enum class Kind { kAddress, kBool, kUint, kInt, kFixedBytes } kind;
  int size = 0;  ///< bits for integers, bytes for bytesN
};

/// Parses an elementary type name; nothing for any other name.
[[nodiscard]] std::optional<AtomicType> parse_atomic_type(std::string_view name);

/// One value of an elementary type as its 32-byte word, range-checked.
[[nodiscard]] Result<Word> encode_atomic(const AtomicType& type, const nlohmann::json& value);

/// The bytes of a `bytes` value ("0x" hexadecimal text).
[[nodiscard]] Result<Bytes> decode_dynamic_bytes(const nlohmann::json& value);

struct AbiFunction {
  std::string name;
  std::vector<std::string> inputs;  ///< canonical type names
  std::string signature;            ///< "name(type,type)", what the selector hashes
  std::array<std::uint8_t, 4> selector{};
};

/// Reads "name(type [argname], …)"; argument names and blanks are dropped.
[[nodiscard]] Result<AbiFunction> parse_function(std::string_view text);

/// The arguments in standard ABI encoding (head and tail), without a selector.
[[nodiscard]] Result<Bytes> encode_arguments(const std::vector<std::string>& types,
                                             const nlohmann::json& values);

/// Selector then arguments: the data of a contract call.
[[nodiscard]] Result<Bytes> encode_call(std::string_view function, const nlohmann::json& args);

}  // namespace quorvane::crypto
