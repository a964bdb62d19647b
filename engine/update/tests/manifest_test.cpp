#include "update/manifest.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace quorvane::update {
namespace {

TEST(Manifest, ReadsTheFieldsAndPicksTheMostSpecificPlatform) {
  const std::string text = R"({
    "version": "0.1.26", "notes": "Fixes.\nFaster ladders.\n", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://x/plain", "signature": "c2ln"},
      "linux-x86_64-appimage": {"url": "https://x/appimage", "signature": "YXBw"},
      "darwin-aarch64": {"url": "https://x/mac", "signature": "bWFj"},
      "linux-aarch64": {"url": "https://x/arm"}
    }})";
  auto m = parse_manifest(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.1.26");
  EXPECT_EQ(m->notes, "Fixes.\nFaster ladders.\n");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m->raw, text);

  struct Case {
    std::vector<std::string> keys;
    const char* url;  // nullptr: no package
  } cases[] = {
      {{"linux-x86_64-appimage", "linux-x86_64"}, "https://x/appimage"},
      {{"linux-x86_64-deb", "linux-x86_64"}, "https://x/plain"},
      {{"linux-aarch64-appimage", "linux-aarch64"}, nullptr},  // entry without a signature
      {{"linux-riscv64-appimage", "linux-riscv64"}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    auto entry = entry_for(*m, c.keys);
    if (c.url == nullptr) {
      EXPECT_FALSE(entry) << (c.keys.empty() ? "" : c.keys[0]);
      continue;
    }
    ASSERT_TRUE(entry) << c.keys[0] << ": " << entry.error();
    EXPECT_EQ(entry->url, c.url);
  }
  EXPECT_EQ(entry_for(*m, {"linux-x86_64-appimage"})->signature, "YXBw");
}

TEST(Manifest, SinglePackageServesAnyPlatformAndNameStandsForVersion) {
  auto m = parse_manifest(R"({"name": "v0.2.0", "url": "https://x/one", "signature": "b25l"})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "v0.2.0");
  EXPECT_EQ(m->notes, "");
  auto entry = entry_for(*m, platform_keys());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->url, "https://x/one");
  EXPECT_EQ(entry->signature, "b25l");
  // "version" wins over "name"
  EXPECT_EQ(parse_manifest(R"({"version": "1.0.0", "name": "2.0.0"})")->version, "1.0.0");
}

TEST(Manifest, UnreadableOrIncompleteManifestsFail) {
  for (const char* text : {"", "{", "not json", "[]", "\"0.1.26\"", "{}", R"({"notes": "x"})",
                           R"({"version": 26})", R"({"version": ""})", R"({"version": "next"})",
                           R"({"version": null, "name": ["0.1.26"]})"}) {
    auto m = parse_manifest(text);
    EXPECT_FALSE(m) << text;
    EXPECT_FALSE(m.error().empty()) << text;
  }
  // wrong types elsewhere read as absent rather than failing the check
  auto m = parse_manifest(R"({"version": "0.1.26", "notes": 5, "platforms": [1],
                              "url": 1, "signature": "x"})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->notes, "");
  EXPECT_TRUE(m->platforms.empty());
  EXPECT_FALSE(entry_for(*m, platform_keys()));
}

TEST(Manifest, PlatformKeysNameThisMachineMostSpecificFirst) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  std::string arch = names.machine;
  EXPECT_EQ(platform_keys(),
            (std::vector<std::string>{"linux-" + arch + "-appimage", "linux-" + arch}));
}

}  // namespace
}  // namespace quorvane::update
