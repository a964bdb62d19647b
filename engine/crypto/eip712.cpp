#include "crypto/eip712.h"

#include <set>

#include "crypto/abi.h"

namespace quorvane::crypto {

using nlohmann::json;

namespace {

constexpr int kMaxDepth = 32;

// The struct name under any array suffixes: "Person[][2]" -> "Person".
std::string_view base_type(std::string_view type) {
  auto bracket = type.find('[');
  return bracket == std::string_view::npos ? type : type.substr(0, bracket);
}

Result<const json*> fields_of(const json& types, std::string_view name) {
  if (!types.is_object()) return fail("types must be an object");
  auto it = types.find(name);
  if (it == types.end()) return fail("unknown struct type " + std::string(name));
  if (!it->is_array()) return fail("fields of " + std::string(name) + " must be a list");
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f.contains("type") || !f["name"].is_string() ||
        !f["type"].is_string())
      return fail("each field of " + std::string(name) + " needs a name and a type");
  }
  return &*it;
}

bool is_struct(const json& types, std::string_view name) {
  return types.is_object() && types.contains(name);
}

Result<bool> collect_dependencies(const json& types, std::string_view name,
                                  std::set<std::string, std::less<>>& found) {
  if (found.contains(name)) return true;
  auto fields = fields_of(types, name);
  if (!fields) return Error{fields.error()};
  found.emplace(name);
  for (const auto& f : **fields) {
    std::string_view t = base_type(f["type"].get_ref<const std::string&>());
    if (is_struct(types, t)) {
      auto r = collect_dependencies(types, t, found);
      if (!r) return r;
    } else if (t != "string" && t != "bytes" && !parse_atomic_type(t)) {
      return fail("unknown type " + std::string(t) + " in " + std::string(name));
    }
  }
  return true;
}

std::string struct_signature(const json& fields, std::string_view name) {
  std::string s(name);
  s += '(';
  bool first = true;
  for (const auto& f : fields) {
    if (!first) s += ',';
    first = false;
    s += f["type"].get_ref<const std::string&>();
    s += ' ';
    s += f["name"].get_ref<const std::string&>();
  }
  s += ')';
  return s;
}

Result<Hash32> encode_field(const json& types, std::string_view type, const json& value, int depth);

Result<Hash32> hash_struct_at(const json& types, std::string_view name, const json& value,
                              int depth) {
  if (depth > kMaxDepth) return fail("typed data nests too deeply");
  if (!value.is_object()) return fail(std::string(name) + " value must be an object");
  auto th = type_hash(types, name);
  if (!th) return th;
  Keccak256 h;
  h.update(*th);
  for (const auto& f : *types.find(name)) {
    const auto& fname = f["name"].get_ref<const std::string&>();
    auto it = value.find(fname);
    if (it == value.end()) return fail("missing field " + fname + " of " + std::string(name));
    auto enc = encode_field(types, f["type"].get_ref<const std::string&>(), *it, depth + 1);
    if (!enc) return fail(fname + ": " + enc.error());
    h.update(*enc);
  }
  return h.finish();
}

Result<Hash32> encode_field(const json& types, std::string_view type, const json& value,
                            int depth) {
  if (depth > kMaxDepth) return fail("typed data nests too deeply");
  if (!type.empty() && type.back() == ']') {
    auto open = type.rfind('[');
    std::string_view element = type.substr(0, open);
    std::string_view digits = type.substr(open + 1, type.size() - open - 2);
    if (!value.is_array()) return fail(std::string(type) + " needs a list");
    if (!digits.empty()) {
      if (digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 6 ||
          std::stoul(std::string(digits)) != value.size())
        return fail(std::string(type) + " needs exactly " + std::string(digits) + " values");
    }
    Keccak256 h;
    for (const auto& item : value) {
      auto enc = encode_field(types, element, item, depth + 1);
      if (!enc) return enc;
      h.update(*enc);
    }
    return h.finish();
  }
  if (is_struct(types, type)) return hash_struct_at(types, type, value, depth);
  if (type == "string") {
    if (!value.is_string()) return fail("string needs text");
    return keccak256(std::string_view(value.get_ref<const std::string&>()));
  }
  if (type == "bytes") {
    auto b = decode_dynamic_bytes(value);
    if (!b) return Error{b.error()};
    return keccak256(*b);
  }
  auto atomic = parse_atomic_type(type);
  if (!atomic) return fail("unknown type " + std::string(type));
  auto w = encode_atomic(*atomic, value);
  if (!w) return Error{w.error()};
  return *w;
}

// The domain type a document declares, or the one its domain members imply.
json domain_types(const json& document) {
  json types = document.contains("types") && document["types"].is_object() ? document["types"]
                                                                           : json::object();
  if (types.contains("EIP712Domain")) return types;
  json fields = json::array();
  const json& domain = document.contains("domain") ? document["domain"] : json::object();
  static const std::pair<const char*, const char*> kStandard[] = {{"name", "string"},
                                                                  {"version", "string"},
                                                                  {"chainId", "uint256"},
                                                                  {"verifyingContract", "address"},
                                                                  {"salt", "bytes32"}};
  for (auto [name, type] : kStandard)
    if (domain.is_object() && domain.contains(name))
      fields.push_back({{"name", name}, {"type", type}});
  types["EIP712Domain"] = fields;
  return types;
}

}  // namespace

Result<std::string> encode_type(const json& types, std::string_view name) {
  std::set<std::string, std::less<>> deps;
  auto r = collect_dependencies(types, name, deps);
  if (!r) return Error{r.error()};
  deps.erase(deps.find(name));
  std::string out = struct_signature(*types.find(name), name);
  for (const auto& d : deps) out += struct_signature(*types.find(d), d);
  return out;
}

Result<Hash32> type_hash(const json& types, std::string_view name) {
  auto s = encode_type(types, name);
  if (!s) return Error{s.error()};
  return keccak256(std::string_view(*s));
}

Result<Hash32> hash_struct(const json& types, std::string_view name, const json& value) {
  return hash_struct_at(types, name, value, 0);
}

Result<Hash32> domain_separator(const json& document) {
  if (!document.is_object() || !document.contains("domain") || !document["domain"].is_object())
    return fail("typed data needs a domain object");
  return hash_struct(domain_types(document), "EIP712Domain", document["domain"]);
}

Result<TypedDataHash> hash_typed_data(const json& document) {
  if (!document.is_object()) return fail("typed data must be an object");
  if (!document.contains("types") || !document["types"].is_object())
    return fail("typed data needs a types object");
  if (!document.contains("primaryType") || !document["primaryType"].is_string())
    return fail("typed data needs a primaryType");
  if (!document.contains("message")) return fail("typed data needs a message");
  auto domain = domain_separator(document);
  if (!domain) return Error{"domain: " + domain.error()};
  TypedDataHash out{};
  out.domain_separator = *domain;
  const auto& primary = document["primaryType"].get_ref<const std::string&>();
  Keccak256 h;
  h.update(std::string_view("\x19\x01", 2)).update(out.domain_separator);
  // Signing the domain itself: only the separator follows the prefix.
  if (primary != "EIP712Domain") {
    auto s = hash_struct(document["types"], primary, document["message"]);
    if (!s) return Error{s.error()};
    out.struct_hash = *s;
    h.update(out.struct_hash);
  }
  out.digest = h.finish();
  return out;
}

Result<SignedTypedData> sign_typed_data(const PrivateKey& key, const json& document) {
  auto h = hash_typed_data(document);
  if (!h) return Error{h.error()};
  return SignedTypedData{key.sign(h->digest), h->digest};
}

}  // namespace quorvane::crypto
