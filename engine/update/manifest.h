// The release manifest the update endpoint serves, and the entry for this build.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/result.h"

namespace quorvane::update {

struct PlatformEntry {
  std::string url;        ///< the package
  std::string signature;  ///< base64 of the text of its minisign signature file
};

struct Manifest {
  std::string version;  ///< `version`, else `name`
  std::string notes;    ///< as written; empty when absent
  std::string pub_date;
  std::map<std::string, PlatformEntry> platforms;  ///< with `url`/`signature` alone: key ""
  std::string raw;                                 ///< the manifest's text as received
};

/// The manifest in `text`; a failure names what is missing or unreadable.
[[nodiscard]] crypto::Result<Manifest> parse_manifest(std::string_view text);

/// This build's platform keys, the most specific first: "linux-x86_64-appimage",
/// "linux-x86_64" (the architecture as the kernel names it).
[[nodiscard]] std::vector<std::string> platform_keys();

/// The entry for the first of `keys` the manifest has (a single-package manifest serves
/// any key); a failure when none matches.
[[nodiscard]] crypto::Result<PlatformEntry> entry_for(const Manifest& manifest,
                                                      const std::vector<std::string>& keys);

}  // namespace quorvane::update
