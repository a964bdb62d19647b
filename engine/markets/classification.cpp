#include "markets/classification.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <utility>

#include "foundation/text.h"
#include "markets/text_fold.h"

namespace quorvane::markets {
namespace {

using std::string_view;
using Words = std::initializer_list<string_view>;
using List = std::vector<string_view>;

bool contains(string_view hay, string_view needle) { return hay.find(needle) != string_view::npos; }

template <typename Range = Words>
bool starts_with_any(string_view text, const Range& prefixes) {
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [text](string_view p) { return text.starts_with(p); });
}

template <typename Range = Words>
bool is_any(string_view text, const Range& words) {
  return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

bool digit_at(string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// ---- categories ----

struct Keyword {
  string_view text;
  std::string squeezed;  ///< without its first space; empty when it has none
};

struct Category {
  string_view id;
  std::vector<Keyword> keywords;
};

Category category(string_view id, Words words) {
  Category out{id, {}};
  for (string_view w : words) {
    Keyword k{w, {}};
    if (const auto space = w.find(' '); space != string_view::npos) {
      k.squeezed = std::string(w.substr(0, space)) + std::string(w.substr(space + 1));
    }
    out.keywords.push_back(std::move(k));
  }
  return out;
}

const std::vector<Category>& categories() {
  static const std::vector<Category> table = {
      category("sports", {"sports",     "soccer",    "tennis",    "football",
                          "basketball", "nfl",       "nba",       "nhl",
                          "mlb",        "f1",        "formula 1", "ufc",
                          "boxing",     "world cup", "champions", "premier league",
                          "baseball",   "golf",      "olympics",  "fifa",
                          "uefa",       "ncaa",      "mma"}),
      category("politics", {"politics", "election", "president", "senate",      "house", "congress",
                            "trump",    "biden",    "democrat",  "republican",  "gop",   "court",
                            "midterm",  "governor", "mayor",     "geopolitics", "war",   "military",
                            "nato",     "israel",   "ukraine",   "russia"}),
      category("crypto",
               {"crypto", "bitcoin", "ethereum", "solana", "token", "airdrop", "nft", "defi",
                "binance", "coinbase", "etf", "layer 2", "web3", "memecoin", "btc", "eth"}),
      category("pop-culture", {"culture", "pop culture", "celebrities", "music",   "movies",
                               "oscars",  "awards",      "box office",  "grammys", "emmys",
                               "tiktok",  "youtube",     "twitch",      "mrbeast", "taylor swift",
                               "kanye",   "drake",       "gta",         "marvel",  "disney"}),
      category("business",
               {"business",    "finance",  "economy", "ipo",    "stocks",   "fed",     "inflation",
                "rates",       "interest", "bank",    "ceo",    "earnings", "revenue", "market cap",
                "wall street", "tesla",    "apple",   "nvidia", "meta",     "google"}),
      category("science", {"science", "space", "health", "technology", "ai", "tech", "spacex",
                           "nasa", "rocket", "covid", "vaccine", "openai", "chatgpt", "sam altman",
                           "climate", "moon", "mars", "agi"}),
  };
  return table;
}

// ---- sports ----

struct Sport {
  string_view id;
  List prefixes;
  List keywords;
};

constexpr string_view kNonSoccerPrefixes[] = {
    "nba",  "wnba",      "ncaab",    "cwbb",  "euroleague", "nbasl",     "bk",   "atp", "wta",
    "itf",  "wimbledon", "nfl",      "cfb",   "cfl",        "mlb",       "kbo",  "npb", "cpbl",
    "lvbp", "lidom",     "wbc",      "ufc",   "zuffa",      "powerslap", "lol",  "cs",  "dota",
    "val",  "ow",        "sc",       "r6",    "pubg",       "cod",       "mlbb", "rl",  "lec",
    "lcs",  "lpl",       "wildrift", "hok",   "nhl",        "ahl",       "khl",  "shl", "cric",
    "cr",   "vb",        "tt",       "setka", "ru",         "f1",        "pga",  "pll", "chess"};

const std::vector<Sport>& sports() {
  static const std::vector<Sport> table = {
      {"soccer",
       {},
       {"soccer", "futebol", "premier league", "champions", "fifa", "uefa", "la liga", "serie a",
        "bundesliga", "mls", "copa", "libertadores", "brasileirao"}},
      {"basketball",
       {"nba", "wnba", "ncaab", "cwbb", "euroleague", "nbasl", "bk"},
       {"basketball", "nba", "wnba", "euroleague", "fiba", "ncaab", "basquete"}},
      {"tennis",
       {"atp", "wta", "itf", "wimbledon"},
       {"tennis", "atp", "wta", "grand slam", "wimbledon", "us open", "roland garros",
        "australian open", "tênis"}},
      {"table-tennis",
       {"tt", "setka"},
       {"table tennis", "tênis de mesa", "tenis de mesa", "setka", "ping pong", "wtt"}},
      {"american-football",
       {"nfl", "cfb", "cfl"},
       {"nfl", "ncaaf", "cfb", "super bowl", "football", "futebol americano"}},
      {"baseball",
       {"mlb", "kbo", "npb", "cpbl", "lvbp", "lidom", "wbc"},
       {"baseball", "mlb", "world series", "beisebol"}},
      {"cricket", {"cric", "cr"}, {"cricket", "críquete", "criquete", "the hundred", "t20", "ipl"}},
      {"combat", {"ufc", "zuffa", "powerslap"}, {"mma", "ufc", "boxing", "wwe", "boxe", "luta"}},
      {"esports",
       {"lol", "cs", "dota", "val", "ow", "sc", "r6", "pubg", "cod", "mlbb", "rl", "lec", "lcs",
        "lpl", "wildrift", "hok"},
       {"esports", "lol", "csgo", "dota", "valorant", "league of legends", "counter-strike"}},
  };
  return table;
}

const Sport* sport_rules(string_view id) {
  for (const Sport& s : sports()) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The sport a tag's slug names on its own, or empty.
string_view tag_sport(string_view slug_lower) {
  static constexpr std::pair<string_view, string_view> kTags[] = {
      {"soccer", "soccer"},         {"table-tennis", "table-tennis"},  {"tennis", "tennis"},
      {"basketball", "basketball"}, {"baseball", "baseball"},          {"cricket", "cricket"},
      {"esports", "esports"},       {"football", "american-football"}, {"mma", "combat"},
      {"boxing", "combat"}};
  for (const auto& [slug, sport] : kTags) {
    if (slug == slug_lower) return sport;
  }
  return {};
}

bool keyword_match(const EventRecord& event, const List& keywords) {
  for (string_view k : keywords) {
    if (contains(event.title_lower, k)) return true;
    for (const Tag& t : event.tags) {
      if (contains(t.slug_lower, k) || contains(t.label_lower, k)) return true;
    }
  }
  return false;
}

bool passes_sport(const EventRecord& event, const Sport& sport) {
  for (const Tag& t : event.tags) {
    if (const string_view named = tag_sport(t.slug_lower); !named.empty()) {
      return named == sport.id;
    }
  }
  const std::string& code = event.sport_code_lower;
  if (!code.empty()) {
    if (sport.id == "soccer") return !starts_with_any(code, kNonSoccerPrefixes);
    if (starts_with_any(code, sport.prefixes)) return true;
  }
  return keyword_match(event, sport.keywords);
}

// "Premier League 2025", "NBA 2024-25", "Serie A – 2024/2025": the trailing season goes.
std::string_view without_season(std::string_view title) {
  const auto digit = [&](std::size_t i) { return digit_at(title, i); };
  const auto year_at = [&](std::size_t i) {
    return i + 4 <= title.size() && (title.substr(i, 2) == "19" || title.substr(i, 2) == "20") &&
           digit(i + 2) && digit(i + 3);
  };
  // Where the run of blanks and dashes before a year starts; `year` itself when there is none.
  const auto run_start = [&](std::size_t year) {
    std::size_t cut = year;
    for (;;) {
      if (cut > 0 && (title[cut - 1] == ' ' || title[cut - 1] == '\t' || title[cut - 1] == '-')) {
        --cut;
      } else if (cut >= 3 && title.substr(cut - 3, 3) == "\u2013") {
        cut -= 3;
      } else if (cut >= 2 && title.substr(cut - 2, 2) == "\u00A0") {
        cut -= 2;
      } else {
        return cut;
      }
    }
  };
  const std::size_t end = title.size();
  std::size_t tail = end;
  while (tail > 0 && digit(tail - 1)) --tail;
  const std::size_t run = end - tail;
  // The longer form starts further left, so it is tried first: a year, "/" or "-", 2 to 4 digits.
  if (run >= 2 && run <= 4 && tail >= 5 && (title[tail - 1] == '/' || title[tail - 1] == '-') &&
      year_at(tail - 5)) {
    if (const std::size_t cut = run_start(tail - 5); cut != tail - 5) return title.substr(0, cut);
  }
  if (run >= 4 && year_at(end - 4)) {
    if (const std::size_t cut = run_start(end - 4); cut != end - 4) return title.substr(0, cut);
  }
  return title;
}

// ---- logical markets ----

string_view trim_ascii(string_view s) { return foundation::trim(s); }

// Equal ignoring the case of ASCII letters; `lower` is already lower case.
bool equals_ci(string_view text, string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower_char(text[i]) != lower[i]) return false;
  }
  return true;
}

bool starts_ci(string_view text, string_view lower) {
  return text.size() >= lower.size() && equals_ci(text.substr(0, lower.size()), lower);
}

bool is_yes(string_view outcome) { return equals_ci(trim_ascii(outcome), "yes"); }
bool is_no(string_view outcome) { return equals_ci(trim_ascii(outcome), "no"); }
bool is_over_under(string_view outcome) {
  const string_view o = trim_ascii(outcome);
  return starts_ci(o, "over") || starts_ci(o, "under");
}

enum class Kind { YesNo, OverUnder, Named };

Kind kind_of(const std::vector<std::string>& outcomes) {
  if (outcomes.size() != 2) return Kind::Named;
  const auto& a = outcomes[0];
  const auto& b = outcomes[1];
  if ((is_yes(a) || is_yes(b)) && (is_no(a) || is_no(b))) return Kind::YesNo;
  if (is_over_under(a) && is_over_under(b)) return Kind::OverUnder;
  return Kind::Named;
}

// `text` without the event title at its start (any case) and the separators after it.
std::string_view without_title(std::string_view text, std::string_view title_lower) {
  if (!title_lower.empty() && text.size() >= title_lower.size()) {
    const string_view head = text.substr(0, title_lower.size());
    if (equals_ci(head, title_lower) || lower_text(head) == title_lower) {
      text.remove_prefix(title_lower.size());
    }
  }
  for (;;) {
    if (!text.empty() && (text[0] == ' ' || text[0] == ':' || text[0] == '-' || text[0] == '|')) {
      text.remove_prefix(1);
    } else if (text.starts_with("\u2013")) {
      text.remove_prefix(3);
    } else {
      return text;
    }
  }
}

// "Draw (Arsenal vs Chelsea)" → "Draw".
std::string_view without_trailing_parenthesis(std::string_view text) {
  string_view t = text;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty() || t.back() != ')') return text;
  const auto open = t.rfind('(');
  if (open == string_view::npos) return text;
  t = t.substr(0, open);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

std::string lower_type(std::string_view type) { return lower_text(trim_ascii(type)); }

std::string market_name(const MarketRecord& m, std::string_view title_lower) {
  if (lower_type(m.sports_market_type) == "moneyline") return "Match Odds";
  if (auto n = without_title(m.group_item_title, title_lower); !n.empty()) return std::string(n);
  return std::string(without_title(m.question, title_lower));
}

std::string price_at(const MarketRecord& m, std::size_t i) {
  return i < m.prices.size() ? m.prices[i] : std::string();
}

// The one selection of a yes/no market that stands for a named side ("Arsenal", "Não Arsenal").
std::optional<Selection> single_selection(const MarketRecord& m, std::string_view title_lower) {
  std::size_t primary = 0;
  for (std::size_t i = 0; i < m.outcomes.size(); ++i) {
    if (is_yes(m.outcomes[i]) || starts_ci(trim_ascii(m.outcomes[i]), "over")) {
      primary = i;
      break;
    }
  }
  if (primary >= m.tokens.size() || m.tokens[primary].empty()) return std::nullopt;
  std::string label(without_title(without_trailing_parenthesis(m.group_item_title), title_lower));
  if (label.empty()) label = "Sim";
  const std::size_t other = primary == 0 ? 1 : 0;
  Selection s;
  s.clob_id = m.tokens[primary];
  s.price = price_at(m, primary);
  s.opp_clob_id = other < m.tokens.size() ? m.tokens[other] : std::string();
  s.opp_label = "Não " + label;
  s.label = std::move(label);
  s.condition_id = m.condition_id;
  return s;
}

std::string binary_label(const std::string& outcome, Kind kind) {
  if (kind != Kind::YesNo) return outcome;
  return is_yes(outcome) ? "Sim" : "Não";
}

std::vector<Selection> market_selections(const MarketRecord& m, Kind kind,
                                         std::string_view title_lower) {
  std::vector<Selection> out;
  if (kind == Kind::Named) {
    const bool pair = m.outcomes.size() == 2;
    for (std::size_t i = 0; i < m.outcomes.size() && i < m.tokens.size(); ++i) {
      if (m.tokens[i].empty()) continue;
      Selection s{m.outcomes[i], m.tokens[i], price_at(m, i), {}, {}, m.condition_id};
      if (pair) {
        s.opp_clob_id = m.tokens[1 - i];
        s.opp_label = m.outcomes[1 - i];
      }
      out.push_back(std::move(s));
    }
    return out;
  }
  if (m.tokens[0].empty() || m.tokens[1].empty()) {
    if (auto s = single_selection(m, title_lower)) out.push_back(std::move(*s));
    return out;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    out.push_back(Selection{binary_label(m.outcomes[i], kind), m.tokens[i], price_at(m, i),
                            m.tokens[1 - i], binary_label(m.outcomes[1 - i], kind),
                            m.condition_id});
  }
  return out;
}

bool is_sport_word(std::string_view piece) {
  return is_any(lower_text(piece), {"soccer", "tennis", "basketball", "football", "baseball",
                                    "hockey", "mma", "cricket"});
}

// "both_teams_to_score" → "Both Teams To Score".
std::string group_name(std::string_view type) {
  if (lower_text(type) == "moneyline") return "Match Odds";
  if (type == "__none__") return "Vencedor";
  std::string out;
  std::size_t start = 0;
  while (start <= type.size()) {
    const auto end = std::min(type.find('_', start), type.size());
    const string_view piece = type.substr(start, end - start);
    if (!piece.empty() && !is_sport_word(piece)) {
      if (!out.empty()) out += ' ';
      out += piece;
      const std::size_t first = out.size() - piece.size();
      if (out[first] >= 'a' && out[first] <= 'z') out[first] = static_cast<char>(out[first] - 32);
    }
    start = end + 1;
  }
  return out.empty() ? "Vencedor" : out;
}

// A number as a script writes it ("1.5", "-2", "0").
std::string number_text(double value) {
  if (value == 0) return "0";
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// "home"/"away" when the slug has "-home" or "-away" as a whole piece.
std::string_view side_of_slug(std::string_view slug) {
  for (string_view side : {string_view("-home"), string_view("-away")}) {
    for (std::size_t at = 0; at + side.size() <= slug.size(); ++at) {
      const auto after = at + side.size();
      if (equals_ci(slug.substr(at, side.size()), side) &&
          (after == slug.size() || slug[after] == '-')) {
        return side.substr(1);
      }
    }
  }
  return {};
}

// ---- short labels ----

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A small backtracking matcher for the period patterns: word boundaries, optional blanks,
// alternatives (an empty one makes it optional) and one captured digit.
struct Element {
  enum Type { Boundary, Blanks, OneOf, Digit } type;
  List words{};
  char lo = 0;
  char hi = 0;
};

struct Pattern {
  std::vector<Element> elements;
  string_view label;  ///< '$' stands for the captured digit
};

bool boundary_at(string_view s, std::size_t i) {
  const bool before = i > 0 && is_word_char(s[i - 1]);
  const bool after = i < s.size() && is_word_char(s[i]);
  return before != after;
}

std::size_t blank_at(string_view s, std::size_t i) {
  if (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) return 1;
  if (s.substr(i).starts_with("\u00A0")) return 2;
  return 0;
}

bool match_from(const std::vector<Element>& p, std::size_t k, string_view s, std::size_t i,
                char& digit) {
  if (k == p.size()) return true;
  const Element& e = p[k];
  switch (e.type) {
    case Element::Boundary:
      return boundary_at(s, i) && match_from(p, k + 1, s, i, digit);
    case Element::Blanks: {
      std::vector<std::size_t> stops{i};
      for (std::size_t n = blank_at(s, i); n > 0; n = blank_at(s, stops.back())) {
        stops.push_back(stops.back() + n);
      }
      for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
        if (match_from(p, k + 1, s, *it, digit)) return true;
      }
      return false;
    }
    case Element::OneOf:
      for (string_view w : e.words) {
        if (s.substr(i).starts_with(w) && match_from(p, k + 1, s, i + w.size(), digit)) {
          return true;
        }
      }
      return false;
    case Element::Digit:
      if (i < s.size() && s[i] >= e.lo && s[i] <= e.hi) {
        digit = s[i];
        return match_from(p, k + 1, s, i + 1, digit);
      }
      return false;
  }
  return false;
}

Element B() { return {Element::Boundary}; }
Element S() { return {Element::Blanks}; }
Element W(Words words) { return {Element::OneOf, List(words)}; }
Element D(char lo, char hi) { return {Element::Digit, {}, lo, hi}; }

const std::vector<Pattern>& period_patterns() {
  static const std::vector<Pattern> patterns = {
      {{B(), W({"1", "1st", "first", "primeiro", "1º", "1o"}), S(), W({"half", "tempo"}), B()},
       "1H"},
      {{B(), W({"2", "2nd", "second", "segundo", "2º", "2o"}), S(), W({"half", "tempo"}), B()},
       "2H"},
      {{B(), W({"h"}), D('1', '2'), B()}, "$H"},
      {{B(), D('1', '4'), W({"st", "nd", "rd", "th", "º", "o", ""}), S(), W({"quarter", "quarto"}),
        B()},
       "$Q"},
      {{B(), W({"q"}), D('1', '4'), B()}, "$Q"},
      {{B(), D('1', '5'), W({"st", "nd", "rd", "th", "º", "o", ""}), S(), W({"set"}), B()}, "$S"},
      {{B(), W({"set"}), S(), D('1', '5'), B()}, "$S"},
      {{B(), D('1', '3'), W({"st", "nd", "rd", "º", "o", ""}), S(), W({"period", "periodo"}), B()},
       "$P"},
      {{B(), W({"overtime", "prorrogacao"}), B()}, "OT"},
      {{B(), W({"extra"}), S(), W({"time"}), B()}, "OT"},
      {{B(), B(), W({"ot"}), B()}, "OT"},
  };
  return patterns;
}

bool has_whole_word(string_view s, Words words) {
  for (string_view w : words) {
    for (auto at = s.find(w); at != string_view::npos; at = s.find(w, at + 1)) {
      if (boundary_at(s, at) && boundary_at(s, at + w.size())) return true;
    }
  }
  return false;
}

constexpr string_view kGenericWords[] = {"over",  "under", "acima", "abaixo", "mais",
                                         "menos", "sim",   "nao",   "yes",    "no"};

// Length of "[+-]?\d+([.,]\d+)?" at `i`; 0 when there is none.
std::size_t number_at(string_view s, std::size_t i) {
  std::size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  if (!digit_at(s, j)) return 0;
  while (digit_at(s, j)) ++j;
  if (j + 1 < s.size() && (s[j] == '.' || s[j] == ',') && digit_at(s, j + 1)) {
    ++j;
    while (digit_at(s, j)) ++j;
  }
  return j - i;
}

std::string_view last_number(string_view s) {
  string_view last;
  for (std::size_t i = 0; i < s.size();) {
    if (const std::size_t n = number_at(s, i); n > 0) {
      last = s.substr(i, n);
      i += n;
    } else {
      ++i;
    }
  }
  return last;
}

std::string short_label(string_view selection, string_view market) {
  if (selection.empty() || market.empty()) return std::string(selection);
  const std::string folded = fold_text(trim_ascii(selection));
  const bool generic = is_any(folded, kGenericWords);
  bool generic_with_number = false;
  if (!generic) {
    const auto space = folded.find_first_of(" \t");
    if (space != std::string::npos && is_any(string_view(folded).substr(0, space), kGenericWords)) {
      std::size_t i = space;
      while (i < folded.size() && (folded[i] == ' ' || folded[i] == '\t')) ++i;
      generic_with_number = i < folded.size() && number_at(folded, i) == folded.size() - i;
    }
  }
  std::string label;
  if (generic) {
    const string_view number = last_number(market);
    label = std::string(selection) +
            (number.empty() ? " · " + std::string(market) : " " + std::string(number));
  } else {
    label = std::string(selection);
  }
  const auto code = period_code(market);
  if (code && (*code != "FT" || generic || generic_with_number)) return *code + " " + label;
  return label;
}

// ---- time ----

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

class Reader {
 public:
  explicit Reader(string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  // Exactly `n` digits.
  bool digits(int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      if (!digit_at(s_, i_)) return false;
      out = out * 10 + (s_[i_++] - '0');
    }
    return true;
  }
  // One or more digits as thousandths (".5" → 500).
  bool fraction(int& ms) {
    ms = 0;
    int n = 0;
    while (digit_at(s_, i_)) {
      if (n < 3) ms = ms * 10 + (s_[i_] - '0');
      ++n;
      ++i_;
    }
    for (int k = n; k < 3; ++k) ms *= 10;
    return n > 0;
  }

 private:
  string_view s_;
  std::size_t i_ = 0;
};

std::optional<std::int64_t> parse_iso(string_view text) {
  Reader r(text);
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0, offset = 0;
  if (!r.digits(4, year)) return std::nullopt;
  if (r.take('-')) {
    if (!r.digits(2, month)) return std::nullopt;
    if (r.take('-') && !r.digits(2, day)) return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 ||
      day > static_cast<int>(days_in_month(year, static_cast<unsigned>(month)))) {
    return std::nullopt;
  }
  // A space stands for the "T" and a bare "+03" for "+03:00"; digits past the
  // milliseconds are dropped. Read in place: this runs for every event on every filter.
  if (r.take('T') || r.take(' ')) {
    if (!r.digits(2, hour) || !r.take(':') || !r.digits(2, minute)) return std::nullopt;
    if (r.take(':')) {
      if (!r.digits(2, second)) return std::nullopt;
      if (r.take('.') && !r.fraction(ms)) return std::nullopt;
    }
    if (hour > 24 || minute > 59 || second > 59 ||
        (hour == 24 && (minute != 0 || second != 0 || ms != 0))) {
      return std::nullopt;
    }
    if (!r.take('Z')) {
      const bool plus = r.peek('+');
      if (plus || r.peek('-')) {
        r.take(plus ? '+' : '-');
        int oh = 0, om = 0;
        if (!r.digits(2, oh)) return std::nullopt;
        const bool colon = r.take(':');
        if ((colon || !r.done()) && !r.digits(2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (plus ? 1 : -1) * (oh * 60 + om);
      }
    }
  }
  if (!r.done()) return std::nullopt;
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return days * kDay + hour * kHour + minute * kMinute + second * 1000LL + ms - offset * kMinute;
}

std::int64_t local_day(std::int64_t utc_ms, const TimeZone& zone) {
  return floor_div(utc_ms + zone.offset_minutes(utc_ms) * kMinute, kDay);
}

// Hours a game of this sport code may run after its start and still count as in progress.
double running_hours(string_view code) {
  if (starts_with_any(code, {"atp", "wta", "itf", "wimbledon", "tennis"})) return 6;
  if (starts_with_any(code, {"mlb", "kbo", "npb", "cpbl", "lvbp", "lidom", "wbc"})) return 5;
  if (starts_with_any(code, {"lol", "cs", "cs2", "dota", "val", "ow", "sc", "r6", "pubg", "cod",
                             "mlbb", "rl", "lec", "lcs", "lpl", "wildrift", "hok"})) {
    return 5;
  }
  if (starts_with_any(code, {"nfl", "cfb", "cfl"})) return 4.5;
  if (starts_with_any(code, {"cric", "cr"})) return 9;
  return 3.5;
}

bool finished(const EventRecord& e) { return e.ended || e.closed; }

std::string weekday_time(std::int64_t utc_ms, const TimeZone& zone, string_view lang) {
  static constexpr string_view kPt[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
  static constexpr string_view kEn[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // 1970-01-01 was a Thursday.
  const auto weekday = static_cast<std::size_t>(((local_day(utc_ms, zone) + 4) % 7 + 7) % 7);
  return std::string(lang == "en" ? kEn[weekday] : kPt[weekday]) + " " + local_hhmm(utc_ms, zone);
}

// A script's Math.round of a number of minutes.
std::int64_t round_minutes(std::int64_t ms) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(ms) / kMinute + 0.5));
}

class SystemZone final : public TimeZone {
 public:
  [[nodiscard]] int offset_minutes(std::int64_t utc_ms) const override {
    const auto t = static_cast<std::time_t>(floor_div(utc_ms, 1000));
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
  }
};

}  // namespace

// ---- categories and sports ----

bool in_category(const EventRecord& event, std::string_view id) {
  if (id == "all") return true;
  const auto& table = categories();
  const auto it =
      std::find_if(table.begin(), table.end(), [id](const Category& c) { return c.id == id; });
  if (it == table.end()) return false;
  if (id == "sports" && event.has_sport) return true;
  for (const Keyword& k : it->keywords) {
    for (const Tag& t : event.tags) {
      if (contains(t.slug_lower, k.text) || contains(t.label_lower, k.text)) return true;
    }
    if (contains(event.title_lower, k.text)) return true;
    if (!k.squeezed.empty() && contains(event.title_lower, k.squeezed)) return true;
  }
  return false;
}

bool sport_test(const EventRecord& event, std::string_view sport) {
  if (sport == "all-sports") return true;
  if (sport == "other") return sport_type(event) == "other";
  const Sport* rules = sport_rules(sport);
  return rules != nullptr && passes_sport(event, *rules);
}

std::string_view sport_type(const EventRecord& event) {
  for (const Sport& s : sports()) {
    if (passes_sport(event, s)) return s.id;
  }
  return "other";
}

std::optional<League> league_of(const EventRecord& event) {
  if (!event.has_sport) return std::nullopt;
  League out{event.sport_code, {}, event.sport_image};
  if (!event.series_titles.empty()) out.name = std::string(without_season(event.series_titles[0]));
  if (out.name.empty()) out.name = foundation::ascii_upper(event.sport_code);
  return out;
}

std::string_view sport_icon(std::string_view league_code) {
  if (league_code.empty()) return "🏆";
  const std::string code = foundation::ascii_lower(league_code);
  struct Exact {
    List codes;
    string_view icon;
  };
  static const Exact kExact[] = {
      {{"mlb", "kbo", "npb", "cpbl", "lvbp", "lidom", "wbc"}, "⚾"},
      {{"nba", "wnba", "ncaab", "cwbb", "euroleague", "nbasl"}, "🏀"},
      {{"nfl", "cfb", "cfl"}, "🏈"},
      {{"nhl", "ahl", "khl", "shl", "hok"}, "🏒"},
      {{"atp", "wta", "atp-doubles", "wta-doubles", "itf", "wimbledon"}, "🎾"},
      {{"ufc", "zuffa", "powerslap"}, "🥊"},
      {{"f1"}, "🏎️"},
      {{"pga"}, "⛳"},
      {{"pll"}, "🥍"},
      {{"chess"}, "♟️"},
  };
  for (const Exact& e : kExact) {
    if (is_any(code, e.codes)) return e.icon;
  }
  static const Exact kPrefix[] = {
      {{"bk"}, "🏀"},
      {{"cric", "cr"}, "🏏"},
      {{"vb"}, "🏐"},
      {{"tt", "setka"}, "🏓"},
      {{"ru"}, "🏉"},
      {{"lol", "cs", "dota", "val", "ow", "sc", "r6", "pubg", "cod", "mlbb", "rl", "lec", "lcs",
        "lpl", "wildrift", "hok"},
       "🎮"},
      {{"fif"}, "⚽"},
  };
  for (const Exact& e : kPrefix) {
    if (starts_with_any(code, e.codes)) return e.icon;
  }
  return "⚽";
}

// ---- logical markets ----

MarketGroup market_type_group(std::string_view type) {
  const std::string t = lower_text(type);
  if (contains(t, "handicap") || contains(t, "spread")) return MarketGroup::Handicap;
  if (contains(t, "total") || contains(t, "over_under")) return MarketGroup::Totals;
  if (contains(t, "moneyline") || contains(t, "winner") || contains(t, "match_odds") ||
      contains(t, "h2h")) {
    return MarketGroup::MatchOdds;
  }
  return MarketGroup::Other;
}

std::string_view group_label_key(MarketGroup group) {
  switch (group) {
    case MarketGroup::MatchOdds:
      return "mercados.grupos.vencedor";
    case MarketGroup::Handicap:
      return "mercados.grupos.handicap";
    case MarketGroup::Totals:
      return "mercados.grupos.totais";
    case MarketGroup::Other:
      break;
  }
  return "mercados.outrosMercados";
}

std::optional<std::string> market_type_key(const MarketRecord& market) {
  const std::string type = lower_type(market.sports_market_type);
  if (type.empty()) return std::nullopt;
  std::string key = type + "|";
  if (market.line && std::isfinite(*market.line)) key += number_text(*market.line);
  key += "|";
  key += side_of_slug(market.slug);
  return key;
}

std::vector<LogicalMarket> logical_markets(const EventRecord& event) {
  const std::string title_lower = lower_text(trim_ascii(event.title));
  std::vector<LogicalMarket> out;
  struct AsideGroup {
    std::string type;
    std::vector<const MarketRecord*> markets;
  };
  std::vector<AsideGroup> aside;
  for (const MarketRecord& m : event.markets) {
    if (m.outcomes.size() < 2 || m.tokens.size() < 2) continue;
    const Kind kind = kind_of(m.outcomes);
    if (kind == Kind::YesNo && event.neg_risk) {
      std::string type(trim_ascii(m.sports_market_type));
      if (type.empty()) type = "__none__";
      auto it = std::find_if(aside.begin(), aside.end(),
                             [&type](const AsideGroup& g) { return g.type == type; });
      if (it == aside.end()) it = aside.insert(aside.end(), AsideGroup{std::move(type), {}});
      it->markets.push_back(&m);
      continue;
    }
    LogicalMarket lm;
    lm.selections = market_selections(m, kind, title_lower);
    if (lm.selections.empty()) continue;
    lm.key = m.id;
    lm.group = market_type_group(m.sports_market_type);
    lm.name = market_name(m, title_lower);
    lm.tipo_id = market_type_key(m);
    lm.dinheiro = Money{m.volume, m.liquidity};
    out.push_back(std::move(lm));
  }
  for (const AsideGroup& g : aside) {
    LogicalMarket lm;
    for (const MarketRecord* m : g.markets) {
      if (auto s = single_selection(*m, title_lower)) lm.selections.push_back(std::move(*s));
    }
    if (lm.selections.empty()) continue;
    const bool none = g.type == "__none__";
    lm.key = "grp_" + g.type;
    lm.group = none ? MarketGroup::MatchOdds : market_type_group(g.type);
    lm.name = group_name(g.type);
    if (!none) lm.tipo_id = g.type + "||";
    lm.dinheiro = money_of(g.markets);
    out.push_back(std::move(lm));
  }
  std::stable_sort(out.begin(), out.end(), [](const LogicalMarket& a, const LogicalMarket& b) {
    return static_cast<int>(a.group) < static_cast<int>(b.group);
  });
  return out;
}

std::optional<LineFamily> line_family(std::string_view tipo_id) {
  const auto first = tipo_id.find('|');
  if (first == string_view::npos) return std::nullopt;
  const auto second = tipo_id.find('|', first + 1);
  if (second == string_view::npos || tipo_id.find('|', second + 1) != string_view::npos) {
    return std::nullopt;
  }
  const string_view type = tipo_id.substr(0, first);
  const string_view line = tipo_id.substr(first + 1, second - first - 1);
  double value = 0;
  if (type.empty() || line.empty() || !foundation::parse_number(line, value)) return std::nullopt;
  LineFamily out;
  out.family = std::string(type) + "|" + std::string(tipo_id.substr(second + 1));
  out.line = value;
  return out;
}

namespace {

// "Arsenal (-1.5)" and "Arsenal (+2.5)" read the same.
std::string neutral_label(std::string_view label) {
  std::string s = lower_text(label);
  std::string spaced;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "\u2212") == 0) {
      spaced += ' ';
      i += 2;
    } else if (s[i] == '(' || s[i] == ')' || s[i] == '+' || s[i] == '-') {
      spaced += ' ';
    } else {
      spaced += s[i];
    }
  }
  std::string out;
  for (std::size_t i = 0; i < spaced.size();) {
    if (digit_at(spaced, i)) {
      i += number_at(spaced, i);
    } else if (spaced[i] == ' ' || spaced[i] == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++i;
    } else {
      out += spaced[i++];
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::optional<LineStep> line_neighbour(const std::vector<GameItem>& items, std::string_view token,
                                       int step) {
  std::size_t current = items.size();
  std::size_t current_sel = 0;
  for (std::size_t i = 0; i < items.size() && current == items.size(); ++i) {
    const auto& sels = items[i].market.selections;
    for (std::size_t j = 0; j < sels.size(); ++j) {
      if (sels[j].clob_id == token) {
        current = i;
        current_sel = j;
        break;
      }
    }
  }
  if (current == items.size() || !items[current].market.tipo_id) return std::nullopt;
  const auto family = line_family(*items[current].market.tipo_id);
  if (!family) return std::nullopt;
  std::vector<std::pair<double, std::size_t>> lines;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].market.tipo_id) continue;
    const auto f = line_family(*items[i].market.tipo_id);
    if (!f || f->family != family->family) continue;
    const bool seen =
        std::any_of(lines.begin(), lines.end(), [&f](const auto& l) { return l.first == f->line; });
    if (!seen) lines.emplace_back(f->line, i);
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    if (std::fabs(a.first) != std::fabs(b.first)) return std::fabs(a.first) < std::fabs(b.first);
    return a.first < b.first;
  });
  const auto at = std::find_if(lines.begin(), lines.end(),
                               [&family](const auto& l) { return l.first == family->line; });
  if (at == lines.end()) return std::nullopt;
  const auto target = (at - lines.begin()) + step;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(lines.size()) || step == 0) {
    return std::nullopt;
  }
  const auto [line, item] = lines[static_cast<std::size_t>(target)];
  const auto& sels = items[item].market.selections;
  const std::string wanted = neutral_label(items[current].market.selections[current_sel].label);
  for (std::size_t j = 0; j < sels.size(); ++j) {
    if (neutral_label(sels[j].label) == wanted) return LineStep{item, j, line};
  }
  if (current_sel < sels.size()) return LineStep{item, current_sel, line};
  return std::nullopt;
}

// ---- short labels ----

std::optional<std::string> period_code(std::string_view market_name) {
  const std::string s = fold_text(market_name);
  for (const Pattern& p : period_patterns()) {
    for (std::size_t i = 0; i <= s.size(); ++i) {
      char digit = 0;
      if (!match_from(p.elements, 0, s, i, digit)) continue;
      std::string label(p.label);
      if (const auto d = label.find('$'); d != std::string::npos) label[d] = digit;
      return label;
    }
  }
  if (has_whole_word(s, {"half", "tempo", "quarter", "quarto", "period", "periodo", "inning",
                         "entrada", "set", "sets"})) {
    return std::nullopt;
  }
  return "FT";
}

std::string selection_short_label(std::string_view ladder_title) {
  string_view rest;
  string_view selection = ladder_title;
  if (const auto dot = ladder_title.rfind(" · "); dot != string_view::npos) {
    selection = ladder_title.substr(dot + string_view(" · ").size());
    rest = ladder_title.substr(0, dot);
  }
  string_view market = rest;
  if (const auto dash = rest.rfind(" — "); dash != string_view::npos) {
    market = rest.substr(dash + string_view(" — ").size());
  }
  return short_label(selection, market);
}

std::string opposite_short_label(std::string_view opposite_label, std::string_view market_name) {
  return short_label(opposite_label, market_name);
}

// ---- time ----

const TimeZone& system_time_zone() {
  static const SystemZone zone;
  return zone;
}

std::optional<std::int64_t> parse_time(std::string_view text) {
  return parse_iso(foundation::trim(text));
}

std::optional<std::int64_t> start_time(const EventRecord& event) {
  if (auto t = parse_time(event.start_time)) return t;
  for (const MarketRecord& m : event.markets) {
    if (auto t = parse_time(m.game_start_time)) return t;
  }
  if (event.resumo) return parse_time(event.resumo->inicio);
  return std::nullopt;
}

std::optional<std::int64_t> end_time(const EventRecord& event) {
  return parse_time(event.end_date);
}

bool is_sports_event(const EventRecord& event) {
  return event.has_sport && start_time(event).has_value();
}

bool is_live(const EventRecord& event, std::int64_t now_ms) {
  if (!event.live || finished(event)) return false;
  const auto start = start_time(event);
  return !start || (*start - now_ms <= 30 * kMinute && now_ms - *start <= 480 * kMinute);
}

bool in_progress(const EventRecord& event, std::int64_t now_ms) {
  if (!event.has_sport || finished(event)) return false;
  const auto start = start_time(event);
  if (!start || is_live(event, now_ms)) return false;
  const std::int64_t since = now_ms - *start;
  return since >= 0 && static_cast<double>(since) <= running_hours(event.sport_code_lower) * kHour;
}

int day_difference(std::int64_t from_ms, std::int64_t to_ms, const TimeZone& zone) {
  return static_cast<int>(local_day(to_ms, zone) - local_day(from_ms, zone));
}

std::optional<TimeStatus> time_status(const EventRecord& event, std::int64_t now_ms,
                                      const TimeZone& zone, std::string_view lang) {
  using foundation::Phrase;
  if (is_live(event, now_ms)) return TimeStatus{Phrase::of("tempo.aoVivo"), true};
  if (event.ended) return TimeStatus{Phrase::of("tempo.aguardandoResultado"), false};
  if (in_progress(event, now_ms)) return TimeStatus{Phrase::of("tempo.emAndamento"), true};
  const auto start = start_time(event);
  const bool sports = event.has_sport && start.has_value();
  const auto ref = sports ? start : end_time(event);
  if (!ref) return std::nullopt;
  const std::int64_t m = round_minutes(*ref - now_ms);
  const auto status = [](Phrase p) { return TimeStatus{std::move(p), false}; };
  const std::string hhmm = local_hhmm(*ref, zone);
  const int d = day_difference(now_ms, *ref, zone);
  if (m < 0) {
    if (!sports) return status(Phrase::of("tempo.resolvendo"));
    if (d == 0) return status(Phrase::of("tempo.comecou", {hhmm}));
    if (d == -1) {
      return status(Phrase::nested("tempo.comecou", {as_arg(Phrase::of("tempo.ontem", {hhmm}))}));
    }
    return status(Phrase::of("tempo.comecou", {weekday_time(*ref, zone, lang)}));
  }
  if (sports && m <= 90) {
    return status(m <= 1 ? Phrase::of("tempo.comecando")
                         : Phrase::of("tempo.comecaEm", {std::to_string(m)}));
  }
  if (!sports && m <= 120) return status(Phrase::of("tempo.resolveEm", {std::to_string(m)}));
  if (d == 0) return status(Phrase::of(sports ? "tempo.hoje" : "tempo.resolveHoje", {hhmm}));
  if (d == 1) {
    return status(sports ? Phrase::of("tempo.amanha", {hhmm}) : Phrase::of("tempo.resolveAmanha"));
  }
  if (d <= 6) return status(Phrase::literal(weekday_time(*ref, zone, lang)));
  if (d <= 30) {
    return status(Phrase::of(sports ? "tempo.emDias" : "tempo.resolveEmDias", {std::to_string(d)}));
  }
  const int months = d / 30;
  if (months < 12) return status(Phrase::of("tempo.emMeses", {std::to_string(months)}));
  return status(Phrase::of("tempo.emAnos", {std::to_string(months / 12)}));
}

bool is_game_filter(std::string_view filter) {
  return is_any(filter, {"live", "starts1h", "today", "tomorrow"});
}

bool passes_time_filter(const EventRecord& event, std::string_view filter, std::int64_t now_ms,
                        const TimeZone& zone) {
  if (filter == "all") return true;
  if (filter == "live") return is_live(event, now_ms) || in_progress(event, now_ms);
  const auto start = start_time(event);
  const bool sports = event.has_sport && start.has_value();
  if (filter == "starts1h") {
    return sports && *start - now_ms >= 0 && *start - now_ms <= 60 * kMinute;
  }
  if (filter == "today") {
    return sports && (is_live(event, now_ms) || in_progress(event, now_ms) ||
                      (!finished(event) && day_difference(now_ms, *start, zone) == 0));
  }
  if (filter == "tomorrow") {
    return sports && !finished(event) && day_difference(now_ms, *start, zone) == 1;
  }
  if (filter == "resolvesToday" || filter == "resolvesWeek") {
    if (sports) return false;
    const auto end = end_time(event);
    if (!end || *end < now_ms) return false;
    const int d = day_difference(now_ms, *end, zone);
    return filter == "resolvesToday" ? d == 0 : d <= 7;
  }
  return false;
}

SportsKey sports_key(const EventRecord& event, std::int64_t now_ms) {
  SportsKey key;
  key.rank = is_live(event, now_ms) || in_progress(event, now_ms) ? 0 : 1;
  const auto start = start_time(event);
  key.hours = start && *start >= now_ms ? static_cast<double>(*start - now_ms) / kHour
                                        : std::numeric_limits<double>::infinity();
  key.volume = event.volume.value_or(0);
  return key;
}

bool sports_before(const EventRecord& a, const EventRecord& b, std::int64_t now_ms) {
  return sports_key(a, now_ms) < sports_key(b, now_ms);
}

std::string local_hhmm(std::int64_t utc_ms, const TimeZone& zone) {
  const std::int64_t local = utc_ms + zone.offset_minutes(utc_ms) * kMinute;
  const std::int64_t minutes = floor_div(local, kMinute) - floor_div(local, kDay) * 24 * 60;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return buf;
}

}  // namespace quorvane::markets
