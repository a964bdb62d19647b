// The development host: the same engine and the same embedded views as the desktop host,
// served over HTTP with a WebSocket bridge per page, on 127.0.0.1 only. Anyone on the
// machine can reach a loopback port, and the bridge can trade, so every request must
// prove it knows a random token: in the URL once, then through an HttpOnly cookie.
// Runs on the GLib main loop of the thread that creates it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services.h"

namespace quorvane::devhost {

/// Name of the session cookie that carries the token after the first page load.
inline constexpr std::string_view kCookieName = "qv_devhost";

/// The label the devhost gives a page: a ladder window's own name when it has one,
/// a fresh `ladder-…` label for other ladder pages, `main` for everything else.
[[nodiscard]] std::string label_for_page(std::string_view view_path, std::string_view window_name,
                                         std::uint64_t serial);

/// The value of one cookie in a Cookie header, nullopt when absent.
[[nodiscard]] std::optional<std::string> cookie_value(std::string_view header,
                                                      std::string_view name);

/// Comparison whose time does not depend on where the texts differ.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

class DevHost {
 public:
  /// `port` 0 picks a free port. `token` empty draws a random one.
  DevHost(app::Services& services, std::uint16_t port = 0, std::string token = {});
  ~DevHost();
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;
  DevHost(DevHost&&) = delete;
  DevHost& operator=(DevHost&&) = delete;

  /// Starts listening; false (with the reason in `error`) when the port is taken.
  [[nodiscard]] bool listen(std::string& error);
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  /// The address to open: http://127.0.0.1:PORT/?t=TOKEN
  [[nodiscard]] std::string url() const;
  /// The only Origin a bridge socket may come from.
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::size_t page_count() const { return pages_.size(); }

  struct Impl;

 private:
  friend struct Impl;
  class Page;

  app::Services& services_;
  std::uint16_t port_;
  std::string token_;
  std::uint64_t serial_ = 0;
  std::unique_ptr<Impl> impl_;
  std::map<Page*, std::unique_ptr<Page>> pages_;
};

}  // namespace quorvane::devhost
