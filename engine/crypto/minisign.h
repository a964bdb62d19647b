// Minisign signatures (the legacy "Ed" form over the file, the prehashed "ED" form over
// its BLAKE2b-512), checked with OpenSSL's Ed25519 and BLAKE2b; nothing hand-written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/result.h"

namespace quorvane::crypto::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  ///< "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  ///< without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

/// A public key given as its one-line base64 form ("RWQ…"), as the text of a key file
/// (an untrusted-comment line, then that line), or as the base64 of that text (the form
/// the public-key setting holds).
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view text);

/// A signature given as the text of the file minisign writes (four lines: untrusted
/// comment, signature, trusted comment, global signature) or as the base64 of that text
/// (the form a release manifest carries).
[[nodiscard]] Result<Signature> parse_signature(std::string_view text);

/// Whether `data` is what `key` signed: the key ids agree, the signature verifies over
/// the file (or its BLAKE2b-512 when prehashed), and the global signature verifies over
/// the signature followed by the trusted comment. The failure says which.
[[nodiscard]] Result<bool> verify(std::span<const std::uint8_t> data, const Signature& signature,
                                  const PublicKey& key);

/// The whole check the updater and the support tool run: the signature and the public key
/// as texts in any of the forms above, read, then `verify`.
[[nodiscard]] Result<bool> verify(std::span<const std::uint8_t> data, std::string_view signature,
                                  std::string_view public_key);

}  // namespace quorvane::crypto::minisign
