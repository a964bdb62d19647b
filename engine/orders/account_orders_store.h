// One window reads the account's open orders on behalf of all: a window about to read says
// so (`lendo`), the others wait for its result (`lida`) or failure (`falhou`) instead of
// reading the same orders again. Messages travel on the broadcast channel
// `quorvane_ordens_da_conta` and, in every case, through the preference store
// (`quorvane_ordens_lendo` holds the read in progress; `quorvane_ordens_recado` is written
// and removed at once so the other windows hear it).
//
// Runs on the event loop's thread; one store per view, living as long as the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/broadcast_hub.h"
#include "foundation/preferences.h"
#include "relay/api_result.h"
#include "relay/orders.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace quorvane::orders {

template <class T>
class OneShot;

inline constexpr std::string_view kOrdersChannel = "quorvane_ordens_da_conta";

/// "{creation time in base 36}-{6 random base-36 characters}".
[[nodiscard]] std::string make_window_id(runtime::Runtime& rt);

/// An order as Polymarket lists it, decimals as exact text.
[[nodiscard]] nlohmann::json order_json(const relay::Order& order);

struct StoreRead {
  std::vector<relay::Order> orders;
  std::string fonte;  ///< `memoria`, `outra-janela` or `propria`
};

class AccountOrdersStore {
 public:
  static constexpr runtime::Millis kAnnounceMs = 15'000;
  static constexpr std::size_t kSeenMax = 200;
  using ReadFn = std::function<runtime::Task<relay::ApiResult<std::vector<relay::Order>>>()>;

  /// `hub` may be null (no broadcast channel: the preference store alone carries the
  /// messages). Everything given must outlive the store.
  AccountOrdersStore(runtime::Runtime& rt, foundation::Preferences& prefs,
                     foundation::BroadcastHub* hub);
  ~AccountOrdersStore();
  AccountOrdersStore(const AccountOrdersStore&) = delete;
  AccountOrdersStore& operator=(const AccountOrdersStore&) = delete;

  [[nodiscard]] const std::string& window_id() const { return window_; }

  /// The open orders of `conta` (the funder) read at or after `since`: kept, awaited from
  /// this or another window, or read with `read`.
  [[nodiscard]] runtime::Task<relay::ApiResult<StoreRead>> orders_for(std::string conta,
                                                                      runtime::Millis since,
                                                                      ReadFn read);

 private:
  struct Kept {
    std::string conta;
    runtime::Millis iniciada_em = 0;
    std::vector<relay::Order> orders;
  };
  /// nothing: the peer's read failed.
  using Outcome = std::optional<std::vector<relay::Order>>;
  using OwnOutcome = relay::ApiResult<std::vector<relay::Order>>;
  struct OwnRead {
    std::string conta;
    runtime::Millis iniciada_em = 0;
    std::shared_ptr<OneShot<OwnOutcome>> result;
  };
  struct PeerWait {
    std::string conta;
    runtime::Millis since = 0;  ///< the peer's read start
    std::string janela;
    runtime::Millis iniciada_em = 0;
    std::shared_ptr<OneShot<Outcome>> result;
  };

  void announce(const nlohmann::json& message);
  void receive(const std::string& text);
  void keep(const std::string& conta, runtime::Millis iniciada_em,
            const std::vector<relay::Order>& orders, bool same_age_too);
  [[nodiscard]] std::optional<nlohmann::json> peer_reading(const std::string& conta,
                                                           runtime::Millis since) const;

  runtime::Runtime& rt_;
  foundation::Preferences& prefs_;
  foundation::BroadcastHub* hub_;
  std::string window_;
  std::optional<Kept> kept_;
  std::optional<OwnRead> own_;
  std::vector<std::shared_ptr<PeerWait>> waits_;
  std::set<std::string> seen_;
  foundation::Subscription hub_sub_;
  foundation::Subscription pref_sub_;
};

}  // namespace quorvane::orders
