// The market stream over real sockets (libsoup) against the running exchange simulator,
// whose URLs the wrapper script exports: the direct channel, the relay channel, the auto
// fallback when the direct socket is refused, the market maker's activity reaching the
// store, and a silent socket being cured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/preference_store.h"
#include "marketdata/market_stream.h"
#include "marketdata/market_wiring.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/url.h"
#include "runtime/soup_runtime.h"
#include "runtime/task.h"

namespace quorvane::marketdata {
namespace {

using nlohmann::json;
using relay::testing::spin_until;
using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::SoupRuntime;

struct Log final : DiagnosticSink {
  std::vector<std::string> tags;
  void log(std::string_view tag, nlohmann::ordered_json) override { tags.emplace_back(tag); }
  [[nodiscard]] bool has(std::string_view tag) const {
    for (const auto& t : tags) {
      if (t == tag) return true;
    }
    return false;
  }
};

struct NoCache final : VolumeCacheStorage {
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  bool write(const std::string&, const std::string&) override { return true; }
};

class SimulatorStream : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
    env_ = relay::endpoints_from_environment();
    ASSERT_NE(env_.clob, relay::build_endpoints().clob) << "the endpoint variables are not set";
    ASSERT_TRUE(call("DELETE", "/faults", json()));
    ASSERT_TRUE(call("POST", "/activity", json{{"running", false}}));
    auto state = call("GET", "/state", json());
    ASSERT_TRUE(state);
    token_ = (*state)["markets"][0]["tokens"][0].get<std::string>();

    // The wiring production runs: the relay client's endpoints and REST sources.
    servers_.emplace(rt_, area_, env_.relay, false);
    client_.emplace(rt_, env_, *servers_, [this] { return mode_; });
    books_.emplace(*client_);
    history_.emplace(*client_);
  }

  std::optional<json> call(const std::string& method, const std::string& path, const json& body) {
    HttpRequest request;
    request.method = method;
    request.url = control_ + path;
    request.headers = {{"Content-Type", "application/json"}};
    if (!body.is_null()) request.body = body.dump();
    request.timeout_ms = 10'000;
    std::optional<HttpResponse> answer;
    auto pending = rt_.http(std::move(request), [&](HttpResponse r) { answer = std::move(r); });
    spin_until(rt_, [&] { return answer.has_value(); });
    if (!answer || answer->status != 200) return std::nullopt;
    return json::parse(answer->body, nullptr, false);
  }

  MarketStream& stream(StreamTimings timings = {}) {
    stream_.emplace(
        store_, MarketStreamDeps{rt_, market_endpoints(*client_), *books_, *history_, log_, cache_},
        timings);
    return *stream_;
  }

  const MarketData& s() const { return store_.state(); }
  bool live_with_book() const {
    return s().bookStatus == BookStatus::live && s().bestBid > 0 && s().bestAsk < 1;
  }

  SoupRuntime rt_;
  std::string control_;
  relay::Endpoints env_;
  std::string token_;
  TransportMode mode_ = TransportMode::direct;
  foundation::PreferenceStore prefs_;
  foundation::StorageArea area_{prefs_, "main"};
  std::optional<relay::ServerSelection> servers_;
  std::optional<relay::ApiClient> client_;
  std::optional<RelayBookSource> books_;
  std::optional<RelayTradeHistorySource> history_;
  Log log_;
  NoCache cache_;
  MarketDataStore store_;
  std::optional<MarketStream> stream_;
};

TEST_F(SimulatorStream, MarketMakerActivityReachesTheStoreOnBothChannels) {
  for (TransportMode mode : {TransportMode::direct, TransportMode::indirect}) {
    mode_ = mode;
    MarketStream& st = stream();
    st.connect(token_);
    ASSERT_TRUE(spin_until(rt_, [&] { return live_with_book(); })) << to_string(mode);
    EXPECT_EQ(st.on_relay(), mode == TransportMode::indirect);
    EXPECT_TRUE(s().isConnected);

    const auto before = st.eventos();
    ASSERT_TRUE(call("POST", "/advance", json{{"steps", 20}}));
    EXPECT_TRUE(spin_until(rt_, [&] { return st.eventos() > before; })) << to_string(mode);
    EXPECT_LT(s().bestBid, s().bestAsk) << to_string(mode);
    st.disconnect();
    EXPECT_EQ(s().bookStatus, BookStatus::offline);
  }
}

TEST_F(SimulatorStream, AutoMovesToTheRelayWhenTheDirectSocketIsRefused) {
  mode_ = TransportMode::automatic;
  ASSERT_TRUE(call("POST", "/faults",
                   json{{"service", "clob"}, {"kind", "ws-never-open"}, {"path", "/ws/market"}}));
  MarketStream& st = stream();
  st.connect(token_);
  ASSERT_TRUE(spin_until(rt_, [&] { return live_with_book(); }));
  EXPECT_TRUE(st.on_relay());
  EXPECT_TRUE(log_.has("book.cai.pro.indireto"));
  st.disconnect();
}

TEST_F(SimulatorStream, ASilentSocketIsClosedAndReopened) {
  // The same watchdog rules on a faster clock, so the cure happens within a second or two.
  StreamTimings fast;
  fast.watchdog = 100;
  fast.silence = 300;
  fast.cure = 600;
  fast.cure_spacing = 60'000;
  MarketStream& st = stream(fast);
  st.connect(token_);
  ASSERT_TRUE(spin_until(rt_, [&] { return live_with_book(); }));
  ASSERT_TRUE(call("POST", "/advance", json{{"steps", 5}}));
  ASSERT_TRUE(spin_until(rt_, [&] { return st.eventos() > 0; }));
  // The market maker is frozen: the socket stays open and says nothing.
  ASSERT_TRUE(spin_until(rt_, [&] { return log_.has("book.silencio.cura"); }));
  EXPECT_TRUE(log_.has("book.silencio"));
  // The close with 4000 comes back through the close path, which reconnects.
  ASSERT_TRUE(spin_until(rt_, [&] { return log_.has("book.reconecta.em"); }));
  ASSERT_TRUE(
      spin_until(rt_, [&] { return s().isConnected && s().bookStatus == BookStatus::live; }));
  st.disconnect();
}

}  // namespace
}  // namespace quorvane::marketdata
