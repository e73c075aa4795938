/*
 * Runs the build rules on small worlds and reads the outcome from the orders the bot leaves in the
 * world's command map. Most tests set up a base, make a bot with a fixed opening and run one pass,
 * or call a single helper such as the site searches. Nothing is constructed in between: an order
 * given to a worker is the result being checked. Many cases sit on either side of a limit, so a
 * changed comparison or constant shows up as a failing row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/ai/bot.h"
#include "internal/ai/testing.h"

namespace corv::ai {
namespace {

using building::BuildingType;
using command::CommandType;
using resource::ResourceType;
using unit::UnitType;

// A Rirudi Viruzezo base for player 1 (no faction placement rules): a finished headquarters centred
// on (1000, 1000) in a 4000 × 4000 world, `workers` idle workers beside it, and plenty of supply.
struct Base {
  Scene s;
  const building::Building* hq = nullptr;

  // Supply starts at 0 of 100 used, which keeps the supply rule quiet unless a test sets other
  // numbers.
  explicit Base(int workers, int energy = 2000, int biomass = 2000) {
    hq = &s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    for (int i = 0; i < workers; i++) s.w->SpawnUnit(UnitType::Platelet, 1, 900, 1100);
    s.resources(1, energy, biomass, 0, 100);
  }
  // The opening is set after the bot is made, replacing the seeded draw, so results do not hang on
  // the terrain seed. The race must be inferred here because these tests call manageBuild
  // directly, without a full pass around it.
  Bot bot(Difficulty d = DifficultyMedium, opening o = OpeningStandard) {
    Bot b = s.bot(1, d);
    b.opening = o;
    b.inferRace();
    return b;
  }
  // The building types of the build orders given, in worker-ID order.
  std::vector<BuildingType> ordered() const {
    std::vector<BuildingType> out;
    for (const auto& [id, c] : s.w->Commands) {
      if (c.Type == CommandType::Build) out.push_back(static_cast<BuildingType>(c.BuildType));
    }
    return out;
  }
  int orderedOf(BuildingType t) const {
    const auto o = ordered();
    return static_cast<int>(std::count(o.begin(), o.end(), t));
  }
};

TEST(Build, SupplyWaitsForThePendingOnes) {
  struct Case {
    int maxSupply, current, sites, barracks;
    bool fires;
  };
  for (const Case& c : {
           Case{20, 20, 0, 0, true},     // nothing free
           Case{20, 14, 0, 0, false},    // 6 free is not below 4·0 + 6
           Case{20, 15, 0, 0, true},     // 5 free
           Case{20, 40, 1, 0, true},     // short by 20 with one pending: -20 + 8 < 6, 1 < 2
           Case{20, 40, 2, 0, false},    // without barracks at most two are pending
           Case{20, 40, 2, 2, true},     // two barracks allow a third (2 < 2/2 + 2)
           Case{200, 220, 0, 0, false},  // at the ceiling no more supply
       }) {
    SCOPED_TRACE(testing::Message() << c.maxSupply << " " << c.current << " " << c.sites << " "
                                    << c.barracks);
    Base b(3);
    for (int i = 0; i < c.sites; i++) b.s.siteAt(BuildingType::CapillaryHub, 1, 600, 400 + 100 * i);
    for (int i = 0; i < c.barracks; i++) b.s.builtAt(BuildingType::StemCellCluster, 1, 1500, 400 + 150 * i);
    // Replaces the base's supply figures. Energy and biomass stay high, so only the rule's own
    // test decides whether an order is given.
    b.s.resources(1, 2000, 2000, c.current, c.maxSupply);
    Bot bot = b.bot();
    bot.manageBuild();
    // Even a shortage of 20 brings a single order, since the supply rule is tried once per pass.
    EXPECT_EQ(b.orderedOf(BuildingType::CapillaryHub), c.fires ? 1 : 0);
  }
}

TEST(Build, HeadquartersThresholds) {
  struct Case {
    Difficulty d;
    opening o;
    int hqs, workers;
    bool fires;
  };
  // The threshold is headquarters · (worker target - 2): Medium 1 · 14, Easy 1 · 10, Hard 2 · 14 =
  // 28. The greedy opening uses 11 for the first expansion only, so with two headquarters it needs
  // 28 again. Easy stops at its cap of two, even with 40 workers.
  for (const Case& c : {
           Case{DifficultyMedium, OpeningStandard, 1, 13, false},
           Case{DifficultyMedium, OpeningStandard, 1, 14, true},
           Case{DifficultyEasy, OpeningStandard, 1, 9, false},
           Case{DifficultyEasy, OpeningStandard, 1, 10, true},
           Case{DifficultyMedium, OpeningGreedy, 1, 10, false},
           Case{DifficultyMedium, OpeningGreedy, 1, 11, true},
           Case{DifficultyHard, OpeningStandard, 2, 27, false},
           Case{DifficultyHard, OpeningStandard, 2, 28, true},
           Case{DifficultyMedium, OpeningGreedy, 2, 28, true},
           Case{DifficultyEasy, OpeningStandard, 2, 40, false},
       }) {
    SCOPED_TRACE(testing::Message() << String(c.d) << " opening " << c.o << " " << c.hqs << " hq "
                                    << c.workers);
    Base b(c.workers, 400, 0);  // exactly one headquarters' price
    if (c.hqs == 2) b.s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1600);
    b.s.resources(1, 400, 0, 0, 100);
    // The second point is 1600 from the headquarters and the first about 2828, so the list order
    // and the distance order differ and a search that took the first entry would fail.
    b.s.w->BaseSites = std::vector<world::Vec2>{{3000, 3000}, {2600, 1000}};
    Bot bot = b.bot(c.d, c.o);
    bot.manageBuild();
    EXPECT_EQ(b.orderedOf(BuildingType::BoneMarrow), c.fires ? 1 : 0);
    if (c.fires) {
      // The nearer free site, centred.
      for (const auto& [id, cmd] : b.s.w->Commands) {
        // The headquarters uses up the whole budget, so the one Build order found here is its own.
        if (cmd.Type != CommandType::Build) continue;
        // Orders carry the top-left corner: half of the 128-wide footprint back from the site's
        // point.
        EXPECT_EQ(cmd.TargetX, 2600 - 64);
        EXPECT_EQ(cmd.TargetY, 1000 - 64);
      }
    }
  }
}

TEST(Build, WantedBarracks) {
  struct Case {
    Difficulty d;
    int energy, workers, want;
  };
  // In turn: 600 / 250 + 2 = 4 equals 20 / 5; 40 / 5 = 8 wins; Hard's smaller step gives 600 / 150
  // + 2 = 6; Easy's 4 is cut to 3; 5000 / 250 + 2 = 22 is cut to 12; and with no energy the base
  // of 2 remains.
  for (const Case& c : {Case{DifficultyMedium, 600, 20, 4}, Case{DifficultyMedium, 600, 40, 8},
                        Case{DifficultyHard, 600, 0, 6}, Case{DifficultyEasy, 600, 20, 3},
                        Case{DifficultyMedium, 5000, 0, 12}, Case{DifficultyMedium, 0, 4, 2}}) {
    Base b(c.workers);
    Bot bot = b.bot(c.d);
    EXPECT_EQ(bot.wantedBarracks(c.energy), c.want) << String(c.d) << " " << c.energy << " " << c.workers;
  }
}

TEST(Build, ThreeOrdersEndThePassAndARuleWithoutASiteDoesNotCount) {
  for (const bool deposit : {true, false}) {
    SCOPED_TRACE(deposit);
    // Six workers are more than three orders need, yet below the 14 that would bring in the
    // headquarters rule.
    Base b(6);
    // The deposit is 300 from the headquarters, inside the extractor's limit of 500. Without it
    // that rule finds no site and uses up none of the three orders, so the detector takes the
    // third place.
    if (deposit) b.s.nodeAt(ResourceType::Biomass, 1000, 1300);
    Bot bot = b.bot();
    bot.manageBuild();
    EXPECT_EQ(bot.issued, 3);
    std::vector<BuildingType> got = b.ordered();
    // Sorting puts the types in enum order, so the expected lists must be written in that order
    // too.
    std::sort(got.begin(), got.end());
    const std::vector<BuildingType> want =
        deposit
            ? std::vector{BuildingType::StemCellCluster, BuildingType::AntibodyLab,
                          BuildingType::HemoglobinPump}
            : std::vector{BuildingType::StemCellCluster, BuildingType::AntibodyLab, BuildingType::LymphNode};
    EXPECT_EQ(got, want);
    // The budget paid for what was ordered; the real resources are the world's to charge.
    int spent = 0;
    for (const BuildingType t : want) spent += building::CostFor(t).Energy;
    EXPECT_EQ(bot.budget.Energy, 2000 - spent);
    EXPECT_EQ(b.s.w->Players[1].Energy, 2000);
  }
}

TEST(Build, TheBudgetStopsOrdersItCannotPay) {
  Base b(6, 200, 0);
  Bot bot = b.bot();
  // A rule that cannot pay does not end the pass; the later ones are still tried against the
  // remaining budget.
  bot.manageBuild();
  // The barracks (150) fits; nothing else does with the 50 left.
  EXPECT_EQ(b.ordered(), std::vector{BuildingType::StemCellCluster});
}

TEST(Build, IdleWorkerPrefersTheUnorderedThenEmptyHandedGatherers) {
  Scene s;
  const uint64_t node = s.nodeAt(ResourceType::Energy, 500, 500).ID;
  const uint64_t mover = s.unitAt(UnitType::Platelet, 1, 100, 100).ID;
  const uint64_t loaded = s.unitAt(UnitType::Platelet, 1, 100, 100).ID;
  const uint64_t empty = s.unitAt(UnitType::Platelet, 1, 100, 100).ID;
  // The mover has the lowest ID, so it would be picked first if the kind of order were ignored.
  s.order(mover, CommandType::Move);
  s.order(loaded, CommandType::Gather, node);
  s.order(empty, CommandType::Gather, node);
  s.w->Units.at(loaded).CargoAmount = 3;
  Bot b = s.bot(1);
  EXPECT_EQ(b.idleWorker()->ID, empty);
  // Now both gatherers carry something, and the lower ID decides between them.
  s.w->Units.at(empty).CargoAmount = 1;
  EXPECT_EQ(b.idleWorker()->ID, loaded);
  // The newest worker has the highest ID but no order, which beats any gatherer. The bot was made
  // before it appeared, so this also needs the unit list to be rebuilt.
  const uint64_t idle = s.unitAt(UnitType::Platelet, 1, 100, 100).ID;
  EXPECT_EQ(b.idleWorker()->ID, idle);
  s.w->Commands.erase(loaded);
  s.w->Commands.erase(empty);
  EXPECT_EQ(b.idleWorker()->ID, loaded);  // the lowest unordered ID
  s.order(loaded, CommandType::Build);
  s.order(empty, CommandType::Build);
  s.order(idle, CommandType::Build);
  EXPECT_EQ(b.idleWorker(), nullptr);
}

TEST(Build, TheNerveGanglionCountsAsDetectorAndAdvanced) {
  // A Rivuziva bot with three mills, tech and extractor: only the detector and advanced rules remain.
  for (const int ganglion : {0, 1, 2}) {  // none, finished, ordered
    SCOPED_TRACE(ganglion);
    Scene s;
    s.builtAt(BuildingType::EggSac, 1, 1000, 1000);
    // Three mills meet the advanced rule's condition and also exceed the two barracks that 150
    // energy asks for.
    for (int i = 0; i < 3; i++) s.builtAt(BuildingType::SilkMill, 1, 700, 700 + 150 * i);
    s.builtAt(BuildingType::VenomGland, 1, 1300, 700);
    s.builtAt(BuildingType::SilkExtractor, 1, 1300, 850);
    // Two traps satisfy the defence rule, which wants fewer than two before it acts.
    s.builtAt(BuildingType::WebTrap, 1, 1400, 1300);
    s.builtAt(BuildingType::WebTrap, 1, 1500, 1300);
    if (ganglion == 1) s.builtAt(BuildingType::NerveGanglion, 1, 1300, 1000);
    s.w->Tick(world::kStepSeconds);  // lets the silk spread under the new structures
    for (int i = 0; i < 4; i++) s.w->SpawnUnit(UnitType::Mite, 1, 900, 1100);
    // NextID serves here as the ID of the last Mite spawned, so that worker already holds the
    // order when the pass begins.
    if (ganglion == 2)
      s.order(s.w->NextID, CommandType::Build, 0, static_cast<int>(BuildingType::NerveGanglion));
    s.resources(1, 150, 2000, 0, 100);  // too poor for more barracks or defences
    Bot b = s.bot(1);
    b.inferRace();
    b.manageBuild();
    int orders = 0;
    for (const auto& [id, c] : s.w->Commands) {
      if (c.Type == CommandType::Build && c.BuildType == static_cast<int>(BuildingType::NerveGanglion))
        orders++;
    }
    // With none standing, the detector rule orders one and the advanced rule then finds it
    // pending. With one already ordered, the single order counted is the one made above, which is
    // why issued stays 0.
    EXPECT_EQ(orders, ganglion == 0 ? 1 : ganglion == 2 ? 1 : 0);
    EXPECT_EQ(b.issued, ganglion == 0 ? 1 : 0);
  }
}

TEST(Build, RingCandidatesStartFarFromTheMapCentre) {
  struct Case {
    double cx, cy;
    double firstX, firstY;  // the first candidate's centre
  };
  // World 4000 × 4000: the centre is (2000, 2000); the signs flip only beyond it.
  for (const Case& c : {Case{2000, 2000, 2000 - 64, 2000 - 64}, Case{1999, 2001, 1999 - 64, 2001 + 64},
                        Case{2001, 1999, 2001 + 64, 1999 - 64}, Case{3000, 3000, 3064, 3064}}) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
    const auto cand = ringCandidates(c.cx, c.cy, 4000, 4000, 64, 96);
    ASSERT_EQ(cand.size(), 624u);
    // Candidates are top-left corners, so half of the 64 × 96 size is added to get back to the
    // centre.
    EXPECT_EQ(cand[0].first + 32, c.firstX);
    EXPECT_EQ(cand[0].second + 48, c.firstY);
    // Recovers the direction from the expected first candidate: 1 when the search starts towards
    // smaller coordinates, -1 when it is mirrored.
    const double sx = c.firstX < c.cx ? 1 : -1;
    const double sy = c.firstY < c.cy ? 1 : -1;
    // Ring 1, row by row from the far row, each row from the far column.
    const int ring1[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(cand[i].first, c.cx + ring1[i][0] * sx * 64 - 32) << i;
      EXPECT_EQ(cand[i].second, c.cy + ring1[i][1] * sy * 64 - 48) << i;
    }
    // Ring 1 fills indexes 0 to 7, since the middle point is left out, so index 8 opens ring 2.
    EXPECT_EQ(cand[8].first, c.cx - 2 * sx * 64 - 32);  // ring 2 starts at its far corner
    // The last candidate is the corner of ring 12 diagonally opposite to where that ring began.
    EXPECT_EQ(cand[623].first, c.cx + 12 * sx * 64 - 32);
    EXPECT_EQ(cand[623].second, c.cy + 12 * sy * 64 - 48);
  }
}

TEST(Build, FindBuildSpotTakesTheFirstFreeCandidateAwayFromNodes) {
  Base b(1);
  Bot bot = b.bot();
  // The sizes must match those the bot will use, a 64 × 64 hub in a 4000 × 4000 world, or the
  // indexes would not line up with its search.
  const auto cand = ringCandidates(1000, 1000, 4000, 4000, 64, 64);
  // Ring 1 overlaps the headquarters (128 wide); ring 2's first corner is 32 clear of it.
  auto spot = bot.findBuildSpot(BuildingType::CapillaryHub, *b.hq);
  ASSERT_TRUE(spot);
  EXPECT_EQ(*spot, cand[8]);
  // A node within 150 of that spot's centre pushes the site on.
  b.s.nodeAt(ResourceType::Energy, 1000 - 128, 1000 - 128 - 149);
  // Starting a new pass makes the bot rebuild its lists, so the node just added is taken into
  // account.
  bot.pass++;
  spot = bot.findBuildSpot(BuildingType::CapillaryHub, *b.hq);
  ASSERT_TRUE(spot);
  EXPECT_NE(*spot, cand[8]);
}

TEST(Build, SpotIsClearAtAGapOfEight) {
  Scene s;
  // It belongs to the other player on purpose: the gap is kept from everyone's buildings, not only
  // the bot's own.
  s.w->SpawnBuilding(BuildingType::CapillaryHub, 2, 1000, 1000);  // 64 × 64 at (1000, 1000)
  Bot b = s.bot(1);
  struct Case {
    double x, y;
    bool clear;
  };
  // The limit is 1000 + 64 + 8 = 1072. In the last two cases (1071, 1071) is short on both axes
  // and refused, while (1072, 1071) is clear because one axis is enough.
  for (const Case& c : {Case{1072, 1000, true}, Case{1071.5, 1000, false}, Case{1000 - 64 - 8, 1000, true},
                        Case{1000 - 64 - 7, 1000, false}, Case{1000, 1072, true}, Case{1000, 1000 - 72, true},
                        Case{1000, 1000 - 71, false}, Case{1071, 1071, false}, Case{1072, 1071, true}}) {
    EXPECT_EQ(b.spotIsClear(c.x, c.y, 64, 64), c.clear) << c.x << "," << c.y;
  }
}

TEST(Build, ExpansionSitesKeep700FromEnemyBuildings) {
  for (const bool far : {false, true}) {
    Base b(1);
    b.s.w->BaseSites = std::vector<world::Vec2>{{3000, 1000}};
    // An enemy structure centred 699 or 700 (a 3-4-5 triangle) from the site's point.
    if (far) {
      b.s.siteAt(BuildingType::CapillaryHub, 2, 3000 + 420, 1000 + 560);
    } else {
      b.s.siteAt(BuildingType::CapillaryHub, 2, 3000, 1000 + 699);
    }
    Bot bot = b.bot();
    const auto site = bot.expansionSite(BuildingType::BoneMarrow, *b.hq, 128, 128);
    // Exactly 700 is allowed and 699 is not. The enemy structure is still a building site, so
    // unfinished ones keep the bot away as well.
    EXPECT_EQ(site.has_value(), far);
    if (site) {
      EXPECT_EQ(*site, std::pair(3000.0 - 64, 1000.0 - 64));
    }
  }
}

TEST(Build, ExtractorsGoOnDepositsNearerThan500) {
  for (const bool near : {false, true}) {
    Base b(1);
    // 500 away (a 3-4-5 triangle) or 499 straight down.
    const resource::Node& n = near ? b.s.nodeAt(ResourceType::Biomass, 1000, 1000 + 499)
                                   : b.s.nodeAt(ResourceType::Biomass, 1000 + 300, 1000 + 400);
    // Only 200 from the headquarters, so it would win on distance if the node's type were not
    // checked.
    b.s.nodeAt(ResourceType::Energy, 1000, 1200);  // the wrong kind
    Bot bot = b.bot();
    const auto site = bot.extractorSite(BuildingType::HemoglobinPump, ResourceType::Biomass, 64, 64);
    // The limit is strict: 499 passes and 500 does not.
    EXPECT_EQ(site.has_value(), near);
    if (site) {
      // The extractor is centred on its node, so the corner lies 32 back on both axes.
      EXPECT_EQ(*site, std::pair(n.X - 32, n.Y - 32));
    }
  }
}

}  // namespace
}  // namespace corv::ai
