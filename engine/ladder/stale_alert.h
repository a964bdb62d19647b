// The stale-order alert of a ladder window: own orders resting on this ladder for the
// layout's `avisoPlantadaSeg` seconds or more make the window blink, with one chime per
// episode, until the trader presses anywhere in it or the orders go.
//
// Runs on the event loop's thread; one per ladder window that trades.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "runtime/runtime.h"

namespace quorvane::ladder {

struct StaleAlertPorts {
  /// The ids of the own open orders this ladder shows.
  std::function<std::vector<std::string>()> shown_ids;
  /// The threshold in seconds; 0 turns the alert off.
  std::function<int()> threshold_s;
  /// A new episode began.
  std::function<void()> chime;
  /// The window starts or stops blinking.
  std::function<void(bool)> blink;
};

class StaleAlert {
 public:
  static constexpr runtime::Millis kTickMs = 1'000;

  /// `rt` must outlive the alert.
  StaleAlert(runtime::Runtime& rt, foundation::LogFn log, StaleAlertPorts ports);
  StaleAlert(const StaleAlert&) = delete;
  StaleAlert& operator=(const StaleAlert&) = delete;

  /// The orders, the threshold or the sound changed (and once a second while orders rest).
  void check();
  /// A press in the blinking window: every tracked order starts resting again now.
  void acknowledge();
  /// The window shows another token: nothing is tracked any more.
  void clear();

  [[nodiscard]] bool blinking() const { return blinking_; }

 private:
  void set_blink(bool on);
  void log(std::string_view tag, foundation::DiagData data) const;

  runtime::Runtime& rt_;
  foundation::LogFn log_;
  StaleAlertPorts ports_;
  std::map<std::string, runtime::Millis> first_seen_;
  bool warned_ = false;
  bool blinking_ = false;
  int threshold_s_ = 0;
  runtime::Timer tick_;
};

}  // namespace quorvane::ladder
