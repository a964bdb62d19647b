#include "core/csp.h"

#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace quorvane::host {
namespace {

std::map<std::string, std::vector<std::string>> parse(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream directives(policy);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream words(directive);
    std::string name, word;
    words >> name;
    if (name.empty()) continue;
    EXPECT_FALSE(out.contains(name)) << "directive given twice: " << name;
    auto& sources = out[name];
    while (words >> word) sources.push_back(word);
  }
  return out;
}

using Sources = std::vector<std::string>;

TEST(ContentSecurityPolicy, DirectivesAndSources) {
  const std::string_view hashes[] = {"'sha256-abc='", "'sha256-def='"};
  const auto p = parse(content_security_policy(hashes, "N0nce+/="));
  const std::map<std::string, Sources> expected = {
      {"default-src",
       {"'self'", "'unsafe-inline'", "'unsafe-eval'",
        "data:", "blob:", "https:", "http:", "wss:", "ws:"}},
      {"connect-src", {"'self'", "https:", "http:", "wss:", "ws:"}},
      {"img-src", {"'self'", "data:", "blob:", "https:", "http:"}},
      {"script-src", {"'self'", "'sha256-abc='", "'sha256-def='", "'nonce-N0nce+/='"}},
      {"style-src", {"'self'", "'unsafe-inline'", "https:", "'nonce-N0nce+/='"}},
      {"font-src", {"'self'", "data:", "https:"}},
  };
  EXPECT_EQ(p, expected);
}

TEST(ContentSecurityPolicy, WithoutNonceNothingCanClaimOne) {
  const auto p = parse(content_security_policy({}, ""));
  EXPECT_EQ(p.at("script-src"), Sources{"'self'"});
  EXPECT_EQ(p.at("style-src"), (Sources{"'self'", "'unsafe-inline'", "https:"}));
}

TEST(ContentSecurityPolicy, NoncesAreFreshSixteenRandomBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto n = fresh_nonce();
    unsigned char raw[32];
    ASSERT_EQ(n.size(), 24u);
    EXPECT_EQ(EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(n.data()), 24),
              18);  // 16 + padding
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace quorvane::host
