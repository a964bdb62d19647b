#include "wallet/wallet_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view_context.h"
#include "foundation/tests/recording_sink.h"
#include "runtime/fake_runtime.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::wallet {
namespace {

using Sink = foundation::testing::RecordingSink;

TEST(WalletView, AWindowWithAVaultOffersThePanelAndPushesItsState) {
  runtime::FakeRuntime rt;
  testing::MemoryStore secrets;
  vault::Vault vault(secrets);
  Sink sink;

  app::Services bare{rt, std::make_shared<foundation::PreferenceStore>(),
                     std::make_shared<foundation::BroadcastHub>(rt)};
  app::ViewContext without(bare, "main", "/settings", sink);
  EXPECT_EQ(without.wallet(), nullptr);
  EXPECT_FALSE(without.commands().has("wallet_state"));

  app::Services services{rt, bare.prefs, bare.hub};
  services.vault = &vault;
  app::ViewContext view(services, "main", "/settings", sink);
  ASSERT_NE(view.wallet(), nullptr);
  ASSERT_TRUE(
      arm_key(vault, "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318", true));

  std::vector<bridge::CallResult> replies;
  view.commands().call(view.call_context(), "wallet_state", json::object(),
                       [&](bridge::CallResult r) { replies.push_back(std::move(r)); });
  rt.advance(100);
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].ok) << replies[0].error;
  EXPECT_EQ(replies[0].value["form"], "halfReady");
  EXPECT_EQ(replies[0].value["keyKept"], true);

  json pushed;
  for (const json& p : sink.pushes) {
    if (p["topic"] == kStateTopic) pushed = p["value"];
  }
  EXPECT_EQ(pushed, replies[0].value);
}

}  // namespace
}  // namespace quorvane::wallet
