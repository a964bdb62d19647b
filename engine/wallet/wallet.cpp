#include "wallet/wallet.h"

#include <cmath>
#include <utility>
#include <vector>

#include "crypto/keys.h"
#include "relay/account.h"

namespace quorvane::wallet {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string string_field(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json headers_object(const runtime::Headers& headers) {
  json out = json::object();
  for (const auto& [name, value] : headers) out[name] = value;
  return out;
}

std::string note(std::string_view label, std::string_view message) {
  return std::string(label) + ": " + foundation::cut_utf16(message, Wallet::kNoteCut);
}

Failure no_credentials(const std::vector<std::string>& notes) {
  Failure failure{std::string(kNoCredentials), {}};
  if (!notes.empty()) {
    std::string joined;
    for (const std::string& n : notes) {
      if (!joined.empty()) joined += " | ";
      joined += n;
    }
    failure.detail = "(" + joined + ")";
  }
  return failure;
}

Credentials credentials_of(const relay::L2Credentials& c) {
  return Credentials{c.key, c.secret, c.passphrase};
}

}  // namespace

json failure_json(const Failure& failure) {
  return {{"chave", failure.key}, {"detalhe", failure.detail}};
}

std::optional<Route> parse_route(std::string_view text) {
  if (text == "indirect") return Route::indirect;
  if (text == "direct") return Route::direct;
  return std::nullopt;
}

std::string signature_type_label(std::optional<std::int64_t> type) {
  if (!type) return "sem-login";
  switch (*type) {
    case 1:
      return "email-proxy";
    case 2:
      return "metamask-safe";
    case 3:
      return "deposit-wallet";
    default:
      return "tipo-" + std::to_string(*type);
  }
}

namespace {

// A stored signature type as a whole number; none when it is not a number an account can
// hold (a relay could send 1e300, which no integer type takes).
std::optional<std::int64_t> signature_type_of(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = std::floor(value.get<double>());
  if (!std::isfinite(v) || v < -1e15 || v > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::string signature_type_label(const vault::Vault& vault) {
  auto record = vault::l2_credentials(vault);
  if (!record) return signature_type_label(std::nullopt);
  auto it = record->find("signatureType");
  // A record without a type reads as the general form of whatever it holds.
  const auto type = it == record->end() ? std::nullopt : signature_type_of(*it);
  if (!type) return "tipo-?";
  return signature_type_label(*type);
}

std::string short_address(std::string_view address) {
  if (address.size() <= 10) return std::string(address);
  return std::string(address.substr(0, 6)) + "…" + std::string(address.substr(address.size() - 4));
}

bool account_configured(const json& record) {
  if (!record.is_object()) return false;
  auto funder = record.find("funder");
  auto type = record.find("signatureType");
  return funder != record.end() && funder->is_string() &&
         !funder->get_ref<const std::string&>().empty() && type != record.end() &&
         signature_type_of(*type).has_value();
}

bool account_ready(const vault::Vault& vault) {
  if (!vault.has_signing_key()) return false;
  auto record = vault::l2_credentials(vault);
  return record && account_configured(*record);
}

Outcome<TradingAccount> trading_account(const vault::Vault& vault) {
  auto record = vault::l2_credentials(vault);
  if (!record || !account_configured(*record)) return Failure{std::string(kNotConfigured), {}};
  return TradingAccount{(*record)["funder"].get<std::string>(),
                        *signature_type_of((*record)["signatureType"])};
}

Outcome<std::optional<std::string>> arm_key(vault::Vault& vault, std::string_view text,
                                            bool remember) {
  auto key = vault::normalize_signing_key(text);
  if (!key) return Failure{key.error(), {}};
  return vault.arm_signing_key(key->view(), remember);
}

std::optional<std::string> nickname_value(std::string_view text) {
  std::string cut = foundation::cut_utf16(foundation::trim(text), 32);
  if (cut.empty()) return std::nullopt;
  return cut;
}

std::string nickname_message(std::string_view funder, std::string_view nickname) {
  return "Quorvane bind\nwallet: " + lower(funder) + "\nnickname: " + std::string(nickname);
}

// ---------------------------------------------------------------- Wallet

Wallet::Wallet(runtime::Runtime& rt, vault::Vault& vault, relay::ApiClient& client,
               foundation::LogFn log)
    : rt_(rt), vault_(vault), client_(client), log_(std::move(log)) {}

void Wallet::log(std::string_view tag, foundation::DiagData data) const {
  if (log_) log_(tag, std::move(data));
}

Task<void> Wallet::learn_clock_offset() {
  if (offset_) co_return;
  auto server = co_await relay::fetch_server_time(client_);
  if (!server || offset_) co_return;
  const std::int64_t mine =
      static_cast<std::int64_t>(std::floor(static_cast<double>(rt_.now_ms()) / 1000.0));
  offset_ = *server - mine;
  if (*offset_ >= kClockWarnSeconds || *offset_ <= -kClockWarnSeconds) {
    log("relogio.fora.de.hora", {{"desvioSeg", *offset_}, {"meu", mine}, {"deles", *server}});
  }
}

std::optional<std::int64_t> Wallet::corrected_time() const {
  if (!offset_) return std::nullopt;
  return static_cast<std::int64_t>(std::floor(static_cast<double>(rt_.now_ms()) / 1000.0)) +
         *offset_;
}

std::int64_t Wallet::header_time() const {
  if (auto corrected = corrected_time()) return *corrected;
  return static_cast<std::int64_t>(std::floor(static_cast<double>(rt_.now_ms()) / 1000.0));
}

Outcome<runtime::Headers> Wallet::level1_headers(std::int64_t timestamp_s) const {
  auto text = vault_.get_signing_key();
  if (!text) return Failure{std::string(vault::kNotArmed), {}};
  auto key = crypto::PrivateKey::from_hex(text->view());
  if (!key) return Failure{std::string(vault::kKeyInvalid), {}};
  auto headers = crypto::l1_headers(*key, timestamp_s, 0);
  if (!headers) return Failure{{}, headers.error()};
  return std::move(*headers);
}

Task<Outcome<Credentials>> Wallet::derive_direct() {
  // The CLOB checks the timestamp against its own clock, so ask it rather than the relay.
  std::int64_t when = header_time();
  if (auto server = co_await relay::clob_time(client_)) when = *server;

  auto create_headers = level1_headers(when);
  if (!create_headers) co_return create_headers.failure();
  relay::SignedRequest create{"POST", "/auth/api-key", std::move(*create_headers), {}};
  auto created = co_await client_.clob_signed(std::move(create));
  // Nothing answered: the route is down, asking again would not help.
  if (!created && created.error().status == 0) {
    co_return Failure{{}, created.error().message};
  }
  if (created) {
    const relay::L2Answer answer = relay::parse_l2_answer(*created);
    if (!answer.credentials.key.empty()) co_return credentials_of(answer.credentials);
  }

  auto derive_headers = level1_headers(when);
  if (!derive_headers) co_return derive_headers.failure();
  relay::SignedRequest derive{"GET", "/auth/derive-api-key", std::move(*derive_headers), {}};
  auto derived = co_await client_.clob_signed(std::move(derive));
  if (!derived) co_return Failure{{}, derived.error().message};
  co_return credentials_of(relay::parse_l2_answer(*derived).credentials);
}

Task<Outcome<Credentials>> Wallet::derive_indirect(std::vector<std::string>& notes) {
  co_await learn_clock_offset();
  Credentials out;
  for (const char* mode : {"create", "derive"}) {
    auto headers = level1_headers(header_time());
    if (!headers) co_return headers.failure();
    std::string mode_text = mode;
    json header_object = headers_object(*headers);
    auto answer = co_await relay::derive_l2(client_, mode_text, header_object);
    const char* label = std::string_view(mode) == "create" ? "criar" : "derivar";
    if (!answer) {
      notes.push_back(note(label, answer.error().message));
      continue;
    }
    if (!answer->refusal.empty()) {
      notes.push_back(note(label, answer->refusal));
      continue;
    }
    out = credentials_of(answer->credentials);
    if (!out.key.empty()) break;
  }
  co_return out;
}

Task<Outcome<Credentials>> Wallet::derive_credentials(Route route, bool remember) {
  if (!vault_.has_signing_key()) co_return Failure{std::string(kArmFirst), {}};
  std::vector<std::string> notes;
  Credentials creds;
  if (route == Route::direct) {
    auto direct = co_await derive_direct();
    if (!direct) {
      // A key the vault holds but cannot use is the trader's problem, not a network note.
      if (!direct.failure().key.empty()) co_return direct.failure();
      notes.push_back(note("direta", direct.failure().detail));
    } else {
      creds = std::move(*direct);
    }
  } else {
    auto indirect = co_await derive_indirect(notes);
    if (!indirect) co_return indirect.failure();
    creds = std::move(*indirect);
  }
  if (creds.key.empty()) co_return no_credentials(notes);

  const json record = {
      {"key", creds.key}, {"secret", creds.secret}, {"passphrase", creds.passphrase}};
  if (auto refusal = vault::arm_l2_credentials(vault_, record, remember)) {
    log("cofre.recusou", {{"o", "l2"}, {"motivo", foundation::cut_utf16(*refusal, kRefusalCut)}});
  }
  co_return creds;
}

Task<Outcome<AccountLookup>> Wallet::look_up_account(std::optional<std::string> typed_address) {
  auto signer_text = signer();
  if (!signer_text) co_return Failure{std::string(kArmBeforeAccount), {}};
  std::string typed = typed_address ? std::string(foundation::trim(*typed_address)) : std::string();
  std::optional<std::string> funder_query;
  if (!typed.empty()) funder_query = typed;
  auto answer = co_await relay::fetch_account_context(client_, *signer_text, funder_query);
  if (!answer) co_return Failure{{}, answer.error().message};

  AccountLookup out;
  out.funder = answer->funder;
  out.signature_type = answer->signature_type ? json(*answer->signature_type) : json(nullptr);
  out.detected = answer->detected;
  out.candidates = answer->candidates;
  out.persisted = out.detected || !typed.empty();
  if (out.persisted) {
    const json fields = {{"funder", out.funder}, {"signatureType", out.signature_type}};
    if (auto refusal = vault::merge_l2_credentials(vault_, fields)) {
      log("cofre.recusou", {{"o", "l2"}, {"motivo", foundation::cut_utf16(*refusal, kRefusalCut)}});
    }
  }
  co_return out;
}

std::optional<crypto::ApiCredentials> Wallet::api_credentials() const {
  auto record = vault::l2_credentials(vault_);
  if (!record) return std::nullopt;
  std::string key = string_field(*record, "key");
  if (key.empty()) return std::nullopt;
  return crypto::ApiCredentials{std::move(key),
                                crypto::SecretString(string_field(*record, "secret")),
                                crypto::SecretString(string_field(*record, "passphrase"))};
}

Task<Outcome<std::optional<std::string>>> Wallet::register_nickname(std::string text) {
  auto record = vault::l2_credentials(vault_);
  const std::string funder = record ? string_field(*record, "funder") : std::string();
  if (funder.empty()) co_return Failure{std::string(kConfigureBeforeNickname), {}};
  std::optional<std::string> nickname = nickname_value(text);
  auto signature =
      vault::sign_personal_message(vault_, nickname_message(funder, nickname.value_or("")));
  if (!signature) co_return Failure{signature.error(), {}};
  auto answer = co_await relay::register_nickname(client_, funder, nickname, *signature);
  if (!answer) co_return Failure{{}, answer.error().message};
  co_return nickname;
}

Task<std::optional<std::string>> Wallet::read_nickname(std::string address) {
  co_return co_await relay::read_nickname(client_, std::move(address));
}

}  // namespace quorvane::wallet
