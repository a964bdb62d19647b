// Keccak-256 as Ethereum uses it: the original Keccak padding (0x01), not the 0x06 of
// the standardised SHA3-256, so the two give different digests for the same input.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane::crypto {

using Hash32 = std::array<std::uint8_t, 32>;

/// Incremental hashing, for inputs built from several pieces.
class Keccak256 {
 public:
  Keccak256() = default;
  Keccak256& update(std::span<const std::uint8_t> data);
  Keccak256& update(std::string_view text);
  /// The digest; the hasher must not be updated afterwards.
  [[nodiscard]] Hash32 finish();

 private:
  static constexpr std::size_t kRate = 136;  // 1600 - 2 * 256 bits, in bytes
  std::array<std::uint64_t, 25> state_{};
  std::array<std::uint8_t, kRate> buffer_{};
  std::size_t used_ = 0;
};

/// One-shot digest. O(n) in the input length.
[[nodiscard]] Hash32 keccak256(std::span<const std::uint8_t> data);
[[nodiscard]] Hash32 keccak256(std::string_view text);

}  // namespace quorvane::crypto
