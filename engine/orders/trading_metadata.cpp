#include "orders/trading_metadata.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <list>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/text.h"

namespace quorvane::orders {

namespace {

using nlohmann::json;
using relay::FeeDescriptor;
using relay::SigningContext;
using runtime::Millis;
using runtime::Task;

constexpr Millis kHour = 60 * 60 * 1000;
constexpr Millis kMetadataLife = 720 * kHour;
constexpr std::size_t kMetadataEntries = 400;
/// 2026-10-28T00:00Z: an entry without a version written up to then predates versions and
/// means "v1"; one written later lacks it for another reason and is fetched again.
constexpr Millis kVersionCutOver = 1'793'145'600'000;
constexpr Millis kFeeLife = 10'080 * 60 * 1000;
constexpr std::size_t kErrorCut = 80;

json parse_or_discard(const std::string* text) {
  if (text == nullptr) return json(json::value_t::discarded);
  return json::parse(*text, nullptr, false);
}

std::optional<Millis> stamp_of(const json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Beyond any clock (and beyond what converts to an integer safely).
  if (!std::isfinite(v) || std::abs(v) > 1e15) return std::nullopt;
  return static_cast<Millis>(v);
}

std::string message_of(const foundation::Phrase& phrase) {
  return phrase.text.empty() ? phrase.key : phrase.text;
}

json fee_json(const std::optional<FeeDescriptor>& fd) {
  if (!fd) return nullptr;
  return json{{"r", fd->r}, {"e", fd->e}, {"to", fd->to}};
}

}  // namespace

// ---------------------------------------------------------------- the cache of contexts

namespace {

/// A cached context of `token`, read as of `now`.
std::optional<SigningContext> read_cached_context(const std::string* stored,
                                                  const std::string& token, Millis now) {
  const json cache = parse_or_discard(stored);
  if (!cache.is_object()) return std::nullopt;
  auto it = cache.find(token);
  if (it == cache.end() || !it->is_object()) return std::nullopt;
  const json& entry = *it;
  auto n = entry.find("n");
  auto t = entry.find("t");
  const auto em = stamp_of(entry, "em");
  if (n == entry.end() || !n->is_boolean() || t == entry.end() || !t->is_string() || !em) {
    return std::nullopt;
  }
  if (now - *em > kMetadataLife) return std::nullopt;
  const auto tick = relay::Decimal::parse(t->get_ref<const std::string&>());
  if (!tick || !tick->positive()) return std::nullopt;
  SigningContext out;
  out.neg_risk = n->get<bool>();
  out.tick_size = *tick;
  out.firme = true;
  if (auto v = entry.find("v"); v != entry.end() && v->is_string()) {
    out.versao = v->get<std::string>();
  } else if (*em <= kVersionCutOver) {
    out.versao = "v1";
  } else {
    return std::nullopt;
  }
  return out;
}

/// The cache text with `context` stored for `token` at `now`, the stale entries dropped
/// and only the newest kMetadataEntries kept.
std::string write_cached_context(const std::string* stored, const std::string& token,
                                 const SigningContext& context, Millis now) {
  json cache = parse_or_discard(stored);
  if (!cache.is_object()) cache = json::object();
  json entry{{"n", context.neg_risk}, {"t", context.tick_size.text()}, {"em", now}};
  if (context.versao) entry["v"] = *context.versao;
  cache[token] = std::move(entry);

  std::vector<std::pair<Millis, std::string>> kept;
  for (const auto& [id, value] : cache.items()) {
    const auto em = value.is_object() ? stamp_of(value, "em") : std::nullopt;
    if (em && now - *em <= kMetadataLife) kept.emplace_back(*em, id);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (kept.size() > kMetadataEntries) kept.resize(kMetadataEntries);
  json out = json::object();
  for (const auto& [em, id] : kept) out[id] = std::move(cache[id]);
  return out.dump();
}

// ---------------------------------------------------------------- state

/// One look-up of a token's context that every request for it meanwhile waits on.
struct Lookup {
  struct Waiter {
    std::coroutine_handle<> handle;
  };
  std::optional<Outcome<SigningContext>> result;
  std::list<Waiter*> waiters;

  void finish(Outcome<SigningContext> outcome) {
    result.emplace(std::move(outcome));
    // One at a time: a resumed flow may destroy another waiter, which then leaves the list.
    while (!waiters.empty()) {
      Waiter* w = waiters.front();
      waiters.pop_front();
      w->handle.resume();
    }
  }
};

/// `co_await LookupAwait{lookup}`: its result once it has one. A frame destroyed while it
/// waits leaves the list.
class LookupAwait {
 public:
  explicit LookupAwait(std::shared_ptr<Lookup> lookup) : lookup_(std::move(lookup)) {}
  LookupAwait(const LookupAwait&) = delete;
  LookupAwait& operator=(const LookupAwait&) = delete;
  ~LookupAwait() {
    if (queued_) lookup_->waiters.remove(&waiter_);
  }
  bool await_ready() const noexcept { return lookup_->result.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) {
    waiter_.handle = handle;
    lookup_->waiters.push_back(&waiter_);
    queued_ = true;
  }
  Outcome<SigningContext> await_resume() {
    queued_ = false;
    return *lookup_->result;
  }

 private:
  std::shared_ptr<Lookup> lookup_;
  Lookup::Waiter waiter_;
  bool queued_ = false;
};

struct WarmRun {
  Millis started = 0;
  std::size_t tokens = 0;
  std::size_t left = 0;
  bool modules = false;
  std::size_t contexts = 0;
  std::optional<std::int64_t> clock;
  std::optional<std::string> error;
  void fail(const std::string& message) {
    if (!error) error = foundation::cut_utf16(message, kErrorCut);
  }
};

}  // namespace

struct TradingMetadata::State {
  explicit State(MetadataDeps d) : deps(std::move(d)) {}

  MetadataDeps deps;
  std::map<std::string, SigningParams> params;
  std::map<std::string, SigningContext> contexts;
  std::map<std::string, std::shared_ptr<Lookup>> in_flight;
  std::map<std::string, std::optional<FeeDescriptor>> fees;
  std::map<std::string, Millis> prefetched;  // token → when a prefetch last asked

  bool warm_started = false;
  std::function<void()> warm_done;
  runtime::Timer warm_cap;

  // Last: its flows use the members above and go first.
  runtime::TaskScope scope;

  void log_context(const std::string& token, const char* from, Millis started,
                   const SigningContext& context, bool not_stored) {
    foundation::DiagData data{{"token", foundation::short_id(token)},
                              {"de", from},
                              {"ms", deps.rt.monotonic_ms() - started}};
    data["versao"] = context.versao ? foundation::DiagData(*context.versao) : nullptr;
    if (not_stored) data["naoGuardado"] = true;
    deps.diag.log("assinatura.contexto", std::move(data));
  }

  Task<void> look_up(std::string token, std::string funder, std::shared_ptr<Lookup> lookup) {
    const Millis started = deps.rt.monotonic_ms();
    auto answer = co_await relay::fetch_signing_context(deps.client, token, funder);
    in_flight.erase(token);
    if (!answer) {
      lookup->finish(foundation::Phrase::literal(answer.error().message));
      co_return;
    }
    SigningContext context = std::move(*answer);
    if (context.firme) {
      const std::string* stored = deps.prefs.peek(kMetadataCacheKey);
      const std::string text = write_cached_context(stored, token, context, deps.rt.now_ms());
      (void)deps.prefs.set(kMetadataCacheKey, text);
    }
    log_context(token, "rede", started, context, !context.firme);
    contexts[token] = context;
    lookup->finish(std::move(context));
  }

  void finish_warm_up() {
    warm_cap.cancel();
    if (auto done = std::exchange(warm_done, {})) done();
  }

  void settle(const std::shared_ptr<WarmRun>& run) {
    if (--run->left > 0) return;
    foundation::DiagData data{{"ms", deps.rt.monotonic_ms() - run->started},
                              {"tokens", run->tokens},
                              {"modulos", run->modules},
                              {"contextos", run->contexts}};
    data["relogioSeg"] = run->clock ? foundation::DiagData(*run->clock) : nullptr;
    if (run->error) data["erro"] = *run->error;
    deps.diag.log("assinatura.aquecida", std::move(data));
    finish_warm_up();
  }

  Task<void> warm_clock(std::shared_ptr<WarmRun> run) {
    if (deps.learn_clock) run->clock = co_await deps.learn_clock();
    settle(run);
  }

  // A failure is forgotten: the order that needs the params asks again.
  Task<void> fetch_params(TradingMetadata& self, std::string token) {
    (void)co_await self.signing_params(std::move(token));
  }

  Task<void> warm_token(TradingMetadata& self, std::string token, std::shared_ptr<WarmRun> run) {
    auto got = co_await self.signing_params(std::move(token));
    if (got) {
      ++run->contexts;
    } else {
      run->fail(message_of(got.failure()));
    }
    settle(run);
  }
};

TradingMetadata::TradingMetadata(MetadataDeps deps)
    : s_(std::make_unique<State>(std::move(deps))) {}

TradingMetadata::~TradingMetadata() = default;

// ---------------------------------------------------------------- signing

Task<Outcome<SigningParams>> TradingMetadata::signing_params(std::string token) {
  if (const SigningParams* known = known_params(token)) co_return *known;
  if (!s_->deps.account) co_return foundation::Phrase::of("assinatura.contaNaoConfigurada");
  auto account = s_->deps.account();
  if (!account) co_return account.failure();
  const TradingAccountRef ref = *account;
  auto context = co_await signing_context(token, ref.funder);
  if (!context) co_return context.failure();
  // A concurrent request may have stored them meanwhile; the first stays.
  if (const SigningParams* known = known_params(token)) co_return *known;
  SigningParams params{ref.funder, ref.signature_type, context->neg_risk, context->tick_size.text(),
                       context->versao};
  s_->params.emplace(token, params);
  co_return params;
}

const SigningParams* TradingMetadata::known_params(const std::string& token) const {
  auto it = s_->params.find(token);
  return it == s_->params.end() ? nullptr : &it->second;
}

Task<Outcome<SigningContext>> TradingMetadata::signing_context(std::string token,
                                                               std::string funder) {
  State& s = *s_;
  if (auto it = s.contexts.find(token); it != s.contexts.end()) co_return it->second;

  const Millis started = s.deps.rt.monotonic_ms();
  if (auto cached =
          read_cached_context(s.deps.prefs.peek(kMetadataCacheKey), token, s.deps.rt.now_ms())) {
    s.log_context(token, "disco", started, *cached, false);
    s.contexts[token] = *cached;
    co_return *cached;
  }

  std::shared_ptr<Lookup> lookup;
  if (auto it = s.in_flight.find(token); it != s.in_flight.end()) {
    lookup = it->second;
  } else {
    lookup = std::make_shared<Lookup>();
    s.in_flight[token] = lookup;
    s.scope.spawn(s.look_up(token, std::move(funder), lookup));
  }
  co_return co_await LookupAwait(lookup);
}

// ---------------------------------------------------------------- fees

std::optional<FeeDescriptor> TradingMetadata::fee_now(const std::string& condition_id) {
  State& s = *s_;
  if (auto it = s.fees.find(condition_id); it != s.fees.end()) return it->second;
  if (condition_id.empty()) return std::nullopt;
  const std::string key = std::string(kFeeCachePrefix) + condition_id;
  const json entry = parse_or_discard(s.deps.prefs.peek(key));
  if (entry.is_discarded()) return std::nullopt;
  const auto at = entry.is_object() ? stamp_of(entry, "at") : std::nullopt;
  if (!at || s.deps.rt.now_ms() - *at > kFeeLife) {
    s.deps.prefs.remove(key);
    return std::nullopt;
  }
  auto fd = entry.find("fd");
  std::optional<FeeDescriptor> descriptor =
      fd == entry.end() ? std::nullopt : relay::parse_fee_descriptor(*fd);
  s.fees[condition_id] = descriptor;
  return descriptor;
}

Task<std::optional<FeeDescriptor>> TradingMetadata::fee(std::string condition_id) {
  State& s = *s_;
  if (auto it = s.fees.find(condition_id); it != s.fees.end()) co_return it->second;
  if (condition_id.empty()) co_return std::nullopt;
  auto answer = co_await relay::fetch_market_fee(s.deps.client, condition_id);
  if (!answer) co_return std::nullopt;
  s.fees[condition_id] = answer->fd;
  const json entry{{"at", s.deps.rt.now_ms()}, {"fd", fee_json(answer->fd)}};
  (void)s.deps.prefs.set(std::string(kFeeCachePrefix) + condition_id, entry.dump());
  co_return answer->fd;
}

// ---------------------------------------------------------------- warm-up

void TradingMetadata::warm_up(std::vector<std::string> tokens, std::function<void()> done) {
  State& s = *s_;
  if (s.warm_started) {
    if (done) done();
    return;
  }
  s.warm_started = true;
  s.warm_done = std::move(done);

  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const std::string& raw : tokens) {
    std::string id(foundation::trim(raw));
    if (!id.empty() && seen.insert(id).second) ids.push_back(std::move(id));
  }

  auto run = std::make_shared<WarmRun>();
  run->started = s.deps.rt.monotonic_ms();
  run->tokens = ids.size();
  run->left = ids.size() + 1;
  if (s.deps.load_signer) {
    auto loaded = s.deps.load_signer();
    run->modules = loaded.ok() && *loaded;
    if (!loaded) run->fail(message_of(loaded.failure()));
  }
  s.warm_cap = s.deps.rt.set_timeout(kWarmUpCapMs, [&s] { s.finish_warm_up(); });
  s.scope.spawn(s.warm_clock(run));
  for (std::string& id : ids) s.scope.spawn(s.warm_token(*this, std::move(id), run));
}

bool TradingMetadata::warm_started() const { return s_->warm_started; }

void TradingMetadata::prefetch(const std::vector<std::string>& tokens) {
  State& s = *s_;
  if (!s.deps.account || !s.deps.account()) return;
  std::set<std::string> seen;
  for (const std::string& raw : tokens) {
    std::string id(foundation::trim(raw));
    if (id.empty() || known_params(id) || s.in_flight.contains(id) || !seen.insert(id).second) {
      continue;
    }
    const Millis now = s.deps.rt.monotonic_ms();
    auto [tried, fresh] = s.prefetched.try_emplace(id, now);
    if (!fresh) {
      if (now - tried->second < kPrefetchRetryMs) continue;
      tried->second = now;
    }
    s.scope.spawn(s.fetch_params(*this, std::move(id)));
  }
}

}  // namespace quorvane::orders
