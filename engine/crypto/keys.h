// secp256k1 keys, Ethereum addresses and recoverable signatures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/keccak.h"
#include "crypto/result.h"

namespace quorvane::crypto {

using Address = std::array<std::uint8_t, 20>;
/// r ‖ s ‖ v with v = 27 or 28, as Ethereum wallets write it.
using Signature = std::array<std::uint8_t, 65>;

/// A private key; its bytes are wiped when it goes. Not copyable, so that a key lives in
/// exactly one place while it is used.
class PrivateKey {
 public:
  /// "0x" + 64 hexadecimal digits or the 64 digits alone, either case; the value must be a
  /// valid secp256k1 scalar (not zero, below the group order).
  [[nodiscard]] static Result<PrivateKey> from_hex(std::string_view text);
  [[nodiscard]] static Result<PrivateKey> from_bytes(std::span<const std::uint8_t> bytes);

  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&& other) noexcept;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  ~PrivateKey();

  [[nodiscard]] std::span<const std::uint8_t, 32> bytes() const { return bytes_; }
  /// The account address: Keccak-256 of the uncompressed public key, last 20 bytes.
  [[nodiscard]] Address address() const;

  /// Deterministic (RFC 6979) signature of a 32-byte digest, low s.
  [[nodiscard]] Signature sign(const Hash32& digest) const;

 private:
  PrivateKey() = default;
  std::array<std::uint8_t, 32> bytes_{};
};

/// The signer of a digest; fails for a malformed signature.
[[nodiscard]] Result<Address> recover_address(const Hash32& digest, const Signature& signature);

/// Mixed-case checksum form (EIP-55), with "0x".
[[nodiscard]] std::string checksum_address(const Address& address);
/// Accepts "0x" + 40 hexadecimal digits of any case (no checksum enforcement).
[[nodiscard]] Result<Address> parse_address(std::string_view text);

/// Digest of a personal message (EIP-191 version 0x45): the prefix
/// "\x19Ethereum Signed Message:\n" and the decimal byte length, then the message.
[[nodiscard]] Hash32 personal_message_hash(std::span<const std::uint8_t> message);
[[nodiscard]] Hash32 personal_message_hash(std::string_view message);

}  // namespace quorvane::crypto
