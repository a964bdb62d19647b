// The views' files, compiled into the executable brotli-compressed (see
// host/tools/embed-assets.mjs), and the application icon.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::host {

struct EmbeddedFile {
  std::string_view path;                  ///< absolute, e.g. "/index.html"
  std::span<const unsigned char> brotli;  ///< the compressed bytes
  std::size_t size = 0;                   ///< the decoded length
  std::span<const std::string_view>
      script_hashes;  ///< "'sha256-…'" of each inline script (HTML only)
};

/// The generated table of the build (empty when the views were not built).
[[nodiscard]] std::span<const EmbeddedFile> embedded_files();
[[nodiscard]] EmbeddedFile embedded_app_icon();

/// Decodes one embedded file; nullopt when the data is corrupt or not the announced length.
[[nodiscard]] std::optional<std::string> decode(const EmbeddedFile& file);

/// Read-only look-up by absolute path. The files must outlive the table.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files);
  /// The table compiled into this executable.
  [[nodiscard]] static const AssetTable& embedded();

  /// O(log n).
  [[nodiscard]] const EmbeddedFile* find(std::string_view path) const;
  [[nodiscard]] std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
  std::vector<const EmbeddedFile*> sorted_;
};

}  // namespace quorvane::host
