// Practice mode: the program against the local exchange simulator with a wallet of its own.
// The practice profile keeps its preferences in a store of its own (practice_preferences_file)
// and its key and credentials in secret-store entries of their own
// (vault/prefixed_secret_store.h); the session below makes the wallet ready without the
// trader doing anything, so the main window opens on the markets.
//
// Runs on the event loop's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/preference_store.h"
#include "relay/api_client.h"
#include "relay/endpoints.h"
#include "relay/server_selection.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "vault/vault.h"
#include "wallet/wallet.h"
#include "wallet/wallet_panel.h"

namespace quorvane::app {

/// `practice/preferences.sqlite` beside the real store's file, so a practice session never
/// writes the trader's own store. Empty when there is no real file either.
[[nodiscard]] std::filesystem::path practice_preferences_file();

/// The endpoint variables a practice session needs and does not have, in the order of
/// relay/endpoints.h. Without all of them a practice session would talk to the real
/// exchange, so the program refuses to start.
[[nodiscard]] std::vector<std::string> missing_practice_endpoints(const relay::EnvLookup& env = {});

/// The refusal printed when some are missing; empty when none is.
[[nodiscard]] std::string practice_endpoints_refusal(const std::vector<std::string>& missing);

/// Arms the practice key the vault loaded, or on the first start a fresh random one, which
/// is remembered. Answers the secret store's refusal text when a new key could not be kept
/// (it is armed for the session regardless).
[[nodiscard]] std::optional<std::string> ensure_practice_key(vault::Vault& vault,
                                                             runtime::Runtime& rt);

/// Accepts the terms of use in the practice store unless they are accepted already: no real
/// money is involved, and a newcomer should land on the markets.
void accept_practice_terms(foundation::PreferenceStore& store, runtime::Millis now);

class PracticeSession {
 public:
  /// Everything given must outlive the session.
  PracticeSession(runtime::Runtime& rt, vault::Vault& vault, foundation::PreferenceStore& prefs,
                  relay::Endpoints endpoints = relay::endpoints_from_environment());
  PracticeSession(const PracticeSession&) = delete;
  PracticeSession& operator=(const PracticeSession&) = delete;

  /// Arms the key (a new one on the first start), accepts the terms and connects the wallet
  /// as the settings card's connect does. Credentials are derived again at every start: the
  /// simulator forgets its accounts when it stops.
  void start();

  /// True once the connect has ended, whatever its outcome.
  [[nodiscard]] bool settled() const { return settled_; }
  /// Why the wallet is not ready after settling; nothing when it is.
  [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }
  /// Runs `fn` once settled (at once when already).
  void when_settled(std::function<void()> fn);

 private:
  runtime::Task<void> connect();
  void settle(std::optional<std::string> failure);

  runtime::Runtime& rt_;
  vault::Vault& vault_;
  foundation::PreferenceStore& store_;
  foundation::StorageArea area_;
  relay::ServerSelection servers_;
  relay::ApiClient client_;
  wallet::Wallet wallet_;
  std::vector<std::string> toasts_;
  wallet::WalletPanel panel_;
  bool started_ = false;
  bool settled_ = false;
  std::optional<std::string> failure_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace quorvane::app
