// quorvane-devhost: serves the views and their bridge on 127.0.0.1 for browser work and
// end-to-end tests. Prints the one address to open on stdout; SIGINT/SIGTERM end it.
//   quorvane-devhost [--port N] [--prefs FILE]
// Preferences live in memory unless --prefs names a database file to keep them in. The
// signing-key vault keeps remembered secrets in the session's Secret Service; without one
// the devhost still runs, and the key lives only as long as the process.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <glib-unix.h>
#include <glib.h>

#include "devhost.h"
#include "foundation/preference_store.h"
#include "runtime/soup_runtime.h"
#include "vault/secret_store.h"
#include "vault/vault.h"

int main(int argc, char** argv) {
  unsigned long port = 0;
  const char* prefs_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || port > 65535) {
        std::fprintf(stderr, "quorvane-devhost: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--prefs" && i + 1 < argc) {
      prefs_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: quorvane-devhost [--port N] [--prefs FILE]\n");
      return 2;
    }
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  {
    quorvane::runtime::SoupRuntime rt;
    quorvane::app::Services services{rt};
    services.prefs = prefs_file
                         ? std::make_shared<quorvane::foundation::PreferenceStore>(prefs_file)
                         : std::make_shared<quorvane::foundation::PreferenceStore>();
    services.hub = std::make_shared<quorvane::foundation::BroadcastHub>(rt);
    quorvane::vault::LibsecretStore secret_store;
    quorvane::vault::Vault vault(secret_store);
    // What was remembered; a missing or refusing Secret Service leaves the vault empty.
    vault.load();
    services.vault = &vault;
    quorvane::devhost::DevHost host(services, static_cast<std::uint16_t>(port));
    std::string error;
    if (!host.listen(error)) {
      std::fprintf(stderr, "quorvane-devhost: %s\n", error.c_str());
      status = 1;
    } else {
      std::printf("%s\n", host.url().c_str());
      std::fflush(stdout);
      auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_CONTINUE;
      };
      const guint int_id = g_unix_signal_add(SIGINT, quit, loop);
      const guint term_id = g_unix_signal_add(SIGTERM, quit, loop);
      g_main_loop_run(loop);
      g_source_remove(int_id);
      g_source_remove(term_id);
    }
  }
  g_main_loop_unref(loop);
  return status;
}
