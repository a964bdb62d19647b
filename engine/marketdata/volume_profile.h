// Traded volume per price: its per-token cache, the tick-grid snapping of history trades
// and the merge of the trades seen live with a loaded history. (The trend trail and the
// cell text are the ladder's.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/market_data_store.h"
#include "marketdata/market_ports.h"

namespace quorvane::marketdata {

inline constexpr runtime::Millis kVolumeCacheTtlMs = 12LL * 60 * 60 * 1000;
inline constexpr std::size_t kCaptureMax = 5000;

/// The cache key of a token's volume profile.
[[nodiscard]] std::string volume_cache_key(std::string_view token);

/// The cached profile of a token; empty when absent, unreadable or 12 hours old or older.
[[nodiscard]] VolumeMap read_volume_cache(VolumeCacheStorage& storage, std::string_view token,
                                          runtime::Millis now_ms);

/// Writes the profile with the quota-aware write; an empty profile is never written.
/// Returns whether it was written.
bool write_volume_cache(VolumeCacheStorage& storage, std::string_view token,
                        const VolumeMap& volume, runtime::Millis now_ms);

/// round(price / tick) × tick, rounded to 6 decimals; tick 0.01 when not above 0.
[[nodiscard]] double snap_to_tick(double price, double tick);

/// A trade seen live, with its local receive time.
struct CapturedTrade {
  double preco;
  double size;
  runtime::Millis recebidoMs;
};

struct HistoryMerge {
  VolumeMap volume;
  std::size_t fetched = 0;
  std::size_t used = 0;
  std::size_t discarded = 0;
  std::size_t live_kept = 0;
  std::size_t live_already = 0;
};

/// Builds the history profile of token `token` (its opposite `opposite` counts at 1 − p)
/// on the tick grid, then adds the live trades received after the newest history trade.
[[nodiscard]] HistoryMerge merge_history(const std::vector<HistoryTrade>& rows,
                                         std::string_view token, std::string_view opposite,
                                         double tick, const std::vector<CapturedTrade>& capture);

}  // namespace quorvane::marketdata
