#include "crypto/deposit_wallet.h"

#include "crypto/eip712.h"

namespace quorvane::crypto {

using nlohmann::json;

Result<json> typed_data_sign_document(const json& document, std::string_view wallet,
                                      std::string_view wallet_name,
                                      std::string_view wallet_version) {
  if (!document.is_object() || !document.contains("types") || !document["types"].is_object() ||
      !document.contains("primaryType") || !document["primaryType"].is_string() ||
      !document.contains("domain") || !document["domain"].is_object() ||
      !document.contains("message"))
    return fail("typed data needs types, primaryType, domain and message");
  const auto& primary = document["primaryType"].get_ref<const std::string&>();
  if (primary == "TypedDataSign" || primary == "EIP712Domain")
    return fail("cannot wrap " + primary);
  const json& domain = document["domain"];
  if (!domain.contains("chainId")) return fail("the domain has no chainId");
  json types = document["types"];
  types["TypedDataSign"] = json::array({{{"name", "contents"}, {"type", primary}},
                                        {{"name", "name"}, {"type", "string"}},
                                        {{"name", "version"}, {"type", "string"}},
                                        {{"name", "chainId"}, {"type", "uint256"}},
                                        {{"name", "verifyingContract"}, {"type", "address"}},
                                        {{"name", "salt"}, {"type", "bytes32"}}});
  return json{{"types", std::move(types)},
              {"primaryType", "TypedDataSign"},
              {"domain", domain},
              {"message",
               {{"contents", document["message"]},
                {"name", std::string(wallet_name)},
                {"version", std::string(wallet_version)},
                {"chainId", domain["chainId"]},
                {"verifyingContract", std::string(wallet)},
                {"salt", "0x" + std::string(64, '0')}}}};
}

Result<Bytes> deposit_wallet_signature(const PrivateKey& key, const json& document,
                                       std::string_view wallet, std::string_view wallet_name,
                                       std::string_view wallet_version) {
  auto inner = hash_typed_data(document);
  if (!inner) return Error{inner.error()};
  const auto& primary = document["primaryType"].get_ref<const std::string&>();
  auto type_string = encode_type(document["types"], primary);
  if (!type_string) return Error{type_string.error()};
  if (type_string->size() > 0xffff) return fail("type string too long");
  auto wrapper = typed_data_sign_document(document, wallet, wallet_name, wallet_version);
  if (!wrapper) return Error{wrapper.error()};
  auto outer = sign_typed_data(key, *wrapper);
  if (!outer) return Error{outer.error()};
  Bytes out(outer->signature.begin(), outer->signature.end());
  out.insert(out.end(), inner->domain_separator.begin(), inner->domain_separator.end());
  out.insert(out.end(), inner->struct_hash.begin(), inner->struct_hash.end());
  out.insert(out.end(), type_string->begin(), type_string->end());
  out.push_back(static_cast<std::uint8_t>(type_string->size() >> 8));
  out.push_back(static_cast<std::uint8_t>(type_string->size() & 0xff));
  return out;
}

}  // namespace quorvane::crypto
