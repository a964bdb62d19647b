#include "update/updater.h"

#include <charconv>
#include <coroutine>
#include <span>
#include <utility>

#include "crypto/minisign.h"
#include "update/install.h"
#include "update/version.h"

namespace quorvane::update {

namespace {

bool success(int status) { return status >= 200 && status < 300; }

std::string status_text(const runtime::HttpResponse& r) {
  if (r.status == 0) return r.error.empty() ? std::string("no answer") : r.error;
  std::string text = "HTTP " + std::to_string(r.status);
  if (!r.reason.empty()) text += " " + r.reason;
  return text;
}

std::optional<std::uint64_t> content_length(const runtime::HttpResponse& head) {
  const std::string* text = head.header("Content-Length");
  if (text == nullptr || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text->data() + text->size();
  auto [at, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// `co_await` a streamed exchange; destroying the suspended frame drops the request.
class StreamAwaiter {
 public:
  StreamAwaiter(runtime::HttpStreamer& streamer, const runtime::HttpRequest& request,
                runtime::HttpStreamHooks hooks)
      : streamer_(streamer), request_(request), hooks_(std::move(hooks)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    call_ =
        streamer_.http_stream(request_, std::move(hooks_), [this, handle](runtime::HttpResponse r) {
          answer_ = std::move(r);
          handle.resume();
        });
  }
  runtime::HttpResponse await_resume() { return std::move(answer_); }

 private:
  runtime::HttpStreamer& streamer_;
  const runtime::HttpRequest& request_;
  runtime::HttpStreamHooks hooks_;
  std::unique_ptr<runtime::HttpCall> call_;
  runtime::HttpResponse answer_;
};

}  // namespace

PendingUpdate::PendingUpdate(Manifest manifest, PlatformEntry entry)
    : manifest_(std::move(manifest)), entry_(std::move(entry)) {}

void PendingUpdate::close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  downloaded_ = false;
}

Updater::Updater(runtime::Runtime& rt, runtime::HttpStreamer* streamer, UpdaterSettings settings)
    : rt_(rt), streamer_(streamer), settings_(std::move(settings)) {}

runtime::Task<crypto::Result<std::shared_ptr<PendingUpdate>>> Updater::check() {
  runtime::HttpRequest request;
  request.url = settings_.endpoint;
  request.headers = {{"Accept", "application/json"},
                     {"User-Agent", "quorvane-updater/" + settings_.running_version}};
  request.timeout_ms = kCheckTimeoutMs;
  request.no_store = true;
  const runtime::HttpResponse answer = co_await runtime::fetch(rt_, request);
  if (answer.status == 204) co_return std::shared_ptr<PendingUpdate>();
  if (!success(answer.status)) {
    co_return crypto::fail("the update endpoint answered " + status_text(answer));
  }
  auto manifest = parse_manifest(answer.body);
  if (!manifest) co_return crypto::fail("unreadable release manifest: " + manifest.error());
  if (!is_newer(manifest->version, settings_.running_version)) {
    co_return std::shared_ptr<PendingUpdate>();
  }
  auto entry = entry_for(*manifest, settings_.platform_keys);
  if (!entry) co_return crypto::fail(entry.error());
  co_return std::make_shared<PendingUpdate>(std::move(*manifest), std::move(*entry));
}

runtime::Task<crypto::Result<bool>> Updater::download(PendingUpdate& update,
                                                      DownloadProgress progress) {
  update.close();
  // Read before anything is fetched: a key or signature that cannot be read fails at once.
  auto key = crypto::minisign::parse_public_key(settings_.public_key);
  if (!key) co_return crypto::fail("the update public key is unreadable: " + key.error());
  auto signature = crypto::minisign::parse_signature(update.entry().signature);
  if (!signature)
    co_return crypto::fail("the package signature is unreadable: " + signature.error());

  runtime::HttpRequest request;
  request.url = update.entry().url;
  request.headers = {{"Accept", "application/octet-stream"},
                     {"User-Agent", "quorvane-updater/" + settings_.running_version}};
  request.header_timeout_ms = kDownloadHeadTimeoutMs;
  request.no_store = true;
  // Progress speaks only of a package that is coming, not of an error page.
  auto coming = std::make_shared<bool>(false);
  runtime::HttpStreamHooks hooks;
  hooks.on_head = [progress, coming](const runtime::HttpResponse& head) {
    *coming = success(head.status);
    if (*coming && progress) progress({DownloadEvent::Kind::Started, content_length(head), 0});
  };
  hooks.on_piece = [progress, coming](std::string_view piece) {
    if (*coming && progress) progress({DownloadEvent::Kind::Progress, {}, piece.size()});
  };
  runtime::HttpResponse answer;
  if (streamer_ != nullptr) {
    answer = co_await StreamAwaiter(*streamer_, request, std::move(hooks));
  } else {
    answer = co_await runtime::fetch(rt_, request);
    hooks.on_head(answer);
    if (!answer.body.empty()) hooks.on_piece(answer.body);
  }
  if (!success(answer.status)) {
    co_return crypto::fail("the package could not be downloaded: " + status_text(answer));
  }
  if (progress) progress({DownloadEvent::Kind::Finished, {}, 0});

  const auto* data = reinterpret_cast<const std::uint8_t*>(answer.body.data());
  const std::span<const std::uint8_t> bytes(data, answer.body.size());
  auto verified = crypto::minisign::verify(bytes, *signature, *key);
  if (!verified)
    co_return crypto::fail("the package signature does not verify: " + verified.error());
  if (!*verified) co_return crypto::fail("the package signature does not verify");
  update.bytes_.assign(bytes.begin(), bytes.end());
  update.downloaded_ = true;
  co_return true;
}

crypto::Result<bool> Updater::install(const PendingUpdate& update) {
  if (!update.downloaded()) return crypto::fail(kInstallBeforeDownload);
  if (!settings_.appimage) {
    return crypto::fail(
        "this copy was not installed from an AppImage: update it with the package manager");
  }
  return replace_file(*settings_.appimage, update.bytes_);
}

}  // namespace quorvane::update
