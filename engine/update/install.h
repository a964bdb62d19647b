// Putting a verified package in place of the program's file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "crypto/result.h"

namespace quorvane::update {

/// Replaces the file at `target` with `bytes`: written to a temporary file in the same
/// directory, flushed to disk, given the target's mode (execute bit included) and renamed
/// over it, then the directory flushed. On any failure the temporary file is removed and
/// `target` is left as it was.
[[nodiscard]] crypto::Result<bool> replace_file(const std::string& target,
                                                std::span<const std::uint8_t> bytes);

}  // namespace quorvane::update
