#include "ladder/ladder_chimes.h"

#include <utility>

#include "ladder/ladder_window_protocol.h"

namespace quorvane::ladder {

LadderChimes::LadderChimes(bridge::TopicPublisher& publisher, std::function<bool()> sound)
    : sound_(std::move(sound)) {
  // One tone per push: the stream's value is a single chime.
  stream_ = publisher.open_stream<protocol::topic::ChimeTopic>([this]() -> nlohmann::json {
    if (queued_.empty()) return nullptr;
    protocol::Chime chime{{std::move(queued_.front())}};
    queued_.pop_front();
    if (!queued_.empty()) stream_.poke();
    return chime;
  });
}

void LadderChimes::play(std::string kind) {
  if (!sound_ || !sound_()) return;
  if (queued_.size() >= kMaxQueued) return;
  queued_.push_back(std::move(kind));
  stream_.poke();
}

}  // namespace quorvane::ladder
