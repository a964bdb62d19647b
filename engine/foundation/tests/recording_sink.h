// A page that keeps every push, and one command sent as a page sends it: what tests of a
// window's topics and commands share.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"

namespace quorvane::foundation::testing {

struct RecordingSink : bridge::ViewSink {
  std::vector<nlohmann::json> pushes;
  void push(std::string message) override { pushes.push_back(nlohmann::json::parse(message)); }
  /// Every value pushed on a topic, oldest first.
  [[nodiscard]] std::vector<nlohmann::json> of(const std::string& topic) const {
    std::vector<nlohmann::json> out;
    for (const auto& p : pushes) {
      if (p.at("topic") == topic) out.push_back(p.at("value"));
    }
    return out;
  }
  /// The last value pushed on a topic, or nothing.
  [[nodiscard]] std::optional<nlohmann::json> last(const std::string& topic) const {
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) {
      if (it->at("topic") == topic) return it->at("value");
    }
    return std::nullopt;
  }
};

/// The parsed reply to one command, which must answer at once. `View` offers commands()
/// and call_context(), as a window's view does.
template <class View>
nlohmann::json call_view(View& view, const std::string& cmd,
                         nlohmann::json args = nlohmann::json::object()) {
  std::vector<std::string> replies;
  view.commands().dispatch(
      view.call_context(),
      nlohmann::json{{"id", 1}, {"cmd", cmd}, {"args", std::move(args)}}.dump(),
      [&](std::string r) { replies.push_back(std::move(r)); });
  EXPECT_EQ(replies.size(), 1u) << cmd;
  return replies.empty() ? nlohmann::json() : nlohmann::json::parse(replies[0]);
}

}  // namespace quorvane::foundation::testing
