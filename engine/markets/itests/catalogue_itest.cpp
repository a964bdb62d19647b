// The market catalogue over real HTTP against the running exchange simulator: the relay's
// parts with their entity tags, search, and an event with its game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/preference_store.h"
#include "markets/catalogue.h"
#include "relay/api_client.h"
#include "relay/endpoints.h"
#include "relay/itests/run_on_loop.h"
#include "relay/server_selection.h"
#include "runtime/soup_runtime.h"

namespace quorvane::markets {
namespace {

using relay::testing::run_on_loop;
using relay::testing::spin_until;

class CatalogueOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("QUORVANE_SIM_CONTROL_URL"), nullptr)
        << "run through engine/relay/itests/with_simulator";
  }

  bool settle() {
    return spin_until(rt_, [&] { return !catalogue_.loading() && !catalogue_.more_arriving(); });
  }

  runtime::SoupRuntime rt_;
  relay::Endpoints endpoints_ = relay::endpoints_from_environment();
  foundation::PreferenceStore store_;
  foundation::StorageArea area_{store_, "main"};
  relay::ServerSelection servers_{rt_, area_, endpoints_.relay, false};
  relay::ApiClient client_{rt_, endpoints_, servers_,
                           [] { return relay::TransportMode::indirect; }};
  FixedZone zone_{-180};
  Catalogue catalogue_{client_, zone_};
};

TEST_F(CatalogueOverHttp, LoadsTheWholeCatalogueThenRevalidatesEveryPart) {
  catalogue_.load();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(catalogue_.last_outcome());
  const CatalogueOutcome first = *catalogue_.last_outcome();
  EXPECT_EQ(first.kind, CatalogueOutcome::Kind::Complete) << first.reason;
  EXPECT_GE(first.parts, 1);
  EXPECT_EQ(first.unchanged, 0);
  const std::size_t count = catalogue_.events().size();
  ASSERT_GT(count, 0u);

  catalogue_.load();
  ASSERT_TRUE(settle());
  EXPECT_EQ(catalogue_.last_outcome()->kind, CatalogueOutcome::Kind::Complete);
  EXPECT_EQ(catalogue_.last_outcome()->unchanged, first.parts);
  EXPECT_EQ(catalogue_.events().size(), count);
}

TEST_F(CatalogueOverHttp, SearchAndAnEventWithItsGameReadTheSimulatorsGamma) {
  catalogue_.load();
  ASSERT_TRUE(settle());
  ASSERT_FALSE(catalogue_.events().empty());
  EventPtr target;
  for (const auto& event : catalogue_.events()) {
    if (event->title.size() >= 3 && !event->closed) {
      target = event;
      break;
    }
  }
  ASSERT_TRUE(target);

  catalogue_.search(target->title);
  ASSERT_TRUE(spin_until(rt_, [&] { return !catalogue_.search_results().empty(); }));
  bool hit = false;
  for (const auto& event : catalogue_.search_results()) hit = hit || event->id == target->id;
  EXPECT_TRUE(hit) << target->title;

  auto game = run_on_loop(rt_, catalogue_.event_with_game(target->id));
  ASSERT_TRUE(game);
  ASSERT_TRUE(*game) << game->error().message;
  EXPECT_FALSE((*game)->main_title.empty());
  EXPECT_FALSE((*game)->game_key.empty());

  auto missing = run_on_loop(rt_, catalogue_.event_with_game("no-such-event"));
  ASSERT_TRUE(missing);
  ASSERT_FALSE(*missing);
  EXPECT_EQ(missing->error().message, "ladder.eventoNaoEncontrado");
}

}  // namespace
}  // namespace quorvane::markets
