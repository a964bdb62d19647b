#include "runtime/fake_runtime.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace quorvane::runtime {

namespace fake_detail {

struct Entry {
  std::function<void()> fn;
  Millis due = 0;
  Millis period = 0;  // 0 for one-shot
  std::uint64_t seq = 0;
  bool user = true;  // created by set_timeout/set_interval, not by the fake itself
  bool cancelled = false;
  bool fired = false;
  bool running = false;
};

struct Core {
  using Key = std::pair<Millis, std::uint64_t>;

  Millis mono = 0;
  Millis wall_offset = 0;
  std::uint64_t next_seq = 0;
  std::map<Key, std::shared_ptr<Entry>> queue;

  std::shared_ptr<Entry> schedule(Millis delay, std::function<void()> fn, Millis period,
                                  bool user) {
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    entry->due = mono + std::max<Millis>(delay, 0);
    entry->period = period;
    entry->seq = next_seq++;
    entry->user = user;
    queue.emplace(Key{entry->due, entry->seq}, entry);
    return entry;
  }

  // Runs the earliest entry due at or before `limit`; false when there is none.
  bool fire_next(Millis limit) {
    if (queue.empty() || queue.begin()->first.first > limit) return false;
    auto entry = queue.begin()->second;
    queue.erase(queue.begin());
    mono = std::max(mono, entry->due);
    if (entry->period > 0) {
      // Re-armed before running so that cancelling from inside the callback sticks.
      entry->due += entry->period;
      entry->seq = next_seq++;
      queue.emplace(Key{entry->due, entry->seq}, entry);
    } else {
      entry->fired = true;
    }
    entry->running = true;
    struct Done {
      Entry& e;
      ~Done() {
        e.running = false;
        if (e.cancelled || e.fired) e.fn = nullptr;
      }
    } done{*entry};
    entry->fn();
    return true;
  }
};

void cancel(const std::weak_ptr<Core>& weak_core, Entry& entry) {
  if (entry.cancelled) return;
  entry.cancelled = true;
  if (auto core = weak_core.lock()) core->queue.erase(Core::Key{entry.due, entry.seq});
  // A running callback is released by fire_next once it returns.
  if (!entry.running) entry.fn = nullptr;
}

namespace {

class Slot final : public Timer::Slot {
 public:
  Slot(std::shared_ptr<Entry> entry, std::weak_ptr<Core> core)
      : entry_(std::move(entry)), core_(std::move(core)) {}
  void cancel() noexcept override { fake_detail::cancel(core_, *entry_); }
  [[nodiscard]] bool pending() const noexcept override {
    return !entry_->cancelled && !entry_->fired;
  }

 private:
  std::shared_ptr<Entry> entry_;
  std::weak_ptr<Core> core_;
};

}  // namespace
}  // namespace fake_detail

using fake_detail::Core;
using fake_detail::Entry;

namespace {

HttpResponse no_answer(std::string error) {
  HttpResponse response;
  response.error = std::move(error);
  return response;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool url_matches(std::string_view pattern, std::string_view url) {
  if (!pattern.empty() && pattern.back() == '*') {
    return starts_with(url, pattern.substr(0, pattern.size() - 1));
  }
  return pattern == url;
}

}  // namespace

// ---------------------------------------------------------------- HTTP

FakeHttpExchange::FakeHttpExchange(HttpRequest request, Millis sent_at, HttpCallback callback,
                                   std::weak_ptr<Core> core)
    : request_(std::move(request)),
      sent_at_(sent_at),
      callback_(std::move(callback)),
      core_(std::move(core)) {}

FakeHttpExchange::~FakeHttpExchange() {
  if (timeout_) fake_detail::cancel(core_, *timeout_);
}

bool FakeHttpExchange::finish(HttpResponse response, State state) {
  if (state_ != State::Pending) return false;
  state_ = state;
  if (timeout_) fake_detail::cancel(core_, *timeout_);
  // Moved out first: the callback may destroy the client's handle, and with it our
  // reference to the callback.
  auto callback = std::move(callback_);
  callback_ = nullptr;
  if (callback) callback(std::move(response));
  return true;
}

bool FakeHttpExchange::respond(HttpResponse response) {
  return finish(std::move(response), State::Answered);
}

bool FakeHttpExchange::respond(int status, std::string body, Headers headers) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return respond(std::move(response));
}

bool FakeHttpExchange::fail(std::string message) {
  return finish(no_answer(std::move(message)), State::Answered);
}

void FakeHttpExchange::drop() {
  callback_ = nullptr;
  if (state_ == State::Pending) state_ = State::Dropped;
  if (timeout_) fake_detail::cancel(core_, *timeout_);
}

void FakeHttpExchange::abort() {
  if (state_ != State::Pending) return;
  state_ = State::Aborted;
  if (timeout_) fake_detail::cancel(core_, *timeout_);
  auto core = core_.lock();
  if (!core) return;
  // Answered later on the loop, so abort() never re-enters its caller.
  core->schedule(
      0,
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        auto callback = std::move(self->callback_);
        self->callback_ = nullptr;
        if (callback) callback(no_answer("aborted"));
      },
      0, false);
}

class FakeHttpCall final : public HttpCall {
 public:
  explicit FakeHttpCall(std::shared_ptr<FakeHttpExchange> exchange)
      : exchange_(std::move(exchange)) {}
  ~FakeHttpCall() override { exchange_->drop(); }
  void abort() override { exchange_->abort(); }

 private:
  std::shared_ptr<FakeHttpExchange> exchange_;
};

// ---------------------------------------------------------------- sockets

FakeSocketPeer::FakeSocketPeer(std::string url, WebSocketHandlers handlers)
    : url_(std::move(url)), handlers_(std::move(handlers)) {}

void FakeSocketPeer::release_handlers_if_idle() {
  // Handlers may own things; once nobody can be called back they are let go, but never
  // while one of them is still running.
  if ((abandoned_ || state_ == State::Closed) && dispatching_ == 0) handlers_ = {};
}

namespace {
struct Dispatch {
  explicit Dispatch(int& depth) : depth_(depth) { ++depth_; }
  ~Dispatch() { --depth_; }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  int& depth_;
};
}  // namespace

bool FakeSocketPeer::accept() {
  if (abandoned_ || state_ != State::Connecting) return false;
  state_ = State::Open;
  was_open_ = true;
  auto keep = shared_from_this();
  {
    Dispatch d(dispatching_);
    if (handlers_.on_open) handlers_.on_open();
  }
  release_handlers_if_idle();
  return true;
}

bool FakeSocketPeer::deliver(std::string_view text) {
  if (abandoned_ || state_ != State::Open) return false;
  auto keep = shared_from_this();
  {
    Dispatch d(dispatching_);
    if (handlers_.on_message) handlers_.on_message(text);
  }
  release_handlers_if_idle();
  return true;
}

bool FakeSocketPeer::finish(int code, std::string reason) {
  if (abandoned_ || state_ == State::Closed) return false;
  state_ = State::Closed;
  auto keep = shared_from_this();
  {
    Dispatch d(dispatching_);
    if (handlers_.on_close) handlers_.on_close(code, std::move(reason), was_open_);
  }
  release_handlers_if_idle();
  return true;
}

bool FakeSocketPeer::refuse(std::string reason) {
  if (state_ != State::Connecting) return false;
  return finish(1006, std::move(reason));
}

bool FakeSocketPeer::close(int code, std::string reason) {
  if (state_ != State::Open && state_ != State::Closing) return false;
  return finish(code, std::move(reason));
}

bool FakeSocketPeer::drop() { return finish(1006, {}); }

class FakeWebSocket final : public WebSocket {
 public:
  FakeWebSocket(std::shared_ptr<FakeSocketPeer> peer, std::weak_ptr<Core> core)
      : peer_(std::move(peer)), core_(std::move(core)) {}

  ~FakeWebSocket() override {
    peer_->abandoned_ = true;
    if (peer_->state_ != FakeSocketPeer::State::Closed)
      peer_->state_ = FakeSocketPeer::State::Closed;
    peer_->release_handlers_if_idle();
  }

  void send(std::string_view text) override {
    if (peer_->state_ == FakeSocketPeer::State::Open) peer_->sent_.emplace_back(text);
  }

  void close(int code, std::string_view reason) override {
    using State = FakeSocketPeer::State;
    const State state = peer_->state_;
    if (state != State::Connecting && state != State::Open) return;
    peer_->client_close_.emplace(code, std::string(reason));
    peer_->state_ = State::Closing;
    // The closing handshake completes on the loop: an open socket hears its own code
    // confirmed, one still connecting reports the failed attempt.
    const bool opened = state == State::Open;
    if (auto core = core_.lock()) {
      core->schedule(
          0,
          [weak = std::weak_ptr<FakeSocketPeer>(peer_), opened, code,
           text = std::string(reason)]() mutable {
            if (auto peer = weak.lock()) {
              if (opened) {
                peer->finish(code, std::move(text));
              } else {
                peer->finish(1006, {});
              }
            }
          },
          0, false);
    }
  }

  [[nodiscard]] bool is_open() const override {
    return peer_->state_ == FakeSocketPeer::State::Open;
  }

 private:
  std::shared_ptr<FakeSocketPeer> peer_;
  std::weak_ptr<Core> core_;
};

// ---------------------------------------------------------------- runtime

FakeRuntime::FakeRuntime(std::uint64_t seed, Millis wall_clock_ms)
    : core_(std::make_shared<Core>()), rng_(seed) {
  core_->wall_offset = wall_clock_ms;
}

FakeRuntime::~FakeRuntime() {
  // Callbacks still queued may own handles that reach back into the core while being
  // destroyed; take them out first so those see an empty queue.
  auto queue = std::move(core_->queue);
  core_->queue.clear();
  core_.reset();
  queue.clear();
}

Millis FakeRuntime::now_ms() const { return core_->wall_offset + core_->mono; }
Millis FakeRuntime::monotonic_ms() const { return core_->mono; }

Timer FakeRuntime::set_timeout(Millis delay, std::function<void()> fn) {
  auto entry = core_->schedule(delay, std::move(fn), 0, true);
  return Timer(std::make_unique<fake_detail::Slot>(std::move(entry), core_));
}

Timer FakeRuntime::set_interval(Millis period, std::function<void()> fn) {
  period = std::max<Millis>(period, 1);
  auto entry = core_->schedule(period, std::move(fn), period, true);
  return Timer(std::make_unique<fake_detail::Slot>(std::move(entry), core_));
}

std::size_t FakeRuntime::advance(Millis ms) {
  const Millis target = core_->mono + std::max<Millis>(ms, 0);
  std::size_t ran = 0;
  while (core_->fire_next(target)) ++ran;
  core_->mono = target;
  return ran;
}

std::size_t FakeRuntime::run_until_idle() {
  constexpr std::size_t kRunaway = 1'000'000;
  std::size_t ran = 0;
  while (core_->fire_next(core_->mono)) {
    if (++ran > kRunaway) throw std::logic_error("FakeRuntime: zero-delay callbacks never settle");
  }
  return ran;
}

bool FakeRuntime::advance_until_idle(Millis limit_ms) {
  const Millis limit = core_->mono + limit_ms;
  while (!core_->queue.empty()) {
    const Millis due = core_->queue.begin()->first.first;
    if (due > limit) return false;
    advance(due - core_->mono);
  }
  return true;
}

void FakeRuntime::set_wall_clock(Millis wall_ms) { core_->wall_offset = wall_ms - core_->mono; }

std::size_t FakeRuntime::pending_timers() const {
  return static_cast<std::size_t>(
      std::ranges::count_if(core_->queue, [](const auto& item) { return item.second->user; }));
}

std::optional<Millis> FakeRuntime::next_due() const {
  if (core_->queue.empty()) return std::nullopt;
  return core_->queue.begin()->first.first;
}

// ---- HTTP

void FakeRuntime::on(std::string method, std::string url, HttpResponse response, Millis delay_ms) {
  on(std::move(method), std::move(url),
     HttpHandler([response = std::move(response)](const HttpRequest&) {
       return std::optional<HttpResponse>(response);
     }),
     delay_ms);
}

void FakeRuntime::on(std::string method, std::string url, int status, std::string body,
                     Headers headers, Millis delay_ms) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  on(std::move(method), std::move(url), std::move(response), delay_ms);
}

void FakeRuntime::on(std::string method, std::string url, HttpHandler handler, Millis delay_ms) {
  routes_.push_back(Route{std::move(method), std::move(url), std::move(handler), delay_ms});
}

void FakeRuntime::hold(std::string method, std::string url) {
  on(std::move(method), std::move(url),
     HttpHandler([](const HttpRequest&) { return std::optional<HttpResponse>(); }), 0);
}

void FakeRuntime::clear_routes() { routes_.clear(); }

const FakeRuntime::Route* FakeRuntime::route_for(const HttpRequest& request) const {
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    if ((it->method == "*" || it->method == request.method) && url_matches(it->url, request.url)) {
      return &*it;
    }
  }
  return nullptr;
}

std::unique_ptr<HttpCall> FakeRuntime::http(HttpRequest request, HttpCallback callback) {
  auto exchange = std::make_shared<FakeHttpExchange>(std::move(request), core_->mono,
                                                     std::move(callback), core_);
  requests_.push_back(exchange);
  const HttpRequest& sent = exchange->request();
  std::weak_ptr<FakeHttpExchange> weak = exchange;

  // Headers and body come together here, so the header limit is just a shorter time-out.
  Millis limit = sent.timeout_ms;
  if (sent.header_timeout_ms > 0 && (limit <= 0 || sent.header_timeout_ms < limit)) {
    limit = sent.header_timeout_ms;
  }
  if (limit > 0) {
    exchange->timeout_ = core_->schedule(
        limit,
        [weak] {
          if (auto ex = weak.lock()) {
            ex->finish(no_answer("timeout"), FakeHttpExchange::State::TimedOut);
          }
        },
        0, false);
  }

  std::optional<HttpResponse> answer;
  Millis delay = 0;
  if (const Route* route = route_for(sent)) {
    answer = route->handler(sent);
    delay = route->delay_ms;
  } else {
    answer.emplace();
    answer->status = 404;
    answer->reason = "Not Found";
  }
  if (answer) {
    core_->schedule(
        delay,
        [weak, response = std::move(*answer)]() mutable {
          if (auto ex = weak.lock()) ex->respond(std::move(response));
        },
        0, false);
  }
  return std::make_unique<FakeHttpCall>(std::move(exchange));
}

std::vector<std::shared_ptr<FakeHttpExchange>> FakeRuntime::requests_to(
    std::string_view url_prefix, std::string_view method) const {
  std::vector<std::shared_ptr<FakeHttpExchange>> out;
  for (const auto& ex : requests_) {
    if (starts_with(ex->url(), url_prefix) && (method.empty() || ex->method() == method)) {
      out.push_back(ex);
    }
  }
  return out;
}

FakeHttpExchange* FakeRuntime::last_request() const {
  return requests_.empty() ? nullptr : requests_.back().get();
}

// ---- sockets

std::unique_ptr<WebSocket> FakeRuntime::websocket(std::string url, WebSocketHandlers handlers) {
  if (!starts_with(url, "ws://") && !starts_with(url, "wss://")) return nullptr;
  for (const auto& prefix : unconstructible_) {
    if (starts_with(url, prefix)) return nullptr;
  }
  auto peer = std::make_shared<FakeSocketPeer>(std::move(url), std::move(handlers));
  sockets_.push_back(peer);
  if (auto_accept_) {
    core_->schedule(
        auto_accept_delay_,
        [weak = std::weak_ptr<FakeSocketPeer>(peer)] {
          if (auto p = weak.lock()) p->accept();
        },
        0, false);
  }
  return std::make_unique<FakeWebSocket>(std::move(peer), core_);
}

std::vector<std::shared_ptr<FakeSocketPeer>> FakeRuntime::sockets_to(
    std::string_view url_prefix) const {
  std::vector<std::shared_ptr<FakeSocketPeer>> out;
  for (const auto& peer : sockets_) {
    if (starts_with(peer->url(), url_prefix)) out.push_back(peer);
  }
  return out;
}

FakeSocketPeer* FakeRuntime::last_socket() const {
  return sockets_.empty() ? nullptr : sockets_.back().get();
}

void FakeRuntime::auto_accept_sockets(bool on, Millis delay_ms) {
  auto_accept_ = on;
  auto_accept_delay_ = delay_ms;
}

void FakeRuntime::fail_socket_construction(std::string url_prefix) {
  unconstructible_.push_back(std::move(url_prefix));
}

// ---- randomness

void FakeRuntime::reseed(std::uint64_t seed) {
  rng_.seed(seed);
  queued_random_.clear();
}

void FakeRuntime::queue_random(std::vector<double> values) {
  queued_random_.insert(queued_random_.end(), values.begin(), values.end());
}

double FakeRuntime::random() {
  if (!queued_random_.empty()) {
    const double value = queued_random_.front();
    queued_random_.pop_front();
    return value;
  }
  return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

void FakeRuntime::random_bytes(std::span<std::uint8_t> out) {
  for (auto& byte : out) byte = static_cast<std::uint8_t>(rng_() >> 56);
}

}  // namespace quorvane::runtime
