// The update facility over real HTTP (libsoup) against the exchange simulator's update
// endpoint, with packages signed in the test by Debian's minisign tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/itests/run_on_loop.h"
#include "runtime/soup_runtime.h"
#include "update/manifest.h"
#include "update/tests/minisign_fixture.h"
#include "update/updater.h"

namespace quorvane::update {
namespace {

using nlohmann::json;
using relay::testing::run_on_loop;
using relay::testing::simulator_call;

struct Recorded {
  std::vector<std::optional<std::uint64_t>> started;
  std::uint64_t progress = 0;
  int pieces = 0;
  int finished = 0;
};

runtime::Task<bool> download_into(Updater& updater, PendingUpdate& pending, Recorded& seen,
                                  std::string& error) {
  auto result = co_await updater.download(pending, [&seen](const DownloadEvent& event) {
    switch (event.kind) {
      case DownloadEvent::Kind::Started:
        seen.started.push_back(event.content_length);
        break;
      case DownloadEvent::Kind::Progress:
        seen.progress += event.chunk_length;
        ++seen.pieces;
        break;
      case DownloadEvent::Kind::Finished:
        ++seen.finished;
        break;
    }
  });
  if (!result) error = result.error();
  co_return result.ok();
}

class UpdateEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* control = std::getenv("QUORVANE_SIM_CONTROL_URL");
    ASSERT_NE(control, nullptr) << "run through engine/relay/itests/with_simulator";
    control_ = control;
    ASSERT_TRUE(key_.ok()) << "the minisign tool is needed";
    program_ = dir_.path() / "Quorvane.AppImage";
    testing::write_file(program_, "old program");
    std::filesystem::permissions(program_, std::filesystem::perms(0755));
    updater_ =
        std::make_unique<Updater>(rt_, &rt_,
                                  UpdaterSettings{control_ + "/updates/latest.json", key_.setting(),
                                                  "0.1.25", platform_keys(), program_.string()});
  }
  void TearDown() override {
    simulator_call(rt_, control_ + "/updates", json{{"manifest", nullptr}});
  }

  // Serves 0.1.26 whose package is `served`, signed over `signed_bytes`.
  void serve(const std::string& served, const std::string& signed_bytes, bool chunked) {
    const std::string url = control_ + "/updates/files/Quorvane-0.1.26.AppImage";
    json manifest{
        {"version", "0.1.26"},
        {"notes", "Notes"},
        {"platforms",
         {{platform_keys().front(), {{"url", url}, {"signature", key_.signature(signed_bytes)}}}}}};
    ASSERT_TRUE(
        simulator_call(rt_, control_ + "/updates",
                       json{{"manifest", manifest},
                            {"files", {{"Quorvane-0.1.26.AppImage", testing::base64(served)}}},
                            {"chunked", chunked}}));
  }

  std::shared_ptr<PendingUpdate> check() {
    auto result = run_on_loop(rt_, updater_->check());
    EXPECT_TRUE(result.has_value());
    if (!result) return nullptr;
    EXPECT_TRUE(result->ok()) << result->error();
    return result->ok() ? result->value() : nullptr;
  }

  runtime::SoupRuntime rt_;
  std::string control_;
  testing::TempDir dir_;
  testing::MinisignKey key_{dir_.path()};
  std::filesystem::path program_;
  std::unique_ptr<Updater> updater_;
};

TEST_F(UpdateEndpoint, NothingSetIsNoUpdateAndTheCheckSaysWhoAsks) {
  ASSERT_TRUE(simulator_call(rt_, control_ + "/updates", json{{"manifest", nullptr}}));
  EXPECT_EQ(check(), nullptr);
  auto state = simulator_call(rt_, control_ + "/updates");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["manifestReads"], 1);
  EXPECT_EQ((*state)["lastRead"]["accept"], "application/json");
  EXPECT_NE((*state)["lastRead"]["userAgent"].get<std::string>().find("updater"), std::string::npos)
      << (*state)["lastRead"];
}

TEST_F(UpdateEndpoint, ASignedPackageDownloadsWithProgressAndReplacesTheProgram) {
  std::string package(300 * 1024, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 % 251);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "without a length" : "with a length");
    testing::write_file(program_, "old program");
    serve(package, package, chunked);
    auto pending = check();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->version(), "0.1.26");
    Recorded seen;
    std::string error;
    auto ok = run_on_loop(rt_, download_into(*updater_, *pending, seen, error));
    ASSERT_TRUE(ok.has_value());
    ASSERT_TRUE(*ok) << error;
    ASSERT_EQ(seen.started.size(), 1u);
    EXPECT_EQ(seen.started[0],
              chunked ? std::nullopt : std::optional<std::uint64_t>(package.size()));
    EXPECT_EQ(seen.progress, package.size());
    EXPECT_GT(seen.pieces, 1) << "the package is reported as it comes";
    EXPECT_EQ(seen.finished, 1);
    ASSERT_TRUE(updater_->install(*pending).ok());
    EXPECT_EQ(testing::read_file(program_), package);
    struct stat info {};
    ASSERT_EQ(::stat(program_.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR) << "the program stays executable";
  }
}

TEST_F(UpdateEndpoint, ATamperedPackageIsRefusedAndNothingIsInstalled) {
  const std::string package(100 * 1024, 'q');
  std::string tampered = package;
  tampered[tampered.size() / 2] ^= 0x20;
  serve(tampered, package, false);
  auto pending = check();
  ASSERT_NE(pending, nullptr);
  Recorded seen;
  std::string error;
  auto ok = run_on_loop(rt_, download_into(*updater_, *pending, seen, error));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(pending->downloaded());
  auto installed = updater_->install(*pending);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), kInstallBeforeDownload);
  EXPECT_EQ(testing::read_file(program_), "old program");
}

}  // namespace
}  // namespace quorvane::update
