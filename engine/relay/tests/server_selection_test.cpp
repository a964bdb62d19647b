#include "relay/server_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/preference_keys.h"
#include "relay/tests/run_task.h"
#include "relay/url.h"
#include "runtime/fake_runtime.h"

namespace quorvane::relay {
namespace {

using foundation::PreferenceStore;
using foundation::StorageArea;
using runtime::FakeRuntime;
using runtime::HttpRequest;
using runtime::HttpResponse;
using testing::run_task;
namespace keys = foundation::keys;

constexpr const char* kCentral = "https://central.example/api";
constexpr const char* kAssigned = "https://sp1.example/relay/api";

struct LogEntry {
  std::string tag;
  foundation::DiagData data;
};

struct Fixture {
  FakeRuntime rt;
  PreferenceStore store;
  StorageArea markets{store, "main"};
  std::vector<LogEntry> logs;
  ServerSelection servers{rt, markets, kCentral, false,
                          [this](std::string_view tag, foundation::DiagData data) {
                            logs.push_back({std::string(tag), std::move(data)});
                          }};

  void answer_assignment(int status, std::string body) {
    rt.on("GET", std::string(kCentral) + "/servidor/atribuir*", status, std::move(body));
  }
  void store_record(const std::string& nome, const std::string& api) {
    ASSERT_EQ(markets.set(keys::servidor, server_record_text({nome, api, true, 1})),
              foundation::SetResult::Ok);
  }
  std::optional<SelectionReason> stored_reason() {
    return parse_selection_reason(markets.peek(keys::servidor_motivo));
  }
  std::optional<ServerRecord> assign(std::string wallet = "0xWallet") {
    auto out = run_task(rt, servers.assign(std::move(wallet)));
    EXPECT_TRUE(out.has_value()) << "assignment never finished";
    return out ? *out : std::nullopt;
  }
};

TEST(ApiBase, AcceptsOnlyHttpsUrlsWhoseLastSegmentIsApi) {
  struct Case {
    const char* url;
    bool valid;
  };
  const Case cases[] = {
      {"https://relay.example/api", true},
      {"https://relay.example:8443/v1/x/api", true},
      {"https://h/api", true},
      {"https://relay.example/api/", false},
      {"http://relay.example/api", false},
      {"https:///api", false},
      {"https://api", false},
      {"https://relay.example/apis", false},
      {"https://relay.example/my api", false},
      {"https://relay.example/\xC2\xA0/api", false},      // no-break space
      {"https://relay.example/\xE3\x80\x80/api", false},  // ideographic space
      {"https://r\xC3\xA9lay.example/api", true},         // non-blank non-ASCII is fine
      {" https://relay.example/api", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_api_base(c.url), c.valid) << c.url;
}

TEST(ApiBase, WebSocketBaseSwapsTheSchemeAndDropsTheApiSegment) {
  EXPECT_EQ(ws_base_from_api("https://sp1.example/relay/api"), "wss://sp1.example/relay");
  EXPECT_EQ(ws_base_from_api("http://127.0.0.1:9000/api"), "ws://127.0.0.1:9000");
  EXPECT_EQ(ws_base_from_api("https://sp1.example/api/"), "wss://sp1.example");
  EXPECT_EQ(ws_base_from_api("https://sp1.example/apis"), "wss://sp1.example/apis");
}

TEST(ServerRecordReading, AnUnusableStoredRecordReadsAsTheCentralServer) {
  const char* unusable[] = {
      R"({"nome":"sp1","api":"https://sp1.example/api/","fixo":true,"em":1})",
      R"({"nome":"sp1","api":"http://sp1.example/api","fixo":true,"em":1})",
      R"({"nome":7,"api":"https://sp1.example/api"})",
      R"({"nome":"sp1"})",
      R"(["sp1","https://sp1.example/api"])",
      R"({"nome":"sp1","api":"https://sp1.example/api")",
  };
  for (const char* text : unusable) {
    Fixture f;
    ASSERT_EQ(f.markets.set(keys::servidor, text), foundation::SetResult::Ok);
    EXPECT_EQ(f.servers.api_base(), kCentral) << text;
    EXPECT_EQ(f.servers.ws_base(), "wss://central.example") << text;
    EXPECT_EQ(f.servers.server_name(), "central") << text;
  }

  Fixture f;
  ASSERT_EQ(f.markets.set(keys::servidor,
                          R"({"nome":"sp1","api":"https://sp1.example/api","fixo":"yes"})"),
            foundation::SetResult::Ok);
  EXPECT_EQ(f.servers.api_base(), "https://sp1.example/api");
  EXPECT_EQ(f.servers.ws_base(), "wss://sp1.example");
  EXPECT_EQ(f.servers.server_name(), "sp1");
  EXPECT_FALSE(f.servers.record()->fixo) << "a non-boolean fixo reads as false";
}

TEST(ReasonDisplay, AgeIsRoundedToTheNearestSecondAndNeverNegative) {
  const runtime::Millis now = 1'700'000'100'000;
  struct Case {
    double stored_at;
    const char* shown;
  };
  const Case cases[] = {
      {now - 2400.0, "ok · há 2s"},
      {now - 2600.0, "ok · há 3s"},
      {now - 2500.0, "ok · há 3s"},
      {now + 5000.0, "ok · há 0s"},
      {static_cast<double>(now), "ok · há 0s"},
      {now - 3'600'000.0, "ok · há 3600s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason_display(SelectionReason{"ok", c.stored_at}, now), c.shown) << c.stored_at;
  }
  EXPECT_EQ(reason_display(std::nullopt, now), "sem registro");

  Fixture f;
  EXPECT_EQ(f.servers.reason_display(), "sem registro");
  ASSERT_EQ(f.markets.set(keys::servidor_motivo, R"({"texto":"x","em":"yesterday"})"),
            foundation::SetResult::Ok);
  EXPECT_EQ(f.servers.reason_display(), "sem registro") << "an em that is not a number";
}

TEST(HealthProbe, ReportsTheAttemptThatSucceededOrTheLastAttemptsDetail) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // per attempt: status, 0 = never answers, -1 = network error
    ProbeResult expected;
    runtime::Millis took;
  };
  const Case cases[] = {
      {"first attempt answers", {200}, {true, 1, ""}, 0},
      {"first times out, second answers", {0, 204}, {true, 2, ""}, 3000},
      {"two time-outs", {0, 0}, {false, 0, "sem resposta em 6s"}, 9000},
      {"error statuses", {503, 500}, {false, 0, "HTTP 500"}, 0},
      {"network failure last", {0, -1}, {false, 0, "erro de rede"}, 3000},
  };
  for (const Case& c : cases) {
    FakeRuntime rt;
    std::size_t attempt = 0;
    std::vector<runtime::Millis> timeouts;
    rt.on("GET", std::string(kAssigned) + "/auth/time",
          [&](const HttpRequest& request) -> std::optional<HttpResponse> {
            timeouts.push_back(request.timeout_ms);
            const int answer = c.answers.at(attempt++);
            if (answer == 0) return std::nullopt;
            if (answer < 0) return HttpResponse{0, {}, {}, {}, "connection refused"};
            return HttpResponse{answer, "x", {}, "{}", {}};
          });
    const runtime::Millis start = rt.monotonic_ms();
    auto result = run_task(rt, probe_health(rt, kAssigned));
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(*result, c.expected) << c.name;
    EXPECT_EQ(rt.monotonic_ms() - start, c.took) << c.name;
    ASSERT_GE(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0], 3000) << c.name;
    if (timeouts.size() > 1) {
      EXPECT_EQ(timeouts[1], 6000) << c.name;
    }
  }
}

TEST(Assignment, SecondProbeAttemptIsNamedInTheReason) {
  Fixture f;
  f.answer_assignment(200, R"({"nome":"sp1","api":"https://sp1.example/relay/api","fixo":true})");
  int attempts = 0;
  f.rt.on("GET", std::string(kAssigned) + "/auth/time",
          [&](const HttpRequest&) -> std::optional<HttpResponse> {
            if (++attempts == 1) return std::nullopt;  // times out after 3 s
            return HttpResponse{200, "OK", {}, R"({"now":1})", {}};
          });

  auto record = f.assign();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->nome, "sp1");
  EXPECT_EQ(record->api, kAssigned);
  EXPECT_TRUE(record->fixo);
  EXPECT_EQ(record->em, static_cast<double>(f.rt.now_ms()));
  EXPECT_EQ(f.servers.api_base(), kAssigned);
  EXPECT_EQ(f.servers.ws_base(), "wss://sp1.example/relay");
  ASSERT_TRUE(f.stored_reason());
  EXPECT_EQ(f.stored_reason()->texto, "sp1: distribuidor, 2ª tentativa");

  ASSERT_EQ(f.logs.size(), 1u);
  EXPECT_EQ(f.logs[0].tag, "servidor.escolhido");
  EXPECT_EQ(f.logs[0].data.dump(),
            R"({"nome":"sp1","fixo":true,"manual":false,"tentativas":2,"ms":3000})");
}

TEST(Assignment, KindOfTheChoiceFollowsThePreferenceAndThePin) {
  struct Case {
    const char* preference;  // nullptr: key absent
    bool fixo;
    const char* reason;
    bool sends_preferido;
  };
  const Case cases[] = {
      {nullptr, true, "sp1: distribuidor", false},
      {"", false, "sp1: desvio do distribuidor", false},
      {"auto", true, "sp1: distribuidor", false},
      {"São Paulo 2", false, "sp1: manual", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    if (c.preference) {
      ASSERT_EQ(f.markets.set(keys::servidor_pref, c.preference), foundation::SetResult::Ok);
    }
    f.answer_assignment(200, std::string(R"({"nome":"sp1","api":")") + kAssigned + R"(","fixo":)" +
                                 (c.fixo ? "true" : "false") + "}");
    f.rt.on("GET", std::string(kAssigned) + "/auth/time", 200, "{}");
    ASSERT_TRUE(f.assign("0xAb Cd"));
    EXPECT_EQ(f.stored_reason()->texto, c.reason);
    const auto sent = f.rt.requests_to(std::string(kCentral) + "/servidor/atribuir");
    ASSERT_EQ(sent.size(), 1u);
    const std::string expected_url = std::string(kCentral) + "/servidor/atribuir?wallet=0xAb%20Cd" +
                                     (c.sends_preferido ? "&preferido=S%C3%A3o%20Paulo%202" : "");
    EXPECT_EQ(sent[0]->url(), expected_url);
    EXPECT_EQ(sent[0]->request().timeout_ms, 5000);
    EXPECT_TRUE(sent[0]->request().headers.empty()) << "the assignment request is raw";
  }
}

TEST(Assignment, AServerThatNeverAnswersTheProbeFallsBackToCentral) {
  Fixture f;
  f.store_record("old", "https://old.example/api");
  f.answer_assignment(200, std::string(R"({"nome":"sp1","api":")") + kAssigned + R"("})");
  f.rt.hold("GET", std::string(kAssigned) + "/auth/time");

  EXPECT_FALSE(f.assign());
  EXPECT_EQ(f.markets.peek(keys::servidor), nullptr);
  EXPECT_EQ(f.servers.api_base(), kCentral);
  EXPECT_EQ(f.stored_reason()->texto, "central: sp1 não respondeu (sem resposta em 6s)");
  ASSERT_EQ(f.logs.size(), 1u);
  EXPECT_EQ(
      f.logs[0].data.dump(),
      R"j({"nome":"central","motivo":"central: sp1 não respondeu (sem resposta em 6s)","ms":9000})j");
}

TEST(Assignment, AnAnswerWithoutAUsableApiRemovesTheRecord) {
  const char* answers[] = {R"({"nome":"sp1"})", R"({"nome":"sp1","api":"http://sp1.example/api"})",
                           "[]", "null"};
  for (const char* answer : answers) {
    Fixture f;
    f.store_record("old", "https://old.example/api");
    f.answer_assignment(200, answer);
    EXPECT_FALSE(f.assign()) << answer;
    EXPECT_EQ(f.markets.peek(keys::servidor), nullptr) << answer;
    EXPECT_EQ(f.stored_reason()->texto, "central: sem distribuidor") << answer;
    ASSERT_EQ(f.logs.size(), 1u);
    EXPECT_EQ(f.logs[0].data.dump(), R"({"nome":"central","motivo":"sem distribuidor","ms":0})");
    EXPECT_TRUE(f.rt.requests_to("https://sp1.example").empty()) << "nothing to probe";
  }
}

TEST(Assignment, ACentralServerFailureKeepsTheLastKnownRecord) {
  struct Case {
    const char* name;
    std::function<void(FakeRuntime&)> script;
    const char* message;
  };
  const std::string url = std::string(kCentral) + "/servidor/atribuir*";
  const Case cases[] = {
      {"error status", [&](FakeRuntime& rt) { rt.on("GET", url, 502, "{}"); }, "distribuidor 502"},
      {"time-out", [&](FakeRuntime& rt) { rt.hold("GET", url); }, "sem resposta em 5s"},
      {"network failure",
       [&](FakeRuntime& rt) {
         rt.on("GET", url, HttpResponse{0, {}, {}, {}, "Could not connect to central.example"});
       },
       "Could not connect to central.example"},
      {"unreadable body", [&](FakeRuntime& rt) { rt.on("GET", url, 200, "<html>"); },
       "resposta ilegível"},
      {"long message cut to 60",
       [&](FakeRuntime& rt) {
         rt.on("GET", url, HttpResponse{0, {}, {}, {}, std::string(90, 'e')});
       },
       "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.store_record("sp9", "https://sp9.example/api");
    c.script(f.rt);
    auto record = f.assign();
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->nome, "sp9") << c.name;
    EXPECT_EQ(f.servers.api_base(), "https://sp9.example/api") << c.name;
    EXPECT_EQ(f.stored_reason()->texto, std::string("sp9: distribuidor sem resposta (") +
                                            c.message + "), ficou o último conhecido")
        << c.name;
    ASSERT_EQ(f.logs.size(), 1u) << c.name;
    EXPECT_EQ(f.logs[0].data,
              (foundation::DiagData{{"nome", "sp9"},
                                    {"motivo", std::string("sem resposta: ") + c.message}}))
        << c.name;
  }
}

TEST(Assignment, AnEmptyWalletOnlyReturnsTheCurrentRecord) {
  Fixture f;
  f.store_record("sp9", "https://sp9.example/api");
  auto record = f.assign("");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->nome, "sp9");
  EXPECT_TRUE(f.rt.requests().empty());
  EXPECT_TRUE(f.logs.empty());
}

TEST(Assignment, TheStoredReasonIsCutTo120Characters) {
  Fixture f;
  const std::string nome(150, 'x');
  f.answer_assignment(
      200, R"({"nome":")" + nome + R"(","api":"https://sp1.example/relay/api","fixo":1})");
  f.rt.on("GET", std::string(kAssigned) + "/auth/time", 200, "{}");
  auto record = f.assign();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->fixo) << "a truthy fixo pins";
  EXPECT_EQ(f.stored_reason()->texto, std::string(120, 'x'));
}

TEST(Assignment, ANumericNameIsTurnedIntoText) {
  Fixture f;
  f.answer_assignment(200, R"({"nome":42,"api":"https://sp1.example/relay/api"})");
  f.rt.on("GET", std::string(kAssigned) + "/auth/time", 200, "{}");
  auto record = f.assign();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->nome, "42");
  EXPECT_FALSE(record->fixo);
  EXPECT_EQ(f.stored_reason()->texto, "42: desvio do distribuidor");
}

TEST(LadderWindow, KeepsTheServerItReadFirstWhileOtherViewsFollowTheStore) {
  Fixture f;
  f.store_record("sp1", "https://sp1.example/api");
  StorageArea ladder_area(f.store, "ladder-1");
  ServerSelection ladder(f.rt, ladder_area, kCentral, true);
  StorageArea settings_area(f.store, "settings");
  ServerSelection settings(f.rt, settings_area, kCentral, false);
  EXPECT_EQ(ladder.api_base(), "https://sp1.example/api");
  EXPECT_EQ(ladder.reason_display(), "sem registro");

  // The markets view assigns another server.
  f.answer_assignment(200, R"({"nome":"sp2","api":"https://sp2.example/api","fixo":true})");
  f.rt.on("GET", "https://sp2.example/api/auth/time", 200, "{}");
  ASSERT_TRUE(f.assign());

  EXPECT_EQ(ladder.api_base(), "https://sp1.example/api");
  EXPECT_EQ(ladder.ws_base(), "wss://sp1.example");
  EXPECT_EQ(ladder.server_name(), "sp1");
  EXPECT_EQ(ladder.reason_display(), "sem registro");
  EXPECT_EQ(settings.api_base(), "https://sp2.example/api");
  EXPECT_EQ(f.servers.server_name(), "sp2");

  ServerSelection later_ladder(f.rt, ladder_area, kCentral, true);
  EXPECT_EQ(later_ladder.api_base(), "https://sp2.example/api");
  EXPECT_EQ(later_ladder.reason_display(), "sp2: distribuidor · há 0s");
}

TEST(Assignment, RunsInTheBackgroundAndStopsWithItsOwner) {
  Fixture f;
  f.answer_assignment(200,
                      std::string(R"({"nome":"sp1","api":")") + kAssigned + R"(","fixo":true})");
  f.rt.hold("GET", std::string(kAssigned) + "/auth/time");
  {
    StorageArea area(f.store, "main-2");
    ServerSelection servers(f.rt, area, kCentral, false);
    servers.assign_in_background("0xWallet");
    f.rt.advance(1000);
    ASSERT_EQ(f.rt.requests_to(kAssigned).size(), 1u);
  }
  // The owner is gone with its probe in flight: nothing runs or stores afterwards.
  f.rt.advance_until_idle();
  EXPECT_EQ(f.markets.peek(keys::servidor_motivo), nullptr);
}

}  // namespace
}  // namespace quorvane::relay
