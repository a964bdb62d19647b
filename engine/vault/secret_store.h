// The operating system's secret store, one entry per account name under the service
// `pro.quorvane.app`. Calls block; they run in the command handler that needs them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/result.h"
#include "crypto/secure.h"

namespace quorvane::vault {

inline constexpr std::string_view kServiceName = "pro.quorvane.app";
inline constexpr std::string_view kSigningKeyAccount = "signing-key";
inline constexpr std::string_view kL2CredsAccount = "l2-creds";

/// One opened entry.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  /// Stores the secret, replacing any previous one; the failure's text otherwise.
  [[nodiscard]] virtual std::optional<std::string> store(std::string_view secret) = 0;

  struct Removal {
    enum class Kind { kRemoved, kMissing, kFailed } kind = Kind::kRemoved;
    std::string error;
  };
  [[nodiscard]] virtual Removal remove() = 0;

  struct Lookup {
    std::optional<crypto::SecretString> secret;  ///< nothing when absent or on failure
    std::string error;                           ///< why, on failure
  };
  [[nodiscard]] virtual Lookup read() = 0;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  /// Opens the entry (service, account); fails with the store's text, e.g. when no secret
  /// service answers on the session bus.
  [[nodiscard]] virtual crypto::Result<std::unique_ptr<SecretEntry>> open(
      std::string_view account) = 0;
};

/// The freedesktop Secret Service through libsecret, on the session bus of the process
/// (DBUS_SESSION_BUS_ADDRESS). Entries go to the default collection.
class LibsecretStore final : public SecretStore {
 public:
  [[nodiscard]] crypto::Result<std::unique_ptr<SecretEntry>> open(
      std::string_view account) override;
};

}  // namespace quorvane::vault
