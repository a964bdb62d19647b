// Who the program is: fixed at build time.
#pragma once

#include <string_view>

namespace quorvane::host {

inline constexpr std::string_view kAppId = "pro.quorvane.app";
inline constexpr std::string_view kProductName = "Quorvane";
/// Executable and window-class name.
inline constexpr std::string_view kExecutableName = "quorvane";
inline constexpr std::string_view kVersion = QV_VERSION;
inline constexpr std::string_view kEntryDocument = "/index.html";

/// The only window the host opens by itself; every other one is asked for by a view.
struct MainWindowConfig {
  std::string_view label = "main";
  std::string_view url = "/index.html";
  std::string_view title = "Quorvane";
  int width = 1280;
  int height = 820;
  int min_width = 600;
  int min_height = 420;
};
inline constexpr MainWindowConfig kMainWindow{};

}  // namespace quorvane::host
