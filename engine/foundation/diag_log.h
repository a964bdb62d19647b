// One view's diagnostic log: the last 400 events (time, tag, small JSON data) and the
// text a trader copies to send to the maker. Nothing is written to disk or sent.
//
// Logging only stores: the data is kept as a JSON value and serialised when the text is
// built, so logging on every market event stays cheap. Runs on the event loop's thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/runtime.h"

namespace quorvane::foundation {

/// Names the build in the diagnostics header.
inline constexpr std::string_view kBuildTag = "melhorias-2026-10-18";

/// Event data keeps its fields in the order they were given, as the text shows them.
using DiagData = nlohmann::ordered_json;

/// The last 6 characters of an id, as ids appear in the log.
[[nodiscard]] std::string short_id(std::string_view id);

/// ISO 8601 in UTC with milliseconds, e.g. "2026-12-13T09:21:22.123Z".
[[nodiscard]] std::string iso_utc(runtime::Millis ms);

class DiagLog {
 public:
  static constexpr std::size_t kCapacity = 400;
  static constexpr std::size_t kLabelMax = 32;

  using Clock = std::function<runtime::Millis()>;
  /// Puts text on the clipboard and answers once whether it got there.
  using ClipboardWrite = std::function<void(std::string text, std::function<void(bool)> done)>;
  /// Where the text goes when the clipboard refused it.
  using ConsoleWrite = std::function<void(const std::string& text)>;

  /// The start time is the clock's reading now.
  explicit DiagLog(Clock clock);
  explicit DiagLog(runtime::Runtime& rt);

  /// Appends an event stamped with the current time; drops the oldest beyond 400. O(1).
  void log(std::string_view tag);
  void log(std::string_view tag, DiagData data);

  /// The first time per tag: logs the field names of `object`, its fee-like fields and
  /// whether any was found (and the same for `nested` when that field holds an object or a
  /// list starting with one). Later calls with the tag, or a non-object, log nothing.
  void log_shape_once(std::string_view tag, const DiagData& object,
                      std::optional<std::string_view> nested = std::nullopt);

  /// Trimmed and cut to 32 characters.
  void set_label(std::string_view text);
  [[nodiscard]] const std::string& label() const { return label_; }

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] runtime::Millis start_time() const { return start_; }

  /// The whole history as text, headed by the snapshot when one is given.
  [[nodiscard]] std::string text(const DiagData* snapshot = nullptr) const;

  /// Builds the text and puts it on the clipboard; when that fails (or no clipboard is
  /// set) writes it to the console. `done(true)` only when it reached the clipboard.
  void copy(const DiagData* snapshot, std::function<void(bool)> done);
  void set_clipboard(ClipboardWrite write) { clipboard_ = std::move(write); }
  void set_console(ConsoleWrite write) { console_ = std::move(write); }

  /// A fresh history, label and shape set (the window now shows something else).
  void restart();

 private:
  struct Event {
    runtime::Millis time = 0;
    std::string tag;
    std::optional<DiagData> data;
  };
  Event& append(std::string_view tag);

  Clock clock_;
  runtime::Millis start_;
  std::array<Event, kCapacity> events_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::string label_;
  std::vector<std::string> shapes_logged_;
  ClipboardWrite clipboard_;
  ConsoleWrite console_;
};

}  // namespace quorvane::foundation
