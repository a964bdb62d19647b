// Marks of the way to the first painted page, in wall-clock milliseconds so that scripts
// can set them against the moment they started the program. Debug log only.
#pragma once

#include <glib.h>

namespace quorvane::host::gtk {

inline void startup_mark(const char* stage) {
  g_debug("startup %s at %" G_GINT64_FORMAT, stage, g_get_real_time() / 1000);
}

}  // namespace quorvane::host::gtk
