// The ladder signal: a short message every ladder window acts on (today only
// `centerAll`). Sending posts the message on the windows' channel and writes it as JSON
// under `quorvane_ladder_signal` in the shared preference store, whose change
// notification carries it to the other windows too, and delivers it in the sending window
// at once. A listener acts once per message id, so a message that reaches it by both
// carriers acts once.
//
// Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/broadcast_hub.h"
#include "foundation/preferences.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

inline constexpr std::string_view kCenterAll = "centerAll";
/// The channel the signal travels on besides its stored key.
inline constexpr std::string_view kSignalChannel = "quorvane_ladder_signal";

struct SignalMessage {
  std::string name;
  std::string id;
};

/// `{name, id}` as stored; nothing when the text is not JSON, `id` is not a text or
/// `name` is missing.
[[nodiscard]] std::optional<SignalMessage> parse_signal(std::string_view text);

/// Base-36 digits of a fraction in [0, 1), at most `count` (fewer when it runs out).
[[nodiscard]] std::string base36_fraction(double fraction, int count);
/// An integer in base 36.
[[nodiscard]] std::string base36(std::uint64_t value);

/// One window's end of the signal channel.
class LadderSignal {
 public:
  /// Without a hub the stored key alone carries the messages.
  LadderSignal(foundation::Preferences& prefs, runtime::Runtime& rt,
               foundation::BroadcastHub* hub = nullptr);
  LadderSignal(const LadderSignal&) = delete;
  LadderSignal& operator=(const LadderSignal&) = delete;

  /// Builds the message (id: send time in ms, a per-window counter and 6 random base-36
  /// characters, joined with '-'), stores it and tells this window. Failures are ignored.
  /// Returns the message sent.
  SignalMessage send(std::string_view name);

  /// Runs `action` for each new message named `name`; stops when the subscription goes.
  [[nodiscard]] foundation::Subscription listen(std::string name, std::function<void()> action);

  /// Hands one carried message text to every listener of this window.
  void receive(std::string_view text);

 private:
  struct Listener {
    std::string name;
    std::string last_id;
    std::function<void()> action;
  };

  foundation::Preferences& prefs_;
  runtime::Runtime& rt_;
  std::uint64_t counter_ = 0;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  foundation::BroadcastHub* hub_;
  foundation::Subscription store_sub_;
  foundation::Subscription hub_sub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::ladder
