// The trader's account as the engine knows it: the armed key and its address, the API
// credentials derived for it, the trading wallet (funder) with its signature type, the
// server clock offset every authentication header uses, and the public nickname.
//
// Failures carry a dictionary key (the view renders it in its language) and, for remote
// failures or appended notes, the text that follows it. Runs on the event loop's thread;
// one Wallet per view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/l2_auth.h"
#include "foundation/text.h"
#include "relay/api_client.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/value_or.h"
#include "vault/vault.h"

namespace quorvane::wallet {

using nlohmann::json;
using runtime::Task;

// Dictionary keys of the failures.
inline constexpr std::string_view kArmFirst = "assinatura.armePrimeiro";
inline constexpr std::string_view kNoCredentials = "assinatura.semCredenciais";
inline constexpr std::string_view kArmBeforeAccount = "assinatura.armeAntesDaConta";
inline constexpr std::string_view kNotConfigured = "assinatura.contaNaoConfigurada";
inline constexpr std::string_view kConfigureBeforeNickname = "assinatura.configureAntesDoNickname";

/// Why an operation failed: a dictionary key and/or a text shown after it.
struct Failure {
  std::string key;     ///< empty when `detail` is the whole message
  std::string detail;  ///< remote text, or notes appended to the key's text

  friend bool operator==(const Failure&, const Failure&) = default;
};

[[nodiscard]] json failure_json(const Failure& failure);

template <class T>
using Outcome = runtime::ValueOr<T, Failure>;

/// Which way credentials are derived: through the relay server or straight at the CLOB.
enum class Route { indirect, direct };
[[nodiscard]] std::optional<Route> parse_route(std::string_view text);

/// Diagnostics label of a signature type: "sem-login" without a credential record,
/// "email-proxy" (1), "metamask-safe" (2), "deposit-wallet" (3), else "tipo-{n}".
[[nodiscard]] std::string signature_type_label(std::optional<std::int64_t> type);
/// The label for the held record ("sem-login" when none).
[[nodiscard]] std::string signature_type_label(const vault::Vault& vault);

/// First 6 characters, "…", last 4; shorter texts as they are.
[[nodiscard]] std::string short_address(std::string_view address);

/// A record with a string `funder` and a numeric `signatureType`.
[[nodiscard]] bool account_configured(const json& record);
/// Key armed, a credential record held and the account configured.
[[nodiscard]] bool account_ready(const vault::Vault& vault);

struct TradingAccount {
  std::string funder;
  std::int64_t signature_type = 0;
  friend bool operator==(const TradingAccount&, const TradingAccount&) = default;
};
/// Where every order and account flow starts; fails with kNotConfigured.
[[nodiscard]] Outcome<TradingAccount> trading_account(const vault::Vault& vault);

/// Checks and arms a key; the answer is the secret store's refusal text when remembering
/// was asked and refused (the key is armed for the session either way).
[[nodiscard]] Outcome<std::optional<std::string>> arm_key(vault::Vault& vault,
                                                          std::string_view text, bool remember);

/// Trimmed and cut to 32 characters; nothing when that leaves it empty.
[[nodiscard]] std::optional<std::string> nickname_value(std::string_view text);
/// The personal message that binds a nickname to a wallet.
[[nodiscard]] std::string nickname_message(std::string_view funder, std::string_view nickname);

/// The fields of a derived credential record.
struct Credentials {
  std::string key;
  std::string secret;
  std::string passphrase;
};

/// The answer of an account look-up.
struct AccountLookup {
  std::string funder;
  json signature_type;  ///< as the relay answered
  bool detected = false;
  json candidates = json::array();
  bool persisted = false;
};

class Wallet {
 public:
  /// Offsets from this many seconds either way are logged.
  static constexpr std::int64_t kClockWarnSeconds = 60;
  static constexpr std::size_t kNoteCut = 120;
  static constexpr std::size_t kRefusalCut = 200;

  /// Everything given must outlive the wallet and every task it returns.
  Wallet(runtime::Runtime& rt, vault::Vault& vault, relay::ApiClient& client,
         foundation::LogFn log);
  Wallet(const Wallet&) = delete;
  Wallet& operator=(const Wallet&) = delete;

  [[nodiscard]] vault::Vault& vault() { return vault_; }
  [[nodiscard]] std::optional<std::string> signer() const { return vault::signer_address(vault_); }

  // ---- server clock
  /// Asks the server clock while the offset is unknown; logs `relogio.fora.de.hora` when
  /// it is a minute or more off. An unanswered ask leaves it unknown.
  Task<void> learn_clock_offset();
  [[nodiscard]] std::optional<std::int64_t> clock_offset() const { return offset_; }
  /// Local whole seconds plus the offset, nothing while it is unknown.
  [[nodiscard]] std::optional<std::int64_t> corrected_time() const;
  /// The time authentication headers carry: corrected, else local.
  [[nodiscard]] std::int64_t header_time() const;

  /// Level-1 headers for the armed key at `timestamp_s`, nonce 0.
  [[nodiscard]] Outcome<runtime::Headers> level1_headers(std::int64_t timestamp_s) const;

  // ---- credentials and account
  Task<Outcome<Credentials>> derive_credentials(Route route, bool remember);
  Task<Outcome<AccountLookup>> look_up_account(std::optional<std::string> typed_address);
  /// Level-2 credentials of the held record, for signing requests.
  [[nodiscard]] std::optional<crypto::ApiCredentials> api_credentials() const;

  // ---- nickname
  /// Signs and registers; the answer is the nickname sent (nothing: null was sent).
  Task<Outcome<std::optional<std::string>>> register_nickname(std::string text);
  Task<std::optional<std::string>> read_nickname(std::string address);

 private:
  Task<Outcome<Credentials>> derive_direct();
  Task<Outcome<Credentials>> derive_indirect(std::vector<std::string>& notes);
  void log(std::string_view tag, foundation::DiagData data) const;

  runtime::Runtime& rt_;
  vault::Vault& vault_;
  relay::ApiClient& client_;
  foundation::LogFn log_;
  std::optional<std::int64_t> offset_;
};

}  // namespace quorvane::wallet
