#include "trading/exchange_status_view.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/recording_sink.h"
#include "foundation/view_context.h"
#include "relay/endpoints.h"
#include "runtime/fake_runtime.h"

namespace quorvane::trading {
namespace {

using foundation::testing::call_view;
using foundation::testing::RecordingSink;
using nlohmann::json;

std::string summary(const char* status) {
  return std::string(R"({"page":{"status":")") + status + R"("},"activeIncidents":[]})";
}

struct ExchangeStatusWiring : ::testing::Test {
  runtime::FakeRuntime rt;
  foundation::Services services{rt};
  const std::string url = relay::endpoints_from_environment().status;
  std::size_t polls() const { return rt.requests_to(url).size(); }
  void frame() { rt.advance(bridge::TopicPublisher::kFrameMs); }
};

TEST_F(ExchangeStatusWiring, TheFirstPartThatShowsItStartsPollingEveryMinuteAndOnFocus) {
  rt.on("GET", url, 200, summary("UP"));
  RecordingSink sink;
  foundation::ViewContext main_view(services, "main", "/", sink);
  call_view(main_view, "window_focused");
  rt.advance(120'000);
  EXPECT_EQ(polls(), 0u) << "a view that does not show the status never asks for it";
  EXPECT_FALSE(sink.last("exchange_status"));

  EXPECT_TRUE(call_view(main_view, "exchange_status_start").contains("ok"));
  frame();
  EXPECT_EQ(polls(), 1u);
  ASSERT_TRUE(sink.last("exchange_status"));
  EXPECT_EQ(sink.last("exchange_status")->at("estado"), "ok");
  EXPECT_EQ(sink.last("exchange_status")->at("indicador").at("cor"), "#16a34a");

  call_view(main_view, "exchange_status_start");  // the strip and the indicator both ask
  rt.advance(60'000 - bridge::TopicPublisher::kFrameMs - 1);
  EXPECT_EQ(polls(), 1u);
  rt.advance(1);
  EXPECT_EQ(polls(), 2u);
  call_view(main_view, "window_focused");
  rt.run_until_idle();
  EXPECT_EQ(polls(), 3u);

  rt.on("GET", url, 200, summary("UNDERMAINTENANCE"));
  rt.advance(60'000);
  frame();
  EXPECT_EQ(sink.last("exchange_status")->at("estado"), "instavel");
  EXPECT_EQ(sink.last("exchange_status")->at("selo").at("rotulo").at("key"), "corretora.instavel");
}

TEST_F(ExchangeStatusWiring, ARefusalInALadderWindowTurnsTheMarketsViewDownForThreeMinutes) {
  rt.on("GET", url, 200, summary("UP"));
  RecordingSink main_sink;
  RecordingSink ladder_sink;
  foundation::ViewContext main_view(services, "main", "/markets", main_sink);
  foundation::ViewContext ladder(services, "ladder-1", "/ladder?token=T", ladder_sink);
  call_view(main_view, "exchange_status_start");
  call_view(ladder, "exchange_status_start");
  frame();
  ASSERT_EQ(main_sink.last("exchange_status")->at("estado"), "ok");

  ladder.exchange_status().monitor().mark_refusal("Trading is disabled");
  frame();
  const json down = *main_sink.last("exchange_status");
  EXPECT_EQ(down.at("estado"), "fora");
  EXPECT_EQ(down.at("nosso"), true);
  EXPECT_EQ(down.at("indicador").at("preenchido"), true);
  EXPECT_EQ(ladder_sink.last("exchange_status")->at("selo").at("dica").at(0).at("key"),
            "corretora.ajudaNossa");

  rt.advance(180'000);
  EXPECT_EQ(main_sink.last("exchange_status")->at("estado"), "ok");
  EXPECT_EQ(ladder_sink.last("exchange_status")->at("estado"), "ok");
}

}  // namespace
}  // namespace quorvane::trading
