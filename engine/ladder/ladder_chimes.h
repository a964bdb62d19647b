// The chimes a ladder window asks its page to play (`ladder_chime`): a buy or sell tone for
// each new own fill and the stale-order tone, only while the layout's `sound` is on.
//
// Runs on the event loop's thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "bridge/bridge.h"

namespace quorvane::ladder {

class LadderChimes {
 public:
  /// Tones waiting for the page beyond this many are dropped: a burst of fills is heard
  /// as a few tones, not as a minute of them.
  static constexpr std::size_t kMaxQueued = 8;

  /// `publisher` must outlive this object; `sound` says whether the layout's sound is on.
  LadderChimes(bridge::TopicPublisher& publisher, std::function<bool()> sound);
  LadderChimes(const LadderChimes&) = delete;
  LadderChimes& operator=(const LadderChimes&) = delete;

  /// `kind`: "buy", "sell" or "stale".
  void play(std::string kind);

 private:
  std::function<bool()> sound_;
  std::deque<std::string> queued_;
  bridge::TopicPublisher::Stream stream_;
};

}  // namespace quorvane::ladder
