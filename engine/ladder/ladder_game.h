// The game a ladder window's market belongs to: its logical markets, read once per event
// for the markets menu, the selection menu and the line arrows, and where each of them
// takes the window.
//
// Runs on the event loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ladder/ladder_window_protocol.h"
#include "markets/browser_tree.h"
#include "markets/catalogue.h"
#include "relay/api_client.h"
#include "runtime/task.h"

namespace quorvane::ladder {

/// One event with its game; the reader memoises successes and forgets failures.
using GameRead =
    std::function<runtime::Task<relay::ApiResult<markets::EventWithGame>>(std::string event_id)>;

/// The read of a window's own catalogue (Gamma by the window's transport mode).
class WindowGameReader {
 public:
  explicit WindowGameReader(relay::ApiClient& client);
  [[nodiscard]] GameRead read();

 private:
  markets::Catalogue catalogue_;
};

/// A selection of the game as a ladder window opens on it.
struct GameTarget {
  std::string token;
  std::string title;  ///< "{event title} — {market name} · {selection label}"
  std::string opp;
  std::string opp_label;
  std::string cond;
  std::string ev;
  std::string label;  ///< "{market · selection}"
  friend bool operator==(const GameTarget&, const GameTarget&) = default;
};

enum class GameStatus { idle, loading, failed, ready };

/// The game's markets by group, favourites only when `favourites` is given, marking those
/// that hold `token`; `selections` lists the current market's.
[[nodiscard]] protocol::GameMenu game_menu(const markets::EventWithGame& game,
                                           std::string_view token,
                                           const markets::Favorites* favourites);
/// "2.10" from a Gamma price text, "—" without a usable price.
[[nodiscard]] std::string menu_odd(std::string_view price);
/// The selection whose token is `key`.
[[nodiscard]] std::optional<GameTarget> game_target(const markets::EventWithGame& game,
                                                    std::string_view key);
/// The selection `step` lines away from the one holding `token`.
[[nodiscard]] std::optional<GameTarget> line_target(const markets::EventWithGame& game,
                                                    std::string_view token, int step);

class LadderGame {
 public:
  /// `changed` runs when the status changes.
  LadderGame(GameRead read, std::string event_id, std::function<void()> changed);
  LadderGame(const LadderGame&) = delete;
  LadderGame& operator=(const LadderGame&) = delete;

  /// Reads the game unless it is loading or loaded (a failed read is tried again).
  void load();
  [[nodiscard]] GameStatus status() const { return status_; }
  [[nodiscard]] const markets::EventWithGame* game() const {
    return status_ == GameStatus::ready ? &game_ : nullptr;
  }
  [[nodiscard]] bool has_event() const { return !event_id_.empty(); }

 private:
  runtime::Task<void> run();

  GameRead read_;
  std::string event_id_;
  std::function<void()> changed_;
  GameStatus status_ = GameStatus::idle;
  markets::EventWithGame game_;
  runtime::TaskScope scope_;
};

}  // namespace quorvane::ladder
