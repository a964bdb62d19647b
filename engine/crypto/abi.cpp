#include "crypto/abi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "crypto/keccak.h"

namespace quorvane::crypto {

using nlohmann::json;

namespace {

// 256-bit magnitude, big-endian bytes.
using Magnitude = std::array<std::uint8_t, 32>;

bool mul_add(Magnitude& m, unsigned mul, unsigned add) {
  unsigned carry = add;
  for (int i = 31; i >= 0; --i) {
    unsigned v = m[static_cast<std::size_t>(i)] * mul + carry;
    m[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    carry = v >> 8;
  }
  return carry == 0;
}

Magnitude from_u64(std::uint64_t v) {
  Magnitude m{};
  for (int i = 31; i >= 24; --i) {
    m[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  return m;
}

struct ParsedInt {
  bool negative = false;
  Magnitude magnitude{};
};

Result<ParsedInt> parse_integer(const json& value) {
  ParsedInt out;
  if (value.is_number_unsigned()) {
    out.magnitude = from_u64(value.get<std::uint64_t>());
    return out;
  }
  if (value.is_number_integer()) {
    std::int64_t v = value.get<std::int64_t>();
    out.negative = v < 0;
    // Negate in unsigned arithmetic so that INT64_MIN survives.
    std::uint64_t mag =
        out.negative ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    out.magnitude = from_u64(mag);
    return out;
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Beyond 2^53 a double no longer names one integer.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
      return fail("number is not a safe integer");
    out.negative = d < 0;
    out.magnitude = from_u64(static_cast<std::uint64_t>(std::fabs(d)));
    return out;
  }
  if (!value.is_string()) return fail("an integer must be a number or text");
  std::string_view s = value.get_ref<const std::string&>();
  if (!s.empty() && s[0] == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("empty integer text");
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    for (char c : s) {
      if (!is_hex_digit(c)) return fail("bad hexadecimal integer");
      unsigned d = static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      if (!mul_add(out.magnitude, 16, d)) return fail("integer does not fit in 256 bits");
    }
  } else {
    for (char c : s) {
      if (c < '0' || c > '9') return fail("bad decimal integer");
      if (!mul_add(out.magnitude, 10, static_cast<unsigned>(c - '0')))
        return fail("integer does not fit in 256 bits");
    }
  }
  return out;
}

// Number of significant bits of a magnitude.
int bit_length(const Magnitude& m) {
  for (std::size_t i = 0; i < 32; ++i) {
    if (m[i] != 0) {
      int bits = 8;
      while (!(m[i] & (1u << (bits - 1)))) --bits;
      return static_cast<int>((31 - i) * 8) + bits;
    }
  }
  return 0;
}

bool is_zero(const Magnitude& m) {
  return std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0; });
}

// Exactly 2^(bits) for a power-of-two magnitude check.
bool is_power_of_two_at(const Magnitude& m, int bit) {
  Magnitude p{};
  p[static_cast<std::size_t>(31 - bit / 8)] = static_cast<std::uint8_t>(1u << (bit % 8));
  return m == p;
}

Result<Word> encode_integer(bool is_signed, int bits, const json& value) {
  auto parsed = parse_integer(value);
  if (!parsed) return Error{parsed.error()};
  const Magnitude& m = parsed->magnitude;
  bool negative = parsed->negative && !is_zero(m);
  const std::string type = (is_signed ? "int" : "uint") + std::to_string(bits);
  if (!is_signed) {
    if (negative) return fail("negative value for " + type);
    if (bit_length(m) > bits) return fail("value out of range for " + type);
    return m;
  }
  int len = bit_length(m);
  bool fits =
      negative ? (len < bits || (len == bits && is_power_of_two_at(m, bits - 1))) : len < bits;
  if (!fits) return fail("value out of range for " + type);
  if (!negative) return m;
  // Two's complement over the whole word.
  Word w;
  for (std::size_t i = 0; i < 32; ++i) w[i] = static_cast<std::uint8_t>(~m[i]);
  for (int i = 31; i >= 0; --i)
    if (++w[static_cast<std::size_t>(i)] != 0) break;
  return w;
}

void append(Bytes& out, std::span<const std::uint8_t> data) {
  out.insert(out.end(), data.begin(), data.end());
}

Word length_word(std::size_t n) { return from_u64(static_cast<std::uint64_t>(n)); }

void append_padded(Bytes& out, std::span<const std::uint8_t> data) {
  append(out, data);
  out.resize(out.size() + (32 - data.size() % 32) % 32, 0);
}

// "T[]" or "T[k]": the element type and the length (nothing for dynamic).
struct ArrayType {
  std::string element;
  std::optional<std::size_t> length;
};

std::optional<ArrayType> split_array(std::string_view type) {
  if (type.empty() || type.back() != ']') return std::nullopt;
  auto open = type.rfind('[');
  if (open == std::string_view::npos) return std::nullopt;
  ArrayType a{std::string(type.substr(0, open)), std::nullopt};
  std::string_view digits = type.substr(open + 1, type.size() - open - 2);
  if (!digits.empty()) {
    std::size_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || n > 100000) return ArrayType{"", 0};
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    a.length = n;
  }
  return a;
}

Result<bool> is_dynamic(std::string_view type, int depth = 0) {
  if (depth > 16) return fail("type nests too deeply");
  if (type == "bytes" || type == "string") return true;
  if (auto a = split_array(type)) {
    if (a->element.empty()) return fail("bad array type " + std::string(type));
    if (!a->length) return true;
    return is_dynamic(a->element, depth + 1);
  }
  if (parse_atomic_type(type)) return false;
  return fail("unsupported ABI type " + std::string(type));
}

std::size_t static_size(std::string_view type) {
  if (auto a = split_array(type)) return *a->length * static_size(a->element);
  return 32;
}

Result<Bytes> encode_value(const std::string& type, const json& value, int depth);

Result<Bytes> encode_tuple(const std::vector<std::string>& types, const json& values, int depth) {
  if (!values.is_array()) return fail("arguments must be a list");
  if (values.size() != types.size())
    return fail("expected " + std::to_string(types.size()) + " values, got " +
                std::to_string(values.size()));
  std::size_t head_size = 0;
  std::vector<bool> dynamic(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    auto d = is_dynamic(types[i], depth);
    if (!d) return Error{d.error()};
    dynamic[i] = *d;
    head_size += *d ? 32 : static_size(types[i]);
  }
  Bytes head, tail;
  for (std::size_t i = 0; i < types.size(); ++i) {
    auto enc = encode_value(types[i], values[i], depth + 1);
    if (!enc) return enc;
    if (dynamic[i]) {
      append(head, length_word(head_size + tail.size()));
      append(tail, *enc);
    } else {
      append(head, *enc);
    }
  }
  append(head, tail);
  return head;
}

Result<Bytes> encode_value(const std::string& type, const json& value, int depth) {
  if (depth > 32) return fail("value nests too deeply");
  if (auto a = split_array(type)) {
    if (!value.is_array()) return fail(type + " needs a list");
    if (a->length && value.size() != *a->length)
      return fail(type + " needs exactly " + std::to_string(*a->length) + " values");
    std::vector<std::string> types(value.size(), a->element);
    auto body = encode_tuple(types, value, depth);
    if (!body || a->length) return body;
    Bytes out;
    append(out, length_word(value.size()));
    append(out, *body);
    return out;
  }
  if (type == "string" || type == "bytes") {
    Bytes data;
    if (type == "string") {
      if (!value.is_string()) return fail("string needs text");
      const auto& s = value.get_ref<const std::string&>();
      data.assign(s.begin(), s.end());
    } else {
      auto b = decode_dynamic_bytes(value);
      if (!b) return b;
      data = std::move(*b);
    }
    Bytes out;
    append(out, length_word(data.size()));
    append_padded(out, data);
    return out;
  }
  auto atomic = parse_atomic_type(type);
  if (!atomic) return fail("unsupported ABI type " + type);
  auto w = encode_atomic(*atomic, value);
  if (!w) return Error{w.error()};
  return Bytes(w->begin(), w->end());
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::optional<AtomicType> parse_atomic_type(std::string_view name) {
  using K = AtomicType::Kind;
  if (name == "address") return AtomicType{K::kAddress, 160};
  if (name == "bool") return AtomicType{K::kBool, 8};
  auto number = [](std::string_view digits) -> int {
    if (digits.empty() || digits.size() > 3 || digits[0] == '0') return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  for (auto [prefix, kind] : {std::pair{std::string_view("uint"), K::kUint}, {"int", K::kInt}}) {
    if (name.starts_with(prefix)) {
      std::string_view rest = name.substr(prefix.size());
      if (rest.empty()) return AtomicType{kind, 256};
      int bits = number(rest);
      if (bits < 8 || bits > 256 || bits % 8 != 0) return std::nullopt;
      return AtomicType{kind, bits};
    }
  }
  if (name.starts_with("bytes") && name.size() > 5) {
    int n = number(name.substr(5));
    if (n < 1 || n > 32) return std::nullopt;
    return AtomicType{K::kFixedBytes, n};
  }
  return std::nullopt;
}

Result<Word> encode_atomic(const AtomicType& type, const json& value) {
  using K = AtomicType::Kind;
  switch (type.kind) {
    case K::kAddress: {
      if (!value.is_string()) return fail("address needs text");
      const auto& s = value.get_ref<const std::string&>();
      if (s.size() != 42 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') ||
          !all_hex_digits(std::string_view(s).substr(2)))
        return fail("invalid address " + s.substr(0, 64));
      auto b = from_hex(s);
      Word w{};
      std::copy(b->begin(), b->end(), w.begin() + 12);
      return w;
    }
    case K::kBool: {
      if (!value.is_boolean()) return fail("bool needs true or false");
      Word w{};
      w[31] = value.get<bool>() ? 1 : 0;
      return w;
    }
    case K::kUint:
      return encode_integer(false, type.size, value);
    case K::kInt:
      return encode_integer(true, type.size, value);
    case K::kFixedBytes: {
      if (!value.is_string())
        return fail("bytes" + std::to_string(type.size) + " needs hexadecimal text");
      auto b = from_hex(value.get_ref<const std::string&>());
      if (!b) return Error{b.error()};
      if (b->size() != static_cast<std::size_t>(type.size))
        return fail("bytes" + std::to_string(type.size) + " needs exactly " +
                    std::to_string(type.size) + " bytes");
      Word w{};
      std::copy(b->begin(), b->end(), w.begin());
      return w;
    }
  }
  return fail("unknown type");
}

Result<Bytes> decode_dynamic_bytes(const json& value) {
  if (!value.is_string()) return fail("bytes need hexadecimal text");
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
    return fail("bytes need 0x and hexadecimal digits");
  return from_hex(s);
}

Result<AbiFunction> parse_function(std::string_view text) {
  std::string t = trim(text);
  auto open = t.find('(');
  if (open == std::string::npos || t.back() != ')') return fail("expected name(types)");
  AbiFunction f;
  f.name = trim(std::string_view(t).substr(0, open));
  if (f.name.empty()) return fail("function name is missing");
  for (char c : f.name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
      return fail("bad function name");
  std::string_view params = std::string_view(t).substr(open + 1, t.size() - open - 2);
  if (params.find('(') != std::string_view::npos) return fail("tuple arguments are not supported");
  if (!trim(params).empty()) {
    std::size_t start = 0;
    while (start <= params.size()) {
      auto comma = params.find(',', start);
      std::string part = trim(params.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      // "type" or "type name"
      auto space = part.find_first_of(" \t");
      std::string type = space == std::string::npos ? part : part.substr(0, space);
      auto dyn = is_dynamic(type);
      if (type.empty() || !dyn) return fail(type.empty() ? "empty argument type" : dyn.error());
      // uint and int stand for their 256-bit forms in the selector.
      for (std::string_view alias : {"uint", "int"}) {
        if (type.starts_with(alias) && (type.size() == alias.size() || type[alias.size()] == '['))
          type.insert(alias.size(), "256");
      }
      f.inputs.push_back(type);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  f.signature = f.name + "(";
  for (std::size_t i = 0; i < f.inputs.size(); ++i) f.signature += (i ? "," : "") + f.inputs[i];
  f.signature += ")";
  Hash32 h = keccak256(std::string_view(f.signature));
  std::copy(h.begin(), h.begin() + 4, f.selector.begin());
  return f;
}

Result<Bytes> encode_arguments(const std::vector<std::string>& types, const json& values) {
  return encode_tuple(types, values, 0);
}

Result<Bytes> encode_call(std::string_view function, const json& args) {
  auto f = parse_function(function);
  if (!f) return Error{f.error()};
  auto body = encode_arguments(f->inputs, args);
  if (!body) return body;
  Bytes out(f->selector.begin(), f->selector.end());
  append(out, *body);
  return out;
}

}  // namespace quorvane::crypto
