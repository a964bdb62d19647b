#include "markets/markets_view.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/recording_sink.h"
#include "foundation/view_context.h"
#include "relay/endpoints.h"
#include "runtime/fake_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"
#include "wallet/wallet_view.h"

namespace quorvane::markets {
namespace {

using foundation::testing::call_view;
using foundation::testing::RecordingSink;
using nlohmann::json;

constexpr const char* kFunderA = "0x1111111111111111111111111111111111111111";
constexpr const char* kFunderB = "0x2222222222222222222222222222222222222222";
constexpr const char* kAssigned = "https://s1.relay.test/api";

struct MarketsStart : ::testing::Test {
  MarketsStart() {
    services.vault = &vault;
    rt.on("GET", central + "/servidor/atribuir*", 200,
          json{{"nome", "s1"}, {"api", kAssigned}, {"fixo", true}}.dump());
    rt.on("GET", std::string(kAssigned) + "/auth/time", 200, "1700000000");
  }
  void hold_account(const char* funder) {
    ASSERT_FALSE(vault::arm_l2_credentials(vault,
                                           json{{"key", "k"},
                                                {"secret", "c2VjcmV0"},
                                                {"passphrase", "p"},
                                                {"funder", funder},
                                                {"signatureType", 1}},
                                           false));
  }
  std::size_t assignments() const { return rt.requests_to(central + "/servidor/atribuir").size(); }

  runtime::FakeRuntime rt;
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  foundation::Services services{rt};
  RecordingSink sink;
  const std::string central = relay::endpoints_from_environment().relay;
};

TEST_F(MarketsStart, AssignsOnceTheWalletIsKnownAndAgainWhenItChanges) {
  foundation::ViewContext main_view(services, "main", "/", sink);
  foundation::ViewContext early_ladder(services, "ladder-1", "/ladder?token=T", sink);
  ASSERT_EQ(early_ladder.wallet()->servers().api_base(), central);

  call_view(main_view, "markets_start");
  rt.run_until_idle();
  EXPECT_EQ(assignments(), 0u) << "no wallet yet: the central server stays";

  hold_account(kFunderA);
  call_view(main_view, "markets_start");
  rt.run_until_idle();
  ASSERT_EQ(assignments(), 1u);
  EXPECT_NE(rt.requests_to(central + "/servidor/atribuir")[0]->request().url.find(kFunderA),
            std::string::npos);
  EXPECT_EQ(main_view.wallet()->servers().api_base(), kAssigned) << "takes effect at once";
  EXPECT_EQ(early_ladder.wallet()->servers().api_base(), central)
      << "an open ladder keeps the server it read first";
  foundation::ViewContext late_ladder(services, "ladder-2", "/ladder?token=T", sink);
  EXPECT_EQ(late_ladder.wallet()->servers().api_base(), kAssigned);

  call_view(main_view, "markets_start");  // back from settings with the same wallet
  rt.run_until_idle();
  EXPECT_EQ(assignments(), 1u);
  hold_account(kFunderB);
  call_view(main_view, "markets_start");
  rt.run_until_idle();
  EXPECT_EQ(assignments(), 2u);

  EXPECT_TRUE(call_view(late_ladder, "markets_start").contains("err"))
      << "ladder windows never assign";
  EXPECT_EQ(assignments(), 2u);
}

}  // namespace
}  // namespace quorvane::markets
