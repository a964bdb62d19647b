// quorvane: the desktop host. Start-up runs in a fixed order: desktop integration, the
// vault, the link-opening facility, the program's own commands, the application context,
// the set-up step, then the main window and the event loop until the last window closes.
#include <cstdlib>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "app/services.h"
#include "core/asset_table.h"
#include "core/desktop_integration.h"
#include "core/identity.h"
#include "core/link_policy.h"
#include "foundation/preference_store.h"
#include "gtk/application.h"
#include "gtk/engine_window_ops.h"
#include "relay/endpoints.h"
#include "runtime/soup_runtime.h"
#include "update/manifest.h"
#include "update/updater.h"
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

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname(std::string(host::kExecutableName).c_str());
  g_set_application_name(std::string(host::kProductName).c_str());
  const auto icon = host::decode(host::embedded_app_icon());

  // 1. Desktop integration, only when running from an AppImage; never stops start-up.
  if (icon) {
    host::integrate_with_desktop(
        std::getenv("APPIMAGE"), std::getenv("HOME"),
        {reinterpret_cast<const unsigned char*>(icon->data()), icon->size()});
  }

  runtime::SoupRuntime rt(nullptr,
                          std::string(host::kProductName) + "/" + std::string(host::kVersion));
  app::Services services{rt};
  services.prefs =
      std::make_shared<foundation::PreferenceStore>(foundation::PreferenceStore::default_file());
  services.hub = std::make_shared<foundation::BroadcastHub>(rt);

  // 2. The signing-key vault, empty until the set-up step loads what was remembered.
  vault::LibsecretStore secret_store;
  vault::Vault vault(secret_store);
  services.vault = &vault;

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
  // The remembered key and credentials; never fails, whatever the secret service does.
  app.add_setup_step([&vault] {
    vault.load();
    return true;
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

  // 7. The main window, then the event loop until the last window has closed.
  return app.run(argc, argv);
}
