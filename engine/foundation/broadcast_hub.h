// Named message channels between the windows of the program, as a page's broadcast
// channels are: a post reaches every listener of the channel, its sender's own included,
// on a later turn of the loop. Nothing is kept: a window listening later hears nothing
// of earlier posts. Main loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/preferences.h"
#include "runtime/runtime.h"

namespace quorvane::foundation {

class BroadcastHub {
 public:
  using Handler = std::function<void(const std::string& message)>;

  explicit BroadcastHub(runtime::Runtime& rt) : rt_(rt) {}
  BroadcastHub(const BroadcastHub&) = delete;
  BroadcastHub& operator=(const BroadcastHub&) = delete;

  [[nodiscard]] Subscription listen(std::string channel, Handler on_message);
  void post(std::string_view channel, std::string message);

 private:
  struct Listener {
    std::string channel;
    Handler on_message;
  };
  struct Post {
    std::string channel;
    std::string message;
  };
  void deliver();

  runtime::Runtime& rt_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  std::vector<Post> queue_;
  runtime::Timer timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::foundation
