// A secret store held in memory, for flows whose subject is not the OS store itself (the
// libsecret store has its own tests against gnome-keyring). It can refuse to store, and to
// delete chosen entries.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vault/secret_store.h"

namespace quorvane::wallet::testing {

class MemoryStore final : public vault::SecretStore {
 public:
  std::map<std::string, std::string, std::less<>> entries;
  /// When set, every store() answers this text and keeps nothing.
  std::optional<std::string> refuse;
  /// Accounts whose remove() fails with the given text, keeping the entry.
  std::map<std::string, std::string, std::less<>> refuse_remove;

  crypto::Result<std::unique_ptr<vault::SecretEntry>> open(std::string_view account) override {
    return std::unique_ptr<vault::SecretEntry>(new Entry(*this, std::string(account)));
  }

 private:
  class Entry final : public vault::SecretEntry {
   public:
    Entry(MemoryStore& store, std::string account) : store_(store), account_(std::move(account)) {}
    std::optional<std::string> store(std::string_view secret) override {
      if (store_.refuse) return store_.refuse;
      store_.entries[account_] = std::string(secret);
      return std::nullopt;
    }
    Removal remove() override {
      if (auto it = store_.refuse_remove.find(account_); it != store_.refuse_remove.end())
        return Removal{Removal::Kind::kFailed, it->second};
      return store_.entries.erase(account_) ? Removal{} : Removal{Removal::Kind::kMissing, {}};
    }
    Lookup read() override {
      auto it = store_.entries.find(account_);
      if (it == store_.entries.end()) return {};
      return {crypto::SecretString(it->second), {}};
    }

   private:
    MemoryStore& store_;
    std::string account_;
  };
};

}  // namespace quorvane::wallet::testing
