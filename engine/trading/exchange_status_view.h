// The exchange status as one window's page sees it. The first part of the page that
// shows the status starts the monitor (once for the window's life); from then on every
// change, in this window or through another window's refusal mark, is pushed, and the
// window gaining focus polls again.
//
//   exchange_status_start {}  -> null; starts the monitor, publishes the topic
// Topic: "exchange_status" {estado, incidente, nosso, indicador, selo} (status_json).
//
// Runs on the event loop's thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "foundation/preferences.h"
#include "trading/exchange_status.h"

namespace quorvane::trading {

class ExchangeStatusView {
 public:
  /// Everything given must outlive this object.
  ExchangeStatusView(runtime::Runtime& rt, foundation::Preferences& prefs,
                     bridge::CommandTable& commands, bridge::TopicPublisher& publisher,
                     std::string status_url, relay::LogFn log = {});
  ExchangeStatusView(const ExchangeStatusView&) = delete;
  ExchangeStatusView& operator=(const ExchangeStatusView&) = delete;

  /// Once per window: the monitor's first poll and its clock; later calls change nothing.
  void start();
  [[nodiscard]] ExchangeStatusMonitor& monitor() { return monitor_; }

 private:
  void publish();

  ExchangeStatusMonitor monitor_;
  bridge::TopicPublisher& publisher_;
  nlohmann::json last_ = nullptr;
  foundation::Subscription change_sub_;
  foundation::Subscription focus_sub_;
};

}  // namespace quorvane::trading
