// quorvane: the desktop host. Start-up runs in a fixed order: desktop integration, the
// vault, the link-opening facility, the program's own commands, the application context,
// the set-up step, then the main window and the event loop until the last window closes.
// The remembered key is read off the main thread while the main window's page loads; no
// window answers its page before it has been read.
#include <cstdlib>
#include <memory>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "app/practice.h"
#include "app/services.h"
#include "core/asset_table.h"
#include "core/desktop_integration.h"
#include "core/identity.h"
#include "core/link_policy.h"
#include "foundation/preference_store.h"
#include "gtk/application.h"
#include "gtk/engine_window_ops.h"
#include "gtk/startup_trace.h"
#include "relay/endpoints.h"
#include "runtime/soup_runtime.h"
#include "update/manifest.h"
#include "update/updater.h"
#include "vault/prefixed_secret_store.h"
#include "vault/secret_store.h"
#include "vault/vault.h"

namespace {

using namespace quorvane;

void set_default_icon(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_default_icon(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// Without a GPU, WebKit would hand every frame to the window through a software GL stack
// (EGL on the LLVM rasteriser), and setting that stack up in both processes costs the
// first page a large share of its start; frames then go over in shared memory instead. A
// setting of the user's own wins.
void plain_frames_without_gpu() {
  bool gpu = false;
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dri)) gpu = gpu || g_str_has_prefix(name, "renderD");
    g_dir_close(dri);
  }
  if (!gpu || std::getenv("QUORVANE_SOFTWARE_RENDERING") != nullptr)
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

// Removes every `flag` from the arguments (GApplication would refuse an option it does not
// know); true when there was one.
bool take_flag(int& argc, char** argv, std::string_view flag) {
  bool found = false;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && argv[i] != nullptr && flag == argv[i]) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  host::gtk::startup_mark("main");
  plain_frames_without_gpu();
  g_set_prgname(std::string(host::kExecutableName).c_str());
  g_set_application_name(std::string(host::kProductName).c_str());
  const auto icon = host::decode(host::embedded_app_icon());

  // Practice: the simulator's addresses or nothing, never the real exchange.
  const bool practice = take_flag(argc, argv, "--practice");
  if (practice) {
    const auto refusal = app::practice_endpoints_refusal(app::missing_practice_endpoints());
    if (!refusal.empty()) {
      g_printerr("%s\n", refusal.c_str());
      return 2;
    }
  }

  // 1. Desktop integration, only when running from an AppImage; never stops start-up.
  if (icon) {
    host::integrate_with_desktop(
        std::getenv("APPIMAGE"), std::getenv("HOME"),
        {reinterpret_cast<const unsigned char*>(icon->data()), icon->size()});
  }

  runtime::SoupRuntime rt(nullptr,
                          std::string(host::kProductName) + "/" + std::string(host::kVersion));
  app::Services services{rt};
  services.prefs = std::make_shared<foundation::PreferenceStore>(
      practice ? app::practice_preferences_file() : foundation::PreferenceStore::default_file());
  services.hub = std::make_shared<foundation::BroadcastHub>(rt);

  // 2. The signing-key vault, empty until the set-up step loads what was remembered.
  vault::LibsecretStore secret_store;
  vault::PrefixedSecretStore practice_secrets(secret_store, vault::kPracticePrefix);
  vault::Vault vault(practice ? static_cast<vault::SecretStore&>(practice_secrets) : secret_store);
  services.vault = &vault;
  std::unique_ptr<app::PracticeSession> practice_session;
  if (practice) {
    practice_session = std::make_unique<app::PracticeSession>(rt, vault, *services.prefs);
    services.practice = practice_session.get();
  }

  // 3. The link-opening facility: open_url under the link policy, and the click handler
  //    every view gets (registered with each window's commands and scripts).
  auto origins =
      host::LinkOrigins::from_environment([](const char* name) { return std::getenv(name); },
                                          [](const std::string& w) { g_warning("%s", w.c_str()); });

  // 5. The application context: identity, main window, policy, permission set, assets.
  const auto& assets = host::AssetTable::embedded();
  if (assets.find(host::kEntryDocument) == nullptr) {
    g_printerr("quorvane: this build holds no views (the UI was not built)\n");
    return 1;
  }
  // The self-update facility: the endpoint and key settings, and the AppImage it may
  // replace (none when the program was installed otherwise: it then never writes).
  // Made by its set-up step; declared first so it outlives every window.
  std::unique_ptr<update::Updater> updater;

  host::gtk::Application app(services, std::move(origins), assets);
  // Views open, focus and size ladder windows through this; set before any window exists.
  host::gtk::EngineWindowOps window_ops(app);
  services.windows = &window_ops;

  // 4. The program's own commands (the vault's) join every window's table, outside the
  //    permission set: each window's view registers them from services.vault.

  // 6. Set-up, once the application object exists and before any window: the icon, the
  //    remembered key, the self-update facility. The process facility (app_restart) is in
  //    every window's host operations.
  app.add_setup_step([&icon] {
    if (icon) set_default_icon(*icon);
    return true;
  });
  // The remembered key and credentials; never fails, whatever the secret service does. The
  // secret service may take long to answer (or to be found on the session bus): the
  // window and its page load meanwhile.
  app.add_background_step([&vault] {
    host::gtk::startup_mark("vault-load");
    vault.load();
    host::gtk::startup_mark("vault-loaded");
  });
  app.add_setup_step([&rt, &services, &updater] {
    const relay::Endpoints endpoints = relay::endpoints_from_environment();
    update::UpdaterSettings settings{endpoints.update,
                                     endpoints.update_public_key,
                                     std::string(host::kVersion),
                                     update::platform_keys(),
                                     {}};
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage != nullptr && *appimage != '\0') settings.appimage = appimage;
    updater = std::make_unique<update::Updater>(rt, &rt, std::move(settings));
    services.updater = updater.get();
    return true;
  });
  // Practice: a key of its own (new on the first start) and the wallet connecting itself;
  // the main window's start waits for it.
  if (practice_session) {
    app.add_ready_step([&practice_session, &vault] {
      practice_session->start();
      practice_session->when_settled([&practice_session, &vault] {
        if (const auto& failure = practice_session->failure()) {
          g_warning("practice: %s", failure->c_str());
        } else {
          g_info("practice wallet connected: %s",
                 vault::signer_address(vault).value_or("").c_str());
        }
      });
    });
  }

  // 7. The main window, then the event loop until the last window has closed.
  return app.run(argc, argv);
}
