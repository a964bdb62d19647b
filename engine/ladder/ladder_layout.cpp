#include "ladder/ladder_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/preference_keys.h"
#include "ladder/ladder_columns.h"

namespace quorvane::ladder {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<double> parse_radix(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  double v = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    if (d < 0 || d >= base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

std::optional<double> parse_text(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return 0.0;
  if (s.size() > 2 && s[0] == '0') {
    const char k = static_cast<char>(s[1] | 0x20);
    if (k == 'x') return parse_radix(s.substr(2), 16);
    if (k == 'o') return parse_radix(s.substr(2), 8);
    if (k == 'b') return parse_radix(s.substr(2), 2);
  }
  bool negative = false;
  std::string_view body = s;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // Decimal literal only: digits, one optional point, an optional exponent.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // from_chars does not take "5." or ".5" forms with a bare point; pad them.
  std::string text(body);
  if (text.front() == '.') text.insert(text.begin(), '0');
  if (auto dot = text.find('.');
      dot != std::string::npos &&
      (dot + 1 == text.size() || text[dot + 1] < '0' || text[dot + 1] > '9')) {
    text.insert(dot + 1, "0");
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as in the script.
    v = std::abs(std::strtod(text.c_str(), nullptr)) < 1 ? 0.0
                                                         : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

bool exactly_true(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

bool not_exactly_false(const json& j, const char* key) {
  auto it = j.find(key);
  return !(it != j.end() && it->is_boolean() && !it->get<bool>());
}

std::string one_of(const json& j, const char* key,
                   std::initializer_list<std::string_view> allowed) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    for (std::string_view a : allowed) {
      if (s == a) return s;
    }
  }
  return std::string(*allowed.begin());
}

std::vector<std::string> normalise_hidden(const json* stored) {
  std::vector<std::string> out;
  if (stored == nullptr || !stored->is_array()) return out;
  for (const json& e : *stored) {
    if (!e.is_string()) continue;
    const auto& id = e.get_ref<const std::string&>();
    if (id == kFixedColumn || !is_column(id)) continue;
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

std::vector<long long> normalise_stakes(const json* stored) {
  std::vector<long long> out;
  if (stored != nullptr && stored->is_array()) {
    // Beyond this a double no longer holds every integer; such presets are no presets.
    constexpr double kMaxExact = 9007199254740991.0;
    for (const json& e : *stored) {
      auto n = script_number(e);
      if (!n || !std::isfinite(*n)) continue;
      const double v = std::floor(*n);
      if (v <= 0 || v > kMaxExact) continue;
      const auto k = static_cast<long long>(v);
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
      if (out.size() == static_cast<std::size_t>(kMaxStakes)) break;
    }
  }
  if (out.empty()) return default_stakes();
  return out;
}

int normalise_aviso(const json* stored) {
  if (stored == nullptr || !(stored->is_number() || stored->is_string())) return 0;
  auto n = script_number(*stored);
  if (!n || !std::isfinite(*n) || *n <= 0) return 0;
  return static_cast<int>(std::min<double>(kMaxAvisoPlantadaSeg, script_round(*n)));
}

std::string normalise_value_mode(const json& j, const std::string* legacy_stake_mode) {
  auto it = j.find("valueMode");
  if (it != j.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s == "cotas" || s == "stake" || s == "liability") return s;
  }
  if (legacy_stake_mode != nullptr && *legacy_stake_mode == "1") {
    auto lay = j.find("layMode");
    return lay != j.end() && lay->is_string() && *lay == "liability" ? "liability" : "stake";
  }
  return "cotas";
}

const json* field(const json* parsed, const char* key) {
  if (parsed == nullptr || !parsed->is_object()) return nullptr;
  auto it = parsed->find(key);
  return it == parsed->end() ? nullptr : &*it;
}

}  // namespace

std::optional<double> script_number(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parse_text(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_null()) return 0.0;
  return std::nullopt;
}

double script_round(double x) { return std::floor(x + 0.5); }

std::vector<long long> default_stakes() { return {10, 50, 100, 200, 500, 1000}; }

std::vector<std::string> normalise_order(const json* stored) {
  std::vector<std::string> out;
  if (stored != nullptr && stored->is_array()) {
    for (const json& e : *stored) {
      if (!e.is_string()) continue;
      const auto& id = e.get_ref<const std::string&>();
      if (is_column(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
  }
  for (std::size_t d = 0; d < kColumns.size(); ++d) {
    const std::string_view id = kColumns[d].id;
    if (std::find(out.begin(), out.end(), id) != out.end()) continue;
    auto at = out.begin();
    for (std::size_t p = d; p-- > 0;) {
      auto found = std::find(out.begin(), out.end(), kColumns[p].id);
      if (found != out.end()) {
        at = found + 1;
        break;
      }
    }
    out.insert(at, std::string(id));
  }
  return out;
}

LadderLayout normalise_layout(const json* parsed, const std::string* legacy_stake_mode) {
  static const json kEmpty = json::object();
  const json& j = parsed != nullptr && parsed->is_object() ? *parsed : kEmpty;
  LadderLayout out;
  out.order = normalise_order(field(&j, "order"));
  out.hidden = normalise_hidden(field(&j, "hidden"));
  out.invertOdds = exactly_true(j, "invertOdds");
  out.stakes = normalise_stakes(field(&j, "stakes"));
  out.valueMode = normalise_value_mode(j, legacy_stake_mode);
  out.swapDepth = exactly_true(j, "swapDepth");
  out.showFees = not_exactly_false(j, "showFees");
  out.avisoPlantadaSeg = normalise_aviso(field(&j, "avisoPlantadaSeg"));
  out.cancelarAntesDeSair = one_of(j, "cancelarAntesDeSair", {"nada", "vendas", "todas"});
  out.juntarAutomatico = not_exactly_false(j, "juntarAutomatico");
  out.groupTicks = not_exactly_false(j, "groupTicks");
  out.sound = not_exactly_false(j, "sound");
  out.statusBar = not_exactly_false(j, "statusBar");
  out.menuSoFavoritos = exactly_true(j, "menuSoFavoritos");
  out.valorPorJanela = exactly_true(j, "valorPorJanela");
  out.centreOnOpen = not_exactly_false(j, "centreOnOpen");
  return out;
}

json layout_to_json(const LadderLayout& l) {
  return json{{"order", l.order},
              {"hidden", l.hidden},
              {"invertOdds", l.invertOdds},
              {"stakes", l.stakes},
              {"valueMode", l.valueMode},
              {"swapDepth", l.swapDepth},
              {"showFees", l.showFees},
              {"avisoPlantadaSeg", l.avisoPlantadaSeg},
              {"cancelarAntesDeSair", l.cancelarAntesDeSair},
              {"juntarAutomatico", l.juntarAutomatico},
              {"groupTicks", l.groupTicks},
              {"sound", l.sound},
              {"statusBar", l.statusBar},
              {"menuSoFavoritos", l.menuSoFavoritos},
              {"valorPorJanela", l.valorPorJanela},
              {"centreOnOpen", l.centreOnOpen}};
}

std::vector<std::string> visible_columns(const LadderLayout& layout) {
  std::vector<std::string> out;
  out.reserve(layout.order.size());
  for (const std::string& id : layout.order) {
    if (std::find(layout.hidden.begin(), layout.hidden.end(), id) == layout.hidden.end()) {
      out.push_back(id);
    }
  }
  return out;
}

namespace {

foundation::PrefSpec<LadderLayout> layout_spec(foundation::Preferences& prefs) {
  // The legacy value-mode switch is read at normalisation time; nothing writes it now.
  return {foundation::keys::ladder_layout,
          [&prefs](const json* parsed) {
            return normalise_layout(parsed, prefs.raw().peek(foundation::keys::stake_mode));
          },
          layout_to_json};
}

}  // namespace

LayoutRecord::LayoutRecord(foundation::Preferences& prefs) : pref_(prefs, layout_spec(prefs)) {}

}  // namespace quorvane::ladder
