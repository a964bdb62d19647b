#include "core/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace quorvane::host {

std::optional<std::string> decode(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  // An empty buffer has no valid data() for the decoder; a one-byte scratch stands in.
  char scratch = 0;
  auto* dst = reinterpret_cast<std::uint8_t*>(out.empty() ? &scratch : out.data());
  const auto result =
      BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded, dst);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return out;
}

AssetTable::AssetTable(std::span<const EmbeddedFile> files) : files_(files) {
  sorted_.reserve(files.size());
  for (const auto& f : files) sorted_.push_back(&f);
  std::ranges::sort(sorted_, {}, &EmbeddedFile::path);
}

const AssetTable& AssetTable::embedded() {
  static const AssetTable table(embedded_files());
  return table;
}

const EmbeddedFile* AssetTable::find(std::string_view path) const {
  auto it = std::ranges::lower_bound(sorted_, path, {}, &EmbeddedFile::path);
  if (it == sorted_.end() || (*it)->path != path) return nullptr;
  return *it;
}

}  // namespace quorvane::host
