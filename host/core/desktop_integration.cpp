#include "core/desktop_integration.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "core/identity.h"

namespace quorvane::host {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// Writes beside the target and renames over it, so a failed write leaves the old file.
bool write_file_atomically(const fs::path& path, std::string_view content) {
  std::string tmp = path.string() + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes 0600; an icon and a desktop entry are meant to be readable.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Returns whether it wrote.
bool write_if_different(const fs::path& path, std::string_view content) {
  if (const auto current = read_file(path); current && *current == content) return false;
  return write_file_atomically(path, content);
}

bool make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);  // 0777 before the umask
  return !ec;
}

bool has_control_characters(std::string_view s) {
  return std::ranges::any_of(
      s, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string quote_exec_argument(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    switch (c) {
      case '"':
      case '$':
      case '`':
        out += '\\';
        out += c;
        break;
      case '\\':
        // Two escaping layers: the key file's string escapes, then the quoting rule.
        // One backslash takes four, or launchers and desktop-file-validate misread it.
        out += "\\\\\\\\";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string desktop_entry_text(std::string_view appimage, std::string_view icon_path) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(kProductName) + "\n";
  text += "Comment=Ladder de trading para a Polymarket\n";
  text += "Exec=" + quote_exec_argument(appimage) + " %U\n";
  text += "Icon=" + std::string(icon_path) + "\n";
  text += "StartupWMClass=" + std::string(kExecutableName) + "\n";
  text += "Categories=Finance;Office;\n";
  text += "Terminal=false\n";
  return text;
}

std::string valid_utf8(std::string_view text) {
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

DesktopIntegrationResult integrate_with_desktop(const char* appimage, const char* home,
                                                std::span<const unsigned char> icon_png) {
  DesktopIntegrationResult result;
  if (appimage == nullptr || home == nullptr || *appimage == '\0' || *home == '\0') return result;
  const std::string_view exec(appimage);
  // A line break in the path would add keys of its own to the entry; a path that is not
  // UTF-8 cannot be written into one.
  if (has_control_characters(exec) ||
      !g_utf8_validate(exec.data(), static_cast<gssize>(exec.size()), nullptr)) {
    return result;
  }
  result.ran = true;

  const fs::path share = fs::path(home) / ".local" / "share";
  const fs::path icon_dir = share / "icons" / "hicolor" / "256x256" / "apps";
  const fs::path icon_path = icon_dir / (std::string(kExecutableName) + ".png");
  if (make_dirs(icon_dir)) {
    result.icon_written = write_if_different(
        icon_path, {reinterpret_cast<const char*>(icon_png.data()), icon_png.size()});
  }

  const fs::path apps = share / "applications";
  const std::string icon_text = valid_utf8(icon_path.string());
  if (make_dirs(apps) && !has_control_characters(icon_text)) {
    result.entry_written = write_if_different(apps / (std::string(kAppId) + ".desktop"),
                                              desktop_entry_text(exec, icon_text));
  }
  return result;
}

}  // namespace quorvane::host
