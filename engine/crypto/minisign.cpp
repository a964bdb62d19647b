#include "crypto/minisign.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "crypto/hex.h"
#include "crypto/l2_auth.h"

namespace quorvane::crypto::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Line breaks may be CRLF; the trusted comment is signed without either.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The base64 of a whole file may come wrapped over several lines.
Result<Bytes> decode(std::string_view text) {
  std::string packed;
  packed.reserve(text.size());
  for (char c : text)
    if (!blank(c)) packed.push_back(c);
  return base64_decode_any(packed);
}

// The text of a file given as its base64; nothing when it is not one that starts as
// minisign's files do.
std::optional<std::string> decoded_file(std::string_view text) {
  auto bytes = decode(text);
  if (!bytes) return std::nullopt;
  std::string file(bytes->begin(), bytes->end());
  if (!file.starts_with(kUntrusted)) return std::nullopt;
  return file;
}

Result<PublicKey> key_from_line(std::string_view line) {
  auto bytes = decode(line);
  if (!bytes || bytes->size() != kKeyLineBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return fail("unreadable public key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<PublicKey> key_from_file(std::string_view text) {
  auto lines = lines_of(trim(text));
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail("unreadable public key");
  return key_from_line(trim(lines[1]));
}

Result<Signature> signature_from_file(std::string_view text) {
  auto lines = lines_of(trim(text));
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted)) return fail("unreadable signature");
  auto line = decode(lines[1]);
  if (!line || line->size() != kSignatureLineBytes) return fail("unreadable signature");
  Signature sig;
  if ((*line)[0] != 'E' || ((*line)[1] != 'd' && (*line)[1] != 'D'))
    return fail("unknown signature algorithm");
  sig.prehashed = (*line)[1] == 'D';
  std::copy_n(line->begin() + 2, sig.key_id.size(), sig.key_id.begin());
  std::copy_n(line->begin() + 10, sig.signature.size(), sig.signature.begin());
  if (!lines[2].starts_with(kTrusted)) return fail("signature without a trusted comment");
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode(lines[3]);
  if (!global || global->size() != sig.global_signature.size()) return fail("unreadable signature");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Pure Ed25519: one-shot over the whole message, as the algorithm requires.
bool ed25519_verifies(const std::array<std::uint8_t, 32>& key,
                      std::span<const std::uint8_t> message,
                      const std::array<std::uint8_t, 64>& signature) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
      size != out.size())
    return std::nullopt;
  return out;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return key_from_file(text);
  if (text.find('\n') == std::string_view::npos) {
    auto key = key_from_line(text);
    if (key) return key;
  }
  if (auto file = decoded_file(text)) return key_from_file(*file);
  return fail("unreadable public key");
}

Result<Signature> parse_signature(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return signature_from_file(text);
  if (auto file = decoded_file(text)) return signature_from_file(*file);
  return fail("unreadable signature");
}

Result<bool> verify(std::span<const std::uint8_t> data, const Signature& signature,
                    const PublicKey& key) {
  if (signature.key_id != key.key_id) return fail("signature was made by another key");
  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> signed_bytes = data;
  if (signature.prehashed) {
    auto hash = blake2b512(data);
    if (!hash) return fail("cannot compute BLAKE2b-512");
    digest = *hash;
    signed_bytes = digest;
  }
  if (!ed25519_verifies(key.key, signed_bytes, signature.signature))
    return fail("signature does not verify");
  Bytes global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verifies(key.key, global, signature.global_signature))
    return fail("trusted comment does not verify");
  return true;
}

Result<bool> verify(std::span<const std::uint8_t> data, std::string_view signature,
                    std::string_view public_key) {
  auto key = parse_public_key(public_key);
  if (!key) return Error{key.error()};
  auto sig = parse_signature(signature);
  if (!sig) return Error{sig.error()};
  return verify(data, *sig, *key);
}

}  // namespace quorvane::crypto::minisign
