#include "core/csp.h"

#include <array>
#include <cstdint>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quorvane::host {

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::string_view nonce) {
  std::string script_src = "script-src 'self'";
  for (auto h : script_hashes) {
    script_src += ' ';
    script_src += h;
  }
  // Without a nonce nothing may claim one.
  const std::string nonce_source = nonce.empty() ? "" : " 'nonce-" + std::string(nonce) + "'";
  script_src += nonce_source;

  std::string policy;
  policy += "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob: https: http: wss: ws:; ";
  policy += "connect-src 'self' https: http: wss: ws:; ";
  policy += "img-src 'self' data: blob: https: http:; ";
  policy += script_src + "; ";
  policy += "style-src 'self' 'unsafe-inline' https:" + nonce_source + "; ";
  policy += "font-src 'self' data: https:";
  return policy;
}

std::string fresh_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // A guessable nonce would be worse than none: the policy then admits no nonce at all.
    return {};
  }
  std::array<unsigned char, 25> out{};
  const int n = EVP_EncodeBlock(out.data(), bytes.data(), static_cast<int>(bytes.size()));
  return {reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n)};
}

}  // namespace quorvane::host
