// quorvane-tool: the engine's signing core on the command line, for support and for
// checking our hashes and signatures against other implementations. Secrets are read from
// files (or standard input), never from arguments, which other users can see.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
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
#include "crypto/secure.h"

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
    if (s.starts_with("--")) {
      if (i + 1 >= argc) return std::nullopt;
      a.options[s.substr(2)] = argv[++i];
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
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
  auto out = run(cmd, *args);
  if (!out) {
    std::cerr << "quorvane-tool: " << out.error() << '\n';
    return 1;
  }
  std::cout << *out << '\n';
  return 0;
}
