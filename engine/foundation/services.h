// What every window's view shares with the others: one process, one event loop.
// Shared facilities (preference store, message channels, vault) join this struct as they
// land; a ViewContext reaches them only through it, so tests can assemble their own.
#pragma once

#include <memory>

#include "foundation/broadcast_hub.h"
#include "foundation/preference_store.h"
#include "foundation/window_ops.h"
#include "runtime/runtime.h"

namespace quorvane::vault {
class Vault;
}

namespace quorvane::foundation {

struct Services {
  runtime::Runtime& rt;
  /// The preference store every window shares. The host opens the durable one
  /// (PreferenceStore::default_file()); left empty, the first window puts an in-memory
  /// store here so that windows still share one.
  std::shared_ptr<PreferenceStore> prefs = {};
  /// The process's signing-key vault; without one, windows have no wallet part.
  vault::Vault* vault = nullptr;
  /// The window system (the desktop host); null when there is none, as in the devhost.
  WindowOps* windows = nullptr;
  /// The windows' message channels; left empty, the first window puts one here.
  std::shared_ptr<BroadcastHub> hub = {};
};

}  // namespace quorvane::foundation
