#include "markets/catalogue.h"

#include <algorithm>
#include <coroutine>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/text.h"
#include "markets/games.h"
#include "relay/catalogue.h"
#include "relay/url.h"

namespace quorvane::markets {

namespace {

using relay::ApiError;
using relay::ApiResult;
using relay::encode_component;
using runtime::Millis;
using runtime::Task;
using runtime::TaskScope;

constexpr Millis kPauseMs = 300'000;
constexpr Millis kFrameMs = 16;
constexpr Millis kSearchDelayMs = 350;
constexpr Millis kCompletionMemoryMs = 60'000;
constexpr Millis kGatherMs = 30;
constexpr std::size_t kBatch = 10;
constexpr std::size_t kSearchMax = 20;
constexpr int kPartTries = 2;
constexpr Millis kDayMs = 86'400'000;
constexpr Millis kSixHoursMs = 6 * 60 * 60 * 1000;
constexpr Millis kFiveMinutesMs = 300'000;

constexpr const char* kEventsBase = "/events?active=true&closed=false&limit=100";

// Waits for a set of flows started beside it. The waiter is resumed from a fresh loop turn,
// never from inside the last flow (which its owner may be about to destroy).
class Join {
 public:
  explicit Join(runtime::Runtime& rt) : rt_(rt) {}
  Join(const Join&) = delete;
  Join& operator=(const Join&) = delete;

  void add() { ++left_; }
  void done() {
    if (--left_ > 0 || !waiter_) return;
    wake_ = rt_.set_timeout(0, [h = std::exchange(waiter_, {})] { h.resume(); });
  }
  auto wait() {
    struct Awaiter {
      Join& join;
      bool await_ready() const noexcept { return join.left_ <= 0; }
      void await_suspend(std::coroutine_handle<> h) noexcept { join.waiter_ = h; }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

 private:
  runtime::Runtime& rt_;
  int left_ = 0;
  std::coroutine_handle<> waiter_;
  runtime::Timer wake_;
};

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string id_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return foundation::script_string(&value);
  return {};
}

bool truthy(const nlohmann::json* value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return true;
}

const nlohmann::json* field(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string ids_query(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += "&id=" + encode_component(id);
  return out;
}

std::string iso_component(Millis ms) { return encode_component(foundation::iso_utc(ms)); }

}  // namespace

// ---------------------------------------------------------------- the Gamma queries

std::vector<std::string> gamma_fallback_queries(Millis now_ms, const TimeZone& zone) {
  const auto round_down = [](Millis ms) {
    Millis r = ms % kFiveMinutesMs;
    if (r < 0) r += kFiveMinutesMs;
    return ms - r;
  };
  const std::string t1 = iso_component(round_down(now_ms - kSixHoursMs));
  const std::string t2 = iso_component(round_down(now_ms + kSixHoursMs));
  // Local midnight `days` ahead; the offset is asked again at that moment so a change of
  // summer time in between lands on the right hour.
  const auto midnight = [&](int days) {
    const Millis local = now_ms + static_cast<Millis>(zone.offset_minutes(now_ms)) * 60'000;
    Millis day = local / kDayMs;
    if (local % kDayMs < 0) --day;
    const Millis local_midnight = (day + days) * kDayMs;
    const Millis guess = local_midnight - static_cast<Millis>(zone.offset_minutes(now_ms)) * 60'000;
    return local_midnight - static_cast<Millis>(zone.offset_minutes(guess)) * 60'000;
  };
  const std::string m1 = iso_component(midnight(1));
  const std::string m2 = iso_component(midnight(2));
  const std::string base = kEventsBase;
  const auto offset = [](int k) { return "&offset=" + std::to_string(100 * k); };

  std::vector<std::string> out;
  out.push_back(base + "&live=true");
  for (int k = 0; k < 12; ++k) {
    out.push_back(base + offset(k) +
                  "&tag_slug=sports&order=startTime&ascending=true&start_time_min=" + t1 +
                  "&start_time_max=" + t2);
  }
  for (int k = 0; k < 3; ++k) {
    out.push_back(base + offset(k) +
                  "&tag_slug=sports&order=startTime&ascending=true&start_time_min=" + m1 +
                  "&start_time_max=" + m2);
  }
  for (int k = 0; k < 2; ++k) {
    out.push_back(base + offset(k) +
                  "&tag_slug=sports&order=startDate&ascending=true&start_date_min=" + t1);
  }
  for (const char* tail :
       {"&tag_slug=sports&order=volume24hr&ascending=false", "&order=volume24hr&ascending=false"}) {
    out.push_back(base + tail);
    out.push_back(base + "&offset=100" + tail);
  }
  out.push_back(base + "&tag_slug=politics&order=volume24hr&ascending=false");
  out.push_back(base + "&tag_slug=crypto&order=volume24hr&ascending=false");
  return out;
}

// ---------------------------------------------------------------- state

struct Catalogue::State {
  State(relay::ApiClient& c, const TimeZone& z, foundation::LogFn l)
      : client(c), rt(c.runtime()), zone(z), log(std::move(l)) {}

  relay::ApiClient& client;
  runtime::Runtime& rt;
  const TimeZone& zone;
  foundation::LogFn log;
  ChangeFn change;

  // ---- the list
  bool running = false;
  bool loading = false;
  bool more = false;
  bool published_once = false;
  int loads = 0;
  std::unordered_map<std::string, std::size_t> merged_index;
  std::vector<EventPtr> merged;
  std::vector<EventPtr> published;
  std::vector<EventPtr> view;
  runtime::Timer frame;
  std::optional<CatalogueOutcome> outcome;
  std::optional<Millis> paused_until;
  struct CachedPart {
    std::string etag;
    std::vector<EventPtr> events;
  };
  std::map<int, CachedPart> parts;

  // ---- search
  std::uint64_t search_generation = 0;
  runtime::Timer search_timer;
  std::vector<EventPtr> found;
  bool searching_notify = false;

  // ---- completion
  std::unordered_map<std::string, Millis> asked;
  std::vector<std::string> queue;
  runtime::Timer gather;
  std::unordered_map<std::string, CompletionState> states;
  std::unordered_map<std::string, std::vector<MarketRecord>> completed;
  // The completed copy of a summary event, kept while its source stays the same.
  std::unordered_map<std::string, std::pair<EventPtr, EventPtr>> copies;

  // ---- event with its game
  struct Wake {
    std::coroutine_handle<> handle;
    runtime::Timer timer;
  };
  struct Memo {
    std::optional<ApiResult<EventWithGame>> result;
    std::vector<std::weak_ptr<Wake>> waiters;
  };
  std::unordered_map<std::string, std::shared_ptr<Memo>> memo;

  // Last: its flows use everything above, so they go first.
  TaskScope search_scope;
  TaskScope scope;

  void notify() const {
    if (change) change();
  }

  // ---- list
  void take(const std::vector<EventPtr>& events);
  void schedule_frame();
  void publish();
  void rebuild_view();
  EventPtr shown(const EventPtr& event);
  Task<void> run_load();
  Task<CatalogueOutcome> run_catalogue();
  Task<ApiResult<std::vector<EventPtr>>> read_part(int part, std::optional<std::string> geracao,
                                                   bool& unchanged, int& count,
                                                   std::string& generation);
  Task<void> fetch_part(int part, std::string geracao, Join& join, int& unchanged, int& failures);
  Task<void> run_gamma_queries();
  Task<void> fetch_query(std::string query, Join& join);

  // ---- search
  Task<void> run_search(std::string text, std::uint64_t generation);

  // ---- completion
  void ask(const std::vector<std::string>& ids);
  void flush();
  Task<void> run_batch(std::vector<std::string> ids);

  // ---- event with its game
  Task<void> produce(std::string id, std::shared_ptr<Memo> memo_entry);
  Task<ApiResult<EventWithGame>> fetch_event_with_game(std::string id);
};

// ---------------------------------------------------------------- list

void Catalogue::State::take(const std::vector<EventPtr>& events) {
  for (const auto& event : events) {
    if (!event || event->id.empty()) continue;
    auto [it, fresh] = merged_index.try_emplace(event->id, merged.size());
    if (fresh) {
      merged.push_back(event);
    } else if (event->live && !merged[it->second]->live) {
      merged[it->second] = event;
    }
  }
  if (loads == 1) schedule_frame();
}

void Catalogue::State::schedule_frame() {
  if (frame.armed()) return;
  frame = rt.set_timeout(kFrameMs, [this] {
    publish();
    loading = false;
    notify();
  });
}

void Catalogue::State::publish() {
  published = merged;
  std::stable_sort(published.begin(), published.end(), [](const EventPtr& a, const EventPtr& b) {
    if (a->live != b->live) return a->live;
    return a->volume.value_or(0) > b->volume.value_or(0);
  });
  published_once = true;
  rebuild_view();
}

EventPtr Catalogue::State::shown(const EventPtr& event) {
  if (!event->is_summary()) return event;
  auto done = completed.find(event->id);
  if (done == completed.end()) return event;
  auto& [source, copy] = copies[event->id];
  if (source != event || !copy) {
    auto filled = std::make_shared<EventRecord>(*event);
    filled->markets = done->second;
    filled->resumo.reset();
    source = event;
    copy = std::move(filled);
  }
  return copy;
}

void Catalogue::State::rebuild_view() {
  view.clear();
  view.reserve(published.size() + found.size());
  std::unordered_set<std::string> listed;
  listed.reserve(published.size());
  for (const auto& event : published) {
    listed.insert(event->id);
    view.push_back(shown(event));
  }
  for (const auto& event : found) {
    if (listed.insert(event->id).second) view.push_back(shown(event));
  }
}

Task<void> Catalogue::State::run_load() {
  running = true;
  loading = true;
  more = true;
  ++loads;
  merged.clear();
  merged_index.clear();
  notify();

  outcome = co_await run_catalogue();
  if (outcome->kind != CatalogueOutcome::Kind::Complete) {
    if (log) {
      foundation::DiagData data;
      data["resultado"] =
          outcome->kind == CatalogueOutcome::Kind::Partial ? "parcial" : "indisponivel";
      if (outcome->kind == CatalogueOutcome::Kind::Partial) {
        data["partes"] = outcome->parts;
        data["falhas"] = outcome->failures;
      } else {
        data["motivo"] = outcome->reason;
      }
      data["ms"] = outcome->ms;
      log("catalogo", std::move(data));
    }
    co_await run_gamma_queries();
  }
  frame.cancel();
  publish();
  loading = false;
  more = false;
  running = false;
  notify();
}

Task<ApiResult<std::vector<EventPtr>>> Catalogue::State::read_part(
    int part, std::optional<std::string> geracao, bool& unchanged, int& count,
    std::string& generation) {
  const int fuso = -zone.offset_minutes(rt.now_ms());
  auto cached = parts.find(part);
  std::string etag = cached != parts.end() ? cached->second.etag : std::string();
  auto answer =
      co_await relay::catalogue_part(client, fuso, part, std::move(geracao), std::move(etag));
  if (!answer) co_return answer.error();
  count = answer->partes;
  generation = answer->geracao;
  // Looked up again: the cache may have changed while the request was out.
  cached = parts.find(part);
  if (answer->not_modified) {
    if (cached == parts.end()) co_return ApiError{304, "catalogo 304"};
    unchanged = true;
    co_return cached->second.events;
  }
  std::vector<EventPtr> events = read_events(answer->events);
  if (!answer->etag.empty()) parts[part] = CachedPart{answer->etag, events};
  co_return events;
}

Task<void> Catalogue::State::fetch_part(int part, std::string geracao, Join& join, int& unchanged,
                                        int& failures) {
  for (int attempt = 0; attempt < kPartTries; ++attempt) {
    bool same = false;
    int count = 0;
    std::string generation;
    auto events = co_await read_part(part, geracao, same, count, generation);
    if (events) {
      if (same) ++unchanged;
      take(*events);
      join.done();
      co_return;
    }
  }
  ++failures;
  join.done();
}

Task<CatalogueOutcome> Catalogue::State::run_catalogue() {
  const Millis started = rt.monotonic_ms();
  CatalogueOutcome out;
  if (paused_until && rt.monotonic_ms() < *paused_until) {
    out.reason = "pausado após falha";
    co_return out;
  }
  bool first_same = false;
  int count = 1;
  std::string generation;
  auto first = co_await read_part(0, std::nullopt, first_same, count, generation);
  if (!first) {
    paused_until = rt.monotonic_ms() + kPauseMs;
    out.reason = first.error().message;
    out.ms = rt.monotonic_ms() - started;
    co_return out;
  }
  take(*first);

  int unchanged = first_same ? 1 : 0;
  int failures = 0;
  {
    Join join(rt);
    TaskScope parallel;
    for (int part = 1; part < count; ++part) {
      join.add();
      parallel.spawn(fetch_part(part, generation, join, unchanged, failures));
    }
    co_await join.wait();
  }
  out.parts = count;
  out.ms = rt.monotonic_ms() - started;
  if (failures > 0) {
    out.kind = CatalogueOutcome::Kind::Partial;
    out.failures = failures;
  } else {
    out.kind = CatalogueOutcome::Kind::Complete;
    out.unchanged = unchanged;
  }
  co_return out;
}

Task<void> Catalogue::State::fetch_query(std::string query, Join& join) {
  auto answer = co_await relay::gamma(client, std::move(query));
  if (answer) take(read_events(*answer));
  join.done();
}

Task<void> Catalogue::State::run_gamma_queries() {
  Join join(rt);
  TaskScope parallel;
  for (auto& query : gamma_fallback_queries(rt.now_ms(), zone)) {
    join.add();
    parallel.spawn(fetch_query(std::move(query), join));
  }
  co_await join.wait();
}

// ---------------------------------------------------------------- search

Task<void> Catalogue::State::run_search(std::string text, std::uint64_t generation) {
  std::vector<EventPtr> result;
  auto hits = co_await relay::gamma(client, "/public-search?q=" + encode_component(text) +
                                                "&limit_per_type=10&events_status=active");
  std::vector<std::string> ids;
  if (hits) {
    if (const auto* events = field(*hits, "events"); events && events->is_array()) {
      for (const auto& event : *events) {
        if (ids.size() >= kSearchMax) break;
        const auto* id = field(event, "id");
        if (!truthy(id) || truthy(field(event, "closed"))) continue;
        std::string text_id = id_text(*id);
        if (!text_id.empty()) ids.push_back(std::move(text_id));
      }
    }
  }
  if (!ids.empty()) {
    std::string query = "/events?" + ids_query(ids).substr(1);
    auto events = co_await relay::gamma(client, std::move(query));
    if (events) result = read_events(*events);
  }
  if (generation != search_generation) co_return;
  found = std::move(result);
  rebuild_view();
  searching_notify = true;
  notify();
  searching_notify = false;
}

// ---------------------------------------------------------------- completion

void Catalogue::State::ask(const std::vector<std::string>& ids) {
  const Millis now = rt.monotonic_ms();
  bool queued = false;
  for (const auto& id : ids) {
    if (id.empty()) continue;
    auto it = asked.find(id);
    if (it != asked.end() && now - it->second < kCompletionMemoryMs) continue;
    asked[id] = now;
    queue.push_back(id);
    queued = true;
  }
  if (queued && !gather.armed()) gather = rt.set_timeout(kGatherMs, [this] { flush(); });
}

void Catalogue::State::flush() {
  std::vector<std::string> ids = std::move(queue);
  queue.clear();
  for (std::size_t at = 0; at < ids.size(); at += kBatch) {
    const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kBatch));
    scope.spawn(
        run_batch(std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(at), end)));
  }
}

Task<void> Catalogue::State::run_batch(std::vector<std::string> ids) {
  for (const auto& id : ids) states[id] = CompletionState::Loading;
  notify();
  auto answer =
      co_await relay::gamma(client, "/events?limit=" + std::to_string(ids.size()) + ids_query(ids));
  if (!answer) {
    for (const auto& id : ids) {
      asked.erase(id);
      states[id] = CompletionState::Error;
    }
    notify();
    co_return;
  }
  std::unordered_map<std::string, const nlohmann::json*> by_id;
  if (answer->is_array()) {
    for (const auto& event : *answer) {
      if (const auto* id = field(event, "id")) by_id.try_emplace(id_text(*id), &event);
    }
  }
  for (const auto& id : ids) {
    std::vector<MarketRecord> markets;
    auto it = by_id.find(id);
    if (it != by_id.end()) {
      if (const auto* list = field(*it->second, "markets"); list && list->is_array()) {
        for (const auto& market : *list) {
          if (auto record = read_market(market)) markets.push_back(std::move(*record));
        }
      }
    }
    completed[id] = std::move(markets);
    states.erase(id);
  }
  rebuild_view();
  notify();
}

// ---------------------------------------------------------------- event with its game

Task<ApiResult<EventWithGame>> Catalogue::State::fetch_event_with_game(std::string id) {
  auto answer = co_await relay::gamma(client, "/events?id=" + encode_component(id));
  if (!answer) co_return answer.error();
  const nlohmann::json& value =
      answer->is_array() ? (answer->empty() ? nlohmann::json() : answer->front()) : *answer;
  std::optional<EventRecord> read = read_event(value);
  if (!read) co_return ApiError{0, "ladder.eventoNaoEncontrado"};
  auto event = std::make_shared<const EventRecord>(std::move(*read));

  std::vector<EventPtr> set{event};
  if (!event->game_id.empty()) {
    auto siblings = co_await relay::gamma(
        client, "/events?limit=100&game_id=" + encode_component(event->game_id));
    if (siblings && siblings->is_array() && !siblings->empty()) {
      std::vector<EventPtr> read_set = read_events(*siblings);
      if (!read_set.empty()) set = std::move(read_set);
    }
  }

  std::vector<Game> games = group_games(set);
  const Game* mine = nullptr;
  for (const auto& game : games) {
    for (const auto& member : game.events) {
      if (member && member->id == event->id) mine = &game;
    }
    if (mine) break;
  }
  Game fallback;
  if (!mine) {
    fallback.key = event->slug.empty() ? event->id : event->slug;
    fallback.main = event;
    fallback.events = set;
    mine = &fallback;
  }

  EventWithGame out;
  out.main_title = mine->main && !mine->main->title.empty() ? mine->main->title : event->title;
  out.game_key = mine->key;
  for (const auto& member : mine->events) {
    if (!member) continue;
    for (auto& market : logical_markets(*member)) {
      out.items.push_back(GameItem{std::move(market), member->id});
    }
  }
  co_return out;
}

Task<void> Catalogue::State::produce(std::string id, std::shared_ptr<Memo> entry) {
  auto result = co_await fetch_event_with_game(id);
  if (!result) {
    // Forgotten so that the next ask tries again; those waiting still get this failure.
    auto it = memo.find(id);
    if (it != memo.end() && it->second == entry) memo.erase(it);
  }
  entry->result.emplace(std::move(result));
  for (auto& weak : entry->waiters) {
    if (auto wake = weak.lock()) {
      wake->timer = rt.set_timeout(0, [h = wake->handle] { h.resume(); });
    }
  }
  entry->waiters.clear();
}

// ---------------------------------------------------------------- the class

Catalogue::Catalogue(relay::ApiClient& client, const TimeZone& zone, foundation::LogFn log)
    : s_(std::make_unique<State>(client, zone, std::move(log))) {}

Catalogue::~Catalogue() = default;

void Catalogue::on_change(ChangeFn fn) { s_->change = std::move(fn); }

void Catalogue::load() {
  if (s_->running) return;
  s_->scope.spawn(s_->run_load());
}

bool Catalogue::loading() const { return s_->loading; }
bool Catalogue::more_arriving() const { return s_->more; }
bool Catalogue::ever_published() const { return s_->published_once; }

const std::vector<EventPtr>& Catalogue::events() const { return s_->view; }
const std::vector<EventPtr>& Catalogue::search_results() const { return s_->found; }

void Catalogue::search(const std::string& text) {
  State& s = *s_;
  ++s.search_generation;
  s.search_timer.cancel();
  // A flow that is telling the views about its result must not be destroyed under itself;
  // the new generation already makes it stale.
  if (!s.searching_notify) s.search_scope.cancel_all();
  const std::string trimmed(foundation::trim(text));
  if (utf16_length(trimmed) < 3) {
    if (!s.found.empty()) {
      s.found.clear();
      s.rebuild_view();
      s.notify();
    }
    return;
  }
  s.search_timer =
      s.rt.set_timeout(kSearchDelayMs, [&s, trimmed, generation = s.search_generation] {
        s.search_scope.spawn(s.run_search(trimmed, generation));
      });
}

void Catalogue::complete(const std::vector<std::string>& ids) { s_->ask(ids); }

void Catalogue::retry(const std::vector<std::string>& ids) {
  for (const auto& id : ids) s_->asked.erase(id);
  s_->ask(ids);
}

CompletionState Catalogue::completion(const std::string& id) const {
  auto it = s_->states.find(id);
  return it == s_->states.end() ? CompletionState::None : it->second;
}

bool Catalogue::gamma_direct() const {
  switch (s_->client.mode()) {
    case relay::TransportMode::direct:
      return true;
    case relay::TransportMode::automatic:
      return !s_->client.gamma_through_relay();
    case relay::TransportMode::indirect:
      return false;
  }
  return false;
}

runtime::Task<relay::ApiResult<EventWithGame>> Catalogue::event_with_game(std::string id) {
  State& s = *s_;
  std::shared_ptr<State::Memo> entry;
  if (auto it = s.memo.find(id); it != s.memo.end()) {
    entry = it->second;
  } else {
    entry = std::make_shared<State::Memo>();
    s.memo.emplace(id, entry);
    s.scope.spawn(s.produce(id, entry));
  }
  if (!entry->result) {
    auto wake = std::make_shared<State::Wake>();
    struct Awaiter {
      State::Memo& memo;
      std::shared_ptr<State::Wake> wake;
      bool await_ready() const noexcept { return memo.result.has_value(); }
      void await_suspend(std::coroutine_handle<> h) {
        wake->handle = h;
        memo.waiters.push_back(wake);
      }
      void await_resume() const noexcept {}
    };
    Awaiter until_done{*entry, wake};
    co_await until_done;
  }
  co_return *entry->result;
}

const std::optional<CatalogueOutcome>& Catalogue::last_outcome() const { return s_->outcome; }

// ---------------------------------------------------------------- games

std::vector<std::string> summary_ids(const Game& game) {
  std::vector<std::string> out;
  for (const auto& event : game.events) {
    if (event && event->is_summary()) out.push_back(event->id);
  }
  return out;
}

int summary_market_count(const Game& game) {
  int total = 0;
  for (const auto& event : game.events) {
    if (event && event->is_summary()) total += event->resumo->mercados;
  }
  return total;
}

bool summary_matches(const Game& game, std::string_view lower_text) {
  for (const auto& event : game.events) {
    if (event && event->is_summary() &&
        event->resumo->busca.find(lower_text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvane::markets
