#include "update/manifest.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "update/version.h"

namespace quorvane::update {

namespace {

using nlohmann::json;

std::string text_field(const json& doc, const char* name) {
  auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An entry needs both fields as texts; anything else is no entry.
std::optional<PlatformEntry> entry_of(const json& node) {
  if (!node.is_object()) return std::nullopt;
  PlatformEntry entry{text_field(node, "url"), text_field(node, "signature")};
  if (entry.url.empty() || entry.signature.empty()) return std::nullopt;
  return entry;
}

}  // namespace

crypto::Result<Manifest> parse_manifest(std::string_view text) {
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return crypto::fail("the manifest is not JSON");
  Manifest m;
  m.version = text_field(doc, "version");
  if (m.version.empty()) m.version = text_field(doc, "name");
  if (m.version.empty()) return crypto::fail("the manifest has no version");
  if (!parse_version(m.version))
    return crypto::fail("the manifest's version " + m.version + " is not a semantic version");
  m.notes = text_field(doc, "notes");
  m.pub_date = text_field(doc, "pub_date");
  if (auto it = doc.find("platforms"); it != doc.end() && it->is_object())
    for (const auto& [key, node] : it->items())
      if (auto entry = entry_of(node)) m.platforms.emplace(key, std::move(*entry));
  if (auto entry = entry_of(doc)) m.platforms.emplace("", std::move(*entry));
  m.raw = std::string(text);
  return m;
}

std::vector<std::string> platform_keys() {
  utsname names{};
  std::string arch = uname(&names) == 0 ? names.machine : "x86_64";
  return {"linux-" + arch + "-appimage", "linux-" + arch};
}

crypto::Result<PlatformEntry> entry_for(const Manifest& manifest,
                                        const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return it->second;
  if (auto it = manifest.platforms.find(""); it != manifest.platforms.end()) return it->second;
  return crypto::fail("the manifest has no package for " +
                      (keys.empty() ? std::string("this platform") : keys.front()));
}

}  // namespace quorvane::update
