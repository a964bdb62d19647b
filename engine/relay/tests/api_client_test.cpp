#include "relay/api_client.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "crypto/l2_auth.h"
#include "foundation/preference_keys.h"
#include "relay/account.h"
#include "relay/orders.h"
#include "relay/tests/client_fixture.h"

namespace quorvane::relay {
namespace {

using foundation::PreferenceStore;
using foundation::StorageArea;
using runtime::HttpRequest;
using runtime::HttpResponse;
using namespace testing;

SignedRequest signed_post() {
  return SignedRequest{
      "POST", "/order", {{"POLY_API_KEY", "k"}, {"POLY_SIGNATURE", "s"}}, R"({"order":1})"};
}

// ---------------------------------------------------------------- relay requests

TEST(RelayRequest, AddsTheJsonContentTypeUnlessRawFormDataOrAlreadySet) {
  struct Case {
    const char* name;
    RelayRequest request;
    const char* content_type;  // nullptr: none sent
  };
  RelayRequest plain;
  plain.path = "/order/open";
  RelayRequest raw = plain;
  raw.raw = true;
  RelayRequest form = plain;
  form.method = "POST";
  form.form_data = true;
  RelayRequest own = plain;
  own.headers = {{"content-type", "text/plain"}};
  const Case cases[] = {{"plain", plain, "application/json"},
                        {"raw", raw, nullptr},
                        {"form data", form, nullptr},
                        {"caller's own", own, "text/plain"}};
  for (const Case& c : cases) {
    Fixture f;
    f.rt.on("*", std::string(kRelay) + "/order/open", 200, "[]");
    auto answer = f.run(f.client.relay_request(c.request));
    ASSERT_TRUE(answer) << c.name;
    const auto* sent = f.rt.last_request();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->url(), std::string(kRelay) + "/order/open");
    const std::string* type = sent->header("Content-Type");
    if (c.content_type) {
      ASSERT_NE(type, nullptr) << c.name;
      EXPECT_EQ(*type, c.content_type) << c.name;
    } else {
      EXPECT_EQ(type, nullptr) << c.name;
    }
    EXPECT_LE(sent->request().headers.size(), 1u) << c.name;
  }
}

TEST(RelayRequest, FailuresCarryTheRefusalTextOrTheStatusText) {
  struct Case {
    HttpResponse answer;
    ApiError expected;
  };
  const Case cases[] = {
      {{400, "Bad Request", {}, R"({"detail":"saldo insuficiente"})", {}},
       {400, "saldo insuficiente"}},
      {{502, "Bad Gateway", {}, "<html>upstream</html>", {}}, {502, "Bad Gateway"}},
      {{500, "Internal Server Error", {}, R"({"error":"x"})", {}}, {500, "x"}},
      {{400,
        "Bad Request",
        {},
        R"({"error_msg":"invalid post-only order: order crosses book"})",
        {}},
       {400, "invalid post-only order: order crosses book"}},
      {{422, "Unprocessable Entity", {}, R"({"detail":[{"loc":["query"]}]})", {}},
       {422, "Unprocessable Entity"}},
      {{500, "Internal Server Error", {}, R"({"detail":""})", {}}, {500, "Internal Server Error"}},
      {{503, "", {}, "", {}}, {503, "HTTP 503"}},
      {{0, {}, {}, {}, "Connection refused"}, {0, "Connection refused"}},
      {{0, {}, {}, {}, ""}, {0, "erro de rede"}},
      {{200, "OK", {}, "not json", {}}, {200, "resposta ilegível"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.rt.on("GET", std::string(kRelay) + "/order/open", c.answer);
    auto answer = f.run(relay_open_orders(f.client));
    ASSERT_FALSE(answer) << c.answer.body;
    EXPECT_EQ(answer.error(), c.expected) << c.answer.body;
  }
}

TEST(RelayRequest, CentralRequestsIgnoreTheAssignedServer) {
  Fixture f;
  ASSERT_EQ(f.area.set(foundation::keys::servidor,
                       R"({"nome":"sp1","api":"https://sp1.example/api","fixo":true,"em":1})"),
            foundation::SetResult::Ok);
  f.rt.on("GET", "https://sp1.example/api/order/open", 200, "[]");
  f.rt.on("GET", std::string(kRelay) + "/nickname/*", 200, R"({"nickname":"ana"})");

  EXPECT_TRUE(f.run(relay_open_orders(f.client)));
  EXPECT_EQ(f.run(read_nickname(f.client, "0xAbC")), std::optional<std::string>("ana"));
  EXPECT_EQ(f.rt.last_request()->url(), std::string(kRelay) + "/nickname/0xAbC");
  EXPECT_EQ(f.sent_to("https://sp1.example/api/order/open"), 1u);
}

TEST(RelayRequest, ReadingANicknameGivesNothingOnAnyFailure) {
  Fixture f;
  f.rt.on("GET", std::string(kRelay) + "/nickname/*", 404, R"({"detail":"sem nickname"})");
  EXPECT_EQ(f.run(read_nickname(f.client, "0xabc")), std::nullopt);
  f.rt.on("GET", std::string(kRelay) + "/nickname/*", 200, R"({"nickname":null})");
  EXPECT_EQ(f.run(read_nickname(f.client, "0xabc")), std::nullopt);
}

// ---------------------------------------------------------------- CLOB calls

TEST(ClobSignedCall, TheRefusalTextFollowsTheFirstPresentField) {
  struct Case {
    HttpResponse answer;
    ApiError expected;
  };
  const Case cases[] = {
      {{400, "Bad Request", {}, R"({"error":"e","errorMsg":"m","message":"x","detail":"d"})", {}},
       {400, "e"}},
      {{400, "Bad Request", {}, R"({"errorMsg":"not enough balance","detail":"d"})", {}},
       {400, "not enough balance"}},
      {{425, "Too Early", {}, R"({"message":"m","detail":"d"})", {}}, {425, "m"}},
      {{503, "Service Unavailable", {}, R"({"detail":"trading is disabled"})", {}},
       {503, "trading is disabled"}},
      {{400, "Bad Request", {}, R"({"error":"","message":"second"})", {}}, {400, "second"}},
      {{403, "Forbidden", {}, "<html>blocked</html>", {}}, {403, "Forbidden"}},
      {{0, {}, {}, {}, ""}, {0, "Falha de rede no modo direto (VPN?)"}},
      {{0, {}, {}, {}, "Name resolution failed"}, {0, "Name resolution failed"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.rt.on("POST", std::string(kClob) + "/order", c.answer);
    auto answer = f.run(f.client.clob_signed(signed_post()));
    ASSERT_FALSE(answer) << c.answer.body;
    EXPECT_EQ(answer.error(), c.expected) << c.answer.body;
  }
}

TEST(ClobSignedCall, SendsTheEnvelopeAsSignedAndOmitsTheBodyOfAGet) {
  Fixture f;
  f.rt.on("*", std::string(kClob) + "/*", 200, "not json");
  auto posted = f.run(f.client.clob_signed(signed_post()));
  ASSERT_TRUE(posted);
  EXPECT_EQ(*posted, json::object()) << "an unreadable 2xx body reads as an empty object";
  const auto* post = f.rt.last_request();
  EXPECT_EQ(post->method(), "POST");
  EXPECT_EQ(post->body(), R"({"order":1})");
  EXPECT_EQ(*post->header("POLY_SIGNATURE"), "s");

  SignedRequest read{"GET", "/data/orders?next_cursor=MTAw", {{"POLY_API_KEY", "k"}}, "ignored"};
  ASSERT_TRUE(f.run(f.client.clob_signed(read)));
  const auto* get = f.rt.last_request();
  EXPECT_EQ(get->url(), std::string(kClob) + "/data/orders?next_cursor=MTAw");
  EXPECT_TRUE(get->body().empty());
}

TEST(ClobPlainGet, FailsWithStatusAndAFaultPageIsAFailureNotData) {
  Fixture f;
  f.rt.on("GET", std::string(kClob) + "/tick-size*",
          HttpResponse{404, "Not Found", {}, R"({"error":"no market"})", {}});
  auto missing = f.run(f.client.clob_get("/tick-size?token_id=1"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (ApiError{404, "Not Found"})) << "the status text, not the body";

  // CDN fault pages come with 200, 403 or 429; none of them is data.
  for (int status : {200, 403, 429}) {
    f.rt.on("GET", std::string(kClob) + "/tick-size*", status, "<html><body>Just a moment</body>");
    auto page = f.run(f.client.clob_get("/tick-size?token_id=1"));
    ASSERT_FALSE(page) << status;
    EXPECT_EQ(page.error().status, status);
  }
  f.rt.on("GET", std::string(kClob) + "/tick-size*", 200, "minimum_tick_size=0.01");
  auto odd = f.run(f.client.clob_get("/tick-size?token_id=1"));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), (ApiError{200, kUnreadable}));

  f.rt.on("GET", std::string(kClob) + "/tick-size*", HttpResponse{0, {}, {}, {}, ""});
  auto offline = f.run(f.client.clob_get("/tick-size?token_id=1"));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), (ApiError{0, "Falha de rede no modo direto (VPN?)"}));
}

// ---------------------------------------------------------------- the signed-call route

TEST(SignedCallRoute, FallsBackToTheRelayOnlyOnABlockedOrUnreachableRouteInAuto) {
  struct Case {
    TransportMode mode;
    int direct_status;  // 0: network failure
    std::size_t direct_calls;
    std::size_t relay_calls;
    bool ok;
    int failure_status;
  };
  const Case cases[] = {
      {TransportMode::automatic, 400, 1, 0, false, 400},
      {TransportMode::automatic, 403, 1, 1, true, 0},
      {TransportMode::automatic, 0, 1, 1, true, 0},
      {TransportMode::automatic, 503, 1, 0, false, 503},
      {TransportMode::automatic, 200, 1, 0, true, 0},
      {TransportMode::direct, 403, 1, 0, false, 403},
      {TransportMode::direct, 0, 1, 0, false, 0},
      {TransportMode::indirect, 200, 0, 1, true, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.mode = c.mode;
    if (c.direct_status == 0) {
      f.rt.on("POST", std::string(kClob) + "/order", HttpResponse{0, {}, {}, {}, "blocked"});
    } else {
      f.rt.on("POST", std::string(kClob) + "/order", c.direct_status,
              R"({"success":true,"orderID":"0xd","error":"refused"})");
    }
    f.rt.on("POST", std::string(kRelay) + "/clob/relay", 200, R"({"success":true,"orderID":"0xr"})",
            {{"X-Vps-Ms", "12"}, {"X-Corretora-Ms", "9.5"}});
    auto answer = f.run(f.client.signed_call(signed_post()));
    const std::string label =
        std::string(to_string(c.mode)) + " " + std::to_string(c.direct_status);
    EXPECT_EQ(f.sent_to(std::string(kClob) + "/order"), c.direct_calls) << label;
    EXPECT_EQ(f.sent_to(std::string(kRelay) + "/clob/relay"), c.relay_calls) << label;
    ASSERT_EQ(answer.ok(), c.ok) << label;
    if (!c.ok) {
      EXPECT_EQ(answer.error().status, c.failure_status) << label;
      continue;
    }
    EXPECT_EQ(answer->via_relay, c.relay_calls == 1) << label;
    if (answer->via_relay) {
      EXPECT_EQ(answer->body["orderID"], "0xr");
      EXPECT_EQ(answer->timing, (RelayTiming{12, 9.5}));
    } else {
      EXPECT_FALSE(answer->timing);
    }
  }
}

TEST(SignedCallRoute, TheRelayCarriesTheEnvelopeUnchanged) {
  Fixture f;
  f.rt.on("POST", std::string(kRelay) + "/clob/relay", 200, "{}");
  SignedRequest read{"GET", "/data/orders?next_cursor=MTAw", {{"POLY_ADDRESS", "0xa"}}, ""};
  ASSERT_TRUE(f.run(f.client.signed_call(read)));
  const auto* sent = f.rt.last_request();
  EXPECT_EQ(*sent->header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(sent->body()),
            json::parse(R"({"method":"GET","path":"/data/orders?next_cursor=MTAw",
                            "headers":{"POLY_ADDRESS":"0xa"},"body":""})"));
}

TEST(SignedCallRoute, ARelayRefusalArrivesWithItsDetail) {
  Fixture f;
  f.rt.on("POST", std::string(kRelay) + "/clob/relay", 400,
          R"({"detail":"not enough balance / allowance"})", {{"X-Vps-Ms", "3"}});
  auto answer = f.run(f.client.signed_call(signed_post()));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (ApiError{400, "not enough balance / allowance"}));
}

TEST(RelayTimingNote, NeedsBothHeadersAndBothNumeric) {
  struct Case {
    runtime::Headers headers;
    std::optional<RelayTiming> expected;
  };
  const Case cases[] = {
      {{{"X-Vps-Ms", "12"}}, std::nullopt},
      {{{"X-Corretora-Ms", "12"}}, std::nullopt},
      {{{"x-vps-ms", "12"}, {"x-corretora-ms", "30"}}, RelayTiming{12, 30}},
      {{{"X-Vps-Ms", " 4.5 "}, {"X-Corretora-Ms", "0"}}, RelayTiming{4.5, 0}},
      {{{"X-Vps-Ms", "12ms"}, {"X-Corretora-Ms", "30"}}, std::nullopt},
      {{{"X-Vps-Ms", ""}, {"X-Corretora-Ms", "30"}}, std::nullopt},
      {{{"X-Vps-Ms", "NaN"}, {"X-Corretora-Ms", "30"}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(relay_timing(c.headers), c.expected);

  Fixture f;
  f.rt.on("POST", std::string(kRelay) + "/clob/relay", 200, "{}", {{"X-Vps-Ms", "7"}});
  auto answer = f.run(f.client.relay_signed(signed_post()));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->timing) << "only X-Vps-Ms: no timing note";
}

// ---------------------------------------------------------------- data API

TEST(DataApiPagedRead, FollowsCursorsDropsNonObjectsAndStopsAtThePageLimit) {
  Fixture f;
  int page = 0;
  f.rt.on("GET", std::string(kData) + "/v2/positions*",
          [&](const HttpRequest&) -> std::optional<HttpResponse> {
            ++page;
            const std::string next = page < 3 ? "c" + std::to_string(page) : "";
            return HttpResponse{200,
                                "OK",
                                {},
                                R"({"data":[{"n":)" + std::to_string(page) + R"(},7,null],
                                    "pagination":{"next_cursor":")" +
                                    next + R"("}})",
                                {}};
          });
  auto all = f.run(f.client.data_paged("/v2/positions", {{"user", "0xa"}, {"limit", "1000"}}, 5));
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->cut);
  EXPECT_EQ(all->rows, json::parse(R"([{"n":1},{"n":2},{"n":3}])"));
  const auto sent = f.rt.requests_to(kData);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]->url(), std::string(kData) + "/v2/positions?user=0xa&limit=1000");
  EXPECT_EQ(sent[2]->url(), std::string(kData) + "/v2/positions?user=0xa&limit=1000&cursor=c2");

  page = 0;
  auto cut = f.run(f.client.data_paged("/v2/positions", {{"user", "0xa"}}, 2));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->cut);
  EXPECT_EQ(cut->rows.size(), 2u);
}

TEST(DataApiPagedRead, FailuresKeepTheirStatusAndUnreadablePagesFail) {
  Fixture f;
  f.rt.on("GET", std::string(kData) + "/v2/activity*", HttpResponse{0, {}, {}, {}, ""});
  auto offline = f.run(f.client.data_paged("/v2/activity", {}, 50));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), (ApiError{0, "Falha de rede na data-api (VPN?)"}));

  f.rt.on("GET", std::string(kData) + "/v2/activity*", 429, "", {}, 0);
  auto limited = f.run(f.client.data_paged("/v2/activity", {}, 50));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().status, 429);

  // A fault page would read as "no activity": a failure instead.
  f.rt.on("GET", std::string(kData) + "/v2/activity*", 200, "<html>");
  auto odd = f.run(f.client.data_paged("/v2/activity", {}, 50));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), (ApiError{200, kUnreadable}));
  auto page = f.run(f.client.data_get("/v2/activity"));
  ASSERT_FALSE(page);
  f.rt.on("GET", std::string(kData) + "/v2/activity*", 200, R"({"rows":[]})");
  EXPECT_FALSE(f.run(f.client.data_paged("/v2/activity", {}, 50))) << "no data list";
}

TEST(SocketUrls, RelaySocketsLiveOnTheAssignedServersHost) {
  Fixture f;
  EXPECT_EQ(f.client.relay_orderbook_ws_url("123"),
            "wss://central.example/ws/orderbook?token_id=123");
  ASSERT_EQ(f.area.set(foundation::keys::servidor,
                       R"({"nome":"sp1","api":"https://sp1.example/x/api","fixo":true,"em":1})"),
            foundation::SetResult::Ok);
  EXPECT_EQ(f.client.relay_user_ws_url(""), "wss://sp1.example/x/ws/user");
  EXPECT_EQ(f.client.relay_user_ws_url("a+b"), "wss://sp1.example/x/ws/user?ticket=a%2Bb");
  EXPECT_EQ(f.client.clob_market_ws_url(), "wss://ws.test/ws/market");
  EXPECT_EQ(f.client.clob_user_ws_url(), "wss://ws.test/ws/user");
}

// ---------------------------------------------------------------- signing and settings

TEST(SignedRequestBuilding, TheSignatureCoversThePathWithoutItsQuery) {
  crypto::ApiCredentials creds{"key-1",
                               crypto::SecretString(std::string("c2VjcmV0LXNlY3JldC1zZWNyZXQ=")),
                               crypto::SecretString(std::string("pass"))};
  auto request = sign_request(creds, "0xAddr", 1700000000, "GET", "/data/orders?next_cursor=MTAw");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/data/orders?next_cursor=MTAw");
  const std::string* signature = runtime::find_header(request->headers, "POLY_SIGNATURE");
  ASSERT_NE(signature, nullptr);
  auto expected =
      crypto::l2_signature("c2VjcmV0LXNlY3JldC1zZWNyZXQ=", "1700000000", "GET", "/data/orders", "");
  ASSERT_TRUE(expected);
  EXPECT_EQ(*signature, *expected);
  EXPECT_EQ(*runtime::find_header(request->headers, "POLY_API_KEY"), "key-1");
}

TEST(TransportPreference, UnknownOrAbsentValuesMeanIndirect) {
  PreferenceStore store;
  StorageArea area(store, "main");
  EXPECT_EQ(read_transport_mode(area), TransportMode::indirect);
  const std::pair<const char*, TransportMode> cases[] = {
      {"direct", TransportMode::direct},     {"auto", TransportMode::automatic},
      {"indirect", TransportMode::indirect}, {"Direct", TransportMode::indirect},
      {"\"auto\"", TransportMode::indirect}, {"", TransportMode::indirect}};
  for (const auto& [text, mode] : cases) {
    ASSERT_EQ(area.set(foundation::keys::transport, text), foundation::SetResult::Ok);
    EXPECT_EQ(read_transport_mode(area), mode) << text;
  }
  EXPECT_TRUE(store_transport_mode(area, TransportMode::automatic));
  EXPECT_EQ(*area.peek(foundation::keys::transport), "auto");
}

TEST(EndpointSettings, EnvironmentVariablesReplaceTheBuildDefaults) {
  const Endpoints defaults = build_endpoints();
  EXPECT_TRUE(is_valid_api_base(defaults.relay)) << defaults.relay;
  EXPECT_EQ(defaults.clob.rfind("https://", 0), 0u);

  std::map<std::string, std::string> env{
      {"QUORVANE_CLOB_URL", " http://127.0.0.1:9001/ "},
      {"QUORVANE_RELAY_URL", "http://127.0.0.1:9005/api"},
      {"QUORVANE_STATUS_URL", "http://127.0.0.1:9004/"},
      {"QUORVANE_DATA_URL", ""},
      {"QUORVANE_UPDATE_URL", "http://127.0.0.1:9006/updates/latest.json "},
      {"QUORVANE_UPDATE_PUBLIC_KEY", " a2V5\n"}};
  const Endpoints e =
      endpoints_from_environment([&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
      });
  EXPECT_EQ(e.clob, "http://127.0.0.1:9001");
  EXPECT_EQ(e.relay, "http://127.0.0.1:9005/api");
  EXPECT_EQ(e.status, "http://127.0.0.1:9004/") << "a document URL keeps its slash";
  EXPECT_EQ(e.data, defaults.data) << "an empty variable changes nothing";
  EXPECT_EQ(e.gamma, defaults.gamma);
  EXPECT_EQ(e.update, "http://127.0.0.1:9006/updates/latest.json");
  EXPECT_EQ(e.update_public_key, "a2V5");
  EXPECT_TRUE(defaults.update.starts_with("https://") &&
              defaults.update.ends_with("/updates/latest.json"))
      << defaults.update;
  EXPECT_EQ(defaults.update_public_key.size(), 152u);
}

}  // namespace
}  // namespace quorvane::relay
