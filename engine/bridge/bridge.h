// The per-window bridge between a view (ui/) and its engine ViewContext.
//
// Wire protocol, one JSON object per message:
//   view -> engine call   {"id": <int>, "cmd": "<name>", "args": {...}}
//   engine -> view reply  {"id": <int>, "ok": <value>}   or   {"id": <int>, "err": "<text>"}
//   engine -> view push   {"topic": "<name>", "value": <value>}
// Commands and topics are declared in the areas' protocol headers (bridge/protocol.h).
// In the desktop host calls travel as WebKit script messages and pushes through one
// dispatcher function; in the devhost both travel over a WebSocket.
// Everything here runs on the event loop's thread.
#pragma once

#include <cassert>
#include <concepts>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/protocol.h"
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

/// Answers a typed call exactly once, with its declared result or a failure text.
template <class Result>
class Reply {
 public:
  explicit Reply(ReplyFn reply) : reply_(std::move(reply)) {}
  void operator()(const Result& value) const { reply_(CallResult::success(json(value))); }
  void fail(std::string text) const { reply_(CallResult::failure(std::move(text))); }

 private:
  ReplyFn reply_;
};

/// Debug builds check hand-built values against their declared shape; a mismatch is a bug
/// (the generated TypeScript would lie to the views).
inline void check_shape([[maybe_unused]] const schema::Type& type,
                        [[maybe_unused]] std::string_view what,
                        [[maybe_unused]] const json& value) {
#ifndef NDEBUG
  auto why = schema::mismatch(type, value);
  if (!why.empty()) {
    std::fprintf(stderr, "bridge: %.*s does not match its declaration: %s\n",
                 static_cast<int>(what.size()), what.data(), why.c_str());
    assert(!"a bridge value does not match its declaration");
  }
#endif
}

/// The commands one window can call, checked against its label.
class CommandTable {
 public:
  /// Registers a declared command whose handler reads the raw arguments; its answers are
  /// checked against the declared result in debug builds. A name registered twice throws
  /// std::logic_error: two parts claiming one command is a wiring bug, found at start-up.
  template <class Command>
  void add(Access access, Handler handler) {
    add(std::string(Command::name), access, std::move(handler),
        &schema::type_of<typename Command::Result>());
  }

  /// Registers a declared command with typed arguments (a call whose arguments do not
  /// convert answers "invalid arguments for <name>") and a typed answer.
  template <class Command, class F>
  requires(!std::is_convertible_v<F, Handler> &&
           std::invocable<F&, const CallContext&, const typename Command::Args&,
                          Reply<typename Command::Result>>) void add(Access access, F handler) {
    add<Command>(access, [handler = std::move(handler)](const CallContext& ctx, const json& args,
                                                        ReplyFn reply) mutable {
      const auto typed = (args.is_null() ? json::object() : args).get<typename Command::Args>();
      handler(ctx, typed, Reply<typename Command::Result>(std::move(reply)));
    });
  }

  /// Registers an undeclared command (tests of the table itself).
  void add(std::string name, Access access, Handler handler, const schema::Type* result = nullptr);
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
    const schema::Type* result;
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

/// Sends topics to one view, by one rule: whatever is pending goes out together, state
/// topics within a frame of their change, streams on the next turn of the loop (folded
/// into one push per kStreamGapMs under a flood). State topics keep their latest value
/// (sent only when it changed, sent again by replay()); streams are pulled from their
/// source when a push goes out and are never kept.
class TopicPublisher {
 public:
  static constexpr runtime::Millis kFrameMs = 16;
  static constexpr runtime::Millis kStreamGapMs = 4;

  TopicPublisher(runtime::Runtime& rt, ViewSink& sink) : rt_(rt), sink_(sink) {}
  TopicPublisher(const TopicPublisher&) = delete;
  TopicPublisher& operator=(const TopicPublisher&) = delete;
  ~TopicPublisher();

  /// A declared state topic's new value.
  template <class Topic>
  requires(Topic::kind == TopicKind::State && !Topic::family) void publish(json value) {
    check_shape(schema::type_of<typename Topic::Value>(), Topic::name, value);
    publish(std::string(Topic::name), std::move(value));
  }
  /// A declared topic family's value for one key.
  template <class Topic>
  requires(Topic::family) void publish(std::string_view key, json value) {
    check_shape(schema::type_of<typename Topic::Value>(), Topic::name, value);
    publish(std::string(Topic::name) + std::string(key), std::move(value));
  }
  template <class Topic>
  requires(Topic::kind == TopicKind::State && !Topic::family)
      [[nodiscard]] const json& current() const {
    return current(std::string(Topic::name));
  }

  class Stream;
  /// Opens a declared stream topic. `drain` is called when a push goes out and answers
  /// the delta since its last answer, or null for none.
  template <class Topic>
  requires(Topic::kind == TopicKind::Stream) [[nodiscard]] Stream
      open_stream(std::function<json()> drain) {
    return open_stream(std::string(Topic::name), &schema::type_of<typename Topic::Value>(),
                       std::move(drain));
  }

  /// Replaces an undeclared state topic's value (tests of the publisher itself).
  void publish(const std::string& topic, json value);
  /// Sends everything pending now.
  void flush();
  /// The last value published on a state topic (null when none).
  [[nodiscard]] const json& current(const std::string& topic) const;
  /// Sends every known state topic again (a reloaded page starts empty).
  void replay();

  /// One open stream; closes itself when destroyed.
  class Stream {
   public:
    Stream() = default;
    Stream(Stream&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}
    Stream& operator=(Stream&& other) noexcept {
      if (this != &other) {
        close();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = other.id_;
      }
      return *this;
    }
    ~Stream() { close(); }
    /// The source has a new delta: a push goes out on the next turn (or after the gap).
    void poke() {
      if (owner_) owner_->poke(id_);
    }
    void close() {
      if (auto* o = std::exchange(owner_, nullptr)) o->close_stream(id_);
    }

   private:
    friend class TopicPublisher;
    Stream(TopicPublisher* owner, std::size_t id) : owner_(owner), id_(id) {}
    TopicPublisher* owner_ = nullptr;
    std::size_t id_ = 0;
  };

 private:
  struct StreamSource {
    std::size_t id;
    std::string topic;
    const schema::Type* type;
    std::function<json()> drain;
    bool poked = false;
  };

  Stream open_stream(std::string topic, const schema::Type* type, std::function<json()> drain);
  void poke(std::size_t id);
  void close_stream(std::size_t id);
  void arm(runtime::Millis due);

  runtime::Runtime& rt_;
  ViewSink& sink_;
  std::map<std::string, json, std::less<>> values_;
  std::map<std::string, bool, std::less<>> dirty_;
  std::vector<StreamSource> streams_;
  std::size_t next_stream_ = 1;
  runtime::Timer timer_;
  runtime::Millis due_ = 0;
  runtime::Millis last_send_ = -kFrameMs;  ///< monotonic
};

}  // namespace quorvane::bridge
