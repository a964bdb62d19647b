// The user stream's connection on the scripted socket: which route, what it sends, the
// keep-alive, the back-off and the `auto` fall to the relay.
#include "orders/user_stream.h"

#include <gtest/gtest.h>

#include "orders/tests/test_credentials.h"
#include "relay/tests/client_fixture.h"
#include "wallet/tests/memory_store.h"

namespace quorvane::orders {
namespace {

using relay::TransportMode;
using relay::testing::kRelay;

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kFunder = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
constexpr const char* kDirectUrl = "wss://ws.test/ws/user";
constexpr const char* kAuth =
    R"({"apiKey":"api-key","secret":"c2VjcmV0LXNlY3JldC1zZWNyZXQ=","passphrase":"pass"})";

struct Fixture : relay::testing::Fixture {
  wallet::testing::MemoryStore secrets;
  vault::Vault vault{secrets};
  wallet::Wallet wallet{rt, vault, client, {}};
  std::vector<StreamStatus> statuses;
  std::vector<std::string> texts;
  int refreshes = 0;
  std::vector<std::pair<bool, runtime::Millis>> reads;
  UserStream stream{UserStreamDeps{rt, wallet, client, {}}, ports()};

  UserStreamPorts ports() {
    UserStreamPorts p;
    p.status_changed = [this](StreamStatus s) { statuses.push_back(s); };
    p.on_text = [this](std::string_view t) { texts.emplace_back(t); };
    p.refresh_position = [this] { ++refreshes; };
    p.read_orders = [this](bool silent, runtime::Millis age) { reads.emplace_back(silent, age); };
    return p;
  }
  void own_credentials() {
    ASSERT_FALSE(vault.arm_signing_key(kKey, false));
    testing::arm_test_credentials(vault, kFunder);
  }
  std::string relay_url(const std::string& ticket = {}) { return client.relay_user_ws_url(ticket); }
  runtime::FakeSocketPeer& socket() { return *rt.last_socket(); }
};

TEST(UserStream, AuthenticatesByRouteAndKeepsAlive) {
  struct Case {
    const char* name;
    TransportMode mode;
    bool direct;
  };
  for (const Case& c : std::vector<Case>{{"direct", TransportMode::direct, true},
                                         {"auto starts direct", TransportMode::automatic, true},
                                         {"through the relay", TransportMode::indirect, false}}) {
    Fixture f;
    f.own_credentials();
    f.mode = c.mode;
    f.stream.start();
    ASSERT_EQ(f.rt.sockets().size(), 1u) << c.name;
    EXPECT_EQ(f.socket().url(), c.direct ? std::string(kDirectUrl) : f.relay_url()) << c.name;
    EXPECT_EQ(f.stream.status(), StreamStatus::connecting);

    f.socket().accept();
    ASSERT_EQ(f.socket().sent().size(), 1u) << c.name;
    EXPECT_EQ(f.socket().sent()[0], c.direct
                                        ? std::string(R"({"type":"user","auth":)") + kAuth + "}"
                                        : std::string(R"({"auth":)") + kAuth + "}")
        << c.name;
    EXPECT_EQ(f.statuses, (std::vector{StreamStatus::connecting, StreamStatus::live})) << c.name;
    EXPECT_EQ(f.refreshes, 1);
    EXPECT_EQ(f.reads, (std::vector<std::pair<bool, runtime::Millis>>{{true, 2'000}}));

    f.rt.advance(9'999);
    EXPECT_EQ(f.socket().sent().size(), 1u);
    f.rt.advance(1);
    EXPECT_EQ(f.socket().sent().back(), "PING");
    f.rt.advance(10'000);
    EXPECT_EQ(f.socket().sent().size(), 3u);

    f.socket().deliver("PONG");
    f.socket().deliver(R"({"event_type":"order"})");
    EXPECT_EQ(f.texts.size(), 2u);
  }
}

TEST(UserStream, TicketWhenTheTraderHasNoCredentials) {
  Fixture f;
  f.rt.on("POST", std::string(kRelay) + "/auth/ws-ticket", 200, R"({"ticket":"a b/c"})");
  f.stream.start();
  f.rt.run_until_idle();
  ASSERT_EQ(f.rt.sockets().size(), 1u);
  EXPECT_EQ(f.socket().url(), f.relay_url("a b/c"));
  EXPECT_NE(f.socket().url().find("ticket=a%20b%2Fc"), std::string::npos);
  f.socket().accept();
  EXPECT_TRUE(f.socket().sent().empty());
  EXPECT_EQ(f.stream.status(), StreamStatus::live);
}

TEST(UserStream, TicketFailuresRetryButAnEmptyTicketEndsTheAttempt) {
  Fixture f;
  f.rt.queue_random({0, 0, 0});
  f.rt.on("POST", std::string(kRelay) + "/auth/ws-ticket", 500, R"({"detail":"down"})");
  f.stream.start();
  f.rt.run_until_idle();
  EXPECT_EQ(f.sent_to(std::string(kRelay) + "/auth/ws-ticket"), 1u);
  f.rt.advance(1'000);
  f.rt.run_until_idle();
  EXPECT_EQ(f.sent_to(std::string(kRelay) + "/auth/ws-ticket"), 2u);

  f.rt.on("POST", std::string(kRelay) + "/auth/ws-ticket", 200, R"({"ticket":""})");
  f.rt.advance(2'000);
  f.rt.run_until_idle();
  EXPECT_EQ(f.sent_to(std::string(kRelay) + "/auth/ws-ticket"), 3u);
  EXPECT_TRUE(f.rt.sockets().empty());
  f.rt.advance(60'000);
  EXPECT_EQ(f.sent_to(std::string(kRelay) + "/auth/ws-ticket"), 3u);
  EXPECT_EQ(f.stream.status(), StreamStatus::connecting);
}

TEST(UserStream, BacksOffUntilItOpensAndStartsOverAfterwards) {
  Fixture f;
  f.own_credentials();
  f.mode = TransportMode::direct;
  f.rt.queue_random({0, 0, 0, 0, 0, 0, 0.999});
  f.stream.start();
  // Attempt n waits min(15 s, 1 s · 2^n) after the previous one closed.
  for (runtime::Millis wait : {1'000, 2'000, 4'000, 8'000, 15'000, 15'000}) {
    f.socket().refuse();
    std::size_t before = f.rt.sockets().size();
    f.rt.advance(wait - 1);
    EXPECT_EQ(f.rt.sockets().size(), before) << wait;
    f.rt.advance(1);
    EXPECT_EQ(f.rt.sockets().size(), before + 1) << wait;
  }
  f.socket().refuse();
  f.rt.advance(15'000 + 299);
  std::size_t before = f.rt.sockets().size();
  f.rt.advance(1);  // the jitter: up to 300 ms
  EXPECT_EQ(f.rt.sockets().size(), before + 1);

  f.socket().accept();
  f.socket().drop();
  EXPECT_EQ(f.stream.status(), StreamStatus::connecting);
  before = f.rt.sockets().size();
  f.rt.advance(1'300);
  EXPECT_EQ(f.rt.sockets().size(), before + 1);
  EXPECT_EQ(f.socket().url(), kDirectUrl);  // `direct` never falls to the relay
}

TEST(UserStream, AutoFallsToTheRelayOnceTheDirectSocketNeverOpened) {
  Fixture f;
  f.own_credentials();
  f.mode = TransportMode::automatic;
  f.stream.start();
  f.socket().accept();  // opened once: a later drop keeps the direct route
  f.socket().drop();
  f.rt.advance(1'300);
  EXPECT_EQ(f.socket().url(), kDirectUrl);
  EXPECT_FALSE(f.stream.direct_failed());

  f.socket().refuse();
  EXPECT_TRUE(f.stream.direct_failed());
  f.rt.advance(2'300);
  EXPECT_EQ(f.socket().url(), f.relay_url());
  f.socket().refuse();
  f.rt.advance(4'300);
  EXPECT_EQ(f.socket().url(), f.relay_url());

  f.stream.stop();  // a restart keeps the route learnt in this run
  f.stream.start();
  EXPECT_EQ(f.socket().url(), f.relay_url());
}

TEST(UserStream, StopClosesEverything) {
  Fixture f;
  f.own_credentials();
  f.mode = TransportMode::direct;
  f.stream.start();
  f.socket().accept();
  f.stream.stop();
  EXPECT_EQ(f.stream.status(), StreamStatus::offline);
  EXPECT_TRUE(f.socket().client_close().has_value() || f.socket().abandoned());
  std::size_t sent = f.socket().sent().size();
  f.rt.advance(60'000);
  EXPECT_EQ(f.rt.sockets().size(), 1u);
  EXPECT_EQ(f.socket().sent().size(), sent);

  // Without credentials in the record, own-credential mode is not held: the ticket route.
  Fixture g;
  g.stream.start();
  EXPECT_EQ(g.sent_to(std::string(kRelay) + "/auth/ws-ticket"), 1u);
  g.stream.stop();
  EXPECT_EQ(g.statuses.back(), StreamStatus::offline);
}

}  // namespace
}  // namespace quorvane::orders
