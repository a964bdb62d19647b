// The per-window bridge between a view (ui/) and its engine ViewContext.
//
// Wire protocol, one JSON object per message:
//   view -> engine call   {"id": <int>, "cmd": "<name>", "args": {...}}
//   engine -> view reply  {"id": <int>, "ok": <value>}   or   {"id": <int>, "err": "<text>"}
//   engine -> view push   {"topic": "<name>", "value": <value>}
// In the desktop host calls travel as WebKit script messages and pushes through one
// dispatcher function; in the devhost both travel over a WebSocket.
// Everything here runs on the event loop's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/runtime.h"

namespace quorvane::bridge {

using json = nlohmann::json;

/// Outcome of a call: a JSON value, or the error text shown to the caller.
struct CallResult {
  bool ok = true;
  json value;
  std::string error;

  [[nodiscard]] static CallResult success(json v = nullptr) { return {true, std::move(v), {}}; }
  [[nodiscard]] static CallResult failure(std::string text) {
    return {false, nullptr, std::move(text)};
  }
};

/// Answers a call exactly once.
using ReplyFn = std::function<void(CallResult)>;

/// A call held by a flow that may be cancelled (its window closes, the wallet is forgotten):
/// answers once, and if the flow goes before answering, answers with `unanswered`.
class HeldReply {
 public:
  HeldReply(ReplyFn reply, CallResult unanswered)
      : reply_(std::move(reply)), unanswered_(std::move(unanswered)) {}
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
  ~HeldReply() { (*this)(std::move(unanswered_)); }

  void operator()(CallResult result) {
    if (auto reply = std::exchange(reply_, nullptr)) reply(std::move(result));
  }

 private:
  ReplyFn reply_;
  CallResult unanswered_;
};

/// Who may call a command.
enum class Access {
  Own,        ///< the program's own commands (the vault): any window of the program
  Permitted,  ///< host operations under the permission set: only `main` and `ladder-*`
  View,       ///< the window's own view logic
};

/// The text a refused call rejects with.
inline constexpr std::string_view kAclRefusal =
    "command {cmd} not allowed by the access-control list of window {label}";

/// True for the labels the permission set covers: `main` and `ladder-*`.
[[nodiscard]] bool label_permitted(std::string_view label);

struct CallContext {
  std::string label;  ///< the calling window's label
};

using Handler = std::function<void(const CallContext&, const json& args, ReplyFn reply)>;

/// The commands one window can call, checked against its label.
class CommandTable {
 public:
  void add(std::string name, Access access, Handler handler);
  [[nodiscard]] bool has(std::string_view name) const;
  /// Calls for names this table lacks go on to `next` (the commands of the window's
  /// current route), which must outlive its use here; null: nowhere.
  void set_fallback(const CommandTable* next) { fallback_ = next; }

  /// Runs one raw call message and answers with the raw reply message (always exactly
  /// once; malformed messages and unknown commands answer with an error reply, or are
  /// dropped when they carry no usable id).
  void dispatch(const CallContext& ctx, std::string_view message,
                const std::function<void(std::string)>& reply) const;

  /// The same for an already parsed call.
  void call(const CallContext& ctx, const std::string& cmd, const json& args, ReplyFn reply) const;

 private:
  struct Entry {
    Access access;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  const CommandTable* fallback_ = nullptr;
};

/// Where pushes to one view go (the host's evaluate-script, the devhost's socket).
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  /// One complete push message, {"topic": …, "value": …}.
  virtual void push(std::string message) = 0;
};

/// Keeps the latest value per topic and sends each changed topic at most once per frame.
class TopicPublisher {
 public:
  static constexpr runtime::Millis kFrameMs = 16;

  TopicPublisher(runtime::Runtime& rt, ViewSink& sink) : rt_(rt), sink_(sink) {}
  TopicPublisher(const TopicPublisher&) = delete;
  TopicPublisher& operator=(const TopicPublisher&) = delete;

  /// Replaces the topic's value; the view sees it within one frame.
  void publish(const std::string& topic, json value);
  /// Sends every pending topic now.
  void flush();
  /// The last value published on a topic (null when none), e.g. for a view that reloads.
  [[nodiscard]] const json& current(const std::string& topic) const;
  /// Sends every known topic again (a reloaded page starts empty).
  void replay();

 private:
  runtime::Runtime& rt_;
  ViewSink& sink_;
  std::map<std::string, json, std::less<>> values_;
  std::map<std::string, bool, std::less<>> dirty_;
  runtime::Timer frame_;
};

}  // namespace quorvane::bridge
