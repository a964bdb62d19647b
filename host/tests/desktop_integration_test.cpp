#include "core/desktop_integration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

namespace quorvane::host {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DesktopIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-home-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path icon() const { return home_ / ".local/share/icons/hicolor/256x256/apps/quorvane.png"; }
  fs::path entry() const { return home_ / ".local/share/applications/pro.quorvane.app.desktop"; }

  fs::path home_;
  const std::string icon_bytes_ = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
  std::span<const unsigned char> icon_span() const {
    return {reinterpret_cast<const unsigned char*>(icon_bytes_.data()), icon_bytes_.size()};
  }
};

TEST(DesktopEntry, ExecQuoting) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Quorvane.AppImage", R"("/opt/Quorvane.AppImage")"},
      {"/a b/q.AppImage", R"("/a b/q.AppImage")"},
      {R"(/a"b)", R"("/a\"b")"},
      {"/a$HOME", R"("/a\$HOME")"},
      {"/a`id`", R"("/a\`id\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {R"(/a\")", R"("/a\\\\\"")"},
      {"/100%/x%U", R"("/100%%/x%%U")"},
      {R"(/"$`\%)", R"("/\"\$\`\\\\%%")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_exec_argument(in), out) << in;
}

TEST(DesktopEntry, FullText) {
  EXPECT_EQ(desktop_entry_text("/x/Q.AppImage",
                               "/h/.local/share/icons/hicolor/256x256/apps/quorvane.png"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvane\n"
            "Comment=Ladder de trading para a Polymarket\n"
            "Exec=\"/x/Q.AppImage\" %U\n"
            "Icon=/h/.local/share/icons/hicolor/256x256/apps/quorvane.png\n"
            "StartupWMClass=quorvane\n"
            "Categories=Finance;Office;\n"
            "Terminal=false\n");
}

TEST(DesktopEntry, InvalidUtf8IsReplaced) {
  EXPECT_EQ(valid_utf8("/home/j\xe9/x"), "/home/j\xef\xbf\xbd/x");
  EXPECT_EQ(valid_utf8("/home/jos\xc3\xa9"), "/home/jos\xc3\xa9");
}

TEST_F(DesktopIntegration, WritesIconAndAnEntryThatTheValidatorAccepts) {
  const std::string appimage = R"(/opt/odd "dir" $x `y` \z 100%/Quorvane.AppImage)";
  const auto r = integrate_with_desktop(appimage.c_str(), home_.c_str(), icon_span());
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.icon_written);
  EXPECT_TRUE(r.entry_written);
  EXPECT_EQ(slurp(icon()), icon_bytes_);
  const std::string text = slurp(entry());
  EXPECT_NE(text.find(R"(Exec="/opt/odd \"dir\" \$x \`y\` \\\\z 100%%/Quorvane.AppImage" %U)"
                      "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Icon=" + icon().string() + "\n"), std::string::npos);

  const std::string cmd =
      std::string(QV_DESKTOP_FILE_VALIDATE) + " '" + entry().string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;

  struct stat st {};
  ASSERT_EQ(stat(entry().c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

// The entry must start exactly the AppImage it names, however odd its path: a launcher
// reads the written file and runs a script standing in for the image. (No '%' here:
// GLib checks that the program exists before it expands "%%".)
TEST_F(DesktopIntegration, LauncherStartsTheExactAppImagePath) {
  const fs::path dir = home_ / R"(odd "dir" $x `y` \z done)";
  fs::create_directories(dir);
  const fs::path image = dir / "Quorvane.AppImage";
  const fs::path marker = home_ / "launched";
  {
    std::ofstream script(image);
    script << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker.string() << ".tmp' && mv '"
           << marker.string() << ".tmp' '" << marker.string() << "'\n";
  }
  fs::permissions(image, fs::perms::owner_all);
  ASSERT_TRUE(integrate_with_desktop(image.c_str(), home_.c_str(), icon_span()).entry_written);

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr) << slurp(entry());
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  g_object_unref(info);
  ASSERT_TRUE(launched) << (error != nullptr ? error->message : "");
  // The launcher forks; wait for the child's word (bounded, not a timing assertion).
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) g_usleep(10000);
  EXPECT_EQ(slurp(marker), image.string());
}

TEST_F(DesktopIntegration, SecondStartRewritesNothing) {
  ASSERT_TRUE(integrate_with_desktop("/opt/Q.AppImage", home_.c_str(), icon_span()).entry_written);
  struct stat icon1 {
  }, entry1{};
  ASSERT_EQ(stat(icon().c_str(), &icon1), 0);
  ASSERT_EQ(stat(entry().c_str(), &entry1), 0);

  const auto again = integrate_with_desktop("/opt/Q.AppImage", home_.c_str(), icon_span());
  EXPECT_TRUE(again.ran);
  EXPECT_FALSE(again.icon_written);
  EXPECT_FALSE(again.entry_written);
  struct stat icon2 {
  }, entry2{};
  ASSERT_EQ(stat(icon().c_str(), &icon2), 0);
  ASSERT_EQ(stat(entry().c_str(), &entry2), 0);
  EXPECT_EQ(icon1.st_ino, icon2.st_ino);
  EXPECT_EQ(entry1.st_ino, entry2.st_ino);
  EXPECT_EQ(icon1.st_mtim.tv_sec, icon2.st_mtim.tv_sec);
  EXPECT_EQ(icon1.st_mtim.tv_nsec, icon2.st_mtim.tv_nsec);
  EXPECT_EQ(entry1.st_mtim.tv_nsec, entry2.st_mtim.tv_nsec);
}

TEST_F(DesktopIntegration, ChangedContentIsRewrittenAndStrayTempFilesAreNotLeft) {
  ASSERT_TRUE(integrate_with_desktop("/opt/Q.AppImage", home_.c_str(), icon_span()).ran);
  { std::ofstream(icon(), std::ios::binary | std::ios::trunc) << "stale"; }
  const auto r = integrate_with_desktop("/opt/Moved.AppImage", home_.c_str(), icon_span());
  EXPECT_TRUE(r.icon_written);
  EXPECT_TRUE(r.entry_written);
  EXPECT_EQ(slurp(icon()), icon_bytes_);
  EXPECT_NE(slurp(entry()).find("Exec=\"/opt/Moved.AppImage\" %U\n"), std::string::npos);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(home_))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2);
}

TEST_F(DesktopIntegration, NothingWrittenWithoutBothVariablesOrWithUnsafePath) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "home"},
      {"", "home"},
      {"/opt/Q.AppImage", nullptr},
      {"/opt/Q.AppImage", ""},
      // A line break would let the path add keys of its own to the entry.
      {"/opt/Q\nExec=/bin/evil", "home"},
      {"/opt/\xff.AppImage", "home"},
  };
  for (const auto& [appimage, home] : cases) {
    const std::string h = home_.string();
    const char* home_arg = home == nullptr ? nullptr : (*home == '\0' ? "" : h.c_str());
    EXPECT_FALSE(integrate_with_desktop(appimage, home_arg, icon_span()).ran);
  }
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(DesktopIntegration, UnwritableHomeNeverThrowsAndLeavesFilesAlone) {
  ASSERT_TRUE(integrate_with_desktop("/opt/Q.AppImage", home_.c_str(), icon_span()).entry_written);
  // A file where a directory must go makes every step fail.
  fs::remove_all(home_ / ".local/share/applications");
  { std::ofstream(home_ / ".local/share/applications") << "not a dir"; }
  fs::remove_all(home_ / ".local/share/icons");
  { std::ofstream(home_ / ".local/share/icons") << "not a dir"; }
  const auto r = integrate_with_desktop("/opt/Other.AppImage", home_.c_str(), icon_span());
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.icon_written);
  EXPECT_FALSE(r.entry_written);
  EXPECT_EQ(slurp(home_ / ".local/share/applications"), "not a dir");
}

}  // namespace
}  // namespace quorvane::host
