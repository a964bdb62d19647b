// Hexadecimal text as Ethereum writes it: "0x" and lower-case digits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/result.h"

namespace quorvane::crypto {

using Bytes = std::vector<std::uint8_t>;

/// "0x" followed by two lower-case digits per byte.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
/// The same without the "0x".
[[nodiscard]] std::string to_hex_digits(std::span<const std::uint8_t> bytes);

/// Accepts an optional "0x"/"0X" and an even number of digits of either case.
[[nodiscard]] Result<Bytes> from_hex(std::string_view text);

/// 0–15 for a hexadecimal digit of either case, -1 for anything else.
[[nodiscard]] constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
[[nodiscard]] bool is_hex_digit(char c);
/// True when every character is a hexadecimal digit (empty text included).
[[nodiscard]] bool all_hex_digits(std::string_view text);

}  // namespace quorvane::crypto
