// What every window's view shares with the others: one process, one event loop. The host
// fills it completely before its first window; a ViewContext reaches shared facilities
// only through it, so tests assemble their own.
#pragma once

#include <memory>

#include "foundation/broadcast_hub.h"
#include "foundation/preference_store.h"
#include "foundation/window_ops.h"
#include "runtime/runtime.h"

namespace quorvane::vault {
class Vault;
}
namespace quorvane::update {
class Updater;
}

namespace quorvane::app {

class SharedHeartbeat;

struct Services {
  runtime::Runtime& rt;
  /// The preference store every window shares (the desktop host opens the durable one,
  /// PreferenceStore::default_file()). Required.
  std::shared_ptr<foundation::PreferenceStore> prefs;
  /// The windows' message channels. Required.
  std::shared_ptr<foundation::BroadcastHub> hub;
  /// The process's signing-key vault; without one, windows have no wallet part.
  vault::Vault* vault = nullptr;
  /// The window system (the desktop host); null when there is none, as in the devhost.
  foundation::WindowOps* windows = nullptr;
  /// The self-update facility (the desktop host); null when there is none: nothing is
  /// offered then.
  update::Updater* updater = nullptr;
  /// The dead-man switch; the first window with a vault makes it.
  std::shared_ptr<SharedHeartbeat> heartbeat;
};

}  // namespace quorvane::app
