// The transport preference `quorvane_transport`: whether Polymarket is called straight,
// through the relay server, or straight with the relay as fallback.
#pragma once

#include <string_view>

#include "foundation/preference_store.h"

namespace quorvane::relay {

enum class TransportMode { direct, automatic, indirect };

/// "direct", "auto", "indirect"; anything else (absent included) is `indirect`.
[[nodiscard]] TransportMode parse_transport_mode(std::string_view text);
/// The stored text of a mode: "direct", "auto" or "indirect".
[[nodiscard]] std::string_view to_string(TransportMode mode);

/// Reads the preference now (views read it on each use).
[[nodiscard]] TransportMode read_transport_mode(const foundation::StorageArea& prefs);

/// Stores the trader's choice; false when the store refused it.
bool store_transport_mode(foundation::StorageArea& prefs, TransportMode mode);

}  // namespace quorvane::relay
