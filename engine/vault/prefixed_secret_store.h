// A view of another secret store under prefixed account names: the practice profile keeps
// its key and credentials in `practice-signing-key` and `practice-l2-creds`, so practice
// never reads or replaces the trader's own entries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vault/secret_store.h"

namespace quorvane::vault {

inline constexpr std::string_view kPracticePrefix = "practice-";

class PrefixedSecretStore final : public SecretStore {
 public:
  /// `inner` must outlive this object.
  PrefixedSecretStore(SecretStore& inner, std::string_view prefix)
      : inner_(inner), prefix_(prefix) {}

  [[nodiscard]] crypto::Result<std::unique_ptr<SecretEntry>> open(
      std::string_view account) override {
    return inner_.open(prefix_ + std::string(account));
  }

 private:
  SecretStore& inner_;
  std::string prefix_;
};

}  // namespace quorvane::vault
