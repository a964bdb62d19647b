// The main window's quick list over real HTTP against the running exchange simulator:
// the command a window offers reaches Gamma and answers with links that open ladders.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/view_context.h"
#include "foundation/preference_store.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "runtime/soup_runtime.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::app {
namespace {

using nlohmann::json;

struct NullSink : bridge::ViewSink {
  void push(std::string) override {}
};

TEST(QuickListOnSimulator, TheMainWindowListsOpenOutcomesWithTheirLadderLinks) {
  ASSERT_NE(relay::endpoints_from_environment().gamma, relay::build_endpoints().gamma)
      << "run through engine/relay/itests/with_simulator";
  runtime::SoupRuntime rt;
  wallet::testing::MemoryStore secrets;
  vault::Vault vault(secrets);
  app::Services services{rt, std::make_shared<foundation::PreferenceStore>(),
                         std::make_shared<foundation::BroadcastHub>(rt), &vault};
  NullSink sink;
  app::ViewContext main(services, "main", "/markets", sink);

  std::optional<json> reply;
  main.commands().dispatch(main.call_context(), R"({"id":1,"cmd":"markets_quick","args":{}})",
                           [&](std::string r) { reply = json::parse(r); });
  ASSERT_TRUE(relay::testing::spin_until(rt, [&] { return reply.has_value(); }))
      << "no answer in 30 s";
  ASSERT_TRUE(reply->contains("ok")) << reply->dump();

  const json& events = reply->at("ok");
  ASSERT_TRUE(events.is_array());
  ASSERT_FALSE(events.empty());
  for (const auto& ev : events) {
    for (const auto& m : ev.at("markets")) {
      for (const auto& o : m.at("outcomes")) {
        const std::string token = o.at("token");
        ASSERT_FALSE(token.empty());
        EXPECT_EQ(o.at("link").get<std::string>().rfind(
                      "/ladder?token=" + token + "&popup=true&title=", 0),
                  0u)
            << o.dump();
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::app
