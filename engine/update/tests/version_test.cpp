#include "update/version.h"

#include <gtest/gtest.h>

namespace quorvane::update {
namespace {

TEST(Version, OfferedOnlyWhenTheManifestFollowsTheRunningVersion) {
  struct Case {
    const char* manifest;
    const char* running;
    bool offered;
  } cases[] = {
      {"0.1.25", "0.1.25", false},
      {"0.1.26", "0.1.25", true},
      {"0.1.24", "0.1.25", false},
      {"0.1.26-beta.1", "0.1.25", true},  // a pre-release of a later patch
      {"0.1.25-beta.1", "0.1.25", false},
      {"0.1.25", "0.1.25-beta.1", true},
      {"0.1.25+build.9", "0.1.25", false},  // build metadata never counts
      {"0.1.25+build.9", "0.1.25+build.1", false},
      {"v0.1.26", "0.1.25", true},
      {"0.2.0", "0.1.99", true},
      {"1.0.0", "0.99.99", true},
      {"0.10.0", "0.9.0", true},  // numbers, not text
      {"0.1.100", "0.1.99", true},
      {"not a version", "0.1.25", false},
      {"0.1.26", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer(c.manifest, c.running), c.offered) << c.manifest << " over " << c.running;
}

TEST(Version, PreReleasesFollowTheSemanticVersioningOrder) {
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      auto a = parse_version(ordered[i]);
      auto b = parse_version(ordered[j]);
      ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[j];
      int c = compare(*a, *b);
      EXPECT_EQ(c < 0, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(c == 0, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
}

TEST(Version, ReadsItsPartsAndRefusesWhatIsNotOne) {
  auto v = parse_version("v12.3.45-rc.1.x-y+exp.sha.5114f85");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 12u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 45u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(compare(*v, *parse_version("12.3.45-rc.1.x-y")), 0);

  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                          "1.2.3-beta..1", "1.2.3-01", "1.2.3+", "1.2.3+a..b", "1.2.3-b_1", "a.b.c",
                          "1.2.-3", " 1.2.3", "99999999999999999999999.0.0", "vv1.2.3"})
    EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
}

}  // namespace
}  // namespace quorvane::update
