#include "foundation/broadcast_hub.h"

#include <utility>

namespace quorvane::foundation {

Subscription BroadcastHub::listen(std::string channel, Handler on_message) {
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(channel), std::move(on_message)});
  return Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) listeners_.erase(id);
  });
}

void BroadcastHub::post(std::string_view channel, std::string message) {
  queue_.push_back(Post{std::string(channel), std::move(message)});
  if (!timer_.armed()) timer_ = rt_.set_timeout(0, [this] { deliver(); });
}

void BroadcastHub::deliver() {
  std::vector<Post> posts;
  posts.swap(queue_);
  const std::weak_ptr<bool> alive = alive_;
  for (const Post& p : posts) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, l] : listeners_) {
      if (l.channel == p.channel) ids.push_back(id);
    }
    for (std::uint64_t id : ids) {
      // A handler may close its own or another window's listener, or the hub itself.
      if (!alive.lock()) return;
      auto it = listeners_.find(id);
      if (it == listeners_.end()) continue;
      Handler handler = it->second.on_message;
      handler(p.message);
    }
  }
}

}  // namespace quorvane::foundation
