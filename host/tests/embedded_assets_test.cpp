#include "core/asset_table.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "core/view_serving.h"

namespace quorvane::host {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool has_src_attribute(const std::string& attrs) {
  for (std::size_t at = attrs.find("src"); at != std::string::npos;
       at = attrs.find("src", at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(attrs[at - 1]))) continue;
    std::size_t i = at + 3;
    while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
    if (i < attrs.size() && attrs[i] == '=') return true;
  }
  return false;
}

// Computed here independently of the build's generator: the policy must admit exactly
// the inline scripts the served document really holds.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  for (std::size_t open = low.find("<script"); open != std::string::npos;
       open = low.find("<script", open + 1)) {
    const std::size_t tag_end = low.find('>', open);
    if (tag_end == std::string::npos) break;
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (has_src_attribute(low.substr(open + 7, tag_end - open - 7))) continue;
    std::string text;
    const std::string raw = html.substr(tag_end + 1, close - tag_end - 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        text += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        text += raw[i];
      }
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    out.push_back("'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'");
  }
  return out;
}

TEST(EmbeddedAssets, EveryFileDecodesToItsAnnouncedSize) {
  for (const auto& f : embedded_files()) {
    auto bytes = decode(f);
    ASSERT_TRUE(bytes) << f.path;
    EXPECT_EQ(bytes->size(), f.size) << f.path;
  }
}

TEST(EmbeddedAssets, PolicyHashesMatchTheInlineScriptsOfTheServedEntryDocument) {
  if (!QV_HAVE_UI_DIST) GTEST_SKIP() << "this build holds no views";
  const auto& table = AssetTable::embedded();
  auto answer = serve_view(table, "/ladder?token=1&popup=true", "abc", nullptr);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->csp);
  const auto expected = inline_script_hashes(answer->body);
  ASSERT_FALSE(expected.empty()) << "the entry document has its first-paint script inline";
  const auto* index = table.find("/index.html");
  ASSERT_NE(index, nullptr);
  std::vector<std::string> carried(index->script_hashes.begin(), index->script_hashes.end());
  EXPECT_EQ(carried, expected);
  for (const auto& h : expected) EXPECT_THAT(*answer->csp, ::testing::HasSubstr(h));
}

TEST(EmbeddedAssets, EntryDocumentReferencesOnlyEmbeddedFiles) {
  if (!QV_HAVE_UI_DIST) GTEST_SKIP() << "this build holds no views";
  const auto& table = AssetTable::embedded();
  auto answer = serve_view(table, "/", "abc", nullptr);
  ASSERT_TRUE(answer);
  int refs = 0;
  for (const std::string attr : {"src=\"/", "href=\"/"}) {
    for (std::size_t at = answer->body.find(attr); at != std::string::npos;
         at = answer->body.find(attr, at + 1)) {
      const std::size_t begin = at + attr.size() - 1;
      const std::size_t end = answer->body.find('"', begin);
      ASSERT_NE(end, std::string::npos);
      const std::string path = answer->body.substr(begin, end - begin);
      ++refs;
      EXPECT_NE(table.find(path), nullptr) << path;
    }
  }
  EXPECT_GT(refs, 0);
}

TEST(EmbeddedAssets, ApplicationIconIsTheShippedPng) {
  std::ifstream in(QV_APP_ICON_PATH, std::ios::binary);
  const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto icon = decode(embedded_app_icon());
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon, shipped);
  // A 256x256 RGBA PNG: signature, IHDR width/height, 8 bits, colour type 6.
  ASSERT_GT(icon->size(), 26u);
  EXPECT_EQ(icon->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(icon->substr(16, 8), std::string("\0\0\x01\0\0\0\x01\0", 8));
  EXPECT_EQ(icon->at(24), 8);
  EXPECT_EQ(icon->at(25), 6);
}

}  // namespace
}  // namespace quorvane::host
