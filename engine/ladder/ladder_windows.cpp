#include "ladder/ladder_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/preference_keys.h"
#include "foundation/preference_store.h"
#include "foundation/text.h"
#include "ladder/ladder_layout.h"
#include "ladder/ladder_signal.h"

namespace quorvane::ladder {

// ---- Ladder window settings -------------------------------------------------------

namespace {

/// Rounded when it is a finite number within [lo, hi], else the default.
int bounded(const json& j, const char* key, int lo, int hi, int fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return fallback;
  const double r = script_round(v);
  return r >= lo && r <= hi ? static_cast<int>(r) : fallback;
}

}  // namespace

LadderSession normalise_session(const json* parsed) {
  static const json kEmpty = json::object();
  const json& j = parsed != nullptr && parsed->is_object() ? *parsed : kEmpty;
  LadderSession s;
  if (auto it = j.find("ordersVisible"); it != j.end() && it->is_boolean()) {
    s.ordersVisible = it->get<bool>();
  }
  s.ordersHeight = bounded(j, "ordersHeight", 60, 900, 150);
  if (auto it = j.find("pinned"); it != j.end() && it->is_boolean()) s.pinned = it->get<bool>();
  s.width = bounded(j, "width", 150, 4000, 280);
  s.height = bounded(j, "height", 120, 4000, 820);
  return s;
}

json session_to_json(const LadderSession& s) {
  return json{{"ordersVisible", s.ordersVisible},
              {"ordersHeight", s.ordersHeight},
              {"pinned", s.pinned},
              {"width", s.width},
              {"height", s.height}};
}

foundation::PrefSpec<LadderSession> session_spec() {
  return {foundation::keys::ladder_session, normalise_session, session_to_json};
}

// ---- Registry ---------------------------------------------------------------------

Registry parse_registry(const std::string* text) {
  Registry out;
  auto parsed = foundation::parse_stored(text);
  if (!parsed || !parsed->is_object()) return out;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (it.key().empty() || !it->is_object()) continue;
    auto token = it->find("token");
    if (token == it->end() || !token->is_string()) continue;
    double at = 0;
    if (auto a = it->find("at"); a != it->end() && a->is_number()) at = a->get<double>();
    if (!std::isfinite(at)) at = 0;
    out.emplace(it.key(), RegistryEntry{token->get<std::string>(), at});
  }
  return out;
}

std::string registry_text(const Registry& registry) {
  std::vector<const Registry::value_type*> entries;
  entries.reserve(registry.size());
  for (const auto& e : registry) entries.push_back(&e);
  if (entries.size() > kRegistryMaxEntries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return a->second.at > b->second.at; });
    entries.resize(kRegistryMaxEntries);
  }
  json out = json::object();
  for (const auto* e : entries) {
    const double at = e->second.at;
    json at_json = at;
    // Whole milliseconds are written as integers, as a script would.
    if (at == std::floor(at) && std::abs(at) < 9.0e15) at_json = static_cast<std::int64_t>(at);
    out[e->first] = json{{"token", e->second.token}, {"at", std::move(at_json)}};
  }
  return out.dump();
}

Registry LadderRegistry::read() const {
  return parse_registry(area_.peek(foundation::keys::ladder_windows));
}

bool LadderRegistry::fresh(const RegistryEntry& e) const {
  return static_cast<double>(now_()) - e.at < static_cast<double>(kRegistryFreshMs);
}

void LadderRegistry::write(const Registry& registry) {
  // A refused write leaves the registry as it was; the freshness window covers it.
  (void)area_.set(foundation::keys::ladder_windows, registry_text(registry));
}

void LadderRegistry::put(std::string_view label, std::string_view token) {
  if (label.empty() || token.empty()) return;
  Registry registry = read();
  auto it = registry.find(label);
  if (it != registry.end() && it->second.token == token) return;
  registry[std::string(label)] = RegistryEntry{std::string(token), static_cast<double>(now_())};
  write(registry);
}

std::optional<std::string> LadderRegistry::find(std::string_view token,
                                                const IsAlive& alive) const {
  std::optional<std::string> best;
  double best_at = -std::numeric_limits<double>::infinity();
  for (const auto& [label, entry] : read()) {
    if (entry.token != token) continue;
    if (!alive(label) && !fresh(entry)) continue;
    if (!best || entry.at > best_at) {
      best = label;
      best_at = entry.at;
    }
  }
  return best;
}

void LadderRegistry::prune(const IsAlive& alive) {
  Registry registry = read();
  const std::size_t before = registry.size();
  std::erase_if(registry, [&](const auto& e) { return !alive(e.first) && !fresh(e.second); });
  if (registry.size() != before) write(registry);
}

// ---- Labels, titles, sizes ------------------------------------------------------------

std::string ladder_label(runtime::Millis now, std::uint64_t counter, double random) {
  const auto t = static_cast<std::uint64_t>(std::max<runtime::Millis>(0, now));
  return "ladder-" + base36(t) + "-" + base36(counter) + base36_fraction(random, 3);
}

bool is_ladder_label(std::string_view label) { return !label.empty() && label != "main"; }

TitleParts split_title(std::string_view title) {
  constexpr std::string_view kDot = " · ";
  constexpr std::string_view kDash = " — ";
  const std::string_view t = foundation::trim(title);
  const auto dot = t.rfind(kDot);
  if (dot == std::string_view::npos) return {{}, {}, std::string(foundation::trim(t))};
  const std::string_view head = t.substr(0, dot);
  TitleParts parts;
  parts.selection = std::string(foundation::trim(t.substr(dot + kDot.size())));
  const auto dash = head.rfind(kDash);
  if (dash == std::string_view::npos) {
    parts.event = parts.market = std::string(foundation::trim(head));
  } else {
    parts.event = std::string(foundation::trim(head.substr(0, dash)));
    parts.market = std::string(foundation::trim(head.substr(dash + kDash.size())));
  }
  return parts;
}

std::string window_title(std::string_view title) {
  return title.empty() ? std::string(kDefaultLadderTitle) : std::string(title);
}

int collapsed_width(std::string_view title) {
  if (title.empty()) return 440;
  // Characters as the page counts them: UTF-16 code units.
  const double w = script_round(static_cast<double>(foundation::utf16_units(title)) * 6.5 + 90);
  return static_cast<int>(std::clamp(w, 340.0, 760.0));
}

std::string browser_features(const LadderSession& s) {
  return "width=" + std::to_string(s.width) + ",height=" + std::to_string(s.height) +
         ",menubar=no,toolbar=no,location=no,status=no,resizable=yes";
}

json OpenAnswer::to_json() const {
  json out{{"action", action}};
  if (action == "browser") {
    out["label"] = label;
    out["features"] = features;
  }
  return out;
}

// ---- One ladder view's window operations ----------------------------------------------

LadderWindows::LadderWindows(foundation::Preferences& prefs, runtime::Runtime& rt,
                             foundation::WindowOps* ops, std::string label, Console console)
    : prefs_(prefs),
      rt_(rt),
      ops_(ops),
      label_(std::move(label)),
      console_(std::move(console)),
      session_(prefs, session_spec()),
      registry_(prefs.raw(), [&rt] { return rt.now_ms(); }) {}

std::string LadderWindows::new_label() {
  return ladder_label(rt_.now_ms(), label_counter_++, rt_.random());
}

OpenAnswer LadderWindows::open(std::string_view link, std::string_view token,
                               std::string_view title) {
  const LadderSession& settings = session_.read();
  if (ops_ == nullptr) {
    // No window system: the page opens a browser window under this name, which reuses the
    // window already showing the outcome.
    std::string label =
        registry_.find(token, [](const std::string&) { return true; }).value_or(std::string());
    if (label.empty()) label = new_label();
    registry_.put(label, token);
    return {"browser", std::move(label), browser_features(settings)};
  }
  const std::optional<std::vector<std::string>> listed = ops_->labels();
  if (!listed) {
    // Without a listing nothing tells a closed window from an open one: keep the registry,
    // ask the registered window to come forward, and make a new one only if it is gone.
    if (auto found = registry_.find(token, [](const std::string&) { return true; })) {
      if (!ops_->focus(*found)) return {"focused", {}, {}};
    }
    return create_window(link, token, title, settings);
  }
  auto is_listed = [&listed](const std::string& l) {
    return std::find(listed->begin(), listed->end(), l) != listed->end();
  };
  registry_.prune(is_listed);
  if (auto found = registry_.find(token, is_listed)) {
    // Listed: bring it forward. Fresh but not listed yet: it is still being created.
    if (is_listed(*found)) {
      (void)ops_->focus(*found);
      return {"focused", {}, {}};
    }
    return {"none", {}, {}};
  }
  return create_window(link, token, title, settings);
}

OpenAnswer LadderWindows::create_window(std::string_view link, std::string_view token,
                                        std::string_view title, const LadderSession& settings) {
  std::string label = new_label();
  registry_.put(label, token);
  foundation::NewWindow spec;
  spec.label = label;
  spec.url = std::string(link);
  spec.title = window_title(title);
  spec.size = {static_cast<double>(settings.width), static_cast<double>(settings.height)};
  spec.min_size = foundation::WindowSize{kMinWindowWidth, kMinWindowHeight};
  spec.resizable = true;
  // The ladder draws its own title bar on Linux.
  spec.decorated = false;
  if (auto error = ops_->create(spec)) {
    if (console_) console_(std::string(kOpenFailed) + " " + *error);
    return {"none", {}, {}};
  }
  return {"created", {}, {}};
}

void LadderWindows::register_token(std::string_view token) {
  if (is_ladder_label(label_)) registry_.put(label_, token);
}

void LadderWindows::resized(double width, double height) {
  pending_size_ = {width, height};
  settle_ = rt_.set_timeout(kResizeSettleMs,
                            [this] { save_size(pending_size_.width, pending_size_.height); });
}

void LadderWindows::save_size(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  const double w = script_round(width);
  const double h = script_round(height);
  if (h < kMinSavedHeight) return;
  (void)session_.update(json{{"width", w}, {"height", h}});
}

void LadderWindows::pin(bool on) {
  if (ops_ != nullptr) (void)ops_->set_always_on_top(label_, on);
  (void)session_.update(json{{"pinned", on}});
}

void LadderWindows::apply_pin() {
  if (ops_ != nullptr && session_.read().pinned) (void)ops_->set_always_on_top(label_, true);
}

void LadderWindows::set_title(std::string_view title) {
  if (ops_ != nullptr) (void)ops_->set_title(label_, window_title(title));
}

void LadderWindows::min_width(double columns, double gutter) {
  if (ops_ == nullptr || !std::isfinite(columns)) return;
  const double g = std::isfinite(gutter) ? std::clamp(gutter, 0.0, 60.0) : 0.0;
  const double w = std::max<double>(kMinWindowWidth, script_round(columns + g));
  (void)ops_->set_min_size(label_, {w, static_cast<double>(kMinWindowHeight)});
}

void LadderWindows::collapse(std::string_view title) {
  // The page shows the bar alone even where no window system resizes it.
  collapsed_ = true;
  if (collapsed_fn_) collapsed_fn_(true);
  if (ops_ == nullptr) return;
  auto inner = ops_->inner_size(label_);
  if (!inner.size) {
    if (console_) console_(std::string(kCollapseFailed) + " " + inner.error);
    return;
  }
  if (inner.size->height > 100) {
    remembered_ = {script_round(inner.size->width), script_round(inner.size->height)};
  }
  const foundation::WindowSize bar{static_cast<double>(collapsed_width(title)),
                                   static_cast<double>(kCollapsedHeight)};
  if (auto error = ops_->set_size(label_, bar); error && console_) {
    console_(std::string(kCollapseFailed) + " " + *error);
  }
}

void LadderWindows::expand() {
  collapsed_ = false;
  if (collapsed_fn_) collapsed_fn_(false);
  if (ops_ == nullptr) return;
  double width = remembered_.width;
  if (width == 0) {
    auto inner = ops_->inner_size(label_);
    if (!inner.size) {
      if (console_) console_(std::string(kCollapseFailed) + " " + inner.error);
      return;
    }
    width = script_round(inner.size->width);
  }
  if (auto error = ops_->set_size(label_, {width, std::max(remembered_.height, 300.0)});
      error && console_) {
    console_(std::string(kCollapseFailed) + " " + *error);
  }
}

void LadderWindows::orders_panel(std::optional<bool> visible, std::optional<double> height) {
  json patch = json::object();
  if (visible) patch["ordersVisible"] = *visible;
  if (height && std::isfinite(*height)) patch["ordersHeight"] = script_round(*height);
  if (!patch.empty()) (void)session_.update(patch);
}

int LadderWindows::window_count() const {
  if (ops_ == nullptr) return 0;
  auto labels = ops_->labels();
  if (!labels) return 0;
  return static_cast<int>(std::count_if(labels->begin(), labels->end(), [](const std::string& l) {
    return l.rfind("ladder-", 0) == 0;
  }));
}

}  // namespace quorvane::ladder
