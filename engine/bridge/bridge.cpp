#include "bridge/bridge.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace quorvane::bridge {

namespace {

// Benchmarks only (QUORVANE_WIRE_PROBE set): each call's arrival and end and each push,
// wall-clock ms on stderr, to split a gesture's way into the page's part and the engine's.
const bool kWireProbe = std::getenv("QUORVANE_WIRE_PROBE") != nullptr;

double wall_ms() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(us.count()) / 1000.0;
}

// Server texts may carry invalid UTF-8; a push or reply must never throw because of it.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string refusal(std::string_view cmd, std::string_view label) {
  std::string text(kAclRefusal);
  auto put = [&text](std::string_view slot, std::string_view value) {
    if (auto at = text.find(slot); at != std::string::npos) text.replace(at, slot.size(), value);
  };
  put("{cmd}", cmd);
  put("{label}", label);
  return text;
}

// Shared by every copy of one call's ReplyFn: the first answer wins, and a call whose
// handler dropped every copy unanswered still gets an error, so no page promise hangs.
struct ReplyOnce {
  std::string cmd;
  ReplyFn deliver;
  bool answered = false;

  void answer(CallResult result) {
    if (answered) {
      assert(!"a bridge call was answered twice");
      return;
    }
    answered = true;
    auto d = std::exchange(deliver, nullptr);
    d(std::move(result));
  }

  ~ReplyOnce() {
    if (!answered) {
      assert(!"a bridge handler dropped its call without answering");
      answered = true;
      if (deliver) deliver(CallResult::failure("command " + cmd + " did not answer"));
    }
  }
};

}  // namespace

bool label_permitted(std::string_view label) {
  return label == "main" || label.starts_with("ladder-");
}

void CommandTable::add(std::string name, Access access, Handler handler,
                       const schema::Type* result) {
  if (entries_.contains(name)) throw std::logic_error("command " + name + " registered twice");
  entries_.emplace(std::move(name), Entry{access, std::move(handler), result});
}

bool CommandTable::has(std::string_view name) const {
  return entries_.contains(name) || (fallback_ != nullptr && fallback_->has(name));
}

void CommandTable::dispatch(const CallContext& ctx, std::string_view message,
                            const std::function<void(std::string)>& reply) const {
  const double arrived = kWireProbe ? wall_ms() : 0;
  json msg = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return;
  auto id_it = msg.find("id");
  // Without an integer id there is nobody to answer.
  if (id_it == msg.end() || !id_it->is_number_integer()) return;
  json id = *id_it;

  auto answer = [id, reply](CallResult r) {
    json out = {{"id", id}};
    if (r.ok) {
      out["ok"] = std::move(r.value);
    } else {
      out["err"] = std::move(r.error);
    }
    reply(dump(out));
  };

  auto cmd_it = msg.find("cmd");
  if (cmd_it == msg.end() || !cmd_it->is_string()) {
    answer(CallResult::failure("malformed call: no command name"));
    return;
  }
  json args = json::object();
  if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) {
    if (!a->is_object()) {
      answer(CallResult::failure("malformed call: args must be an object"));
      return;
    }
    args = std::move(*a);
  }
  if (kWireProbe) {
    std::fprintf(stderr, "bridge_probe {\"cmd\":\"%s\",\"at\":%.3f}\n",
                 cmd_it->get_ref<const std::string&>().c_str(), arrived);
  }
  call(ctx, cmd_it->get<std::string>(), args, std::move(answer));
  if (kWireProbe) {
    std::fprintf(stderr, "bridge_probe_done {\"cmd\":\"%s\",\"at\":%.3f}\n",
                 cmd_it->get_ref<const std::string&>().c_str(), wall_ms());
  }
}

void CommandTable::call(const CallContext& ctx, const std::string& cmd, const json& args,
                        ReplyFn reply) const {
  auto it = entries_.find(cmd);
  if (it == entries_.end() && fallback_ != nullptr) {
    fallback_->call(ctx, cmd, args, std::move(reply));
    return;
  }
  if (it == entries_.end()) {
    reply(CallResult::failure("unknown command " + cmd));
    return;
  }
  const Entry& entry = it->second;
  if (entry.access == Access::Permitted && !label_permitted(ctx.label)) {
    reply(CallResult::failure(refusal(cmd, ctx.label)));
    return;
  }
  auto once = std::make_shared<ReplyOnce>();
  once->cmd = cmd;
  once->deliver = std::move(reply);
#ifndef NDEBUG
  if (entry.result != nullptr) {
    once->deliver = [type = entry.result, cmd, deliver = std::move(once->deliver)](CallResult r) {
      if (r.ok) check_shape(*type, cmd, r.value);
      deliver(std::move(r));
    };
  }
#endif
  ReplyFn guarded = [once](CallResult r) { once->answer(std::move(r)); };
  try {
    entry.handler(ctx, args, guarded);
  } catch (const json::exception&) {
    // Arguments of the wrong shape are the caller's fault, not a crash.
    if (!once->answered) once->answer(CallResult::failure("invalid arguments for " + cmd));
  }
}

TopicPublisher::~TopicPublisher() = default;

void TopicPublisher::publish(const std::string& topic, json value) {
  auto it = values_.find(topic);
  if (it != values_.end()) {
    if (it->second == value) return;
    it->second = std::move(value);
  } else {
    values_.emplace(topic, std::move(value));
  }
  dirty_.insert_or_assign(topic, true);
  arm(rt_.monotonic_ms() + kFrameMs);
}

void TopicPublisher::arm(runtime::Millis due) {
  // One timer for everything pending; an earlier need moves it forward, never back.
  if (timer_.armed() && due_ <= due) return;
  due_ = due;
  const runtime::Millis now = rt_.monotonic_ms();
  timer_ = rt_.set_timeout(due > now ? due - now : 0, [this] { flush(); });
}

TopicPublisher::Stream TopicPublisher::open_stream(std::string topic, const schema::Type* type,
                                                   std::function<json()> drain) {
  const std::size_t id = next_stream_++;
  streams_.push_back({id, std::move(topic), type, std::move(drain)});
  return Stream(this, id);
}

void TopicPublisher::poke(std::size_t id) {
  auto it = std::ranges::find(streams_, id, &StreamSource::id);
  if (it == streams_.end()) return;
  it->poked = true;
  arm(std::max(rt_.monotonic_ms(), last_send_ + kStreamGapMs));
}

void TopicPublisher::close_stream(std::size_t id) {
  std::erase_if(streams_, [id](const StreamSource& s) { return s.id == id; });
}

void TopicPublisher::flush() {
  timer_.cancel();
  // Sources drain first: they may update a state topic that must reach the view before
  // the deltas that go with it.
  std::vector<std::string> deltas;
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (!std::exchange(streams_[i].poked, false)) continue;
    json delta = streams_[i].drain();
    if (delta.is_null()) continue;
    check_shape(*streams_[i].type, streams_[i].topic, delta);
    deltas.push_back(dump(json{{"topic", streams_[i].topic}, {"value", std::move(delta)}}));
  }
  // A sink may publish again while we push; that lands in the next frame.
  auto pending = std::exchange(dirty_, {});
  // What the drains published goes out now, not a frame later.
  if (std::ranges::none_of(streams_, &StreamSource::poked)) timer_.cancel();
  bool sent = !deltas.empty();
  for (const auto& [topic, is_dirty] : pending) {
    if (!is_dirty) continue;
    auto it = values_.find(topic);
    if (it == values_.end()) continue;
    std::string message = dump(json{{"topic", topic}, {"value", it->second}});
    const std::size_t bytes = message.size();
    sink_.push(std::move(message));
    if (kWireProbe) {
      std::fprintf(stderr, "push_probe {\"topic\":\"%s\",\"bytes\":%zu,\"at\":%.3f}\n",
                   topic.c_str(), bytes, wall_ms());
    }
    sent = true;
  }
  for (auto& message : deltas) sink_.push(std::move(message));
  if (sent) last_send_ = rt_.monotonic_ms();
}

const json& TopicPublisher::current(const std::string& topic) const {
  static const json kNone = nullptr;
  auto it = values_.find(topic);
  return it == values_.end() ? kNone : it->second;
}

void TopicPublisher::replay() {
  for (const auto& [topic, value] : values_) dirty_.insert_or_assign(topic, true);
  flush();
}

}  // namespace quorvane::bridge
