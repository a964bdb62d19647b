#include "trading/exchange_status_view.h"

#include <utility>

namespace quorvane::trading {

ExchangeStatusView::ExchangeStatusView(runtime::Runtime& rt, foundation::Preferences& prefs,
                                       bridge::CommandTable& commands,
                                       bridge::TopicPublisher& publisher, std::string status_url,
                                       relay::LogFn log)
    : monitor_(rt, prefs, std::move(status_url), std::move(log)), publisher_(publisher) {
  change_sub_ = monitor_.listen([this] {
    if (monitor_.started()) publish();
  });
  focus_sub_ = prefs.listen([this](const foundation::PrefChange& change) {
    if (change.cause == foundation::PrefChange::Cause::Focus) monitor_.focus();
  });
  commands.add("exchange_status_start", bridge::Access::View,
               [this](const bridge::CallContext&, const nlohmann::json&, bridge::ReplyFn reply) {
                 start();
                 reply(bridge::CallResult::success());
               });
}

void ExchangeStatusView::start() {
  monitor_.start();
  publish();
}

void ExchangeStatusView::publish() {
  nlohmann::json next = status_json(monitor_.current());
  // A focus re-reads the mark and tells every listener; an unchanged status is not news.
  if (next == last_) return;
  last_ = next;
  publisher_.publish("exchange_status", std::move(next));
}

}  // namespace quorvane::trading
