// The floor under the program's first paint: a bare WebKitGTK window that loads one line
// of text from a string and prints the wall-clock moment (ms) the frame showing it was
// painted. Built and started by tools/webkit-floor-bench.sh.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer data) {
  (void)manager;
  (void)result;
  (void)data;
  printf("painted %.1f\n", g_get_real_time() / 1000.0);
  fflush(stdout);
  gtk_main_quit();
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_message), NULL);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings",
                                 settings, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      "<p>Quorvane</p><script>requestAnimationFrame(() => requestAnimationFrame(() => "
      "window.webkit.messageHandlers.painted.postMessage(1)));</script>",
      "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
