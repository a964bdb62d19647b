#include "crypto/l2_auth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "crypto/eip712.h"

namespace quorvane::crypto {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-' || c == '+') return 62;
  if (c == '_' || c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64url_encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t v = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<Bytes> base64_decode_any(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return fail("bad base64 length");
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = sextet(c);
    if (v < 0) return fail("not a base64 character");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

Result<std::string> l2_signature(std::string_view secret, std::string_view timestamp,
                                 std::string_view method, std::string_view path,
                                 std::string_view body) {
  auto key = base64_decode_any(secret);
  if (!key) return Error{"API secret: " + key.error()};
  std::string message;
  message.reserve(timestamp.size() + method.size() + path.size() + body.size());
  message.append(timestamp).append(method).append(path).append(body);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const unsigned char* ok =
      HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len);
  wipe(key->data(), key->size());
  if (ok == nullptr) return fail("HMAC-SHA256 failed");
  return base64url_encode(std::span<const std::uint8_t>(mac, len));
}

Result<runtime::Headers> l2_headers(const ApiCredentials& creds, std::string_view address,
                                    std::int64_t timestamp_s, std::string_view method,
                                    std::string_view path, std::string_view body) {
  std::string ts = std::to_string(timestamp_s);
  auto sig = l2_signature(creds.secret.view(), ts, method, path, body);
  if (!sig) return Error{sig.error()};
  return runtime::Headers{{"POLY_ADDRESS", std::string(address)},
                          {"POLY_SIGNATURE", std::move(*sig)},
                          {"POLY_TIMESTAMP", ts},
                          {"POLY_API_KEY", creds.key},
                          {"POLY_PASSPHRASE", std::string(creds.passphrase.view())}};
}

nlohmann::json clob_auth_typed_data(std::string_view address, std::int64_t timestamp_s,
                                    std::uint64_t nonce) {
  using nlohmann::json;
  return json{{"types",
               {{"EIP712Domain", json::array({{{"name", "name"}, {"type", "string"}},
                                              {{"name", "version"}, {"type", "string"}},
                                              {{"name", "chainId"}, {"type", "uint256"}}})},
                {"ClobAuth", json::array({{{"name", "address"}, {"type", "address"}},
                                          {{"name", "timestamp"}, {"type", "string"}},
                                          {{"name", "nonce"}, {"type", "uint256"}},
                                          {{"name", "message"}, {"type", "string"}}})}}},
              {"primaryType", "ClobAuth"},
              {"domain", {{"name", "ClobAuthDomain"}, {"version", "1"}, {"chainId", 137}}},
              {"message",
               {{"address", std::string(address)},
                {"timestamp", std::to_string(timestamp_s)},
                {"nonce", nonce},
                {"message", std::string(kClobAuthMessage)}}}};
}

Result<runtime::Headers> l1_headers(const PrivateKey& key, std::int64_t timestamp_s,
                                    std::uint64_t nonce) {
  std::string address = checksum_address(key.address());
  auto signed_data = sign_typed_data(key, clob_auth_typed_data(address, timestamp_s, nonce));
  if (!signed_data) return Error{signed_data.error()};
  return runtime::Headers{{"POLY_ADDRESS", address},
                          {"POLY_SIGNATURE", to_hex(signed_data->signature)},
                          {"POLY_TIMESTAMP", std::to_string(timestamp_s)},
                          {"POLY_NONCE", std::to_string(nonce)}};
}

}  // namespace quorvane::crypto
