#include "vault/vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "bridge/bridge.h"
#include "crypto/eip712.h"
#include "crypto/l2_auth.h"

namespace quorvane::vault {
namespace {

using nlohmann::json;

// An in-memory secret store whose failures a test can script, for the error paths a real
// Secret Service will not produce on demand.
class ScriptedStore final : public SecretStore {
 public:
  std::map<std::string, std::string, std::less<>> entries;
  std::set<std::string, std::less<>> open_fails;  // accounts that cannot be opened
  std::set<std::string, std::less<>> store_fails;
  std::set<std::string, std::less<>> remove_fails;
  std::set<std::string, std::less<>> read_fails;
  std::vector<std::string> calls;

  crypto::Result<std::unique_ptr<SecretEntry>> open(std::string_view account) override {
    calls.push_back("open " + std::string(account));
    if (open_fails.contains(account)) return crypto::fail("no secret service");
    return std::unique_ptr<SecretEntry>(new Entry(*this, std::string(account)));
  }

 private:
  class Entry final : public SecretEntry {
   public:
    Entry(ScriptedStore& s, std::string a) : s_(s), a_(std::move(a)) {}
    std::optional<std::string> store(std::string_view secret) override {
      s_.calls.push_back("store " + a_);
      if (s_.store_fails.contains(a_)) return "collection is locked";
      s_.entries[a_] = std::string(secret);
      return std::nullopt;
    }
    Removal remove() override {
      s_.calls.push_back("remove " + a_);
      if (s_.remove_fails.contains(a_)) return {Removal::Kind::kFailed, "delete refused"};
      return {s_.entries.erase(a_) ? Removal::Kind::kRemoved : Removal::Kind::kMissing, {}};
    }
    Lookup read() override {
      if (s_.read_fails.contains(a_)) return {std::nullopt, "locked"};
      auto it = s_.entries.find(a_);
      if (it == s_.entries.end()) return {};
      return {crypto::SecretString(it->second), {}};
    }

   private:
    ScriptedStore& s_;
    std::string a_;
  };
};

const std::string kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

const std::string kOrder = "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";
const std::string kOrderMinusOne =
    "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140";

TEST(NormalizeSigningKey, FollowsTheTrimPrefixLengthAndRangeRules) {
  const std::string digits = "4C0883A69102937D6231471B5DBB6204FE5129617082792AE468D01A3F362318";
  struct Case {
    std::string input;
    std::optional<std::string> armed;  // nothing: fails with `error`
    std::string_view error;
  } cases[] = {
      {"  \t" + digits + " \n", "0x" + digits, {}},
      {kKey, kKey, {}},
      {"0X" + digits, std::nullopt, kKeyInvalid},  // upper-case prefix gets a second 0x
      {"0x" + digits.substr(1), std::nullopt, kKeyInvalid},
      {"0x" + digits + "0", std::nullopt, kKeyInvalid},
      {digits.substr(1), std::nullopt, kKeyInvalid},
      {"0x" + digits.substr(1) + "g", std::nullopt, kKeyInvalid},
      {"0x " + digits, std::nullopt, kKeyInvalid},
      {"", std::nullopt, kKeyEmpty},
      {" \t\n", std::nullopt, kKeyEmpty},
      // Pasted from a page or a message: non-breaking and wide spaces, a byte-order mark.
      {"\u00A0\uFEFF" + digits + "\u2028\u00A0 \u3000", "0x" + digits, {}},
      {"\u00A0\u2003", std::nullopt, kKeyEmpty},
      {digits.substr(0, 32) + "\u00A0" + digits.substr(32), std::nullopt, kKeyInvalid},
      // Well formed, yet no secp256k1 key: zero, the group order n and above; n - 1 is one.
      {"0x" + std::string(64, '0'), std::nullopt, kKeyOutOfRange},
      {kOrder, std::nullopt, kKeyOutOfRange},
      {"0x" + std::string(64, 'f'), std::nullopt, kKeyOutOfRange},
      {kOrderMinusOne, kOrderMinusOne, {}},
  };
  for (const auto& c : cases) {
    auto r = normalize_signing_key(c.input);
    if (c.armed) {
      ASSERT_TRUE(r) << c.input;
      EXPECT_EQ(r->view(), *c.armed);
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), c.error) << c.input;
    }
  }
}

TEST(Vault, ArmWithRememberStoresAndRaisesThePersistedFlag) {
  ScriptedStore store;
  Vault v(store);
  EXPECT_FALSE(v.has_signing_key());
  EXPECT_EQ(v.arm_signing_key(kKey, true), std::nullopt);
  EXPECT_TRUE(v.has_signing_key());
  EXPECT_TRUE(v.has_persisted_signing_key());
  EXPECT_EQ(store.entries.at("signing-key"), kKey);
  EXPECT_EQ(v.get_signing_key()->view(), kKey);
}

TEST(Vault, StoreFailuresAnswerTheTextButKeepTheKeyArmed) {
  struct Case {
    const char* what;
    bool open_fails;
    bool store_fails;
    bool remember;
    std::optional<std::string> answer;
  } cases[] = {
      {"no service, remember", true, false, true, "no secret service"},
      {"no service, forget", true, false, false, std::nullopt},
      {"locked collection, remember", false, true, true, "collection is locked"},
  };
  for (const auto& c : cases) {
    ScriptedStore store;
    if (c.open_fails) store.open_fails.insert("signing-key");
    if (c.store_fails) store.store_fails.insert("signing-key");
    Vault v(store);
    EXPECT_EQ(v.arm_signing_key(kKey, c.remember), c.answer) << c.what;
    EXPECT_TRUE(v.has_signing_key()) << c.what;
    EXPECT_FALSE(v.has_persisted_signing_key()) << c.what;
  }
}

TEST(Vault, ArmWithoutRememberDeletesTheEntryAndIgnoresDeletionErrors) {
  ScriptedStore store;
  Vault v(store);
  ASSERT_EQ(v.arm_signing_key(kKey, true), std::nullopt);
  EXPECT_EQ(v.arm_signing_key(kKey, false), std::nullopt);
  EXPECT_FALSE(store.entries.contains("signing-key"));
  EXPECT_FALSE(v.has_persisted_signing_key());

  store.entries["signing-key"] = kKey;
  store.remove_fails.insert("signing-key");
  EXPECT_EQ(v.arm_signing_key(kKey, false), std::nullopt);
  EXPECT_FALSE(v.has_persisted_signing_key());
}

TEST(Vault, L2CredentialsFollowTheStoreRuleWithoutTouchingTheFlag) {
  ScriptedStore store;
  Vault v(store);
  ASSERT_EQ(v.arm_signing_key(kKey, true), std::nullopt);
  const std::string creds = R"({"key":"k","secret":"c2VjcmV0","passphrase":"p"})";
  EXPECT_EQ(v.arm_l2_creds(creds, false), std::nullopt);
  EXPECT_TRUE(v.has_l2_creds());
  EXPECT_FALSE(store.entries.contains("l2-creds"));
  EXPECT_TRUE(v.has_persisted_signing_key());

  store.store_fails.insert("l2-creds");
  EXPECT_EQ(v.arm_l2_creds(creds, true), "collection is locked");
  EXPECT_EQ(v.get_l2_creds()->view(), creds);
  EXPECT_TRUE(v.has_persisted_signing_key());
}

TEST(Vault, ClearForgetsEverythingInMemoryAndTriesEveryEntryWhateverFails) {
  using Failure = Vault::ClearFailure;
  struct Case {
    const char* what;
    std::set<std::string, std::less<>> remove_fails, open_fails;
    bool persisted;  // armed with remember before clearing
    std::optional<Failure> answer;
    bool key_entry_left, creds_entry_left;
  } cases[] = {
      {"all deleted", {}, {}, true, std::nullopt, false, false},
      {"the key refused: the credentials are still deleted",
       {"signing-key"},
       {},
       true,
       Failure{true, false, "delete refused"},
       true,
       false},
      {"the credentials refused",
       {"l2-creds"},
       {},
       true,
       Failure{false, true, "delete refused"},
       false,
       true},
      {"both refused",
       {"signing-key", "l2-creds"},
       {},
       true,
       Failure{true, true, "delete refused; delete refused"},
       true,
       true},
      // The store held the key, so not reaching it leaves the key there.
      {"store unreachable after a remembered arm",
       {},
       {"signing-key", "l2-creds"},
       true,
       Failure{true, true, "no secret service; no secret service"},
       true,
       true},
      {"store unreachable and nothing remembered",
       {},
       {"signing-key", "l2-creds"},
       false,
       std::nullopt,
       false,
       false},
  };
  for (const Case& c : cases) {
    ScriptedStore store;
    Vault v(store);
    ASSERT_EQ(v.arm_signing_key(kKey, c.persisted), std::nullopt);
    ASSERT_EQ(v.arm_l2_creds("{}", c.persisted), std::nullopt);
    if (!c.persisted) store.entries = {{"signing-key", kKey}, {"l2-creds", "{}"}};
    store.remove_fails = c.remove_fails;
    store.open_fails = c.open_fails;
    store.calls.clear();

    EXPECT_EQ(v.clear_signing_key(), c.answer) << c.what;
    EXPECT_FALSE(v.has_signing_key()) << c.what;
    EXPECT_FALSE(v.has_l2_creds()) << c.what;
    EXPECT_EQ(v.get_l2_creds(), std::nullopt) << c.what;
    EXPECT_FALSE(v.has_persisted_signing_key()) << c.what;
    EXPECT_EQ(store.calls.front(), "open signing-key") << c.what;
    EXPECT_NE(std::find(store.calls.begin(), store.calls.end(), "open l2-creds"), store.calls.end())
        << c.what << ": the credentials entry is tried too";
    if (c.open_fails.empty()) {
      EXPECT_EQ(store.entries.contains("signing-key"), c.key_entry_left) << c.what;
      EXPECT_EQ(store.entries.contains("l2-creds"), c.creds_entry_left) << c.what;
    }
  }
}

TEST(Vault, AFailedClearLeavesWhatTheStoreStillHoldsForTheNextStart) {
  ScriptedStore store;
  Vault v(store);
  ASSERT_EQ(v.arm_signing_key(kKey, true), std::nullopt);
  store.remove_fails.insert("signing-key");
  ASSERT_TRUE(v.clear_signing_key().has_value());
  Vault restarted(store);
  restarted.load();
  EXPECT_TRUE(restarted.has_signing_key()) << "which is why the failure must be reported";
}

TEST(Vault, ClearWhenNothingWasStoredSucceeds) {
  ScriptedStore store;
  Vault v(store);
  EXPECT_EQ(v.clear_signing_key(), std::nullopt);
}

TEST(Vault, StartUpLoadArmsWhatTheStoreRemembers) {
  struct Case {
    const char* what;
    bool key_stored, creds_stored, key_read_fails;
    bool has_key, persisted, has_creds;
  } cases[] = {
      {"both", true, true, false, true, true, true},
      {"only credentials", false, true, false, false, false, true},
      {"key unreadable", true, true, true, false, false, true},
      {"nothing", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    ScriptedStore store;
    if (c.key_stored) store.entries["signing-key"] = kKey;
    if (c.creds_stored) store.entries["l2-creds"] = "{}";
    if (c.key_read_fails) store.read_fails.insert("signing-key");
    Vault v(store);
    v.load();
    EXPECT_EQ(v.has_signing_key(), c.has_key) << c.what;
    EXPECT_EQ(v.has_persisted_signing_key(), c.persisted) << c.what;
    EXPECT_EQ(v.has_l2_creds(), c.has_creds) << c.what;
  }
  ScriptedStore none;
  none.open_fails = {"signing-key", "l2-creds"};
  Vault v(none);
  v.load();
  EXPECT_FALSE(v.has_signing_key());
}

TEST(VaultSigning, SignsWithTheArmedKeyOrFailsNotArmed) {
  ScriptedStore store;
  Vault v(store);
  json doc =
      crypto::clob_auth_typed_data("0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", 1765600000, 0);
  EXPECT_EQ(signer_address(v), std::nullopt);
  auto none = sign_typed_data(v, doc);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNotArmed);
  EXPECT_FALSE(sign_personal_message(v, "x"));

  ASSERT_EQ(v.arm_signing_key(kKey, false), std::nullopt);
  EXPECT_EQ(signer_address(v), "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
  auto s = sign_typed_data(v, doc);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->signer, "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
  auto expected = crypto::sign_typed_data(*crypto::PrivateKey::from_hex(kKey), doc);
  EXPECT_EQ(s->assinatura, crypto::to_hex(expected->signature));
}

TEST(VaultCredentials, MergeOverlaysFieldsAndFollowsThePersistedFlag) {
  ScriptedStore store;
  Vault v(store);
  EXPECT_EQ(merge_l2_credentials(v, {{"funder", "0xabc"}}), std::nullopt);
  EXPECT_FALSE(v.has_l2_creds());  // nothing held: nothing merged

  ASSERT_EQ(v.arm_signing_key(kKey, true), std::nullopt);
  ASSERT_EQ(arm_l2_credentials(v, {{"key", "k"}, {"secret", "s"}, {"passphrase", "p"}}, false),
            std::nullopt);
  EXPECT_FALSE(store.entries.contains("l2-creds"));
  EXPECT_EQ(merge_l2_credentials(v, {{"funder", "0xabc"}, {"signatureType", 3}}), std::nullopt);
  json merged = *l2_credentials(v);
  EXPECT_EQ(merged, (json{{"key", "k"},
                          {"secret", "s"},
                          {"passphrase", "p"},
                          {"funder", "0xabc"},
                          {"signatureType", 3}}));
  // The key is remembered, so the merged record is stored too.
  EXPECT_EQ(json::parse(store.entries.at("l2-creds")), merged);

  ASSERT_EQ(v.arm_l2_creds("not json", false), std::nullopt);
  EXPECT_EQ(l2_credentials(v), std::nullopt);
}

// Calls a command the way a web view does and returns {ok, value or error}.
std::pair<bool, json> call(const bridge::CommandTable& table, const std::string& label,
                           const std::string& cmd, const json& args = json::object()) {
  std::optional<bridge::CallResult> got;
  table.call(bridge::CallContext{label}, cmd, args,
             [&](bridge::CallResult r) { got = std::move(r); });
  EXPECT_TRUE(got.has_value()) << cmd << " did not answer";
  if (!got) return {false, nullptr};
  return {got->ok, got->ok ? got->value : json(got->error)};
}

TEST(VaultCommands, AnswerAsTheViewsExpect) {
  ScriptedStore store;
  Vault v(store);
  bridge::CommandTable table;
  register_vault_commands(table, v);

  EXPECT_EQ(call(table, "main", "has_signing_key"), (std::pair<bool, json>{true, false}));
  EXPECT_EQ(
      call(table, "main", "arm_signing_key", {{"key", "  " + kKey.substr(2)}, {"remember", true}}),
      (std::pair<bool, json>{true, nullptr}));
  EXPECT_EQ(store.entries.at("signing-key"), kKey);
  EXPECT_EQ(call(table, "ladder-1", "has_signing_key"), (std::pair<bool, json>{true, true}));
  EXPECT_EQ(call(table, "main", "has_persisted_signing_key"), (std::pair<bool, json>{true, true}));

  store.store_fails.insert("l2-creds");
  EXPECT_EQ(call(table, "main", "arm_l2_creds", {{"creds", "{}"}, {"remember", true}}),
            (std::pair<bool, json>{true, "collection is locked"}));
  EXPECT_EQ(call(table, "main", "has_l2_creds"), (std::pair<bool, json>{true, true}));

  EXPECT_EQ(call(table, "main", "arm_signing_key", {{"key", "0X" + kKey.substr(2)}}),
            (std::pair<bool, json>{false, std::string(kKeyInvalid)}));
  EXPECT_EQ(call(table, "main", "arm_signing_key", {{"key", std::string(64, '0')}}),
            (std::pair<bool, json>{false, std::string(kKeyOutOfRange)}));
  EXPECT_EQ(call(table, "main", "arm_signing_key", {{"key", 5}}).first, false);
  EXPECT_EQ(call(table, "main", "arm_l2_creds", {{"creds", "{}"}, {"remember", "yes"}}).first,
            false);

  store.remove_fails.insert("signing-key");
  EXPECT_EQ(call(table, "main", "clear_signing_key"),
            (std::pair<bool, json>{false, "delete refused"}));
  EXPECT_EQ(call(table, "main", "has_signing_key"), (std::pair<bool, json>{true, false}));
  EXPECT_FALSE(store.entries.contains("l2-creds")) << "the other entry is still deleted";
}

TEST(VaultCommands, NeverHandTheKeyOrCredentialsToAView) {
  ScriptedStore store;
  Vault v(store);
  bridge::CommandTable table;
  register_vault_commands(table, v);
  ASSERT_EQ(v.arm_signing_key(kKey, false), std::nullopt);
  const std::string creds = R"({"key":"k","secret":"TOP-SECRET","passphrase":"PASS"})";
  ASSERT_EQ(v.arm_l2_creds(creds, false), std::nullopt);

  for (const std::string label : {"main", "ladder-42", "other"}) {
    for (const std::string cmd : {"get_signing_key", "get_l2_creds"}) {
      ASSERT_TRUE(table.has(cmd));
      auto [ok, value] = call(table, label, cmd);
      EXPECT_FALSE(ok) << cmd << " from " << label;
      EXPECT_EQ(value,
                "command " + cmd + " not allowed by the access-control list of window " + label);
      // Nor through the raw message path, where a reply is a whole JSON text.
      std::string raw;
      table.dispatch(bridge::CallContext{label},
                     json{{"id", 7}, {"cmd", cmd}, {"args", json::object()}}.dump(),
                     [&](std::string r) { raw = std::move(r); });
      EXPECT_EQ(raw.find(kKey.substr(2)), std::string::npos);
      EXPECT_EQ(raw.find("TOP-SECRET"), std::string::npos);
      EXPECT_NE(raw.find("err"), std::string::npos);
    }
  }
  // The in-process path still has both.
  EXPECT_EQ(v.get_signing_key()->view(), kKey);
  EXPECT_EQ(v.get_l2_creds()->view(), creds);
}

}  // namespace
}  // namespace quorvane::vault
