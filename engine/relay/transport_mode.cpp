#include "relay/transport_mode.h"

#include "foundation/preference_keys.h"

namespace quorvane::relay {

TransportMode parse_transport_mode(std::string_view text) {
  if (text == "direct") return TransportMode::direct;
  if (text == "auto") return TransportMode::automatic;
  return TransportMode::indirect;
}

std::string_view to_string(TransportMode mode) {
  switch (mode) {
    case TransportMode::direct:
      return "direct";
    case TransportMode::automatic:
      return "auto";
    case TransportMode::indirect:
      break;
  }
  return "indirect";
}

TransportMode read_transport_mode(const foundation::StorageArea& prefs) {
  const std::string* text = prefs.peek(foundation::keys::transport);
  return text ? parse_transport_mode(*text) : TransportMode::indirect;
}

bool store_transport_mode(foundation::StorageArea& prefs, TransportMode mode) {
  return prefs.set(foundation::keys::transport, to_string(mode)) == foundation::SetResult::Ok;
}

}  // namespace quorvane::relay
