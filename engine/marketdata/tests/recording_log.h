// A diagnostic sink that keeps what the market data parts log, for the tests to read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketdata/market_ports.h"

namespace quorvane::marketdata::testing {

struct RecordingLog final : DiagnosticSink {
  std::vector<std::pair<std::string, nlohmann::json>> entries;
  void log(std::string_view tag, nlohmann::ordered_json data) override {
    entries.emplace_back(tag, nlohmann::json::parse(data.dump()));
  }
  [[nodiscard]] std::size_t count(std::string_view tag) const {
    std::size_t n = 0;
    for (const auto& e : entries) n += e.first == tag;
    return n;
  }
  [[nodiscard]] const nlohmann::json* last(std::string_view tag) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->first == tag) return &it->second;
    }
    return nullptr;
  }
};

}  // namespace quorvane::marketdata::testing
