// The signing-key vault: the armed private key, the API credential record and whether the
// key is also kept in the OS secret store. One per process, shared by every window.
//
// The key and the credential record leave the vault only to engine code in this process
// (which signs next to it); the bridge commands never hand them to web content.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/keys.h"
#include "crypto/result.h"
#include "crypto/secure.h"
#include "vault/secret_store.h"

namespace quorvane::bridge {
class CommandTable;
}

namespace quorvane::vault {

/// Dictionary keys of the texts the wrappers fail with.
inline constexpr std::string_view kKeyEmpty = "assinatura.chaveVazia";
inline constexpr std::string_view kKeyInvalid = "assinatura.chaveInvalida";
inline constexpr std::string_view kKeyOutOfRange = "assinatura.chaveForaDoIntervalo";
inline constexpr std::string_view kNotArmed = "assinatura.naoArmada";

/// Trims, prefixes "0x" unless the text starts with "0x" (lower-case x only), and requires
/// "0x" + 64 hexadecimal digits; the case of the digits is kept. Fails with kKeyEmpty or
/// kKeyInvalid, and with kKeyOutOfRange for a well-formed value that is no secp256k1 key
/// (zero, or not below the group order).
[[nodiscard]] crypto::Result<crypto::SecretString> normalize_signing_key(std::string_view text);

class Vault {
 public:
  explicit Vault(SecretStore& store) : store_(store) {}
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  /// Start-up: arms what the secret store remembers. Failures leave the fields empty.
  void load();

  /// Arms the key in memory, then stores (remember) or deletes its entry. Answers nothing
  /// on success, else the secret store's text; the key stays armed either way.
  [[nodiscard]] std::optional<std::string> arm_signing_key(std::string_view key, bool remember);
  [[nodiscard]] bool has_signing_key() const;
  [[nodiscard]] bool has_persisted_signing_key() const;
  /// For in-process signers only.
  [[nodiscard]] std::optional<crypto::SecretString> get_signing_key() const;
  /// What clearing left in the secret store.
  struct ClearFailure {
    bool key = false;    ///< the `signing-key` entry may still hold the key
    bool creds = false;  ///< the `l2-creds` entry may still hold the credentials
    std::string error;   ///< the store's texts, "; "-joined
    friend bool operator==(const ClearFailure&, const ClearFailure&) = default;
  };
  /// Forgets key, credentials and flag in memory, then tries to delete both entries, the
  /// second even when the first fails. Nothing when the store holds neither any more.
  [[nodiscard]] std::optional<ClearFailure> clear_signing_key();

  /// The credential record is an opaque JSON text here. Same answers as arm_signing_key;
  /// the persisted flag is not touched.
  [[nodiscard]] std::optional<std::string> arm_l2_creds(std::string_view creds, bool remember);
  [[nodiscard]] bool has_l2_creds() const;
  /// For in-process callers only.
  [[nodiscard]] std::optional<crypto::SecretString> get_l2_creds() const;

 private:
  [[nodiscard]] std::optional<std::string> store_rule(std::string_view account,
                                                      std::string_view secret, bool remember);

  SecretStore& store_;
  // One lock per field; a command holds at most one at a time and none across the store.
  mutable std::mutex key_mutex_;
  std::optional<crypto::SecretString> key_;
  mutable std::mutex creds_mutex_;
  std::optional<crypto::SecretString> creds_;
  mutable std::mutex persisted_mutex_;
  bool persisted_ = false;
};

/// The armed key's address in checksum form, nothing when none is armed.
[[nodiscard]] std::optional<std::string> signer_address(const Vault& vault);

struct TypedDataSignature {
  std::string assinatura;  ///< 65-byte signature as 0x-hex
  std::string signer;      ///< checksum address of the key
};

/// Signs EIP-712 typed data with the armed key; fails with kNotArmed when none is armed, or
/// with the encoder's text for a bad document.
[[nodiscard]] crypto::Result<TypedDataSignature> sign_typed_data(const Vault& vault,
                                                                 const nlohmann::json& document);

/// Signs a personal (EIP-191) message with the armed key; fails with kNotArmed.
[[nodiscard]] crypto::Result<std::string> sign_personal_message(const Vault& vault,
                                                                std::string_view message);

/// The held credential record as JSON; nothing when none is held or it does not parse.
[[nodiscard]] std::optional<nlohmann::json> l2_credentials(const Vault& vault);

/// Serialises the record and arms it. Answers the store's refusal text, which callers log
/// as `cofre.recusou` (with `o` "l2"); the record stays armed for the session regardless.
[[nodiscard]] std::optional<std::string> arm_l2_credentials(Vault& vault,
                                                            const nlohmann::json& record,
                                                            bool remember);

/// Overlays `fields` on the held record and arms the result with remember = the persisted
/// flag, so both entries follow the same choice. Nothing happens when no record is held.
[[nodiscard]] std::optional<std::string> merge_l2_credentials(Vault& vault,
                                                              const nlohmann::json& fields);

/// Registers the eight vault commands. `get_signing_key` and `get_l2_creds` are refused to
/// every caller through the table, with the access-control refusal text.
void register_vault_commands(bridge::CommandTable& table, Vault& vault);

}  // namespace quorvane::vault
