#include "update/update_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/tests/recording_sink.h"
#include "runtime/fake_runtime.h"
#include "update/tests/minisign_fixture.h"
#include "update/updater.h"

namespace quorvane::update {
namespace {

using foundation::testing::call_view;
using foundation::testing::RecordingSink;
using nlohmann::json;
using testing::MinisignKey;
using testing::TempDir;

constexpr const char* kEndpoint = "https://updates.test/updates/latest.json";
constexpr const char* kPackage = "https://updates.test/updates/files/Quorvane-0.1.26.AppImage";
constexpr runtime::Millis kHour = 60LL * 60 * 1000;

std::string manifest(const std::string& version, const std::string& signature,
                     const std::string& platform = "linux-x86_64-appimage") {
  return json{{"version", version},
              {"notes", "  Faster ladders.\nFixes.\n\n"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{platform, {{"url", kPackage}, {"signature", signature}}}}}}
      .dump();
}

// Streams through the fake runtime: a scripted answer comes as its head and one piece; a
// held one is played by the test (head, pieces), then answered whole.
class FakeStreamer final : public runtime::HttpStreamer {
 public:
  explicit FakeStreamer(runtime::FakeRuntime& rt) : rt_(rt) {}
  std::unique_ptr<runtime::HttpCall> http_stream(runtime::HttpRequest request,
                                                 runtime::HttpStreamHooks hooks,
                                                 runtime::HttpCallback callback) override {
    auto played = std::make_shared<Played>(Played{std::move(hooks), false});
    last_ = played;
    return rt_.http(std::move(request),
                    [played, callback = std::move(callback)](runtime::HttpResponse r) {
                      if (!played->started && r.status != 0) {
                        runtime::HttpResponse head = r;
                        head.body.clear();
                        if (played->hooks.on_head) played->hooks.on_head(head);
                        if (played->hooks.on_piece && !r.body.empty())
                          played->hooks.on_piece(r.body);
                      }
                      callback(std::move(r));
                    });
  }
  void head(int status, runtime::Headers headers) {
    last_->started = true;
    runtime::HttpResponse head;
    head.status = status;
    head.headers = std::move(headers);
    last_->hooks.on_head(head);
  }
  void piece(std::string_view bytes) { last_->hooks.on_piece(bytes); }

 private:
  struct Played {
    runtime::HttpStreamHooks hooks;
    bool started;
  };
  runtime::FakeRuntime& rt_;
  std::shared_ptr<Played> last_;
};

// One window's update part, with what it reaches outside: the clock, the endpoint, the
// console, the window system's restart and the counts of the title bar.
struct UpdateWindow : ::testing::Test {
  TempDir dir;
  MinisignKey key{dir.path()};
  runtime::FakeRuntime rt;
  FakeStreamer streamer{rt};
  RecordingSink sink;
  bridge::CommandTable table;
  bridge::TopicPublisher publisher{rt, sink};
  std::vector<std::string> console;
  int restarts = 0;
  int ladders = 0;
  int orders = 0;
  std::filesystem::path appimage = dir.path() / "Quorvane.AppImage";
  std::unique_ptr<Updater> updater;
  std::unique_ptr<UpdateView> view;

  void SetUp() override {
    ASSERT_TRUE(key.ok()) << "the minisign tool is needed";
    testing::write_file(appimage, "old program");
  }

  void make(bool from_appimage = true) {
    UpdaterSettings settings{
        kEndpoint, key.setting(), "0.1.25", {"linux-x86_64-appimage", "linux-x86_64"}, {}};
    if (from_appimage) settings.appimage = appimage.string();
    updater = std::make_unique<Updater>(rt, &streamer, std::move(settings));
    UpdateViewDeps deps{rt, table, publisher, updater.get()};
    deps.ladder_windows = [this] { return ladders; };
    deps.restart = [this]() -> std::optional<std::string> {
      ++restarts;
      return std::nullopt;
    };
    deps.console = [this](const std::string& line) { console.push_back(line); };
    view = std::make_unique<UpdateView>(std::move(deps));
  }
  void mount() {
    view->mount([this] { return orders; });
  }
  void settle() { rt.advance(bridge::TopicPublisher::kFrameMs); }
  json state() { return sink.last("update").value_or(json()); }
  std::size_t checks() const { return rt.requests_to(kEndpoint).size(); }
  bridge::CommandTable& commands() { return table; }
  bridge::CallContext call_context() const { return {"main"}; }
  json call(const std::string& cmd, json args = json::object()) {
    return call_view(*this, cmd, std::move(args));
  }
  // Offers 0.1.26 with `package` signed by the test's key (or by `signature`).
  void offer(const std::string& package, std::optional<std::string> signature = {}) {
    rt.on("GET", kEndpoint, 200, manifest("0.1.26", signature.value_or(key.signature(package))));
    rt.on("GET", kPackage, 200, package, {{"Content-Length", std::to_string(package.size())}});
  }
};

TEST_F(UpdateWindow, ACheckOffersOnlyANewerReleaseForThisPlatformAndWarnsOnlyOfFailures) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool offered;
    bool warned;
  };
  const std::string sig = key.signature("pkg");
  const Case cases[] = {
      {"no update (204)", 204, "", false, false},
      {"the running version", 200, manifest("0.1.25", sig), false, false},
      {"a newer build of it", 200, manifest("0.1.25+build.7", sig), false, false},
      {"a pre-release of the running version", 200, manifest("0.1.25-beta.1", sig), false, false},
      {"a pre-release of the next", 200, manifest("0.1.26-beta.1", sig), true, false},
      {"a newer release", 200, manifest("0.1.26", sig), true, false},
      {"only another platform", 200, manifest("0.1.26", sig, "darwin-aarch64-app"), false, true},
      {"an endpoint error", 503, "busy", false, true},
      {"an unreadable manifest", 200, "<html>", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.pushes.clear();
    console.clear();
    rt.clear_requests();
    view.reset();
    table = {};
    make();
    rt.on("GET", kEndpoint, c.status, c.body);
    mount();
    rt.run_until_idle();
    settle();
    ASSERT_EQ(checks(), 1u);
    const auto& request = *rt.requests_to(kEndpoint)[0];
    ASSERT_NE(request.header("Accept"), nullptr);
    EXPECT_EQ(*request.header("Accept"), "application/json");
    ASSERT_NE(request.header("User-Agent"), nullptr);
    EXPECT_NE(request.header("User-Agent")->find("updater"), std::string::npos);
    EXPECT_EQ(!state().is_null() && !state().at("offer").is_null(), c.offered);
    ASSERT_EQ(console.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(console[0].rfind("[updater] checagem falhou (ignorado): ", 0), 0u);
    }
  }
}

TEST_F(UpdateWindow, TheFirstOfferOpensTheDialogOnceWithTheNotesTrimmed) {
  make();
  offer("package");
  mount();
  rt.run_until_idle();
  settle();
  EXPECT_EQ(state().at("offer"), (json{{"version", "0.1.26"},
                                       {"notes", "Faster ladders.\nFixes."},
                                       {"date", "2026-12-01T10:00:00Z"}}));
  EXPECT_TRUE(state().at("open"));
  EXPECT_EQ(state().at("phase"), "disponivel");
  EXPECT_FALSE(state().at("packageManager"));

  call("update_close");
  settle();
  EXPECT_FALSE(state().at("open"));
  // The list shown again offers the same release without opening the dialog by itself.
  view->unmount();
  mount();
  call("update_check", {{"force", true}});
  rt.run_until_idle();
  settle();
  EXPECT_FALSE(state().at("offer").is_null());
  EXPECT_FALSE(state().at("open"));
  call("update_open");
  settle();
  EXPECT_TRUE(state().at("open"));
}

TEST_F(UpdateWindow, ChecksEverySixHoursAndAFailureDoesNotCountAsACheck) {
  make();
  offer("package");
  mount();
  rt.run_until_idle();
  EXPECT_EQ(checks(), 1u);

  // Shown again within six hours: the held offer, no request.
  rt.advance(kHour);
  view->unmount();
  mount();
  rt.run_until_idle();
  EXPECT_EQ(checks(), 1u);
  EXPECT_EQ(call("update_check").at("ok").at("version"), "0.1.26");
  EXPECT_EQ(checks(), 1u);
  // Forced: asks now.
  call("update_check", {{"force", true}});
  rt.run_until_idle();
  EXPECT_EQ(checks(), 2u);

  // Six hours after being shown it checks again; this one fails.
  rt.on("GET", kEndpoint, 500, "down");
  rt.advance(6 * kHour - kHour);
  rt.run_until_idle();
  EXPECT_EQ(checks(), 3u);
  EXPECT_EQ(console.size(), 1u);
  // The last good check was more than six hours before the list is shown again, so the
  // failed one does not stop it from asking.
  rt.advance(kHour);
  view->unmount();
  mount();
  rt.run_until_idle();
  EXPECT_EQ(checks(), 4u);

  // Gone from the screen: no more checks.
  view->unmount();
  rt.advance(7 * kHour);
  EXPECT_EQ(checks(), 4u);
}

TEST_F(UpdateWindow, DownloadShowsProgressInMegabytesWithOrWithoutALength) {
  struct Case {
    const char* name;
    bool length;
    json middle_progress;
    double middle_fill;
  };
  const std::string package(3 * 1048576, 'p');
  for (const Case& c : {Case{"with a length", true,
                             json{{"key", "atualizacao.baixando"},
                                  {"args", json::array({"1.0", "3.0"})},
                                  {"text", ""}},
                             1.0 / 3},
                        Case{"without", false,
                             json{{"key", "atualizacao.baixandoSemTotal"},
                                  {"args", json::array({"1.0"})},
                                  {"text", ""}},
                             1.0}}) {
    SCOPED_TRACE(c.name);
    view.reset();
    table = {};
    make();
    rt.clear_routes();
    rt.on("GET", kEndpoint, 200, manifest("0.1.26", key.signature(package)));
    rt.hold("GET", kPackage);
    mount();
    rt.run_until_idle();
    call("update_download");
    settle();
    EXPECT_EQ(state().at("phase"), "baixando");
    EXPECT_EQ(state().at("progress").at("key"),
              c.length ? "atualizacao.baixando" : "atualizacao.baixandoSemTotal");
    auto& download = *rt.requests_to(kPackage).back();
    runtime::Headers headers;
    if (c.length) headers.emplace_back("Content-Length", std::to_string(package.size()));
    streamer.head(200, headers);
    streamer.piece(std::string_view(package).substr(0, 1048576));
    settle();
    EXPECT_EQ(state().at("progress"), c.middle_progress);
    EXPECT_DOUBLE_EQ(state().at("fill").get<double>(), c.middle_fill);
    // The dialog stays while the package comes.
    call("update_close");
    settle();
    EXPECT_TRUE(state().at("open"));
    streamer.piece(std::string_view(package).substr(1048576));
    download.respond(200, package, headers);
    rt.run_until_idle();
    settle();
    EXPECT_EQ(state().at("phase"), "pronto");
    EXPECT_EQ(state().at("total"), package.size());
    EXPECT_EQ(state().at("downloaded"), package.size());
  }
}

TEST_F(UpdateWindow, ReadyWarnsOfWhatARestartCloses) {
  struct Case {
    int orders;
    int ladders;
    std::vector<std::string> keys;  // the warning's phrases, a literal as its text
  };
  const std::string stay = ". As ordens permanecem na corretora.";
  const Case cases[] = {
      {0, 0, {}},
      {0, 2, {"atualizacao.reiniciarFecha", "atualizacao.laddersAbertas", stay}},
      {3, 0, {"atualizacao.reiniciarFecha", "atualizacao.ordensAbertas", stay}},
      {1,
       1,
       {"atualizacao.reiniciarFecha", "atualizacao.ordensAbertas", "atualizacao.e",
        "atualizacao.laddersAbertas", stay}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orders) + " orders, " + std::to_string(c.ladders) + " ladders");
    view.reset();
    table = {};
    make();
    offer("package");
    orders = c.orders;
    ladders = c.ladders;
    mount();
    rt.run_until_idle();
    call("update_download");
    rt.run_until_idle();
    settle();
    ASSERT_EQ(state().at("phase"), "pronto");
    std::vector<std::string> keys;
    for (const json& phrase : state().at("warning")) {
      const std::string k = phrase.at("key");
      keys.push_back(k.empty() ? phrase.at("text").get<std::string>() : k);
      if (k == "atualizacao.laddersAbertas") {
        EXPECT_EQ(phrase.at("args"), json::array({c.ladders}));
      }
      if (k == "atualizacao.ordensAbertas") {
        EXPECT_EQ(phrase.at("args"), json::array({c.orders}));
      }
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(state().at("destructive"), !c.keys.empty());
  }
}

TEST_F(UpdateWindow, InstallReplacesTheAppImageAndRestartsOnlyAfterAVerifiedDownload) {
  make();
  offer("new program");
  mount();
  rt.run_until_idle();
  // Before a download the facility refuses with its own words, and writes nothing.
  call("update_install");
  settle();
  EXPECT_EQ(state().at("phase"), "erro");
  EXPECT_EQ(state().at("error").at("text"), "Update.install called before Update.download");
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(testing::read_file(appimage), "old program");

  call("update_download");
  rt.run_until_idle();
  call("update_install");
  EXPECT_EQ(testing::read_file(appimage), "new program");
  EXPECT_EQ(restarts, 1);
}

TEST_F(UpdateWindow, APackageThatDoesNotVerifyEndsInErrorAndInstallsNothing) {
  MinisignKey other(dir.path(), "other");
  ASSERT_TRUE(other.ok());
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  const std::string package = "new program";
  std::string flipped = package;
  flipped[0] ^= 1;
  const Case cases[] = {
      {"a flipped byte", flipped, key.signature(package)},
      {"another key", package, other.signature(package)},
      {"another key, legacy form", package, other.signature(package, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.reset();
    table = {};
    make();
    rt.clear_routes();
    rt.on("GET", kEndpoint, 200, manifest("0.1.26", c.signature));
    rt.on("GET", kPackage, 200, c.served);
    mount();
    rt.run_until_idle();
    call("update_download");
    rt.run_until_idle();
    settle();
    EXPECT_EQ(state().at("phase"), "erro");
    EXPECT_FALSE(state().at("error").at("text").get<std::string>().empty());
    call("update_install");
    EXPECT_EQ(testing::read_file(appimage), "old program");
    EXPECT_EQ(restarts, 0);
  }
}

TEST_F(UpdateWindow, OutsideAnAppImageTheDialogPointsToThePackageManagerAndNothingIsWritten) {
  make(false);
  offer("new program");
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listing();
  mount();
  rt.run_until_idle();
  settle();
  EXPECT_TRUE(state().at("packageManager"));
  call("update_download");
  rt.run_until_idle();
  call("update_install");
  settle();
  EXPECT_EQ(state().at("phase"), "erro");
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(testing::read_file(appimage), "old program");
  EXPECT_EQ(listing(), before);
}

TEST_F(UpdateWindow, WithoutTheFacilityNothingIsOfferedAndDownloadSaysSo) {
  UpdateViewDeps deps{rt, table, publisher, nullptr};
  view = std::make_unique<UpdateView>(std::move(deps));
  mount();
  rt.run_until_idle();
  EXPECT_TRUE(call("update_check", {{"force", true}}).at("ok").is_null());
  call("update_download");
  settle();
  EXPECT_EQ(state().at("error").at("key"), "assinatura.semAtualizacaoPendente");
  EXPECT_TRUE(rt.requests().empty());
}

TEST(UpdateSizes, MegabytesHaveOneDecimal) {
  EXPECT_EQ(megabytes(0), "0.0");
  EXPECT_EQ(megabytes(1572864), "1.5");
  EXPECT_EQ(megabytes(104857600), "100.0");
}

}  // namespace
}  // namespace quorvane::update
