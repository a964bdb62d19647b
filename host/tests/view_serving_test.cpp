#include "core/view_serving.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace quorvane::host {
namespace {

using testing::FixtureTable;
using ::testing::HasSubstr;

const std::string kIndex =
    "<!doctype html><html><head><script>document.documentElement.dataset.x='1'</script>"
    "<script type=\"module\" src=\"/assets/app-1a2b.js\"></script></head><body><div "
    "id=\"root\"></div></body></html>";
const std::string kScript = "export const answer = 42;\n";

FixtureTable fixture() {
  return FixtureTable({
      {"/index.html", kIndex, {"'sha256-AAAA'"}},
      {"/assets/app-1a2b.js", kScript, {}},
      {"/assets/style-9f.css", "body{margin:0}", {}},
      {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", {}},
      {"/assets/two words.png", "\x89PNG fake but bytes", {}},
      {"/help.html", "<html><body>help</body></html>", {}},
  });
}

struct PathCase {
  const char* requested;
  const char* served;
  bool logs_fallback;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.requested << '"'; }

class ViewPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ViewPathTest, ResolvesToTheExpectedAsset) {
  const auto& c = GetParam();
  auto fx = fixture();
  auto table = fx.table();
  std::vector<std::string> lines;
  auto r = resolve_view_path(table, c.requested, [&](const std::string& l) { lines.push_back(l); });
  ASSERT_NE(r.file, nullptr);
  EXPECT_EQ(r.path, c.served);
  EXPECT_EQ(r.file->path, c.served);
  if (c.logs_fallback) {
    ASSERT_EQ(lines.size(), 1u);
    // The line names both the missing path and what was served instead.
    EXPECT_THAT(lines[0], HasSubstr(c.served));
    EXPECT_THAT(lines[0], HasSubstr("not found"));
  } else {
    EXPECT_TRUE(lines.empty()) << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ViewPathTest,
    ::testing::Values(
        PathCase{"/", "/index.html", false}, PathCase{"", "/index.html", false},
        PathCase{"/index.html", "/index.html", false}, PathCase{"/markets", "/index.html", true},
        PathCase{"/settings", "/index.html", true},
        PathCase{"/ladder?token=1&popup=true", "/index.html", true},
        PathCase{"/ladder/?token=1", "/index.html", true},
        PathCase{"/assets/app-1a2b.js", "/assets/app-1a2b.js", false},
        PathCase{"/assets/app-1a2b.js/", "/assets/app-1a2b.js", false},
        PathCase{"/assets/app-1a2b.js?v=3#x", "/assets/app-1a2b.js", false},
        PathCase{"/assets/two%20words.png", "/assets/two words.png", false},
        PathCase{"/%61ssets/app-1a2b.js", "/assets/app-1a2b.js", false},
        PathCase{"/help", "/help.html", true}, PathCase{"/help/", "/help.html", true},
        PathCase{"/help?x=.html", "/help.html", true},
        // An escaped '?' is part of the path, not a query.
        PathCase{"/help%3Fx", "/index.html", true}, PathCase{"/assets/%zz.js", "/index.html", true},
        PathCase{"/foo%", "/index.html", true}, PathCase{"favicon.svg", "/favicon.svg", false}));

TEST(ViewServing, RealAssetAnswersItsBytesAndTypeWithoutPolicy) {
  auto fx = fixture();
  auto a = serve_view(fx.table(), "/assets/app-1a2b.js", "n0nce", nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, kScript);
  EXPECT_EQ(a->content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(a->csp);
}

TEST(ViewServing, RoutesAnswerTheEntryDocumentWithItsPolicyAndNonce) {
  auto fx = fixture();
  for (const char* route : {"/markets", "/ladder?token=1&popup=true", "/"}) {
    auto a = serve_view(fx.table(), route, "n0nce", nullptr);
    ASSERT_TRUE(a) << route;
    EXPECT_EQ(a->body, kIndex) << route;
    EXPECT_EQ(a->content_type, "text/html; charset=utf-8");
    ASSERT_TRUE(a->csp);
    EXPECT_THAT(*a->csp, HasSubstr("script-src 'self' 'sha256-AAAA' 'nonce-n0nce';"));
  }
}

TEST(ViewServing, MissingOrCorruptEntryDocumentGivesNoAnswer) {
  FixtureTable empty(std::vector<FixtureTable::Entry>{{"/assets/app.js", "x", {}}});
  EXPECT_FALSE(serve_view(empty.table(), "/markets", "n", nullptr));

  auto fx = fixture();
  auto& files = fx.mutable_files();
  files[0].size += 1;  // announced length disagrees with the data
  EXPECT_FALSE(serve_view(AssetTable(files), "/", "n", nullptr));
  files[0].size -= 1;
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  files[0].brotli = garbage;
  EXPECT_FALSE(serve_view(AssetTable(files), "/", "n", nullptr));
}

TEST(ViewServing, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/a/b.JS", "text/javascript; charset=utf-8"},
      {"/x.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/f.woff2", "font/woff2"},
      {"/d.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace quorvane::host
