// Helpers shared by the host tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "core/asset_table.h"

namespace quorvane::host::testing {

inline std::vector<unsigned char> brotli(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

/// An asset table made from plain texts, owning its bytes.
class FixtureTable {
 public:
  struct Entry {
    std::string path;
    std::string content;
    std::vector<std::string_view> hashes;
  };
  explicit FixtureTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
    for (auto& e : entries_) data_.push_back(brotli(e.content));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      files_.push_back(
          {entries_[i].path, data_[i], entries_[i].content.size(), entries_[i].hashes});
    }
  }
  [[nodiscard]] AssetTable table() const { return AssetTable(files_); }
  [[nodiscard]] const std::vector<EmbeddedFile>& files() const { return files_; }
  std::vector<EmbeddedFile>& mutable_files() { return files_; }

 private:
  std::vector<Entry> entries_;
  std::vector<std::vector<unsigned char>> data_;
  std::vector<EmbeddedFile> files_;
};

}  // namespace quorvane::host::testing
