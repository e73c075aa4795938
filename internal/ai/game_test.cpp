// A scripted game: one bot alone on a real map, ticked before every world step as the game
// server's hook does, for ten minutes of game time.
#include <gtest/gtest.h>

#include "internal/ai/bot.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/world/types.h"

namespace corv::ai {
namespace {

// Both comparisons are strict on both axes, so footprints that merely share an edge do not
// overlap: with X 0 and width 64 against X 64, the test 64 < 64 fails and the pair passes.
bool overlap(const building::Building& a, const building::Building& b) {
  return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

TEST(Game, AMediumBotAloneBuildsItsBase) {
  for (const unit::Race race : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv}) {
    SCOPED_TRACE(unit::String(race));
    const mapgen::Map map = mapgen::Build("Capillary Crossing", 7);
    const std::vector<unit::Race> races{race};
    std::unique_ptr<world::World> w = mapgen::NewMatch(map, 7, races);
    BotSet bots(*w, {0}, DifficultyMedium);
    const int ticks = static_cast<int>(10 * 60 / world::kStepSeconds);
    for (int t = 0; t < ticks; t++) {
      bots.Tick();
      w->Tick(world::kStepSeconds);
    }
    const building::Roles L = building::RolesFor(race);
    std::map<building::BuildingType, int> have;
    std::vector<const building::Building*> standing;
    for (const auto& [id, b] : w->Buildings) {
      // Unfinished buildings go into the overlap check too, since they already take up ground, but
      // they do not count towards the types the bot must have completed.
      if (!b.Alive || b.OwnerID != 0) continue;
      if (b.IsComplete()) have[b.Type]++;
      standing.push_back(&b);
    }
    // Indexing the map adds a zero for a type with no completed building, so a missing one fails
    // the expectation with its name instead of throwing.
    for (const building::BuildingType t : {L.Supply, L.Barracks, L.Extractor, L.Tech}) {
      EXPECT_GE(have[t], 1) << building::String(t);
    }
    for (size_t i = 0; i < standing.size(); i++) {
      for (size_t j = i + 1; j < standing.size(); j++) {
        EXPECT_FALSE(overlap(*standing[i], *standing[j]))
            << building::String(standing[i]->Type) << " at " << standing[i]->X << "," << standing[i]->Y
            << " and " << building::String(standing[j]->Type) << " at " << standing[j]->X << ","
            << standing[j]->Y;
      }
    }
    int workers = 0;
    for (const auto& [id, u] : w->Units) {
      // Units without cargo space are passed over, which leaves the ones that gather.
      if (!u.Alive || u.OwnerID != 0 || u.MaxCargo == 0) continue;
      workers++;
      // This looks at the single moment after the last step: a worker must hold some order then,
      // whatever its kind.
      EXPECT_TRUE(w->Commands.contains(id)) << "worker " << id << " stands idle";
    }
    EXPECT_GE(workers, 5);
    const resource::PlayerResources& r = w->Players.at(0);
    EXPECT_GE(r.Energy, 0);
    EXPECT_GE(r.Biomass, 0);
  }
}

}  // namespace
}  // namespace corv::ai
