#include "update/install.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quorvane::update {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("replace-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = dir_ / "Quorvane.AppImage";
    std::ofstream(program_) << "#!/bin/sh\necho old\n";
    ::chmod(program_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static mode_t mode(const fs::path& p) {
    struct stat info {};
    ::stat(p.c_str(), &info);
    return info.st_mode & 07777;
  }
  // What the directory holds besides the program: a leftover temporary file shows here.
  std::vector<std::string> others() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path() != program_) out.push_back(e.path().filename());
    return out;
  }

  fs::path dir_, program_;
};

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST_F(ReplaceFile, ReplacesTheContentKeepingTheModeAndLeavesNothingElse) {
  for (mode_t m : {0644, 0700, 0755}) {
    ::chmod(program_.c_str(), m);
    const std::string said = "new-" + std::to_string(m);
    auto ok = replace_file(program_, bytes_of("#!/bin/sh\necho " + said + "\n"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(read(program_), "#!/bin/sh\necho " + said + "\n");
    EXPECT_EQ(mode(program_), m);
    EXPECT_TRUE(others().empty());
    if (m & S_IXUSR) {
      EXPECT_EQ(std::system(("test \"$(" + program_.string() + ")\" = " + said).c_str()), 0);
    }
  }
}

TEST_F(ReplaceFile, ThroughALinkTheLinkedFileIsReplaced) {
  fs::path link = dir_ / "quorvane";
  fs::create_symlink(program_, link);
  ASSERT_TRUE(replace_file(link, bytes_of("new")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(program_), "new");
  EXPECT_EQ(mode(program_), 0755u);
}

TEST_F(ReplaceFile, RefusedTargetsCreateNothing) {
  fs::create_directories(dir_ / "folder");
  for (const fs::path& target : {dir_ / "absent", dir_ / "folder", dir_ / "gone" / "program"}) {
    auto ok = replace_file(target, bytes_of("new"));
    ASSERT_FALSE(ok) << target;
    EXPECT_FALSE(ok.error().empty());
  }
  EXPECT_EQ(others(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// A disk that fills up mid-write: the file-size limit makes the write fail part-way
// (root ignores permissions, not this limit).
TEST_F(ReplaceFile, AWriteThatFailsPartWayLeavesTheOldProgramRunnable) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto ok = replace_file(program_, Bytes(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().find("cannot write"), std::string::npos) << ok.error();
  EXPECT_EQ(read(program_), "#!/bin/sh\necho old\n");
  EXPECT_EQ(mode(program_), 0755u);
  EXPECT_TRUE(others().empty());
  EXPECT_EQ(std::system(("test \"$(" + program_.string() + ")\" = old").c_str()), 0);
}

}  // namespace
}  // namespace quorvane::update
