// Small owners for GLib references, so no path forgets an unref or a disconnect.
// GTK and WebKit are touched only on the main loop's thread.
#pragma once

#include <utility>
#include <vector>

#include <glib-object.h>

namespace quorvane::host::gtk {

/// Holds one reference to a GObject.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  /// Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  /// Adds a reference of its own (a "transfer none" value); sinks a floating one.
  static GObjectPtr retain(T* object) {
    GObjectPtr p;
    p.object_ = object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr;
    return p;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* o = std::exchange(object_, nullptr)) g_object_unref(o);
  }
  [[nodiscard]] T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

/// Signal handlers connected to one instance, all disconnected together.
class SignalGroup {
 public:
  SignalGroup() = default;
  SignalGroup(const SignalGroup&) = delete;
  SignalGroup& operator=(const SignalGroup&) = delete;
  ~SignalGroup() { disconnect_all(); }

  void connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    const gulong id = g_signal_connect(instance, signal, callback, data);
    if (id != 0) handlers_.push_back({GObjectPtr<GObject>::retain(G_OBJECT(instance)), id});
  }
  void disconnect_all() {
    for (auto& h : handlers_) {
      if (h.instance && g_signal_handler_is_connected(h.instance.get(), h.id)) {
        g_signal_handler_disconnect(h.instance.get(), h.id);
      }
    }
    handlers_.clear();
  }

 private:
  struct Handler {
    GObjectPtr<GObject> instance;
    gulong id;
  };
  std::vector<Handler> handlers_;
};

}  // namespace quorvane::host::gtk
