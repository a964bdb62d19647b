#include "orders/market_orders_command.h"

#include <gtest/gtest.h>

#include "foundation/broadcast_hub.h"
#include "foundation/preferences.h"
#include "relay/tests/client_fixture.h"
#include "vault/vault.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::testing::kRelay;

std::string relay(std::string_view path) { return std::string(kRelay) + std::string(path); }

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  foundation::BroadcastHub hub{rt};
  foundation::Preferences prefs{store, "main", rt};
  AccountOrdersStore orders{rt, prefs, &hub};
  bridge::CommandTable table;
  MarketOrdersCommands commands{table, wallet, client, orders, {}};

  bridge::CallResult call(const std::string& name, const json& args = nullptr) {
    std::optional<bridge::CallResult> out;
    table.call(bridge::CallContext{"main"}, name, args,
               [&](bridge::CallResult r) { out = std::move(r); });
    rt.advance_until_idle();
    EXPECT_TRUE(out) << name << " never answered";
    return out ? *out : bridge::CallResult::failure("unanswered");
  }
};

TEST(MarketOrdersCommands, CancelListAndBalanceWithoutCredentials) {
  Fixture f;
  const std::string id = "0x" + std::string(64, 'b');
  f.rt.on("DELETE", relay("/order/" + id), 200, R"({"canceled":[]})");
  const auto cancelled = f.call("orders_cancel", {{"id", id}});
  ASSERT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value["ok"], true) << "any answer that does not fail is a success";
  EXPECT_EQ(cancelled.value["notice"]["title"]["key"], "avisos.sucesso");
  EXPECT_FALSE(f.call("orders_cancel", {{"id", 5}}).ok);

  // Without a known funder: straight from the relay.
  f.rt.on("GET", relay("/order/open"), 200,
          R"([{"id":"0x1","asset_id":"7","side":"sell","price":"0.5","size":"10"}])");
  const auto open = f.call("orders_open");
  ASSERT_TRUE(open.ok);
  EXPECT_EQ(open.value["fonte"], "propria");
  EXPECT_EQ(open.value["orders"][0]["side"], "SELL");
  EXPECT_EQ(open.value["orders"][0]["original_size"], "10");
  f.rt.on("GET", relay("/order/open"), 500, R"({"detail":"fora"})");
  const auto failed = f.call("orders_open");
  EXPECT_EQ(failed.value["notice"]["title"]["key"], "avisos.erroBuscarOrdens");
  EXPECT_EQ(failed.value["notice"]["description"][0]["text"], "fora");

  const auto balance = f.call("cash_balance");
  ASSERT_TRUE(balance.ok);
  EXPECT_TRUE(balance.value["balance"].is_null()) << "a failed read is not shown";
}

}  // namespace
}  // namespace quorvane::orders
