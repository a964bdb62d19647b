// The market catalogue of one markets view: the relay's partitioned catalogue (ETags,
// generations, a pause after a failure), Gamma's fixed queries when that is not complete,
// the merged event list, free-text search, completion of summary events, and one event
// with the sibling events of its game. Lives as long as the view; nothing is persisted.
//
// Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diag_log.h"
#include "foundation/text.h"
#include "markets/catalogue_records.h"
#include "markets/classification.h"
#include "relay/api_client.h"
#include "runtime/task.h"

namespace quorvane::markets {

enum class CompletionState { None, Loading, Error };

/// How a catalogue load ended.
struct CatalogueOutcome {
  enum class Kind { Complete, Partial, Unavailable } kind = Kind::Unavailable;
  int parts = 0;
  int unchanged = 0;  ///< complete: parts answered 304
  int failures = 0;   ///< partial: parts that failed twice
  std::int64_t ms = 0;
  std::string reason;  ///< unavailable: the error text ("pausado após falha", "catalogo 500"…)
};

/// An event with the logical markets of its game, for the ladder's market menu.
struct EventWithGame {
  std::string main_title;
  std::string game_key;
  std::vector<GameItem> items;
};

class Catalogue {
 public:
  /// Something views draw changed: the event list (a publication), the search result or a
  /// completion state.
  using ChangeFn = std::function<void()>;

  /// `client` and `zone` must outlive the catalogue; `fuso` (minutes to add to local time
  /// to get UTC) and the local dates of the Gamma queries come from `zone`.
  Catalogue(relay::ApiClient& client, const TimeZone& zone, foundation::LogFn log = {});
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
  ~Catalogue();

  void on_change(ChangeFn fn);

  /// Loads (first load or refresh); ignored while a load runs. The first load publishes as
  /// parts arrive, at most once per frame; later loads publish at the end.
  void load();
  [[nodiscard]] bool loading() const;
  [[nodiscard]] bool more_arriving() const;  ///< `carregandoMais`
  [[nodiscard]] bool ever_published() const;

  /// The published events, live first then by volume, with completed summaries replaced
  /// and search results not already in the list appended.
  [[nodiscard]] const std::vector<EventPtr>& events() const;

  /// Search text as typed; below 3 characters (trimmed) the result empties at once, else
  /// the search runs 350 ms after the last change.
  void search(const std::string& text);
  /// The last search's events (at most 20), as Gamma answered them.
  [[nodiscard]] const std::vector<EventPtr>& search_results() const;

  /// Completes summary events (batched by 10, an id at most once a minute).
  void complete(const std::vector<std::string>& ids);
  /// Asks again at once (after an error).
  void retry(const std::vector<std::string>& ids);
  [[nodiscard]] CompletionState completion(const std::string& id) const;

  /// Whether Gamma is read directly (mode `direct`, or `auto` before any failure).
  [[nodiscard]] bool gamma_direct() const;

  /// Memoised per id; a failure is forgotten so that it may be retried.
  [[nodiscard]] runtime::Task<relay::ApiResult<EventWithGame>> event_with_game(std::string id);

  /// The last load's outcome (diagnostics and tests).
  [[nodiscard]] const std::optional<CatalogueOutcome>& last_outcome() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

/// The Gamma queries asked when the relay's catalogue is not complete, in order.
[[nodiscard]] std::vector<std::string> gamma_fallback_queries(std::int64_t now_ms,
                                                              const TimeZone& zone);

struct Game;
/// The ids of a game's summary events.
[[nodiscard]] std::vector<std::string> summary_ids(const Game& game);
/// The markets its summary events announce.
[[nodiscard]] int summary_market_count(const Game& game);
/// Whether a summary event's search text contains `lower_text` (already lower case).
[[nodiscard]] bool summary_matches(const Game& game, std::string_view lower_text);

}  // namespace quorvane::markets
