// Placing orders from a ladder window: a buy and a sell primitive that check what they can
// before sending (minimum order, crossing an order of the trader's own), choose the route by
// what the vault holds, read Polymarket's acknowledgement (fills that happened at once
// included), leave behind what the window tracks until the open orders show the order, and
// turn refusals into messages the trader can act on, with the automatic retries for a
// changed tick and for shares still held by other sells.
//
// A post that ends without an answer, or with a gateway's error (502, 504) in its place, may
// have been executed: it is never resent. It is held as "unknown" and settled by the
// follow-up reads.
//
// Runs on the event loop's thread; one per ladder view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/notice.h"
#include "foundation/text.h"
#include "orders/order_builder.h"
#include "orders/trading_metadata.h"
#include "relay/api_client.h"
#include "relay/orders.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "vault/vault.h"
#include "wallet/wallet.h"

namespace quorvane::orders {

using foundation::Notice;
using foundation::Phrase;

enum class SubmitMode {
  own_credential,  ///< key armed and a credential record: signed envelope to the CLOB
  signed_payload,  ///< key armed, no credential record: signed buy payload to the relay
  plain_relay,     ///< no key: the relay places the order
};
[[nodiscard]] std::string_view mode_name(SubmitMode mode);
[[nodiscard]] SubmitMode submit_mode(const vault::Vault& vault);

inline constexpr double kMinShares = 5;
inline constexpr double kMinDollars = 1;
/// The shares an order needs at `price`: 5, or what is worth 1 dollar, in hundredths.
[[nodiscard]] double minimum_shares(double price);

/// Shares held in the trader's resting sells, and how many sells hold them.
struct Held {
  double cotas = 0;
  int vendas = 0;
};

struct ImmediateFill {
  double shares = 0;
  double price = 0;
  bool confirmed = false;
  friend bool operator==(const ImmediateFill&, const ImmediateFill&) = default;
};
/// What an acknowledgement says was filled at once; amounts in millionths or as they are,
/// either reading, the one with the fewest shares that fits the price sent.
[[nodiscard]] ImmediateFill read_immediate_fill(const relay::OrderAnswer& answer, double price,
                                                double size, relay::Side side);

/// Figures of a balance refusal, in dollars.
struct BalanceRefusal {
  double saldo = 0;
  double em_ordens = 0;
  std::optional<double> pedido;
  std::optional<double> falta;
};
[[nodiscard]] std::optional<BalanceRefusal> parse_balance_refusal(std::string_view text);
/// "Faltam $2,80 · $12 já em ordens abertas", as phrases.
[[nodiscard]] std::vector<Phrase> balance_description(const BalanceRefusal& refusal,
                                                      const std::optional<Held>& presas,
                                                      bool portuguese);

/// Polymarket's texts for a price that no longer fits the market's step.
[[nodiscard]] bool is_tick_refusal(std::string_view text);

enum class SellRefusal { none, reservada, incerta, liquidando, falta_cota };
[[nodiscard]] SellRefusal classify_sell_refusal(std::string_view text, bool settling);

/// Dollars with `decimals` places, grouped, with the language's separators.
[[nodiscard]] std::string money_text(double value, int decimals, bool portuguese);

/// The trade ids the user stream reports, until they are final; busy while one is young.
class SettlementTracker {
 public:
  static constexpr runtime::Millis kBusyMs = 60'000;
  void on_trade(const std::string& trade_id, std::string_view status, runtime::Millis now);
  [[nodiscard]] bool busy(runtime::Millis now);

 private:
  std::map<std::string, runtime::Millis> seen_;
};

struct BuyRequest {
  std::string token;
  double price = 0;
  double size = 0;  ///< shares
  double tick = 0;
  std::string lado = "back";  ///< the ladder column: "back" or "lay"
  runtime::Millis click_at = 0;
  double ja_hedgeado = 0;
  double entrada_pura = 0;
  std::optional<Held> presas;
  bool retentativa_tick = false;
};

struct SellRequest {
  std::string token;
  double price = 0;
  double size = 0;
  std::string rotulo;
  double est_fill = 0;
  int attempt = 0;
  bool tick_retried = false;
  std::optional<double> tick;
};

/// An acknowledged order the open orders have not shown yet.
struct PendingRecord {
  std::string id;
  std::string token;
  double price = 0;
  double size = 0;
  double filled = 0;
  relay::Side side = relay::Side::buy;
  runtime::Millis at = 0;
};

struct Reservation {
  std::string id;
  std::string token;
  double size = 0;
  runtime::Millis at = 0;
};

struct InFlight {
  std::string token;
  double size = 0;
  runtime::Millis at = 0;
};

/// A post that ended without an answer.
struct UnknownOrder {
  enum class State { checking, placed, absent };
  std::string id;  ///< the order's hash when this process signed it; empty otherwise
  std::string token;
  relay::Side side = relay::Side::buy;
  double price = 0;
  double size = 0;
  runtime::Millis at = 0;
  State state = State::checking;
};

/// What the window around the submitter provides; every member may be empty.
struct SubmitterPorts {
  std::function<void(const Notice&)> notify;
  /// The exchange status monitor's refusal mark.
  std::function<void(std::string_view)> mark_refusal;
  std::function<void()> check_book;  ///< against a fresh snapshot
  std::function<void()> resync;
  std::function<std::optional<double>()> store_tick;
  /// A fresh snapshot's tick size of a token.
  std::function<runtime::Task<std::optional<double>>(std::string)> fresh_tick;
  std::function<std::vector<relay::Order>()> working_orders;
  std::function<double(const std::string&)> position;
  /// Position minus open sells minus sell reservations.
  std::function<double(const std::string&)> free_shares;
  std::function<void(const std::string&, double)> correct_position;
  std::function<void(const std::string&, relay::Side, double shares, double price)> immediate_fill;
  /// An acknowledgement the position may apply at once (a buy "matched" or "delayed", any
  /// sell): the answer, the token, the side, the price and size sent.
  std::function<void(const relay::OrderAnswer&, const std::string&, relay::Side, double, double)>
      acknowledged;
  std::function<void()> refresh_orders;
  std::function<void()> refresh_position;
  std::function<double(const std::string&)> counted_by_stream;
  std::function<bool(const std::string&)> known_dead;
  /// A balance refusal names what to check; the account check says what is missing.
  std::function<void(relay::Side, const std::string& token)> balance_refused;
  std::function<bool()> portuguese;
  /// Unknown orders changed (the window shows them).
  std::function<void()> changed;
};

struct SubmitterDeps {
  runtime::Runtime& rt;
  vault::Vault& vault;
  wallet::Wallet& wallet;
  relay::ApiClient& client;
  TradingMetadata& metadata;
  foundation::LogFn log;
};

class OrderSubmitter {
 public:
  static constexpr runtime::Millis kInFlightMs = 15'000;
  static constexpr runtime::Millis kReservationMs = 12'000;
  static constexpr runtime::Millis kPendingMs = 8'000;
  /// Follow-up reads after an acknowledgement (and of an unknown order).
  static constexpr std::array<runtime::Millis, 3> kFollowUpMs = {1'500, 3'500, 6'000};
  static constexpr runtime::Millis kSellPositionRefreshMs = 8'500;
  static constexpr std::array<runtime::Millis, 2> kSellRetryMs = {700, 1'200};

  /// Everything in `deps` must outlive this object.
  OrderSubmitter(SubmitterDeps deps, SubmitterPorts ports, std::string token, std::string opposite);
  ~OrderSubmitter();
  OrderSubmitter(const OrderSubmitter&) = delete;
  OrderSubmitter& operator=(const OrderSubmitter&) = delete;

  /// True when Polymarket acknowledged the order. Never throws.
  [[nodiscard]] runtime::Task<bool> buy(BuyRequest request);
  [[nodiscard]] runtime::Task<bool> sell(SellRequest request);
  /// Runs a submission on the submitter's own scope (a click does not wait for it).
  void spawn_buy(BuyRequest request);
  void spawn_sell(SellRequest request);

  [[nodiscard]] SubmitMode mode() const { return submit_mode(deps_.vault); }

  /// The window moved to another market: the ids known as the trader's own are forgotten.
  void set_tokens(std::string token, std::string opposite);

  [[nodiscard]] const std::map<std::string, PendingRecord>& pending() const { return pending_; }
  [[nodiscard]] const std::map<std::string, Reservation>& reservations() const {
    return reservations_;
  }
  [[nodiscard]] const std::map<std::string, InFlight>& in_flight() const { return in_flight_; }
  [[nodiscard]] const std::vector<UnknownOrder>& unknown() const { return unknown_; }
  [[nodiscard]] bool is_own(const std::string& id) const { return own_.contains(id); }
  [[nodiscard]] bool is_new_entry(const std::string& id) const { return new_entries_.contains(id); }
  /// Orders placed as new entries (a buy whose shares could not reduce locked ones).
  [[nodiscard]] const std::set<std::string>& new_entries() const { return new_entries_; }
  /// Shares of a token's buys in flight, younger than kInFlightMs.
  [[nodiscard]] double in_flight_shares(const std::string& token) const;
  /// Shares of a token's sells in flight or not yet in the open orders.
  [[nodiscard]] double reserved_shares(const std::string& token) const;
  SettlementTracker& settlement() { return settlement_; }

  /// The open orders were read: their ids are the trader's own, pending records they show
  /// (or older than kPendingMs) go, and reservations of orders no longer working are
  /// released.
  void on_open_orders(const std::vector<relay::Order>& orders);
  /// The user stream reported an order filled, cancelled or dead.
  void release(const std::string& order_id);
  void release_reservation(const std::string& order_id);
  void drop_pending(const std::string& order_id);
  void drop_in_flight(const std::string& order_id);
  /// The order matched this much in all: its pending record follows, and a sell matched to
  /// the end releases its reservation.
  void update_matched(const std::string& order_id, double matched);

 private:
  struct Sent;
  runtime::Task<Sent> send(relay::Side side, const std::string& token, double price, double size,
                           double tick);
  runtime::Task<bool> on_buy_failure(BuyRequest request, std::string text);
  runtime::Task<bool> on_sell_failure(SellRequest request, std::string text);
  runtime::Task<std::optional<std::pair<double, double>>> tick_retry(const std::string& token,
                                                                     double price, double tick,
                                                                     std::string_view lado);
  bool below_minimum(const BuyRequest& request);
  bool crosses_own(const BuyRequest& request);
  void notices(const BuyRequest& request);
  void make_pending(const relay::OrderAnswer& answer, const std::string& token, double price,
                    double size, relay::Side side, const ImmediateFill& fill);
  void follow_up(bool position_too);
  void hold_unknown(UnknownOrder order);
  runtime::Task<void> settle_unknown(std::size_t index);
  void notify(Notice notice);
  void log(std::string_view tag, foundation::DiagData data);
  [[nodiscard]] bool portuguese() const;
  void prune();

  SubmitterDeps deps_;
  SubmitterPorts ports_;
  std::string token_;
  std::string opposite_;
  std::map<std::string, PendingRecord> pending_;
  std::map<std::string, Reservation> reservations_;
  std::map<std::string, InFlight> in_flight_;
  std::vector<UnknownOrder> unknown_;
  std::set<std::string> own_;
  std::set<std::string> new_entries_;
  SettlementTracker settlement_;
  std::string last_entrada_nova_;
  std::string last_ja_coberto_;
  std::uint64_t counter_ = 0;
  std::vector<runtime::Timer> timers_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::orders
