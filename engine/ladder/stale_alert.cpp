#include "ladder/stale_alert.h"

#include <algorithm>
#include <set>
#include <utility>

namespace quorvane::ladder {

StaleAlert::StaleAlert(runtime::Runtime& rt, foundation::LogFn log, StaleAlertPorts ports)
    : rt_(rt), log_(std::move(log)), ports_(std::move(ports)) {}

void StaleAlert::check() {
  threshold_s_ = ports_.threshold_s ? std::max(0, ports_.threshold_s()) : 0;
  if (threshold_s_ == 0) {
    clear();
    return;
  }
  const runtime::Millis now = rt_.now_ms();
  const std::vector<std::string> ids =
      ports_.shown_ids ? ports_.shown_ids() : std::vector<std::string>{};
  const std::set<std::string> open(ids.begin(), ids.end());
  std::erase_if(first_seen_, [&](const auto& entry) { return !open.contains(entry.first); });
  for (const auto& id : open) first_seen_.try_emplace(id, now);

  const runtime::Millis threshold_ms = static_cast<runtime::Millis>(threshold_s_) * 1000;
  const auto stale = std::ranges::count_if(
      first_seen_, [&](const auto& entry) { return now - entry.second >= threshold_ms; });
  set_blink(stale > 0);
  if (stale > 0 && !warned_) {
    warned_ = true;
    log("plantada.velha", {{"quantas", stale}, {"apos", threshold_s_}});
    if (ports_.chime) ports_.chime();
  } else if (stale == 0) {
    warned_ = false;
  }
  if (first_seen_.empty()) {
    tick_.cancel();
  } else if (!tick_.armed()) {
    tick_ = rt_.set_interval(kTickMs, [this] { check(); });
  }
}

void StaleAlert::acknowledge() {
  if (!blinking_) return;
  const runtime::Millis now = rt_.now_ms();
  for (auto& [id, seen] : first_seen_) seen = now;
  warned_ = false;
  set_blink(false);
  log("plantada.vista", {{"apos", threshold_s_}});
  // The next check falls exactly one threshold after the press.
  tick_ = rt_.set_interval(kTickMs, [this] { check(); });
}

void StaleAlert::clear() {
  first_seen_.clear();
  warned_ = false;
  tick_.cancel();
  set_blink(false);
}

void StaleAlert::set_blink(bool on) {
  if (on == blinking_) return;
  blinking_ = on;
  if (ports_.blink) ports_.blink(on);
}

void StaleAlert::log(std::string_view tag, foundation::DiagData data) const {
  if (log_) log_(tag, std::move(data));
}

}  // namespace quorvane::ladder
