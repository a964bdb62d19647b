// A window's side of self-update: the pending update it holds, when it last checked, and
// the button and dialog of its markets list. The list's button checks when it is shown
// and every six hours while it stays; a check within six hours of the last good one, or
// after a download started, answers from what is held. The first offer opens the dialog
// by itself; the dialog downloads (with progress), warns what a restart closes, installs
// and restarts.
//
//   update_check {force?} → offer | null     update_open {} → null
//   update_close {} → null (not while downloading or installing)
//   update_download {} → null                update_install {} → null
// Topic "update": UpdateState (update_protocol.h).
//
// Runs on the event loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "foundation/foundation_protocol.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "update/update_protocol.h"
#include "update/updater.h"

namespace quorvane::update {

struct UpdateViewDeps {
  runtime::Runtime& rt;
  bridge::CommandTable& commands;
  bridge::TopicPublisher& publisher;
  /// The process's update facility; null outside the desktop host (nothing is offered).
  Updater* updater = nullptr;
  /// Open ladder windows now.
  std::function<int()> ladder_windows;
  /// Restarts the program; the window system's error text when it cannot.
  std::function<std::optional<std::string>()> restart;
  /// The web view's console (developer-facing warnings).
  std::function<void(const std::string&)> console;
};

class UpdateView {
 public:
  static constexpr runtime::Millis kRecheckMs = 6LL * 60 * 60 * 1000;
  static constexpr const char* kCheckFailed = "[updater] checagem falhou (ignorado):";

  explicit UpdateView(UpdateViewDeps deps);
  UpdateView(const UpdateView&) = delete;
  UpdateView& operator=(const UpdateView&) = delete;
  ~UpdateView();

  /// The markets list's button is shown (again): check, and every six hours after.
  /// `open_orders` counts the trader's open orders while it stays.
  void mount(std::function<int()> open_orders);
  /// The button is gone: no more checks; the dialog closes.
  void unmount();
  /// The page reloaded: the window holds nothing any more.
  void reload();

  /// Check for update (the view-side operation); resolves to the offer or nothing.
  [[nodiscard]] runtime::Task<std::optional<protocol::UpdateOffer>> check(bool force);

  [[nodiscard]] const protocol::UpdateState& state() const { return state_; }
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  runtime::Task<void> check_and_show();
  runtime::Task<void> download_flow();
  void install();
  void fail(protocol::Phrase error);
  void publish();
  [[nodiscard]] bool busy() const;

  UpdateViewDeps deps_;
  protocol::UpdateState state_;
  std::shared_ptr<PendingUpdate> pending_;
  std::optional<runtime::Millis> last_check_;
  bool download_started_ = false;
  bool auto_opened_ = false;
  bool mounted_ = false;
  std::function<int()> open_orders_;
  int ladders_at_ready_ = 0;
  runtime::Timer recheck_;
  runtime::TaskScope checks_;
  runtime::TaskScope downloads_;
};

/// The button of one markets list: shown while it lives.
class UpdateButton {
 public:
  UpdateButton(UpdateView& view, std::function<int()> open_orders)
      : view_(view), open_orders_(std::move(open_orders)) {}
  UpdateButton(const UpdateButton&) = delete;
  UpdateButton& operator=(const UpdateButton&) = delete;
  ~UpdateButton() { view_.unmount(); }
  /// The list's page is shown (first load, reload or return to the route).
  void start() { view_.mount(open_orders_); }

 private:
  UpdateView& view_;
  std::function<int()> open_orders_;
};

/// "12.3": bytes in MiB with one decimal.
[[nodiscard]] std::string megabytes(double bytes);

}  // namespace quorvane::update
