#include "app/practice.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "crypto/hex.h"
#include "crypto/keys.h"
#include "crypto/secure.h"
#include "foundation/preference_keys.h"
#include "foundation/terms.h"
#include "foundation/text.h"

namespace quorvane::app {

std::filesystem::path practice_preferences_file() {
  const std::filesystem::path real = foundation::PreferenceStore::default_file();
  if (real.empty()) return {};
  return real.parent_path() / "practice" / real.filename();
}

std::vector<std::string> missing_practice_endpoints(const relay::EnvLookup& env) {
  const auto lookup = [&env](std::string_view name) -> std::optional<std::string> {
    if (env) return env(name);
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  std::vector<std::string> missing;
  for (std::string_view name : {relay::kEnvClob, relay::kEnvClobWs, relay::kEnvData,
                                relay::kEnvGamma, relay::kEnvStatus, relay::kEnvRelay}) {
    auto value = lookup(name);
    if (!value || foundation::trim(*value).empty()) missing.emplace_back(name);
  }
  return missing;
}

std::string practice_endpoints_refusal(const std::vector<std::string>& missing) {
  if (missing.empty()) return {};
  std::string names;
  for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
  return "quorvane: --practice needs the exchange simulator's addresses, and " + names +
         (missing.size() == 1 ? " is" : " are") +
         " not set; start practice with ./run.sh --practice, which starts the simulator and "
         "sets them (a practice session never talks to the real exchange)";
}

std::optional<std::string> ensure_practice_key(vault::Vault& vault, runtime::Runtime& rt) {
  if (vault.has_signing_key()) return std::nullopt;
  std::array<std::uint8_t, 32> bytes{};
  // A draw outside the curve's range (about one in 2^128) is simply drawn again.
  while (true) {
    rt.random_bytes(bytes);
    if (crypto::PrivateKey::from_bytes(bytes)) break;
  }
  crypto::SecretString key("0x" + crypto::to_hex_digits(bytes));
  crypto::wipe(bytes.data(), bytes.size());
  return vault.arm_signing_key(key.view(), true);
}

void accept_practice_terms(foundation::PreferenceStore& store, runtime::Millis now) {
  foundation::StorageArea area(store, "practice");
  const auto text = area.get(foundation::keys::terms);
  const foundation::json parsed =
      text ? foundation::json::parse(*text, nullptr, false) : foundation::json();
  if (foundation::terms_accepted(
          foundation::normalise_terms(parsed.is_discarded() ? nullptr : &parsed)))
    return;
  const foundation::json record = {{"version", foundation::kTermsVersion}, {"acceptedAt", now}};
  (void)area.set(foundation::keys::terms, record.dump());
}

PracticeSession::PracticeSession(runtime::Runtime& rt, vault::Vault& vault,
                                 foundation::PreferenceStore& prefs, relay::Endpoints endpoints)
    : rt_(rt),
      vault_(vault),
      store_(prefs),
      area_(prefs, "practice"),
      servers_(rt, area_, endpoints.relay, false),
      client_(rt, std::move(endpoints), servers_, {}),
      wallet_(rt, vault, client_, {}),
      panel_(rt, wallet_, [this](const std::string& topic, const nlohmann::json& value) {
        if (topic == wallet::kToastTopic && value.is_array() && !value.empty())
          toasts_.push_back(value.back().dump());
      }) {}

void PracticeSession::start() {
  if (started_) return;
  started_ = true;
  if (auto refusal = ensure_practice_key(vault_, rt_)) {
    // The key still works for this session; the next start makes another.
    toasts_.push_back("the practice key could not be kept: " + *refusal);
  }
  accept_practice_terms(store_, rt_.now_ms());
  panel_.run(connect());
}

runtime::Task<void> PracticeSession::connect() {
  auto key = vault_.get_signing_key();
  if (!key) {
    settle("no practice key is armed");
    co_return;
  }
  co_await panel_.connect(std::string(key->view()), true, "");
  if (wallet::account_ready(vault_)) {
    settle(std::nullopt);
  } else {
    std::string why = "the practice wallet did not connect";
    for (const auto& toast : toasts_) why += "; " + toast;
    settle(std::move(why));
  }
}

void PracticeSession::settle(std::optional<std::string> failure) {
  settled_ = true;
  failure_ = std::move(failure);
  auto waiting = std::exchange(waiting_, {});
  for (auto& fn : waiting) fn();
}

void PracticeSession::when_settled(std::function<void()> fn) {
  if (settled_) {
    fn();
  } else {
    waiting_.push_back(std::move(fn));
  }
}

}  // namespace quorvane::app
