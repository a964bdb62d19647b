// What every window's view shares with the others: one process, one event loop.
// Shared facilities (preference store, broadcast hub, vault) join this struct as they
// land; a ViewContext reaches them only through it, so tests can assemble their own.
#pragma once

#include "runtime/runtime.h"

namespace quorvane::foundation {

struct Services {
  runtime::Runtime& rt;
};

}  // namespace quorvane::foundation
