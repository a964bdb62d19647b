#include "marketdata/volume_profile.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace quorvane::marketdata {

std::string volume_cache_key(std::string_view token) {
  return std::string("quorvane_vol_").append(token);
}

VolumeMap read_volume_cache(VolumeCacheStorage& storage, std::string_view token,
                            runtime::Millis now_ms) {
  VolumeMap out;
  auto text = storage.read(volume_cache_key(token));
  if (!text) return out;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  auto ts = j.find("ts");
  if (ts == j.end() || !ts->is_number()) return out;
  const double written = ts->get<double>();
  if (!std::isfinite(written) || !(static_cast<double>(now_ms) - written < kVolumeCacheTtlMs)) {
    return out;
  }
  auto v = j.find("v");
  if (v == j.end() || !v->is_array()) return out;
  for (const auto& pair : *v) {
    if (!pair.is_array() || pair.size() < 2 || !pair[0].is_number() || !pair[1].is_number()) {
      continue;
    }
    const double price = pair[0].get<double>();
    const double shares = pair[1].get<double>();
    if (!std::isfinite(price) || !std::isfinite(shares) || !(shares > 0)) continue;
    const PriceKey key = price_key(price);
    if (key <= 0 || key >= kKeyScale) continue;
    out[key] += shares;
  }
  return out;
}

bool write_volume_cache(VolumeCacheStorage& storage, std::string_view token,
                        const VolumeMap& volume, runtime::Millis now_ms) {
  if (volume.empty()) return false;
  nlohmann::json v = nlohmann::json::array();
  for (const auto& e : volume.entries()) v.push_back({key_price(e.key), e.value});
  nlohmann::json j = {{"ts", now_ms}, {"v", std::move(v)}};
  return storage.write(volume_cache_key(token), j.dump());
}

double snap_to_tick(double price, double tick) {
  if (!(tick > 0)) tick = 0.01;
  return round6(std::round(price / tick) * tick);
}

HistoryMerge merge_history(const std::vector<HistoryTrade>& rows, std::string_view token,
                           std::string_view opposite, double tick,
                           const std::vector<CapturedTrade>& capture) {
  HistoryMerge m;
  m.fetched = rows.size();
  double newest = 0;
  for (const auto& r : rows) {
    std::optional<double> price;
    if (r.price && r.asset == token) {
      price = *r.price;
    } else if (r.price && !opposite.empty() && r.asset == opposite) {
      price = 1.0 - *r.price;
    }
    const bool usable = price && r.price && *r.price > 0 && *r.price < 1 && r.size && *r.size > 0 &&
                        std::isfinite(*r.size);
    if (!usable) {
      ++m.discarded;
      continue;
    }
    const double snapped = snap_to_tick(*price, tick);
    if (!(snapped > 0 && snapped < 1)) {
      ++m.discarded;
      continue;
    }
    m.volume[price_key(snapped)] += *r.size;
    ++m.used;
    if (std::isfinite(r.timestamp) && r.timestamp > newest) newest = r.timestamp;
  }
  const double cutoff_ms = newest * 1000.0;
  for (const auto& c : capture) {
    if (newest > 0 && static_cast<double>(c.recebidoMs) <= cutoff_ms) {
      ++m.live_already;
      continue;
    }
    m.volume[price_key(c.preco)] += c.size;
    ++m.live_kept;
  }
  return m;
}

}  // namespace quorvane::marketdata
