#include "markets/browser_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/preference_keys.h"
#include "foundation/text.h"
#include "markets/text_fold.h"

namespace quorvane::markets {
namespace {

using nlohmann::json;
using PPhrase = foundation::protocol::Phrase;

constexpr std::string_view kOther = "__other__";
constexpr std::size_t kAutoOpenMaxGames = 40;

PPhrase phrase(std::string key, std::vector<json> args = {}) {
  return PPhrase{std::move(key), std::move(args), {}};
}
PPhrase literal(std::string text) { return PPhrase{{}, {}, std::move(text)}; }
json arg(const PPhrase& p) { return json{{"key", p.key}, {"args", p.args}, {"text", p.text}}; }
PPhrase convert(const foundation::Phrase& p) { return PPhrase{p.key, p.args, p.text}; }

// ---- UTF-8 ----

// Decodes one code point at `i` (advancing it); a broken byte reads as itself.
char32_t next_cp(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) {
      len = 1;
      cp = b;
      break;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

void put_cp(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Base letters of U+00C0…U+017F ('*': not a letter, kept).
constexpr std::string_view kLatin1Base =
    "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo*ouuuuyty";
constexpr std::string_view kLatinABase =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnn"
    "oooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

char32_t base_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp >= 0xC0 && cp < 0x100) {
    const char c = kLatin1Base[cp - 0xC0];
    return c == '*' ? cp : static_cast<char32_t>(c);
  }
  if (cp >= 0x100 && cp < 0x100 + kLatinABase.size()) return kLatinABase[cp - 0x100];
  // Combining accents carry no base letter.
  if (cp >= 0x300 && cp < 0x370) return 0;
  return cp;
}

char32_t upper_cp(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  return cp;
}

std::string map_text(std::string_view s, char32_t (*fn)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) put_cp(out, fn(next_cp(s, i)));
  return out;
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    (void)next_cp(s, i);
    ++n;
  }
  return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> clean_list(const json* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (!item.is_string()) continue;
    std::string text(foundation::trim(item.get_ref<const std::string&>()));
    if (text.empty() || std::find(out.begin(), out.end(), text) != out.end()) continue;
    out.push_back(std::move(text));
  }
  return out;
}

std::map<std::string, double> fresh_stars(const json* value, std::int64_t now_ms) {
  std::map<std::string, double> out;
  if (value == nullptr || !value->is_object()) return out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (!it->is_number()) continue;
    const double at = it->get<double>();
    if (!std::isfinite(at) || static_cast<double>(now_ms) - at > kStarLifetimeMs) continue;
    out.emplace(it.key(), at);
  }
  return out;
}

const json* field(const json* obj, const char* name) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  auto it = obj->find(name);
  return it == obj->end() ? nullptr : &*it;
}

std::string_view sport_word(std::string_view sport, std::string_view lang) {
  struct Label {
    std::string_view id, pt, en;
  };
  static constexpr Label kLabels[] = {
      {"soccer", "Futebol", "Football"},
      {"basketball", "Basquete", "Basketball"},
      {"tennis", "Tênis", "Tennis"},
      {"table-tennis", "Tênis de Mesa", "Table Tennis"},
      {"american-football", "NFL/CFB", "NFL/CFB"},
      {"baseball", "MLB", "MLB"},
      {"cricket", "Críquete", "Cricket"},
      {"combat", "MMA/Boxe", "MMA/Boxing"},
      {"esports", "Esports", "Esports"},
  };
  for (const auto& l : kLabels) {
    if (l.id == sport) return lang == "en" ? l.en : l.pt;
  }
  return lang == "en" ? "Other" : "Outros";
}

std::string_view other_markets_label(std::string_view lang) {
  return lang == "en" ? "Other Markets" : "Outros Mercados";
}
std::string_view unnamed_market(std::string_view lang) {
  return lang == "en" ? "MARKET" : "MERCADO";
}

}  // namespace

// ---- records ----

bool Favorites::has_league(std::string_view code) const {
  return std::find(leagues.begin(), leagues.end(), code) != leagues.end();
}
bool Favorites::has_type(std::string_view type) const {
  return std::find(types.begin(), types.end(), type) != types.end();
}
bool Favorites::any_market_of(const std::string& game_key) const {
  const std::string prefix = game_key + "::";
  auto it = markets.lower_bound(prefix);
  return it != markets.end() && it->first.starts_with(prefix);
}
bool Favorites::favorite_game(const std::string& game_key) const {
  return games.contains(game_key) || any_market_of(game_key);
}

Favorites read_favorites(const json* parsed, std::int64_t now_ms) {
  Favorites f;
  f.leagues = clean_list(field(parsed, "leagues"));
  f.games = fresh_stars(field(parsed, "games"), now_ms);
  f.markets = fresh_stars(field(parsed, "markets"), now_ms);
  f.types = clean_list(field(parsed, "types"));
  const json* scope = field(parsed, "escopo");
  f.escopo = scope != nullptr && *scope == "tipo" ? "tipo" : "jogo";
  return f;
}

json to_json(const Favorites& f) {
  json games = json::object();
  for (const auto& [k, v] : f.games) games[k] = v;
  json markets = json::object();
  for (const auto& [k, v] : f.markets) markets[k] = v;
  return json{{"leagues", f.leagues},
              {"games", std::move(games)},
              {"markets", std::move(markets)},
              {"types", f.types},
              {"escopo", f.escopo}};
}

foundation::PrefSpec<Favorites> favorites_spec(std::function<std::int64_t()> now) {
  return {foundation::keys::market_favorites,
          [now = std::move(now)](const json* parsed) { return read_favorites(parsed, now()); },
          [](const Favorites& f) { return to_json(f); }};
}

std::string_view to_string(SortMode mode) {
  return mode == SortMode::Padrao ? "padrao" : "alfabetica";
}

SortMode read_sort(const json* parsed) {
  const json* mode = field(parsed, "mode");
  return mode != nullptr && *mode == "padrao" ? SortMode::Padrao : SortMode::Alfabetica;
}

foundation::PrefSpec<SortMode> sort_spec() {
  return {foundation::keys::markets_sort, [](const json* parsed) { return read_sort(parsed); },
          [](const SortMode& m) {
            return json{{"mode", to_string(m)}};
          }};
}

// ---- filters ----

bool FilterChoice::choose_category(std::string_view category) {
  if (std::find(kCategories.begin(), kCategories.end(), category) == kCategories.end()) {
    return false;
  }
  const bool games_fit = category == "all" || category == "sports";
  if (!games_fit && is_game_filter(f_.time_filter)) {
    remembered_ = f_.time_filter;
    f_.time_filter = "all";
  } else if (games_fit && f_.time_filter == "all" && remembered_) {
    f_.time_filter = *remembered_;
  }
  f_.category = category;
  return true;
}

bool FilterChoice::choose_time_filter(std::string_view filter) {
  if (std::find(kTimeFilters.begin(), kTimeFilters.end(), filter) == kTimeFilters.end()) {
    return false;
  }
  f_.time_filter = filter;
  remembered_.reset();
  return true;
}

std::string collation_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = base_letter(next_cp(text, i));
    if (cp != 0) put_cp(out, cp);
  }
  return out;
}

int compare_keys(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      while (i < a.size() && a[i] == '0' && i + 1 < a.size() && is_digit(a[i + 1])) ++i;
      while (j < b.size() && b[j] == '0' && j + 1 < b.size() && is_digit(b[j + 1])) ++j;
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j));
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int collate(std::string_view a, std::string_view b) {
  return compare_keys(collation_key(a), collation_key(b));
}

// ---- the tree ----

namespace {

struct Prepared {
  EventPtr event;
  std::uint8_t categories = 0;  ///< bit i: kCategories[i]
  std::string sport;
  std::optional<League> league;
  std::int64_t start_date = 0;  ///< `startDate`, 0 when missing
  std::optional<std::int64_t> start;
  std::string title_key;
  std::string haystack;  ///< every searched text, lower case, separated by \x01
};

struct GameNode {
  Game game;
  const Prepared* main = nullptr;
  bool favorite = false;
};

struct LeagueNode {
  std::string code;
  std::string name;
  std::string name_key;
  std::string image;
  bool favorite = false;
  std::vector<GameNode> games;
};

struct SportNode {
  std::string id;
  bool favorite = false;
  std::size_t games = 0;
  std::vector<std::size_t> leagues;  ///< into State::leagues
};

/// One market of an open game, with the event that owns it.
struct MarketEntry {
  const EventRecord* event = nullptr;
  std::shared_ptr<const std::vector<LogicalMarket>> owner;
  const LogicalMarket* market = nullptr;
  bool starred = false;
};

enum class RowKind { Sport, League, Game, Market, MarketMore, Note };
enum class NoteKind { None, Loading, Error, Empty };

struct RowRef {
  RowKind kind = RowKind::Game;
  int depth = 0;
  std::size_t sport = 0;
  std::size_t league = 0;
  std::size_t game = 0;
  std::size_t entry = 0;  ///< into the game's entries
  std::size_t part = 0;   ///< market-more: which continuation
  NoteKind note = NoteKind::None;
  int pending = 0;  ///< loading note: markets still coming
};

struct CachedMarkets {
  std::size_t count = 0;
  std::shared_ptr<const std::vector<LogicalMarket>> markets;
};

std::string game_row_key(const std::string& key) { return "game:" + key; }

}  // namespace

struct BrowserTree::State {
  FilterChoice choice;
  Favorites favorites;

  // Per publication.
  std::vector<std::shared_ptr<Prepared>> prepared;
  std::unordered_map<const EventRecord*, std::shared_ptr<Prepared>> by_event;
  std::uint64_t publication = 0;

  // Category and time filter applied, in list order (cached per minute).
  struct BaseKey {
    std::uint64_t publication = 0;
    std::string category;
    std::string time_filter;
    std::int64_t minute = 0;
    friend bool operator==(const BaseKey&, const BaseKey&) = default;
  };
  std::optional<BaseKey> base_key;
  std::vector<const Prepared*> base;
  // The search applied over the base; a longer text refines the last result.
  std::uint64_t base_generation = 0;
  std::uint64_t searched_generation = 0;
  std::optional<std::string> searched_text;
  std::vector<const Prepared*> searched;

  std::vector<const EventRecord*> shown_events;

  // The tree.
  std::vector<LeagueNode> leagues;
  std::vector<SportNode> sports;
  bool grouped = false;         ///< sports rows above the leagues
  std::size_t games_total = 0;  ///< before the search was confined
  std::size_t games_shown = 0;

  // Open state.
  std::map<std::string, PPhrase> open_groups;  ///< "sport:{id}" / "league:{code}" → name
  bool auto_open = false;
  std::map<std::string, bool> game_open;  ///< the trader's choice since the last change
  std::set<std::string> asked;            ///< open games whose summaries were asked for
  std::vector<std::string> requests;

  // Flattened.
  std::unordered_map<std::string, CachedMarkets> markets_cache;
  std::map<std::string, std::vector<MarketEntry>> entries;  ///< open game key → markets
  std::vector<RowRef> rows;
  std::unordered_map<std::string, std::size_t> market_rows;  ///< market row key → row

  [[nodiscard]] bool typing() const {
    return code_points(foundation::trim(choice.filters().search)) >= 2;
  }
  [[nodiscard]] bool is_confined() const { return typing() && !open_groups.empty(); }
  [[nodiscard]] bool sport_open(const std::string& id) const {
    return open_groups.contains("sport:" + id) || (typing() && !is_confined());
  }
  [[nodiscard]] bool league_open(const std::string& code) const {
    return open_groups.contains("league:" + code) || typing();
  }
  [[nodiscard]] bool game_is_open(const std::string& key) const {
    auto it = game_open.find(key);
    return it != game_open.end() ? it->second : auto_open;
  }

  void filter(std::int64_t now_ms, const TimeZone& zone);
  void build(std::string_view lang);
  void flatten(const RowContext& ctx);
  const std::vector<LogicalMarket>& markets_of(
      const EventRecord& event, std::shared_ptr<const std::vector<LogicalMarket>>& out);
  [[nodiscard]] bool market_starred(const std::string& game_key, const LogicalMarket& m) const {
    if (favorites.escopo == "tipo" && m.tipo_id) return favorites.has_type(*m.tipo_id);
    return favorites.markets.contains(game_key + "::" + m.key);
  }
  [[nodiscard]] const GameNode* game_at(const RowRef& r) const {
    return &leagues[r.league].games[r.game];
  }
  [[nodiscard]] std::string row_key(const RowRef& r) const;
};

BrowserTree::BrowserTree() : s_(std::make_unique<State>()) {}
BrowserTree::~BrowserTree() = default;

void BrowserTree::set_events(const std::vector<EventPtr>& events, const TimeZone& zone) {
  (void)zone;
  std::unordered_map<const EventRecord*, std::shared_ptr<Prepared>> next;
  next.reserve(events.size());
  std::vector<std::shared_ptr<Prepared>> list;
  list.reserve(events.size());
  for (const EventPtr& ev : events) {
    if (!ev) continue;
    auto it = s_->by_event.find(ev.get());
    std::shared_ptr<Prepared> p;
    if (it != s_->by_event.end()) {
      p = it->second;
    } else {
      p = std::make_shared<Prepared>();
      p->event = ev;
      for (std::size_t c = 0; c < kCategories.size(); ++c) {
        if (in_category(*ev, kCategories[c])) p->categories |= static_cast<std::uint8_t>(1u << c);
      }
      p->sport = sport_type(*ev);
      p->league = league_of(*ev);
      p->start_date = parse_time(ev->start_date).value_or(0);
      p->start = start_time(*ev);
      p->title_key = collation_key(foundation::trim(ev->title));
      std::string& h = p->haystack;
      h = ev->title_lower;
      h += '\x01';
      h += ev->description_lower;
      for (const auto& m : ev->markets) {
        h += '\x01';
        h += m.question_lower;
      }
      if (ev->resumo) {
        h += '\x01';
        h += ev->resumo->busca;
      }
    }
    next.emplace(ev.get(), p);
    list.push_back(std::move(p));
  }
  s_->by_event = std::move(next);
  s_->prepared = std::move(list);
  ++s_->publication;
  // Markets of events that went are not kept.
  std::erase_if(s_->markets_cache, [&](const auto& kv) {
    return std::none_of(events.begin(), events.end(),
                        [&](const EventPtr& e) { return e && e->id == kv.first; });
  });
}

void BrowserTree::set_favorites(Favorites favorites) { s_->favorites = std::move(favorites); }
const Favorites& BrowserTree::favorites() const { return s_->favorites; }
FilterChoice& BrowserTree::choice() { return s_->choice; }
const Filters& BrowserTree::filters() const { return s_->choice.filters(); }

bool BrowserTree::choose_category(std::string_view category) {
  const bool changed = category != s_->choice.filters().category;
  if (!s_->choice.choose_category(category)) return false;
  if (changed) s_->open_groups.clear();
  return true;
}

void BrowserTree::State::filter(std::int64_t now_ms, const TimeZone& zone) {
  const Filters& f = choice.filters();
  BaseKey key{publication, f.category, f.time_filter, now_ms / 60'000};
  if (!base_key || !(*base_key == key)) {
    base_key = key;
    ++base_generation;
    base.clear();
    const auto cat = static_cast<std::size_t>(
        std::find(kCategories.begin(), kCategories.end(), f.category) - kCategories.begin());
    for (const auto& p : prepared) {
      if (cat != 0 && (cat >= kCategories.size() || !(p->categories & (1u << cat)))) continue;
      if (f.time_filter != "all" && !passes_time_filter(*p->event, f.time_filter, now_ms, zone)) {
        continue;
      }
      base.push_back(p.get());
    }
    if (f.category == "sports") {
      // Keys once per event, not per comparison.
      std::vector<std::pair<SportsKey, const Prepared*>> keys;
      keys.reserve(base.size());
      for (const Prepared* p : base) keys.emplace_back(sports_key(*p->event, now_ms), p);
      std::stable_sort(keys.begin(), keys.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < keys.size(); ++i) base[i] = keys[i].second;
    }
  }
  const std::string_view typed = f.search;
  if (foundation::trim(typed).empty()) {
    searched_text.reset();
    shown_events.clear();
    shown_events.reserve(base.size());
    for (const Prepared* p : base) shown_events.push_back(p->event.get());
    return;
  }
  std::string needle = lower_text(typed);
  const bool refine = searched_text && searched_generation == base_generation &&
                      needle.find(*searched_text) != std::string::npos;
  const std::vector<const Prepared*>& from = refine ? searched : base;
  std::vector<const Prepared*> out;
  out.reserve(from.size());
  for (const Prepared* p : from) {
    if (p->haystack.find(needle) != std::string::npos) out.push_back(p);
  }
  searched = std::move(out);
  searched_text = std::move(needle);
  searched_generation = base_generation;
  shown_events.clear();
  shown_events.reserve(searched.size());
  for (const Prepared* p : searched) shown_events.push_back(p->event.get());
}

void BrowserTree::State::build(std::string_view lang) {
  const Filters& f = choice.filters();
  const bool alpha = f.sort == SortMode::Alfabetica;
  std::vector<EventPtr> events;
  events.reserve(shown_events.size());
  for (const EventRecord* e : shown_events) events.push_back(by_event.at(e)->event);
  std::vector<Game> games = group_games(events);

  leagues.clear();
  sports.clear();
  std::unordered_map<std::string, std::size_t> league_index;
  for (Game& g : games) {
    if (!g.main) continue;
    auto it = by_event.find(g.main.get());
    if (it == by_event.end()) continue;
    const Prepared* main = it->second.get();
    const std::string code = main->league ? main->league->code : std::string(kOther);
    auto [pos, added] = league_index.emplace(code, leagues.size());
    if (added) {
      LeagueNode node;
      node.code = code;
      node.name = main->league ? main->league->name : std::string(other_markets_label(lang));
      node.name_key = collation_key(node.name);
      node.image = main->league ? main->league->image : std::string();
      leagues.push_back(std::move(node));
    }
    GameNode gn;
    gn.favorite = favorites.favorite_game(g.key);
    gn.main = main;
    gn.game = std::move(g);
    leagues[pos->second].games.push_back(std::move(gn));
  }
  for (LeagueNode& l : leagues) {
    const bool starred = favorites.has_league(l.code);
    l.favorite = starred || std::any_of(l.games.begin(), l.games.end(),
                                        [](const GameNode& g) { return g.favorite; });
    if (f.favorites_only && !starred) {
      std::erase_if(l.games, [](const GameNode& g) { return !g.favorite; });
    }
    std::stable_sort(l.games.begin(), l.games.end(), [alpha](const GameNode& a, const GameNode& b) {
      if (a.favorite != b.favorite) return a.favorite;
      if (alpha) {
        const std::string& ka = a.main->title_key;
        const std::string& kb = b.main->title_key;
        if (ka.empty() != kb.empty()) return kb.empty();
        if (const int c = compare_keys(ka, kb); c != 0) return c < 0;
        return a.game.key < b.game.key;
      }
      return a.main->start_date < b.main->start_date;
    });
  }
  std::erase_if(leagues, [](const LeagueNode& l) { return l.games.empty(); });
  std::stable_sort(leagues.begin(), leagues.end(),
                   [alpha](const LeagueNode& a, const LeagueNode& b) {
                     if (a.favorite != b.favorite) return a.favorite;
                     if (alpha) return compare_keys(a.name_key, b.name_key) < 0;
                     return a.games.size() > b.games.size();
                   });

  grouped = f.category == "sports";
  games_total = 0;
  for (const LeagueNode& l : leagues) games_total += l.games.size();

  // A search with open groups looks only inside them.
  const bool confine = is_confined();
  std::vector<bool> keep(leagues.size(), true);
  if (grouped) {
    std::map<std::string, std::size_t> sport_index;
    for (std::size_t i = 0; i < leagues.size(); ++i) {
      const std::string& sport = leagues[i].games.front().main->sport;
      auto [pos, added] = sport_index.emplace(sport, sports.size());
      if (added) sports.push_back(SportNode{sport, false, 0, {}});
      SportNode& s = sports[pos->second];
      s.leagues.push_back(i);
      s.games += leagues[i].games.size();
      s.favorite = s.favorite || leagues[i].favorite;
    }
    std::stable_sort(sports.begin(), sports.end(), [&](const SportNode& a, const SportNode& b) {
      if (a.favorite != b.favorite) return a.favorite;
      if (alpha) {
        return compare_keys(collation_key(sport_word(a.id, lang)),
                            collation_key(sport_word(b.id, lang))) < 0;
      }
      return a.games > b.games;
    });
    if (confine) {
      for (SportNode& s : sports) {
        if (open_groups.contains("sport:" + s.id)) continue;
        std::erase_if(s.leagues, [&](std::size_t i) {
          return !open_groups.contains("league:" + leagues[i].code);
        });
        s.games = 0;
        for (std::size_t i : s.leagues) s.games += leagues[i].games.size();
      }
      std::erase_if(sports, [](const SportNode& s) { return s.leagues.empty(); });
    }
    games_shown = 0;
    for (const SportNode& s : sports) games_shown += s.games;
  } else {
    games_shown = 0;
    for (std::size_t i = 0; i < leagues.size(); ++i) {
      if (confine) keep[i] = open_groups.contains("league:" + leagues[i].code);
      if (keep[i]) games_shown += leagues[i].games.size();
    }
    if (confine) {
      std::vector<LeagueNode> kept;
      for (std::size_t i = 0; i < leagues.size(); ++i) {
        if (keep[i]) kept.push_back(std::move(leagues[i]));
      }
      leagues = std::move(kept);
    }
  }

  // Games follow the automatic value each time it changes.
  const bool automatic = typing() && games_shown <= kAutoOpenMaxGames;
  if (automatic != auto_open) {
    auto_open = automatic;
    game_open.clear();
  }
}

const std::vector<LogicalMarket>& BrowserTree::State::markets_of(
    const EventRecord& event, std::shared_ptr<const std::vector<LogicalMarket>>& out) {
  CachedMarkets& c = markets_cache[event.id];
  if (!c.markets || c.count != event.markets.size()) {
    c.count = event.markets.size();
    c.markets = std::make_shared<const std::vector<LogicalMarket>>(logical_markets(event));
  }
  out = c.markets;
  return *c.markets;
}

std::string BrowserTree::State::row_key(const RowRef& r) const {
  switch (r.kind) {
    case RowKind::Sport:
      return "sport:" + sports[r.sport].id;
    case RowKind::League:
      return "league:" + leagues[r.league].code;
    case RowKind::Game:
      return game_row_key(game_at(r)->game.key);
    case RowKind::Note:
      return "note:" + game_at(r)->game.key;
    case RowKind::Market:
    case RowKind::MarketMore: {
      const GameNode* g = game_at(r);
      const MarketEntry& e = entries.at(g->game.key)[r.entry];
      std::string key = "market:" + g->game.key + "::" + e.event->id + "::" + e.market->key;
      if (r.kind == RowKind::MarketMore) key += "#" + std::to_string(r.part);
      return key;
    }
  }
  return {};
}

void BrowserTree::State::flatten(const RowContext& ctx) {
  rows.clear();
  market_rows.clear();
  std::map<std::string, std::vector<MarketEntry>> next_entries;
  std::set<std::string> open_now;
  const std::size_t per_row = static_cast<std::size_t>(std::max(1, ctx.per_row));

  auto add_game = [&](std::size_t li, std::size_t gi, int depth) {
    const GameNode& g = leagues[li].games[gi];
    RowRef game{RowKind::Game, depth, 0, li, gi};
    rows.push_back(game);
    const std::string& key = g.game.key;
    if (!game_is_open(key)) return;
    open_now.insert(key);
    std::vector<MarketEntry>& list = next_entries[key];
    int pending = 0;
    bool failed = false;
    for (const EventPtr& ev : g.game.events) {
      if (ev->is_summary()) {
        const CompletionState state =
            ctx.completion ? ctx.completion(ev->id) : CompletionState::None;
        if (state == CompletionState::Error) {
          failed = true;
        } else {
          pending += ev->resumo->mercados;
        }
        continue;
      }
      std::shared_ptr<const std::vector<LogicalMarket>> owner;
      for (const LogicalMarket& m : markets_of(*ev, owner)) {
        list.push_back({ev.get(), owner, &m, market_starred(key, m)});
      }
    }
    std::stable_partition(list.begin(), list.end(), [](const MarketEntry& e) { return e.starred; });
    if (choice.filters().favorites_only &&
        std::any_of(list.begin(), list.end(), [](const MarketEntry& e) { return e.starred; })) {
      std::erase_if(list, [](const MarketEntry& e) { return !e.starred; });
    }
    entries[key] = list;  // row_key() reads the entries while flattening
    for (std::size_t i = 0; i < list.size(); ++i) {
      RowRef m{RowKind::Market, depth + 1, 0, li, gi, i};
      market_rows.emplace(row_key(m), rows.size());
      rows.push_back(m);
      const std::size_t n = list[i].market->selections.size();
      for (std::size_t part = 1; part * per_row < n; ++part) {
        RowRef more = m;
        more.kind = RowKind::MarketMore;
        more.part = part;
        market_rows.emplace(row_key(more), rows.size());
        rows.push_back(more);
      }
    }
    RowRef note{RowKind::Note, depth + 1, 0, li, gi};
    if (failed) {
      note.note = NoteKind::Error;
    } else if (pending > 0 || std::any_of(g.game.events.begin(), g.game.events.end(),
                                          [](const EventPtr& e) { return e->is_summary(); })) {
      note.note = NoteKind::Loading;
      note.pending = pending;
    } else if (list.empty()) {
      note.note = NoteKind::Empty;
    }
    if (note.note != NoteKind::None) rows.push_back(note);
  };

  auto add_league_games = [&](std::size_t li, int depth) {
    for (std::size_t gi = 0; gi < leagues[li].games.size(); ++gi) add_game(li, gi, depth);
  };

  if (grouped) {
    for (std::size_t si = 0; si < sports.size(); ++si) {
      rows.push_back(RowRef{RowKind::Sport, 0, si});
      if (!sport_open(sports[si].id)) continue;
      for (std::size_t li : sports[si].leagues) {
        rows.push_back(RowRef{RowKind::League, 1, si, li});
        if (league_open(leagues[li].code)) add_league_games(li, 2);
      }
    }
  } else {
    for (std::size_t li = 0; li < leagues.size(); ++li) {
      if (leagues[li].code == kOther) {
        add_league_games(li, 0);
        continue;
      }
      rows.push_back(RowRef{RowKind::League, 0, 0, li});
      if (league_open(leagues[li].code)) add_league_games(li, 1);
    }
  }
  entries = std::move(next_entries);

  // Markets of summary events are asked for once per opening.
  std::erase_if(asked, [&](const std::string& k) { return !open_now.contains(k); });
  for (const std::string& key : open_now) {
    if (!asked.insert(key).second) continue;
    for (const RowRef& r : rows) {
      if (r.kind != RowKind::Game || game_at(r)->game.key != key) continue;
      for (const EventPtr& ev : game_at(r)->game.events) {
        if (ev->is_summary()) requests.push_back(ev->id);
      }
      break;
    }
  }
}

void BrowserTree::rebuild(const RowContext& ctx) {
  s_->filter(ctx.now_ms, ctx.zone ? *ctx.zone : system_time_zone());
  s_->build(ctx.lang);
  s_->flatten(ctx);
}

void BrowserTree::reflatten(const RowContext& ctx) {
  s_->build(ctx.lang);
  s_->flatten(ctx);
}

bool BrowserTree::toggle(const std::string& key) {
  State& s = *s_;
  if (key.starts_with("sport:")) {
    const std::string id = key.substr(6);
    if (!s.grouped) return false;
    for (const SportNode& sp : s.sports) {
      if (sp.id != id) continue;
      if (!s.open_groups.erase(key)) s.open_groups.emplace(key, phrase("esportes." + id));
      return true;
    }
    return false;
  }
  if (key.starts_with("league:")) {
    const std::string code = key.substr(7);
    for (const LeagueNode& l : s.leagues) {
      if (l.code != code) continue;
      if (!s.open_groups.erase(key)) s.open_groups.emplace(key, literal(l.name));
      return true;
    }
    return false;
  }
  if (key.starts_with("game:")) {
    const std::string game = key.substr(5);
    for (const RowRef& r : s.rows) {
      if (r.kind == RowKind::Game && s.game_at(r)->game.key == game) {
        s.game_open[game] = !s.game_is_open(game);
        return true;
      }
    }
  }
  return false;
}

void BrowserTree::close_groups() { s_->open_groups.clear(); }

const std::vector<const EventRecord*>& BrowserTree::shown_events() const {
  return s_->shown_events;
}
std::size_t BrowserTree::games_shown() const { return s_->games_shown; }
std::size_t BrowserTree::row_count() const { return s_->rows.size(); }

std::optional<protocol::ConfinedSearch> BrowserTree::confined() const {
  const State& s = *s_;
  if (!s.is_confined()) return std::nullopt;
  protocol::ConfinedSearch out;
  std::vector<PPhrase> names;
  for (const auto& [key, name] : s.open_groups) names.push_back(name);
  if (names.size() == 1) {
    out.groups = names[0];
  } else if (names.size() == 2) {
    out.groups = phrase("mercados.doisGrupos", {arg(names[0]), arg(names[1])});
  } else {
    out.groups = phrase("mercados.gruposContagem", {static_cast<double>(names.size())});
  }
  const std::string& category = s.choice.filters().category;
  out.category =
      category == "all" ? phrase("mercados.todaALista") : phrase("categorias." + category);
  return out;
}

std::optional<protocol::ListMessage> BrowserTree::message(bool loading) const {
  const State& s = *s_;
  protocol::ListMessage m;
  if (loading) {
    m.title = phrase("mercados.carregando");
    return m;
  }
  if (s.games_shown > 0) return std::nullopt;
  const Favorites& fav = s.favorites;
  if (s.choice.filters().favorites_only) {
    if (!fav.leagues.empty() || !fav.games.empty() || !fav.markets.empty()) {
      m.title = phrase("mercados.semFavoritosNestaLista");
      m.detail = phrase("mercados.semFavoritosNestaListaDetalhe");
    } else if (!fav.types.empty()) {
      m.title = phrase("mercados.soTiposMarcados");
      m.detail = phrase("mercados.soTiposMarcadosDetalhe");
    } else {
      m.title = phrase("mercados.nenhumFavoritoAinda");
      m.detail = phrase("mercados.nenhumFavoritoAindaDetalhe1");
      m.detail2 = phrase("mercados.nenhumFavoritoAindaDetalhe2");
      m.star = true;
    }
    return m;
  }
  if (s.is_confined() && s.games_total > s.games_shown) {
    m.title = phrase("mercados.nadaEncontradoEm", {arg(confined()->groups)});
    m.detail = phrase("mercados.masHa", {static_cast<double>(s.games_total - s.games_shown)});
    m.searchAll = true;
    return m;
  }
  m.title = phrase("mercados.nadaEncontrado");
  return m;
}

std::vector<protocol::MarketsRow> BrowserTree::rows(std::size_t first, std::size_t count,
                                                    const RowContext& ctx) const {
  const State& s = *s_;
  std::vector<protocol::MarketsRow> out;
  const TimeZone& zone = ctx.zone ? *ctx.zone : system_time_zone();
  const std::size_t per_row = static_cast<std::size_t>(std::max(1, ctx.per_row));
  auto star = [](bool on, std::string off_title) {
    return protocol::StarCell{on, phrase(on ? "mercados.tirarDosFavoritos" : std::move(off_title))};
  };
  for (std::size_t i = first; i < s.rows.size() && i < first + count; ++i) {
    const RowRef& r = s.rows[i];
    protocol::MarketsRow row;
    row.key = s.row_key(r);
    row.depth = r.depth;
    switch (r.kind) {
      case RowKind::Sport: {
        const SportNode& sp = s.sports[r.sport];
        row.kind.value = "sport";
        row.open = s.sport_open(sp.id);
        row.label = "esportes." + sp.id;
        row.count = phrase("mercados.ligasContagem",
                           {static_cast<double>(sp.leagues.size()), static_cast<double>(sp.games)});
        break;
      }
      case RowKind::League: {
        const LeagueNode& l = s.leagues[r.league];
        row.kind.value = "league";
        row.open = s.league_open(l.code);
        row.label = l.name;
        row.count = literal(std::to_string(l.games.size()));
        row.icon =
            !l.image.empty() ? l.image : std::string(sport_icon(l.code == kOther ? "" : l.code));
        row.star = star(s.favorites.has_league(l.code), "mercados.favoritarLiga");
        break;
      }
      case RowKind::Game: {
        const GameNode& g = *s.game_at(r);
        const EventRecord& main = *g.game.main;
        row.kind.value = "game";
        row.open = s.game_is_open(g.game.key);
        row.label = main.title;
        row.star = star(s.favorites.games.contains(g.game.key), "mercados.favoritarJogo");
        if (g.main->start) row.time = local_hhmm(*g.main->start, zone);
        if (auto status = time_status(main, ctx.now_ms, zone, ctx.lang)) {
          row.live = status->live;
          if (!status->live) row.status = convert(status->text);
        }
        const Money money = money_of_game(g.game);
        row.money = money_short(money.volume);
        for (const auto& p : money_tooltip(money, ctx.lang)) row.moneyTip.push_back(convert(p));
        break;
      }
      case RowKind::Market:
      case RowKind::MarketMore: {
        const GameNode& g = *s.game_at(r);
        const MarketEntry& e = s.entries.at(g.game.key)[r.entry];
        const LogicalMarket& m = *e.market;
        row.kind.value = r.kind == RowKind::Market ? "market" : "market-more";
        if (r.kind == RowKind::Market) {
          row.label =
              m.name.empty() ? std::string(unnamed_market(ctx.lang)) : map_text(m.name, upper_cp);
          std::string title = "mercados.favoritarMercado";
          if (s.favorites.escopo == "tipo" && m.tipo_id) {
            const std::string_view side =
                std::string_view(*m.tipo_id)
                    .substr(std::min(m.tipo_id->size(), m.tipo_id->rfind('|') + 1));
            if (side == "home" || side == "away") {
              row.star = protocol::StarCell{
                  e.starred, e.starred
                                 ? phrase("mercados.tirarDosFavoritos")
                                 : phrase("mercados.favoritarTipoDoLado",
                                          {arg(phrase(side == "home" ? "mercados.mandante"
                                                                     : "mercados.visitante"))})};
            } else {
              row.star = star(e.starred, "mercados.favoritarTipo");
            }
          } else {
            row.star = star(e.starred, title);
          }
          row.money = money_short(m.dinheiro.volume);
          for (const auto& p : money_tooltip(m.dinheiro, ctx.lang)) {
            row.moneyTip.push_back(convert(p));
          }
        }
        const std::size_t from = r.part * per_row;
        for (std::size_t k = from; k < m.selections.size() && k < from + per_row; ++k) {
          const Selection& sel = m.selections[k];
          protocol::SelectionCell cell;
          cell.label = sel.label;
          const auto [odd, flash] =
              ctx.odds ? ctx.odds(sel) : std::pair{std::string("—"), Flash::None};
          cell.odd = odd;
          cell.flash.value = flash == Flash::Green ? "green" : flash == Flash::Red ? "red" : "none";
          cell.token = sel.clob_id;
          cell.title = phrase("mercados.abrirLadderDe", {sel.label});
          row.selections.push_back(std::move(cell));
        }
        break;
      }
      case RowKind::Note: {
        row.kind.value = "note";
        if (r.note == NoteKind::Error) {
          row.note = phrase("mercados.mercadosNaoVieram");
          row.retry = true;
        } else if (r.note == NoteKind::Loading) {
          row.note = phrase("mercados.carregandoMercadosDoJogo", {static_cast<double>(r.pending)});
        } else {
          row.note = phrase("mercados.semMercados");
        }
        break;
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> BrowserTree::take_completion_requests() {
  return std::exchange(s_->requests, {});
}

std::vector<std::string> BrowserTree::summary_ids(const std::string& game_row_key) const {
  std::vector<std::string> out;
  for (const RowRef& r : s_->rows) {
    if (r.kind != RowKind::Game || s_->row_key(r) != game_row_key) continue;
    for (const EventPtr& ev : s_->game_at(r)->game.events) {
      if (ev->is_summary()) out.push_back(ev->id);
    }
    break;
  }
  return out;
}

bool BrowserTree::toggle_star(const std::string& key, std::int64_t now_ms) {
  State& s = *s_;
  Favorites& f = s.favorites;
  const auto now = static_cast<double>(now_ms);
  if (key.starts_with("league:")) {
    const std::string code = key.substr(7);
    if (std::erase(f.leagues, code) == 0) f.leagues.push_back(code);
    return true;
  }
  if (key.starts_with("game:")) {
    const std::string game = key.substr(5);
    if (f.games.erase(game) == 0) f.games.emplace(game, now);
    return true;
  }
  auto it = s.market_rows.find(key);
  if (it == s.market_rows.end()) return false;
  const RowRef& r = s.rows[it->second];
  const GameNode& g = *s.game_at(r);
  const LogicalMarket& m = *s.entries.at(g.game.key)[r.entry].market;
  if (f.escopo == "tipo" && m.tipo_id) {
    if (std::erase(f.types, *m.tipo_id) == 0) f.types.push_back(*m.tipo_id);
    return true;
  }
  const std::string star = g.game.key + "::" + m.key;
  if (f.markets.erase(star) == 0) f.markets.emplace(star, now);
  return true;
}

std::optional<FoundSelection> BrowserTree::find_selection(const std::string& key,
                                                          std::string_view token) const {
  const State& s = *s_;
  auto it = s.market_rows.find(key);
  if (it == s.market_rows.end()) return std::nullopt;
  const RowRef& r = s.rows[it->second];
  const MarketEntry& e = s.entries.at(s.game_at(r)->game.key)[r.entry];
  for (const Selection& sel : e.market->selections) {
    if (sel.clob_id == token) return FoundSelection{e.event, e.market, &sel};
  }
  return std::nullopt;
}

}  // namespace quorvane::markets
