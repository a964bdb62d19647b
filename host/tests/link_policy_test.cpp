#include "core/link_policy.h"

#include <map>

#include <gtest/gtest.h>

namespace quorvane::host {
namespace {

struct UrlCase {
  const char* url;
  bool allowed;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class OpenUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrlTest, OnlyHttpsPathsOfTheThreeOrigins) {
  EXPECT_EQ(open_url_permitted(LinkOrigins{}, GetParam().url), GetParam().allowed)
      << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenUrlTest,
    ::testing::Values(
        UrlCase{"https://polymarket.com/", true}, UrlCase{"https://polymarket.com", true},
        UrlCase{"https://polymarket.com/tos", true},
        UrlCase{"https://polymarket.com/event/x?y=1#z", true},
        UrlCase{"https://POLYMARKET.com/privacy", true}, UrlCase{"HTTPS://polymarket.com/", true},
        UrlCase{"https://polymarket.com:443/a", true},
        UrlCase{"https://help.polymarket.com/en/articles/1", true},
        UrlCase{"https://reveal.magic.link/polymarket", true},
        // Not https, or not one of the three hosts.
        UrlCase{"http://polymarket.com/", false}, UrlCase{"ftp://polymarket.com/", false},
        UrlCase{"javascript:alert(1)//https://polymarket.com/", false},
        UrlCase{"file:///etc/passwd", false}, UrlCase{"https://evil.com/polymarket.com/", false},
        UrlCase{"https://polymarket.com.evil.com/", false},
        UrlCase{"https://evilpolymarket.com/", false},
        UrlCase{"https://www.polymarket.com/", false}, UrlCase{"https://magic.link/", false},
        UrlCase{"https://polymarket.com:8443/", false},
        // Things parsers read differently.
        UrlCase{"https://polymarket.com@evil.com/", false},
        UrlCase{"https://user:pw@polymarket.com/", false},
        UrlCase{"https://polymarket.com\\@evil.com/", false},
        UrlCase{"https://evil.com\\polymarket.com/", false},
        UrlCase{"https://polymarket%2ecom/", false}, UrlCase{"https://polymarket.com /", false},
        UrlCase{"https://polymarket.com/\nx", false}, UrlCase{" https://polymarket.com/", false},
        UrlCase{"https:polymarket.com/", false}, UrlCase{"https:///polymarket.com/", false},
        UrlCase{"//polymarket.com/", false}, UrlCase{"", false}, UrlCase{"https://", false},
        UrlCase{"https://pölymarket.com/", false}, UrlCase{"mailto:help@polymarket.com", false}));

TEST(LinkOrigins, EnvironmentOverridesAreNormalisedAndBadOnesIgnored) {
  const std::map<std::string, std::string> env = {
      {"QUORVANE_KEY_REVEAL_ORIGIN", "https://Keys.Example.test:8443"},
      {"QUORVANE_SITE_ORIGIN", "http://insecure.test/"},
      {"QUORVANE_HELP_ORIGIN", "https://help.example.test/deep/path"},
  };
  std::vector<std::string> warnings;
  const auto o = LinkOrigins::from_environment(
      [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(o.key_reveal, "https://keys.example.test:8443/");
  EXPECT_EQ(o.site, "https://polymarket.com/");
  EXPECT_EQ(o.help, "https://help.polymarket.com/");
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(open_url_permitted(o, "https://keys.example.test:8443/reveal"));
  EXPECT_FALSE(open_url_permitted(o, "https://keys.example.test/reveal"));
  EXPECT_FALSE(open_url_permitted(o, "https://reveal.magic.link/"));
}

TEST(LinkOrigins, NormaliseOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.test", "https://a.test/"},
      {"https://A.TEST/", "https://a.test/"},
      {"https://a.test:443/", "https://a.test/"},
      {"https://a.test:1/", "https://a.test:1/"},
      {"https://a.test/x", nullptr},
      {"https://a.test/?q", nullptr},
      {"https://u@a.test/", nullptr},
      {"wss://a.test/", nullptr},
      {"a.test", nullptr},
  };
  for (const auto& [in, out] : cases) {
    const auto got = normalise_origin(in);
    if (out == nullptr) {
      EXPECT_FALSE(got) << in;
    } else {
      EXPECT_EQ(got.value_or("<none>"), out) << in;
    }
  }
}

}  // namespace
}  // namespace quorvane::host
