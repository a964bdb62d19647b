// The dead-man switch: the chain of heartbeat ids, what it does without credentials, and
// that turning it off stops the beats (which lets the exchange cancel).
#include "orders/order_heartbeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orders/tests/test_credentials.h"
#include "relay/tests/client_fixture.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using nlohmann::json;
using relay::testing::kRelay;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe512961708279f1d7b1d5d8b1c3f3a1";

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  std::vector<std::string> logged;
  OrderHeartbeat heartbeat{
      rt, wallet, client,
      [this](std::string_view tag, const foundation::DiagData&) { logged.emplace_back(tag); }};
  std::vector<HeartbeatState> seen;
  foundation::Subscription sub = heartbeat.listen([this](HeartbeatState s) { seen.push_back(s); });

  void arm() {
    ASSERT_FALSE(vault.arm_signing_key(kKey, false));
    testing::arm_test_credentials(vault, "0x2222222222222222222222222222222222222222");
  }
  /// The heartbeat ids sent so far, in order (through the relay's envelope).
  std::vector<std::string> sent_ids() const {
    std::vector<std::string> out;
    for (const auto& r : rt.requests_to(std::string(kRelay) + "/clob/relay", "POST")) {
      const auto env = json::parse(r->body());
      EXPECT_EQ(env["path"], "/v1/heartbeats");
      out.push_back(json::parse(env["body"].get<std::string>())["heartbeat_id"]);
    }
    return out;
  }
};

TEST(OrderHeartbeat, OffByDefaultAndWithoutCredentialsSendsNothing) {
  Fixture f;
  f.rt.advance(30'000);
  EXPECT_TRUE(f.rt.requests().empty());
  EXPECT_EQ(f.heartbeat.state(), HeartbeatState::off);
  f.heartbeat.set_enabled(true);
  f.rt.advance(30'000);
  EXPECT_TRUE(f.rt.requests().empty());
  EXPECT_EQ(f.heartbeat.state(), HeartbeatState::unavailable);
}

TEST(OrderHeartbeat, CarriesTheLastAnsweredIdAndStopsWhenTurnedOff) {
  Fixture f;
  f.arm();
  int n = 0;
  f.rt.on("POST", std::string(kRelay) + "/clob/relay", [&](const runtime::HttpRequest&) {
    runtime::HttpResponse r;
    r.status = 200;
    r.body = json{{"heartbeat_id", "hb-" + std::to_string(++n)}}.dump();
    return std::optional(r);
  });
  f.heartbeat.set_enabled(true);
  f.rt.advance(OrderHeartbeat::kPeriodMs * 2);
  EXPECT_EQ(f.sent_ids(), (std::vector<std::string>{"", "hb-1", "hb-2"}));
  EXPECT_EQ(f.heartbeat.state(), HeartbeatState::on);
  f.heartbeat.set_enabled(false);
  f.rt.advance(OrderHeartbeat::kPeriodMs * 4);
  EXPECT_EQ(f.sent_ids().size(), 3u);
  EXPECT_EQ(f.seen, (std::vector{HeartbeatState::on, HeartbeatState::off}));
  // On again: a new chain.
  f.heartbeat.set_enabled(true);
  EXPECT_EQ(f.sent_ids().back(), "");
}

TEST(OrderHeartbeat, ARefusedIdStartsANewChainAndTheStateSaysSo) {
  Fixture f;
  f.arm();
  int n = 0;
  f.rt.on("POST", std::string(kRelay) + "/clob/relay", [&](const runtime::HttpRequest&) {
    runtime::HttpResponse r;
    ++n;
    r.status = n == 2 ? 400 : 200;
    r.body = n == 2 ? json{{"error", "invalid heartbeat id"}}.dump()
                    : json{{"heartbeat_id", "hb"}}.dump();
    return std::optional(r);
  });
  f.heartbeat.set_enabled(true);
  f.rt.advance(OrderHeartbeat::kPeriodMs);
  EXPECT_EQ(f.heartbeat.state(), HeartbeatState::failing);
  f.rt.advance(OrderHeartbeat::kPeriodMs);
  EXPECT_EQ(f.sent_ids(), (std::vector<std::string>{"", "hb", ""}));
  EXPECT_EQ(f.heartbeat.state(), HeartbeatState::on);
  EXPECT_NE(std::find(f.logged.begin(), f.logged.end(), "heartbeat.falhou"), f.logged.end());
}

}  // namespace
}  // namespace quorvane::orders
