#include "ladder/ladder_columns.h"

#include <algorithm>

namespace quorvane::ladder {

std::optional<std::size_t> column_index(std::string_view id) {
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (kColumns[i].id == id) return i;
  }
  return std::nullopt;
}

std::vector<std::string> default_column_order() {
  std::vector<std::string> out;
  out.reserve(kColumns.size());
  for (const ColumnInfo& c : kColumns) out.emplace_back(c.id);
  return out;
}

bool move_column(std::vector<std::string>& order, std::string_view id, int step) {
  auto it = std::find(order.begin(), order.end(), id);
  if (it == order.end()) return false;
  return move_one(order, static_cast<std::size_t>(it - order.begin()), step);
}

bool move_column_to(std::vector<std::string>& order, std::string_view id, std::string_view target) {
  auto from = std::find(order.begin(), order.end(), id);
  auto to = std::find(order.begin(), order.end(), target);
  if (from == order.end() || to == order.end() || from == to) return false;
  const auto target_index = static_cast<std::size_t>(to - order.begin());
  std::string moved = std::move(*from);
  order.erase(from);
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(target_index, order.size())),
               std::move(moved));
  return true;
}

bool toggle_hidden(std::vector<std::string>& hidden, std::string_view id) {
  if (id == kFixedColumn || !is_column(id)) return false;
  auto it = std::find(hidden.begin(), hidden.end(), id);
  if (it != hidden.end()) {
    hidden.erase(it);
  } else {
    hidden.emplace_back(id);
  }
  return true;
}

}  // namespace quorvane::ladder
