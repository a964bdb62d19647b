// The program's update facility: asks the update endpoint for the release manifest, holds
// a newer release as a pending update, downloads its package with progress, verifies the
// minisign signature before keeping a byte, and puts the package in place of the running
// AppImage. Where the program does not run from an AppImage it never writes anywhere.
//
// One per process; each window holds its own pending updates. Runs on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/result.h"
#include "runtime/http_stream.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "update/manifest.h"

namespace quorvane::update {

struct UpdaterSettings {
  /// The release manifest's URL.
  std::string endpoint;
  /// The public-key setting (base64 of the key file's text, or any form the parser reads).
  std::string public_key;
  /// The version of this build.
  std::string running_version;
  /// This build's platform keys, the most specific first.
  std::vector<std::string> platform_keys;
  /// The running AppImage's file (from `APPIMAGE`); nothing when not running from one.
  std::optional<std::string> appimage;
};

/// What a download reports, in order: Started, any number of Progress, Finished.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  ///< Started: when the server said
  std::uint64_t chunk_length = 0;               ///< Progress
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

/// A newer release the endpoint offers, as the facility holds it for a window.
class PendingUpdate {
 public:
  PendingUpdate(Manifest manifest, PlatformEntry entry);

  [[nodiscard]] const std::string& version() const { return manifest_.version; }
  /// The publication time as the manifest gives it.
  [[nodiscard]] const std::string& date() const { return manifest_.pub_date; }
  /// The release notes as written.
  [[nodiscard]] const std::string& body() const { return manifest_.notes; }
  [[nodiscard]] const std::string& raw() const { return manifest_.raw; }
  [[nodiscard]] const PlatformEntry& entry() const { return entry_; }
  /// A verified package is held.
  [[nodiscard]] bool downloaded() const { return downloaded_; }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  /// Releases the downloaded bytes; the update can no longer be installed.
  void close();

 private:
  friend class Updater;
  Manifest manifest_;
  PlatformEntry entry_;
  std::vector<std::uint8_t> bytes_;
  bool downloaded_ = false;
};

class Updater {
 public:
  static constexpr runtime::Millis kCheckTimeoutMs = 30'000;
  static constexpr runtime::Millis kDownloadHeadTimeoutMs = 30'000;

  /// `streamer` fetches packages piece by piece for progress; without one a package is
  /// reported as one piece once it has come.
  Updater(runtime::Runtime& rt, runtime::HttpStreamer* streamer, UpdaterSettings settings);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  /// A newer release (null when the endpoint answers 204 or offers nothing newer), or the
  /// failure: another status, an unreadable manifest, no entry for this platform.
  [[nodiscard]] runtime::Task<crypto::Result<std::shared_ptr<PendingUpdate>>> check();

  /// Fetches the package with progress, then verifies it against the entry's signature
  /// and the public key; only a package that verifies is held. `update` must outlive the
  /// task.
  [[nodiscard]] runtime::Task<crypto::Result<bool>> download(PendingUpdate& update,
                                                             DownloadProgress progress);

  /// Puts the held package in place of the running AppImage, atomically.
  [[nodiscard]] crypto::Result<bool> install(const PendingUpdate& update);

  /// Whether install can write: the program runs from an AppImage.
  [[nodiscard]] bool installs_in_place() const { return settings_.appimage.has_value(); }
  [[nodiscard]] const UpdaterSettings& settings() const { return settings_; }

 private:
  runtime::Runtime& rt_;
  runtime::HttpStreamer* streamer_;
  UpdaterSettings settings_;
};

/// Text of a failed install without a download.
inline constexpr const char* kInstallBeforeDownload =
    "Update.install called before Update.download";

}  // namespace quorvane::update
