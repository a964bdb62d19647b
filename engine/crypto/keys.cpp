#include "crypto/keys.h"

#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>

#include "crypto/hex.h"
#include "crypto/secure.h"

namespace quorvane::crypto {

namespace {

// One context for the process; after randomisation it is only read, which libsecp256k1
// allows from several threads at once.
const secp256k1_context* context() {
  static const secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<unsigned char, 32> seed{};
    // Blinding only hardens against side channels; without randomness signing stays correct.
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) == 1 &&
        secp256k1_context_randomize(c, seed.data()) != 1) {
      // Unblinded is still correct.
    }
    wipe(seed.data(), seed.size());
    return c;
  }();
  return ctx;
}

Address address_of_pubkey(const secp256k1_pubkey& pub) {
  std::array<unsigned char, 65> raw{};
  std::size_t len = raw.size();
  secp256k1_ec_pubkey_serialize(context(), raw.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  Hash32 h = keccak256(std::span<const std::uint8_t>(raw.data() + 1, 64));
  Address a;
  std::memcpy(a.data(), h.data() + 12, a.size());
  return a;
}

}  // namespace

Result<PrivateKey> PrivateKey::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 32) return fail("a private key is 32 bytes");
  PrivateKey key;
  std::memcpy(key.bytes_.data(), bytes.data(), 32);
  if (secp256k1_ec_seckey_verify(context(), key.bytes_.data()) != 1)
    return fail("the private key is not a valid secp256k1 scalar");
  return key;
}

Result<PrivateKey> PrivateKey::from_hex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  if (text.size() != 64 || !all_hex_digits(text))
    return fail("a private key is 64 hexadecimal digits");
  auto bytes = crypto::from_hex(text);
  if (!bytes) return Error{bytes.error()};
  auto key = from_bytes(*bytes);
  wipe(bytes->data(), bytes->size());
  return key;
}

PrivateKey::PrivateKey(PrivateKey&& other) noexcept : bytes_(other.bytes_) {
  wipe(other.bytes_.data(), other.bytes_.size());
}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    wipe(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

PrivateKey::~PrivateKey() { wipe(bytes_.data(), bytes_.size()); }

Address PrivateKey::address() const {
  secp256k1_pubkey pub;
  // The key was verified on construction, so this cannot fail.
  if (secp256k1_ec_pubkey_create(context(), &pub, bytes_.data()) != 1) return Address{};
  return address_of_pubkey(pub);
}

Signature PrivateKey::sign(const Hash32& digest) const {
  secp256k1_ecdsa_recoverable_signature sig;
  // A null nonce function selects RFC 6979; the result is always low-s.
  Signature out{};
  if (secp256k1_ecdsa_sign_recoverable(context(), &sig, digest.data(), bytes_.data(), nullptr,
                                       nullptr) != 1)
    return out;  // only for an invalid key, which construction rules out
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), out.data(), &recid, &sig);
  out[64] = static_cast<std::uint8_t>(27 + recid);
  return out;
}

Result<Address> recover_address(const Hash32& digest, const Signature& signature) {
  int v = signature[64];
  int recid = v >= 27 ? v - 27 : v;
  if (recid < 0 || recid > 3) return fail("bad recovery id");
  secp256k1_ecdsa_recoverable_signature sig;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &sig, signature.data(),
                                                          recid) != 1)
    return fail("malformed signature");
  secp256k1_pubkey pub;
  if (secp256k1_ecdsa_recover(context(), &pub, &sig, digest.data()) != 1)
    return fail("signature does not recover");
  return address_of_pubkey(pub);
}

std::string checksum_address(const Address& address) {
  std::string digits = to_hex_digits(address);
  Hash32 h = keccak256(std::string_view(digits));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int nib = (i % 2 == 0) ? (h[i / 2] >> 4) : (h[i / 2] & 0x0f);
    if (nib >= 8 && digits[i] >= 'a' && digits[i] <= 'f')
      digits[i] = static_cast<char>(digits[i] - 32);
  }
  return "0x" + digits;
}

Result<Address> parse_address(std::string_view text) {
  if (text.size() != 42 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
      !all_hex_digits(text.substr(2)))
    return fail("an address is 0x and 40 hexadecimal digits");
  auto bytes = from_hex(text);
  Address a;
  std::memcpy(a.data(), bytes->data(), a.size());
  return a;
}

Hash32 personal_message_hash(std::span<const std::uint8_t> message) {
  std::string prefix =
      "\x19"
      "Ethereum Signed Message:\n" +
      std::to_string(message.size());
  return Keccak256().update(prefix).update(message).finish();
}

Hash32 personal_message_hash(std::string_view message) {
  return personal_message_hash(
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace quorvane::crypto
