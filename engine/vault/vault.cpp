#include "vault/vault.h"

#include <utility>

#include "bridge/bridge.h"
#include "crypto/eip712.h"
#include "crypto/hex.h"
#include "foundation/text.h"
#include "vault/vault_protocol.h"

namespace quorvane::vault {

using crypto::SecretString;
using nlohmann::json;

crypto::Result<SecretString> normalize_signing_key(std::string_view text) {
  // Keys are pasted from web pages and messages, with their non-breaking spaces and marks.
  text = foundation::trim(text);
  if (text.empty()) return crypto::fail(std::string(kKeyEmpty));
  SecretString key(text.starts_with("0x") ? std::string(text) : "0x" + std::string(text));
  std::string_view digits = key.view().substr(2);
  if (digits.size() != 64 || !crypto::all_hex_digits(digits))
    return crypto::fail(std::string(kKeyInvalid));
  // Well formed is not enough: zero or a value past the curve order can never sign.
  if (!crypto::PrivateKey::from_hex(key.view())) return crypto::fail(std::string(kKeyOutOfRange));
  return key;
}

void Vault::load() {
  // Each read stands alone: a missing key does not stop the credentials from loading.
  if (auto entry = store_.open(kSigningKeyAccount)) {
    auto found = (*entry)->read();
    if (found.secret) {
      {
        std::lock_guard lock(key_mutex_);
        key_ = std::move(found.secret);
      }
      std::lock_guard lock(persisted_mutex_);
      persisted_ = true;
    }
  }
  if (auto entry = store_.open(kL2CredsAccount)) {
    auto found = (*entry)->read();
    if (found.secret) {
      std::lock_guard lock(creds_mutex_);
      creds_ = std::move(found.secret);
    }
  }
}

std::optional<std::string> Vault::store_rule(std::string_view account, std::string_view secret,
                                             bool remember) {
  auto entry = store_.open(account);
  if (!entry) return remember ? std::optional<std::string>(entry.error()) : std::nullopt;
  if (remember) return (*entry)->store(secret);
  // Forgetting is best effort: a missing entry or a refusal leaves nothing to report.
  (void)(*entry)->remove();
  return std::nullopt;
}

std::optional<std::string> Vault::arm_signing_key(std::string_view key, bool remember) {
  SecretString copy(key);
  {
    std::lock_guard lock(key_mutex_);
    key_ = copy;
  }
  auto result = store_rule(kSigningKeyAccount, copy.view(), remember);
  std::lock_guard lock(persisted_mutex_);
  persisted_ = remember && !result;
  return result;
}

bool Vault::has_signing_key() const {
  std::lock_guard lock(key_mutex_);
  return key_.has_value();
}

bool Vault::has_persisted_signing_key() const {
  std::lock_guard lock(persisted_mutex_);
  return persisted_;
}

std::optional<SecretString> Vault::get_signing_key() const {
  std::lock_guard lock(key_mutex_);
  return key_;
}

std::optional<Vault::ClearFailure> Vault::clear_signing_key() {
  {
    std::lock_guard lock(key_mutex_);
    key_.reset();
  }
  {
    std::lock_guard lock(creds_mutex_);
    creds_.reset();
  }
  bool was_persisted = false;
  {
    std::lock_guard lock(persisted_mutex_);
    was_persisted = std::exchange(persisted_, false);
  }
  // A failure here would re-arm the key at the next start, so every entry is tried and
  // every failure reported. An unreachable store is only a failure when it was known to
  // hold the key (and so, by the same choice, the credentials).
  ClearFailure failure;
  auto remove = [&](std::string_view account) -> bool {
    std::string error;
    if (auto entry = store_.open(account)) {
      auto removal = (*entry)->remove();
      if (removal.kind != SecretEntry::Removal::Kind::kFailed) return false;
      error = std::move(removal.error);
    } else {
      if (!was_persisted) return false;
      error = entry.error();
    }
    if (error.empty()) error = "the secret store did not delete " + std::string(account);
    if (!failure.error.empty()) failure.error += "; ";
    failure.error += error;
    return true;
  };
  failure.key = remove(kSigningKeyAccount);
  failure.creds = remove(kL2CredsAccount);
  if (!failure.key && !failure.creds) return std::nullopt;
  return failure;
}

std::optional<std::string> Vault::arm_l2_creds(std::string_view creds, bool remember) {
  SecretString copy(creds);
  {
    std::lock_guard lock(creds_mutex_);
    creds_ = copy;
  }
  return store_rule(kL2CredsAccount, copy.view(), remember);
}

bool Vault::has_l2_creds() const {
  std::lock_guard lock(creds_mutex_);
  return creds_.has_value();
}

std::optional<SecretString> Vault::get_l2_creds() const {
  std::lock_guard lock(creds_mutex_);
  return creds_;
}

namespace {

crypto::Result<crypto::PrivateKey> armed_key(const Vault& vault) {
  auto text = vault.get_signing_key();
  if (!text) return crypto::fail(std::string(kNotArmed));
  auto key = crypto::PrivateKey::from_hex(text->view());
  // What the secret store gave back at start-up was never normalised.
  if (!key) return crypto::fail(std::string(kKeyInvalid));
  return key;
}

}  // namespace

std::optional<std::string> signer_address(const Vault& vault) {
  auto key = armed_key(vault);
  if (!key) return std::nullopt;
  return crypto::checksum_address(key->address());
}

crypto::Result<TypedDataSignature> sign_typed_data(const Vault& vault, const json& document) {
  auto key = armed_key(vault);
  if (!key) return crypto::Error{key.error()};
  auto signed_data = crypto::sign_typed_data(*key, document);
  if (!signed_data) return crypto::Error{signed_data.error()};
  return TypedDataSignature{crypto::to_hex(signed_data->signature),
                            crypto::checksum_address(key->address())};
}

crypto::Result<std::string> sign_personal_message(const Vault& vault, std::string_view message) {
  auto key = armed_key(vault);
  if (!key) return crypto::Error{key.error()};
  return crypto::to_hex(key->sign(crypto::personal_message_hash(message)));
}

std::optional<json> l2_credentials(const Vault& vault) {
  auto text = vault.get_l2_creds();
  if (!text) return std::nullopt;
  json record = json::parse(text->view(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  return record;
}

std::optional<std::string> arm_l2_credentials(Vault& vault, const json& record, bool remember) {
  SecretString text(record.dump());
  return vault.arm_l2_creds(text.view(), remember);
}

std::optional<std::string> merge_l2_credentials(Vault& vault, const json& fields) {
  auto record = l2_credentials(vault);
  if (!record || !fields.is_object()) return std::nullopt;
  record->update(fields);
  return arm_l2_credentials(vault, *record, vault.has_persisted_signing_key());
}

namespace {

std::string acl_refusal(std::string_view cmd, std::string_view label) {
  std::string text(bridge::kAclRefusal);
  auto put = [&](std::string_view slot, std::string_view value) {
    auto at = text.find(slot);
    if (at != std::string::npos) text.replace(at, slot.size(), value);
  };
  put("{cmd}", cmd);
  put("{label}", label);
  return text;
}

// `remember` may be left out (false); any other non-boolean is a caller's mistake.
std::optional<bool> remember_arg(const json& args) {
  if (!args.is_object() || !args.contains("remember") || args["remember"].is_null()) return false;
  if (!args["remember"].is_boolean()) return std::nullopt;
  return args["remember"].get<bool>();
}

const std::string* text_arg(const json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

json answer(const std::optional<std::string>& error) {
  return error ? json(*error) : json(nullptr);
}

}  // namespace

void register_vault_commands(bridge::CommandTable& table, Vault& vault) {
  using bridge::Access;
  using bridge::CallContext;
  using bridge::CallResult;
  using bridge::ReplyFn;

  table.add<protocol::cmd::ArmSigningKey>(
      Access::Own, [&vault](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* key = text_arg(args, "key");
        auto remember = remember_arg(args);
        if (key == nullptr || !remember) {
          reply(CallResult::failure("arm_signing_key needs key (text) and remember (boolean)"));
          return;
        }
        // The same check the views make, so that nothing malformed is ever armed.
        auto normal = normalize_signing_key(*key);
        if (!normal) {
          reply(CallResult::failure(normal.error()));
          return;
        }
        reply(CallResult::success(answer(vault.arm_signing_key(normal->view(), *remember))));
      });
  table.add<protocol::cmd::HasSigningKey>(Access::Own,
                                          [&vault](const CallContext&, const json&, ReplyFn reply) {
                                            reply(CallResult::success(vault.has_signing_key()));
                                          });
  table.add<protocol::cmd::HasPersistedSigningKey>(
      Access::Own, [&vault](const CallContext&, const json&, ReplyFn reply) {
        reply(CallResult::success(vault.has_persisted_signing_key()));
      });
  table.add<protocol::cmd::ClearSigningKey>(
      Access::Own, [&vault](const CallContext&, const json&, ReplyFn reply) {
        auto failure = vault.clear_signing_key();
        reply(failure ? CallResult::failure(failure->error) : CallResult::success());
      });
  table.add<protocol::cmd::ArmL2Creds>(
      Access::Own, [&vault](const CallContext&, const json& args, ReplyFn reply) {
        const std::string* creds = text_arg(args, "creds");
        auto remember = remember_arg(args);
        if (creds == nullptr || !remember) {
          reply(CallResult::failure("arm_l2_creds needs creds (text) and remember (boolean)"));
          return;
        }
        reply(CallResult::success(answer(vault.arm_l2_creds(*creds, *remember))));
      });
  table.add<protocol::cmd::HasL2Creds>(Access::Own,
                                       [&vault](const CallContext&, const json&, ReplyFn reply) {
                                         reply(CallResult::success(vault.has_l2_creds()));
                                       });
  // The secrets themselves never cross the bridge: signing happens here, in the engine.
  auto refuse = [](std::string_view cmd) {
    return [cmd](const CallContext& ctx, const json&, ReplyFn reply) {
      reply(CallResult::failure(acl_refusal(std::string(cmd), ctx.label)));
    };
  };
  table.add<protocol::cmd::GetSigningKey>(Access::Own, refuse(protocol::cmd::GetSigningKey::name));
  table.add<protocol::cmd::GetL2Creds>(Access::Own, refuse(protocol::cmd::GetL2Creds::name));
}

}  // namespace quorvane::vault
