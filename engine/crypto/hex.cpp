#include "crypto/hex.h"

namespace quorvane::crypto {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}  // namespace

std::string to_hex_digits(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) { return "0x" + to_hex_digits(bytes); }

bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

bool all_hex_digits(std::string_view text) {
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

Result<Bytes> from_hex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  if (text.size() % 2 != 0) return fail("odd number of hexadecimal digits");
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_digit_value(text[2 * i]);
    int lo = hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("not a hexadecimal digit");
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace quorvane::crypto
