// The ladder's column catalogue, and the one-place and drag moves the editors apply to
// column orders and stake presets. Chip texts and descriptions are dictionary keys
// `colunas.{id}.chip` / `colunas.{id}.desc`, looked up by the UI.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::ladder {

struct ColumnInfo {
  std::string_view id;
  bool can_hide;
  std::string_view chip_bg;  ///< chip colour of the settings panel
  std::string_view chip_ink;
};

/// Fixed, in the default order.
inline constexpr std::array kColumns = {
    ColumnInfo{"trend", true, "#708090", "#000000"},
    ColumnInfo{"pnl", true, "#059669", "#ffffff"},
    ColumnInfo{"mybets", true, "#7c3aed", "#ffffff"},
    ColumnInfo{"lay", true, "#e11d48", "#ffffff"},
    ColumnInfo{"odd", false, "#18181b", "#ffffff"},
    ColumnInfo{"back", true, "#0ea5e9", "#ffffff"},
    ColumnInfo{"vol", true, "#f59e0b", "#000000"},
    ColumnInfo{"bar", true, "#65a30d", "#ffffff"},
};

inline constexpr std::string_view kFixedColumn = "odd";

/// Position in the default order; nothing for an unknown id.
[[nodiscard]] std::optional<std::size_t> column_index(std::string_view id);
[[nodiscard]] inline bool is_column(std::string_view id) { return column_index(id).has_value(); }
[[nodiscard]] std::vector<std::string> default_column_order();

/// Moves the element at `from` one place (`step` -1 left, +1 right); nothing at either
/// end or for an index out of range. Returns whether anything moved.
template <class T>
bool move_one(std::vector<T>& list, std::size_t from, int step) {
  if (from >= list.size() || (step != -1 && step != 1)) return false;
  if (step < 0 && from == 0) return false;
  const std::size_t to = step < 0 ? from - 1 : from + 1;
  if (to >= list.size()) return false;
  std::swap(list[from], list[to]);
  return true;
}

/// One place left or right in a column order; nothing when `id` is absent.
bool move_column(std::vector<std::string>& order, std::string_view id, int step);
/// Drag and drop: removes `id` and inserts it at `target`'s former index.
bool move_column_to(std::vector<std::string>& order, std::string_view id, std::string_view target);
/// Adds or removes `id` in a hidden list; never hides the fixed column or an unknown id.
bool toggle_hidden(std::vector<std::string>& hidden, std::string_view id);

}  // namespace quorvane::ladder
