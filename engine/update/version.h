// Semantic versions and their precedence (major, minor, patch, then pre-release; build
// metadata never counts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::update {

struct Version {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
  std::vector<std::string> pre;  ///< dot-separated pre-release identifiers; empty: a release
};

/// "1.2.3", "v1.2.3", "1.2.3-beta.1", "1.2.3+build.5"; nothing when it is not one.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

/// <0, 0 or >0 as `a` precedes, equals or follows `b`.
[[nodiscard]] int compare(const Version& a, const Version& b);

/// Whether the manifest's version is offered to a program running `running`: it parses
/// and follows it by precedence.
[[nodiscard]] bool is_newer(std::string_view manifest, std::string_view running);

}  // namespace quorvane::update
