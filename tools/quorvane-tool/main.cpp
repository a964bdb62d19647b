// quorvane-tool: the engine's signing core on the command line, for support and for
// checking our hashes and signatures against other implementations. Secrets are read from
// files (or standard input), never from arguments, which other users can see.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/abi.h"
#include "crypto/deposit_wallet.h"
#include "crypto/eip712.h"
#include "crypto/hex.h"
#include "crypto/keys.h"
#include "crypto/l2_auth.h"
#include "crypto/minisign.h"
#include "crypto/secure.h"
#include "orders/order_builder.h"
#include "pt_dictionary.h"

namespace {

using nlohmann::json;
using namespace quorvane::crypto;

constexpr const char* kUsage = R"(usage:
  quorvane-tool address --key-file F
  quorvane-tool eip712-hash TYPED.json
  quorvane-tool eip712-sign TYPED.json --key-file F
  quorvane-tool deposit-sign TYPED.json --key-file F --wallet ADDRESS
  quorvane-tool personal-sign --key-file F --message-file M
  quorvane-tool abi-encode 'name(type,...)' ARGS.json
  quorvane-tool l2-sign --secret-file F --timestamp T --method M --path P [--body B]
  quorvane-tool order --key-file F --token ID --side buy|sell --tick T
                (--price P --size S | --maker-amount N --taker-amount N)
                [--neg-risk] [--exchange-version 2|3] [--signature-type N --funder ADDRESS]
                [--chain 137|80002] [--salt N] [--timestamp MS] [--owner KEY] [--builder HEX]
                 prints the body of the order post as it would be sent; amounts in
                 millionths are signed as given (no rounding, no price check)
  quorvane-tool verify-update --public-key BASE64 --signature SIGFILE FILE
                 checks FILE against its minisign signature as the updater does; the key
                 is the one-line base64 key or the base64 of the whole key file; prints
                 "verified" and exits 0, or exits 1 with the reason
  quorvane-tool batch            (JSON Lines requests on stdin, JSON Lines answers on stdout)
A file name "-" means standard input. Typed data is eth_signTypedData_v4 JSON.
)";

constexpr std::size_t kMaxInput = 16 * 1024 * 1024;

struct Failure {
  std::string message;
  int code = 1;
};

Result<std::string> read_file(const std::string& name) {
  std::string data;
  if (name == "-") {
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(name, std::ios::binary);
    if (!in) return fail("cannot read " + name);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (data.size() > kMaxInput) return fail(name + " is too large");
  return data;
}

// A release package: as large as it is.
Result<Bytes> read_package(const std::string& name) {
  std::ifstream file;
  if (name != "-") {
    file.open(name, std::ios::binary);
    if (!file) return fail("cannot read " + name);
  }
  std::istream& in = name == "-" ? std::cin : file;
  Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read " + name);
  return data;
}

std::string trimmed(std::string s) {
  auto b = s.find_first_not_of(" \t\r\n");
  auto e = s.find_last_not_of(" \t\r\n");
  std::string out = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  wipe(s.data(), s.size());
  return out;
}

Result<PrivateKey> key_from_file(const std::string& name) {
  auto text = read_file(name);
  if (!text) return Error{text.error()};
  SecretString key(trimmed(std::move(*text)));
  return PrivateKey::from_hex(key.view());
}

Result<json> json_from_file(const std::string& name) {
  auto text = read_file(name);
  if (!text) return Error{text.error()};
  json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return fail(name + " is not JSON");
  return doc;
}

// One request of the batch mode: the same operations, inputs inline.
json run_request(const json& req) {
  auto text = [&](const char* field) -> std::string {
    auto it = req.find(field);
    return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto error = [](const std::string& m) { return json{{"error", m}}; };
  if (!req.is_object() || !req.contains("op")) return error("request needs an op");
  std::string op = text("op");
  if (op == "address") {
    auto key = PrivateKey::from_hex(text("key"));
    if (!key) return error(key.error());
    return json{{"address", checksum_address(key->address())}};
  }
  if (op == "keccak") {
    auto data = from_hex(text("data"));
    if (!data) return error(data.error());
    return json{{"hash", to_hex(keccak256(*data))}};
  }
  if (op == "eip712-hash" || op == "eip712-sign") {
    auto h = hash_typed_data(req.value("typedData", json()));
    if (!h) return error(h.error());
    json out = {{"digest", to_hex(h->digest)},
                {"domainSeparator", to_hex(h->domain_separator)},
                {"structHash", to_hex(h->struct_hash)}};
    if (op == "eip712-sign") {
      auto key = PrivateKey::from_hex(text("key"));
      if (!key) return error(key.error());
      out["signature"] = to_hex(key->sign(h->digest));
    }
    return out;
  }
  if (op == "deposit-sign") {
    auto key = PrivateKey::from_hex(text("key"));
    if (!key) return error(key.error());
    auto sig = deposit_wallet_signature(*key, req.value("typedData", json()), text("wallet"));
    if (!sig) return error(sig.error());
    return json{{"signature", to_hex(*sig)}};
  }
  if (op == "personal-sign") {
    auto key = PrivateKey::from_hex(text("key"));
    if (!key) return error(key.error());
    auto msg = from_hex(text("message"));
    if (!msg) return error(msg.error());
    return json{{"signature", to_hex(key->sign(personal_message_hash(*msg)))}};
  }
  if (op == "abi-encode") {
    auto data = encode_call(text("function"), req.value("args", json()));
    if (!data) return error(data.error());
    return json{{"data", to_hex(*data)}};
  }
  if (op == "l2-sign") {
    auto sig =
        l2_signature(text("secret"), text("timestamp"), text("method"), text("path"), text("body"));
    if (!sig) return error(sig.error());
    return json{{"signature", *sig}};
  }
  return error("unknown op " + op);
}

int batch() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json req = json::parse(line, nullptr, false);
    json answer = req.is_discarded() ? json{{"error", "request is not JSON"}} : run_request(req);
    std::cout << answer.dump() << '\n';
    wipe(line.data(), line.size());
  }
  std::cout.flush();
  return 0;
}

// Splits "cmd POSITIONAL --name value ..." into positionals and options.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
};

std::optional<Args> parse_args(int argc, char** argv) {
  Args a;
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    if (s == "--neg-risk") {
      a.options["neg-risk"] = "true";
    } else if (s.starts_with("--")) {
      if (i + 1 >= argc) return std::nullopt;
      a.options[s.substr(2)] = argv[++i];
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// The Portuguese text of a phrase, its holes filled.
std::string portuguese(const quorvane::foundation::Phrase& phrase) {
  if (phrase.key.empty()) return phrase.text;
  static const json dictionary = json::parse(
      std::string_view(reinterpret_cast<const char*>(kPtDictionary), sizeof kPtDictionary), nullptr,
      false);
  const json* node = &dictionary;
  std::string_view rest = phrase.key;
  while (node && !rest.empty()) {
    auto dot = rest.find('.');
    auto part = std::string(rest.substr(0, dot));
    node = node->is_object() && node->contains(part) ? &(*node)[part] : nullptr;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  std::string text = node && node->is_string() ? node->get<std::string>() : phrase.key;
  for (std::size_t i = 0; i < phrase.args.size(); ++i) {
    const std::string hole = "{" + std::to_string(i) + "}";
    for (auto at = text.find(hole); at != std::string::npos;
         at = text.find(hole, at + phrase.args[i].size()))
      text.replace(at, hole.size(), phrase.args[i]);
  }
  return text;
}

template <class T>
bool parse_whole(const std::string& text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

Result<std::string> order_command(const Args& a) {
  namespace orders = quorvane::orders;
  auto opt = [&](const char* name) -> std::optional<std::string> {
    auto it = a.options.find(name);
    if (it == a.options.end()) return std::nullopt;
    return it->second;
  };
  for (const char* n : {"key-file", "token", "side", "tick"})
    if (!opt(n)) return fail(std::string("missing --") + n);
  auto key = key_from_file(*opt("key-file"));
  if (!key) return Error{key.error()};

  orders::BuildInput in;
  in.request.token_id = *opt("token");
  if (*opt("side") == "buy") {
    in.request.side = quorvane::relay::Side::buy;
  } else if (*opt("side") == "sell") {
    in.request.side = quorvane::relay::Side::sell;
  } else {
    return fail("--side is buy or sell");
  }
  if (!parse_whole(*opt("tick"), in.request.tick)) return fail("--tick is a number");
  in.params.tick_size = *opt("tick");
  if (opt("maker-amount") || opt("taker-amount")) {
    orders::Amounts exact;
    if (!opt("maker-amount") || !opt("taker-amount") ||
        !parse_whole(*opt("maker-amount"), exact.maker) ||
        !parse_whole(*opt("taker-amount"), exact.taker) || exact.maker < 0 || exact.taker < 0)
      return fail("--maker-amount and --taker-amount go together, as whole millionths");
    if (opt("price") || opt("size")) return fail("give either --price and --size or the amounts");
    in.exact = exact;
  } else {
    if (!opt("price") || !opt("size")) return fail("missing --price and --size");
    if (!parse_whole(*opt("price"), in.request.price) ||
        !parse_whole(*opt("size"), in.request.size))
      return fail("--price and --size are numbers");
  }
  in.params.neg_risk = opt("neg-risk").has_value();
  auto version = opt("exchange-version").value_or("2");
  if (version != "2" && version != "3") return fail("--exchange-version is 2 or 3");
  in.params.versao = version == "2" ? "v1" : "v2";
  if (auto type = opt("signature-type")) {
    if (!parse_whole(*type, in.params.signature_type) || in.params.signature_type < 0 ||
        in.params.signature_type > 3)
      return fail("--signature-type is 0, 1, 2 or 3");
  }
  if (auto funder = opt("funder")) {
    in.params.funder_address = *funder;
  } else if (in.params.signature_type == 0) {
    in.params.funder_address = checksum_address(key->address());
  } else {
    return fail("--funder is needed with --signature-type " +
                std::to_string(in.params.signature_type));
  }
  auto chain = opt("chain").value_or("137");
  if (!parse_whole(chain, in.chain_id) ||
      (in.chain_id != orders::kPolygon && in.chain_id != orders::kAmoy))
    return fail("--chain is 137 or 80002");
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  if (auto ts = opt("timestamp")) {
    if (!parse_whole(*ts, in.timestamp_ms) || in.timestamp_ms < 0)
      return fail("--timestamp is milliseconds since the epoch");
  } else {
    in.timestamp_ms = now;
  }
  if (auto salt = opt("salt")) {
    in.salt = *salt;
  } else {
    std::random_device device;
    in.salt = orders::order_salt(std::uniform_real_distribution<double>(0, 1)(device), now);
  }
  in.builder = opt("builder").value_or(orders::builder_code());

  auto order = orders::build_signed_order(in, *key);
  if (!order) return fail(portuguese(order.failure()));
  return orders::order_post_body(*order, opt("owner").value_or(""));
}

Result<std::string> run(const std::string& cmd, const Args& a) {
  auto opt = [&](const char* name) -> std::optional<std::string> {
    auto it = a.options.find(name);
    if (it == a.options.end()) return std::nullopt;
    return it->second;
  };
  auto need = [&](const char* name) -> Result<std::string> {
    auto v = opt(name);
    if (!v) return fail(std::string("missing --") + name);
    return *v;
  };
  if (cmd == "order") return order_command(a);
  if (cmd == "address") {
    auto f = need("key-file");
    if (!f) return f;
    auto key = key_from_file(*f);
    if (!key) return Error{key.error()};
    return checksum_address(key->address());
  }
  if (cmd == "eip712-hash" || cmd == "eip712-sign" || cmd == "deposit-sign") {
    if (a.positional.size() != 1) return fail("expected one typed-data file");
    auto doc = json_from_file(a.positional[0]);
    if (!doc) return Error{doc.error()};
    if (cmd == "eip712-hash") {
      auto h = hash_typed_data(*doc);
      if (!h) return Error{h.error()};
      return to_hex(h->digest);
    }
    auto f = need("key-file");
    if (!f) return f;
    auto key = key_from_file(*f);
    if (!key) return Error{key.error()};
    if (cmd == "deposit-sign") {
      auto wallet = need("wallet");
      if (!wallet) return wallet;
      auto sig = deposit_wallet_signature(*key, *doc, *wallet);
      if (!sig) return Error{sig.error()};
      return to_hex(*sig);
    }
    auto s = sign_typed_data(*key, *doc);
    if (!s) return Error{s.error()};
    return to_hex(s->signature);
  }
  if (cmd == "personal-sign") {
    auto f = need("key-file");
    if (!f) return f;
    auto m = need("message-file");
    if (!m) return m;
    if (*f == "-" && *m == "-") return fail("only one input can be standard input");
    auto key = key_from_file(*f);
    if (!key) return Error{key.error()};
    auto msg = read_file(*m);
    if (!msg) return msg;
    return to_hex(key->sign(personal_message_hash(std::string_view(*msg))));
  }
  if (cmd == "abi-encode") {
    if (a.positional.size() != 2)
      return fail("expected a function signature and an arguments file");
    auto args = json_from_file(a.positional[1]);
    if (!args) return Error{args.error()};
    auto data = encode_call(a.positional[0], *args);
    if (!data) return Error{data.error()};
    return to_hex(*data);
  }
  if (cmd == "verify-update") {
    if (*opt("signature") == "-" && a.positional[0] == "-")
      return fail("only one input can be standard input");
    auto sig = read_file(*opt("signature"));
    if (!sig) return sig;
    auto data = read_package(a.positional[0]);
    if (!data) return Error{data.error()};
    auto ok = minisign::verify(*data, *sig, *opt("public-key"));
    if (!ok) return Error{ok.error()};
    return std::string("verified");
  }
  if (cmd == "l2-sign") {
    auto f = need("secret-file");
    if (!f) return f;
    for (const char* n : {"timestamp", "method", "path"})
      if (!opt(n)) return fail(std::string("missing --") + n);
    auto text = read_file(*f);
    if (!text) return text;
    SecretString secret(trimmed(std::move(*text)));
    return l2_signature(secret.view(), *opt("timestamp"), *opt("method"), *opt("path"),
                        opt("body").value_or(""));
  }
  return fail("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  if (cmd == "batch") return batch();
  auto args = parse_args(argc, argv);
  if (!args) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Scripts tell a refused package (1) from a wrong call (2).
  if (cmd == "verify-update" &&
      (!args->options.contains("public-key") || !args->options.contains("signature") ||
       args->positional.size() != 1 || args->options.size() != 2)) {
    std::cerr << "quorvane-tool: verify-update needs --public-key, --signature and one file\n";
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto out = run(cmd, *args);
  if (!out) {
    std::cerr << "quorvane-tool: " << out.error() << '\n';
    return 1;
  }
  std::cout << *out << '\n';
  return 0;
}
