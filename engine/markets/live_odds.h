// Live odds of the markets list: prices of the first shown games' tokens from Polymarket's
// market channel, with a one-second flash when a price moves. Only while Gamma is read
// directly; otherwise the list shows Gamma's prices.
//
// Runs on the event loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay/endpoints.h"
#include "runtime/runtime.h"

namespace quorvane::markets {

enum class Flash { None, Green, Red };

class LiveOdds {
 public:
  /// A price or a flash changed (coalesce before drawing).
  using ChangeFn = std::function<void()>;

  /// `rt` must outlive this object; `market_ws` is the market channel's address.
  LiveOdds(runtime::Runtime& rt, std::string market_ws, ChangeFn changed);
  LiveOdds(const LiveOdds&) = delete;
  LiveOdds& operator=(const LiveOdds&) = delete;
  ~LiveOdds();

  /// The tokens to follow; a different set replaces the socket, an empty one closes it and
  /// clears the store.
  void follow(std::vector<std::string> tokens);
  void close();

  /// Sets a price as the socket would (tests and the socket's reader).
  void set_price(std::string_view token, std::string_view price);
  /// The last price text, empty when none.
  [[nodiscard]] std::string price(std::string_view token) const;
  [[nodiscard]] Flash flash(std::string_view token) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

/// "1.92" for a price above 0 and at most 1, with 2 decimals; "—" otherwise.
[[nodiscard]] std::string odd_text(std::string_view price);

}  // namespace quorvane::markets
