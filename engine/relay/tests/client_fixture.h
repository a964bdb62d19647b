// A relay client on the virtual clock with scripted HTTP, for the client and resource tests.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/preference_store.h"
#include "relay/api_client.h"
#include "relay/tests/run_task.h"
#include "runtime/fake_runtime.h"

namespace quorvane::relay::testing {

inline constexpr const char* kRelay = "https://central.example/api";
inline constexpr const char* kClob = "https://clob.test";
inline constexpr const char* kData = "https://data.test";
inline constexpr const char* kGamma = "https://gamma.test";

inline Endpoints test_endpoints() {
  return Endpoints{kClob, "wss://ws.test", kData, kGamma, "https://status.test/summary.json",
                   kRelay};
}

struct Fixture {
  runtime::FakeRuntime rt;
  foundation::PreferenceStore store;
  foundation::StorageArea area{store, "main"};
  ServerSelection servers{rt, area, kRelay, false};
  TransportMode mode = TransportMode::indirect;
  ApiClient client{rt, test_endpoints(), servers, [this] { return mode; }};

  template <class T>
  T run(runtime::Task<T> task) {
    auto out = run_task(rt, std::move(task));
    EXPECT_TRUE(out.has_value()) << "the call never finished";
    return std::move(*out);
  }
  std::size_t sent_to(const std::string& prefix, std::string_view method = {}) const {
    return rt.requests_to(prefix, method).size();
  }
};

}  // namespace quorvane::relay::testing
