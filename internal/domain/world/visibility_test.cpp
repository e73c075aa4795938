/*
 * Checks what each player may see or shoot uphill at, in small worlds whose units and structures
 * are placed by hand. The table tests spawn a target of player 1, let a case add watchers or
 * change the world, then ask for player 0 and for the owner. Sight answers and detector lists are
 * kept per TickNum, so a setup has to run before the first question, or the tick has to move on.
 * The last test compares two threads reading one fresh world with the answers of a single reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

// A structure of type t for owner with its centre at (cx, cy), built this far (whole by default)
// without anything else a finished structure brings.
building::Building* builtAt(World& w, BuildingType t, int owner, double cx, double cy, double built = 1) {
  building::Building* b = buildingAt(w, t, owner, cx, cy);
  // Set directly rather than through CompleteBuilding, so this alone lays no silk and raises no
  // platform. A test that needs either passes 0 and hands the structure to CompleteBuilding.
  b->BuiltPercent = built;
  return b;
}

// A 2000 × 2000 world of players 0 and 1 with a square plateau from (800, 800) to (1200, 1200).
std::unique_ptr<World> plateauWorld() {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  w->SetPlateaus({Plateau{{{800, 800}, {1200, 800}, {1200, 1200}, {800, 1200}}}});
  return w;
}

// Two limits act together: the search around the target uses kWatchRadius, and the centre distance
// must also be within the watcher's own sight. At 150 away, sight 160 passes and 140 fails; at 240
// even sight 300 does not help. The half-built Foundry sees 180 × 0.5 = 90, short of 150.
TEST(Visibility, HighGroundHidesFromThoseWhoCannotSeeUp) {
  // Player 1's ground unit stands on the plateau at (1000, 1000); what player 0 has near it decides.
  struct Case {
    const char* what;
    std::function<void(World&)> setup;
    bool visible;
  } cases[] = {
      {"nothing near", [](World&) {}, false},
      {"a ground unit below, sight 300, 230 away",
       [](World& w) { unitAt(w, UnitType::Clanker, 0, 1000, 1230)->Sight = 300; }, false},
      {"a flier 150 away with sight 160",
       [](World& w) { unitAt(w, UnitType::Buzzer, 0, 1000, 1150)->Sight = 160; }, true},
      {"a flier 150 away with sight 140",
       [](World& w) { unitAt(w, UnitType::Buzzer, 0, 1000, 1150)->Sight = 140; }, false},
      {"a flier 220 away with sight 300",
       [](World& w) { unitAt(w, UnitType::Buzzer, 0, 1220, 1000)->Sight = 300; }, true},
      {"a flier 240 away with sight 300: beyond the shared search",
       [](World& w) { unitAt(w, UnitType::Buzzer, 0, 1240, 1000)->Sight = 300; }, false},
      {"a dead flier", [](World& w) { unitAt(w, UnitType::Buzzer, 0, 1000, 1100)->Alive = false; }, false},
      {"another player's flier", [](World& w) { unitAt(w, UnitType::Buzzer, 2, 1000, 1100); }, false},
      {"a ground unit of its own on the plateau, exactly at sight",
       [](World& w) { unitAt(w, UnitType::Clanker, 0, 1000, 900)->Sight = 100; }, true},
      {"a finished structure on the plateau, sight 180, 150 away",
       [](World& w) { builtAt(w, BuildingType::Foundry, 0, 1000, 850); }, true},
      {"the same structure half built: sight 90",
       [](World& w) { builtAt(w, BuildingType::Foundry, 0, 1000, 850, 0.5); }, false},
  };
  for (const Case& c : cases) {
    auto w = plateauWorld();
    unit::Unit* t = unitAt(*w, UnitType::Clanker, 1, 1000, 1000);
    c.setup(*w);
    EXPECT_EQ(w->VisibleTo(0, *t), c.visible) << c.what;
    // hiddenUpCliff returns early for the target's owner, so no watcher of player 1 is needed.
    EXPECT_TRUE(w->VisibleTo(1, *t)) << "its owner always sees it: " << c.what;
  }
}

TEST(Visibility, OnlyElevatedTargetsHideOnHighGround) {
  auto w = plateauWorld();
  unit::Unit* below = unitAt(*w, UnitType::Clanker, 1, 600, 1000);
  unit::Unit* flier = unitAt(*w, UnitType::Buzzer, 1, 1000, 1000);
  building::Building* tower = builtAt(*w, BuildingType::Foundry, 1, 1100, 1100);
  // The first unit fails on place, as x 600 lies left of the plateau's 800; the flier fails on
  // IsFlying although it is over the middle.
  EXPECT_FALSE(w->Elevated(*below));
  EXPECT_FALSE(w->Elevated(*flier));
  EXPECT_TRUE(w->Elevated(*tower));
  EXPECT_TRUE(w->VisibleTo(0, *below));
  EXPECT_TRUE(w->VisibleTo(0, *flier));
  EXPECT_FALSE(w->VisibleTo(0, *tower));  // structures on high ground hide as well

  // Without plateaus nothing is elevated and nothing hides.
  auto flat = NewSized(2000, 2000);
  unit::Unit* t = unitAt(*flat, UnitType::Clanker, 1, 1000, 1000);
  EXPECT_FALSE(WorldTestAccess(*flat).hasHeights());
  EXPECT_FALSE(flat->Elevated(*t));
  EXPECT_TRUE(flat->VisibleTo(0, *t));
}

TEST(Visibility, UphillNeedsAGroundAttackerBelowAnElevatedTarget) {
  auto w = plateauWorld();
  unit::Unit* high = unitAt(*w, UnitType::Clanker, 1, 1000, 1000);
  unit::Unit* highToo = unitAt(*w, UnitType::Clanker, 0, 900, 900);
  unit::Unit* low = unitAt(*w, UnitType::Clanker, 0, 600, 600);
  unit::Unit* lowEnemy = unitAt(*w, UnitType::Clanker, 1, 650, 600);
  unit::Unit* flier = unitAt(*w, UnitType::Buzzer, 0, 700, 700);
  building::Building* tower = builtAt(*w, BuildingType::Foundry, 1, 1100, 1100);
  // The refusals below break the conditions in turn: a flying attacker, an attacker already up,
  // then targets that are not up.
  EXPECT_TRUE(w->Uphill(*low, *high));
  EXPECT_TRUE(w->Uphill(*low, *tower));
  EXPECT_FALSE(w->Uphill(*flier, *high));    // fliers shoot from above
  EXPECT_FALSE(w->Uphill(*highToo, *high));  // both on the plateau
  EXPECT_FALSE(w->Uphill(*high, *low));      // downhill
  EXPECT_FALSE(w->Uphill(*low, *lowEnemy));

  auto flat = NewSized(2000, 2000);
  unit::Unit* a = unitAt(*flat, UnitType::Clanker, 0, 100, 100);
  unit::Unit* b = unitAt(*flat, UnitType::Clanker, 1, 200, 100);
  EXPECT_FALSE(flat->Uphill(*a, *b));
}

// With no heights, silk or canopies, VisibleTo comes down to IsCloaked and detected. A detector
// reaches as far as its sight, edge included: the Dendritic's 160 covers the target from (660,
// 500) but not from (661, 500). Dead detectors and unfinished structures stay out of the lists,
// and those of player 2 are filed under player 2.
TEST(Visibility, CloakedUnitsShowOnlyToDetectorsAndWhileRevealed) {
  // Player 1's Trap Door stands at (500, 500).
  struct Case {
    const char* what;
    // The target is spawned first into an empty world, so a setup can find it as Units.begin(),
    // the lowest ID.
    std::function<void(World&)> setup;
    bool visible;
  } cases[] = {
      {"nothing near", [](World&) {}, false},
      {"an ordinary unit next to it", [](World& w) { unitAt(w, UnitType::Clanker, 0, 530, 500); }, false},
      {"a Dendritic 160 away", [](World& w) { unitAt(w, UnitType::Dendritic, 0, 660, 500); }, true},
      {"a Dendritic 161 away", [](World& w) { unitAt(w, UnitType::Dendritic, 0, 661, 500); }, false},
      {"a dead Dendritic", [](World& w) { unitAt(w, UnitType::Dendritic, 0, 520, 500)->Alive = false; },
       false},
      {"another player's Dendritic", [](World& w) { unitAt(w, UnitType::Dendritic, 2, 520, 500); }, false},
      {"a finished Lymph Node 170 away", [](World& w) { builtAt(w, BuildingType::LymphNode, 0, 500, 670); },
       true},
      {"a Lymph Node under construction",
       [](World& w) { builtAt(w, BuildingType::LymphNode, 0, 500, 670, 0.9); }, false},
      {"revealed after an attack", [](World& w) { w.Units.begin()->second.Revealed = 3; }, true},
  };
  for (const Case& c : cases) {
    auto w = NewSized(2000, 2000);
    unit::Unit* t = unitAt(*w, UnitType::TrapDoor, 1, 500, 500);
    // Guards the visible cases, which would also succeed if the target were not cloaked at all.
    ASSERT_TRUE(t->IsCloaked());
    c.setup(*w);
    EXPECT_EQ(w->VisibleTo(0, *t), c.visible) << c.what;
    EXPECT_TRUE(w->VisibleTo(1, *t)) << "its owner always sees it: " << c.what;
  }
}

TEST(Visibility, DetectorListsAreBuiltPerStep) {
  auto w = NewSized(2000, 2000);
  unit::Unit* d = unitAt(*w, UnitType::Dendritic, 0, 100, 100);
  builtAt(*w, BuildingType::Antenna, 0, 900, 900);
  unitAt(*w, UnitType::Dendritic, 0, 300, 100);
  unitAt(*w, UnitType::Dendritic, 1, 500, 100);
  unitAt(*w, UnitType::Clanker, 0, 700, 100);
  // Units first, then structures, each in ascending ID order; sight is the radius.
  const auto list = WorldTestAccess(*w).detectorsFor(0);
  // Three of the five entities qualify: the Clanker does not detect, and one Dendritic belongs to
  // player 1. The Antenna was placed before the second Dendritic yet comes last, because units are
  // walked before structures.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].x, 100);
  EXPECT_EQ(list[0].radius, 160);
  EXPECT_EQ(list[1].x, 300);
  EXPECT_EQ(list[2].x, 900);
  EXPECT_EQ(list[2].radius, 180);
  EXPECT_EQ(WorldTestAccess(*w).detectorsFor(1).size(), 1u);
  EXPECT_TRUE(WorldTestAccess(*w).detectorsFor(7).empty());

  // Within one step the lists stand; the next step builds them again.
  d->Alive = false;
  EXPECT_EQ(WorldTestAccess(*w).detectorsFor(0).size(), 3u);
  // Alive is read only while the lists are built, so the dead Dendritic counts until the tick
  // changes. Then the lists are cleared and refilled with the Dendritic at 300 and the Antenna.
  ++w->TickNum;
  EXPECT_EQ(WorldTestAccess(*w).detectorsFor(0).size(), 2u);
}

TEST(Visibility, SightAnswersAreKeptForOneStep) {
  auto w = plateauWorld();
  unit::Unit* t = unitAt(*w, UnitType::Clanker, 1, 1000, 1000);
  // Stores false under the viewer, the target's ID and kind 'h'. The Buzzer added next is only 100
  // away, but the stored answer is returned before any search until the tick changes.
  EXPECT_FALSE(w->VisibleTo(0, *t));
  unitAt(*w, UnitType::Buzzer, 0, 1000, 1100);
  EXPECT_FALSE(w->VisibleTo(0, *t)) << "the answer of this step stands";
  ++w->TickNum;
  EXPECT_TRUE(w->VisibleTo(0, *t));
}

TEST(Visibility, SightOfStructuresGrowsWithConstruction) {
  auto w = NewSized(2000, 2000);
  unit::Unit* u = unitAt(*w, UnitType::Clanker, 0, 100, 100);
  building::Building* b = builtAt(*w, BuildingType::Foundry, 0, 500, 500, 0.25);
  EXPECT_EQ(sightOf(*u), 100);
  // 180 × 0.25 = 45; units have no such scaling.
  EXPECT_EQ(sightOf(*b), 45);
  b->BuiltPercent = 1;
  EXPECT_EQ(sightOf(*b), 180);
}

// A watcher's own sight plays no part in the close search: its reach is the constant kSilkSight,
// so 110 away counts and 111 does not. The detector at 150 works by another route, detected, which
// uses its sight of 160 and is asked first. (1000, 1500) is 500 from the Egg Sac, beyond its silk.
TEST(Visibility, UnitsRestingOnTheirOwnSilkShowOnlyToThoseClose) {
  // Player 1's Egg Sac lays silk 380 around (1000, 1000); its Spiderling rests at (1000, 1200).
  struct Case {
    const char* what;
    std::function<void(World&, unit::Unit&)> setup;
    bool visible;
  } cases[] = {
      {"nothing near", [](World&, unit::Unit&) {}, false},
      {"an enemy unit 111 away", [](World& w, unit::Unit&) { unitAt(w, UnitType::Clanker, 0, 1111, 1200); },
       false},
      {"an enemy unit 110 away", [](World& w, unit::Unit&) { unitAt(w, UnitType::Clanker, 0, 1110, 1200); },
       true},
      {"an enemy structure 110 away",
       [](World& w, unit::Unit&) { builtAt(w, BuildingType::Foundry, 0, 1000, 1310); }, true},
      {"an enemy detector 150 away",
       [](World& w, unit::Unit&) { unitAt(w, UnitType::Dendritic, 0, 1150, 1200); }, true},
      {"revealed after an attack", [](World&, unit::Unit& t) { t.Revealed = 3; }, true},
      {"off the silk", [](World&, unit::Unit& t) { t.Move(1000 - t.Width / 2, 1500 - t.Height / 2); }, true},
  };
  for (const Case& c : cases) {
    auto w = NewSized(2000, 2000);
    // Has to come before the question: while creep is empty, hiddenUnderSilk answers false at once
    // and the target would be visible in each case.
    w->CompleteBuilding(builtAt(*w, BuildingType::EggSac, 1, 1000, 1000, 0));
    unit::Unit* t = unitAt(*w, UnitType::Spiderling, 1, 1000, 1200);
    c.setup(*w, *t);
    EXPECT_EQ(w->VisibleTo(0, *t), c.visible) << c.what;
    EXPECT_TRUE(w->VisibleTo(1, *t)) << "its owner always sees it: " << c.what;
  }

  // Silk hides only its own owner's Rivuziva units.
  auto w = NewSized(2000, 2000);
  w->CompleteBuilding(builtAt(*w, BuildingType::EggSac, 1, 1000, 1000, 0));
  // These four units all stand 200 from the Egg Sac, inside its silk, so owner and unit type
  // decide, not the place.
  EXPECT_FALSE(w->VisibleTo(0, *unitAt(*w, UnitType::Spiderling, 1, 1000, 1200)));
  EXPECT_TRUE(w->VisibleTo(2, *unitAt(*w, UnitType::Spiderling, 0, 800, 1000))) << "on another's silk";
  EXPECT_TRUE(w->VisibleTo(0, *unitAt(*w, UnitType::Clanker, 1, 1200, 1000))) << "not a Rivuziva unit";
  EXPECT_TRUE(w->VisibleTo(0, *unitAt(*w, UnitType::Spinnerette, 1, 1000, 800))) << "a flier";
}

// The edge lies 150 from the centre, so 140 is under the web and 160 is not. The Dendritic at 155
// is outside too, but its sight of 160 reaches the target.
TEST(Visibility, GroundUnitsUnderTheirOwnCanopyShowOnlyToThoseUnderItOrDetectors) {
  // Player 1's canopy of radius 150 spans (1000, 1000); its Clanker stands at the centre.
  struct Case {
    const char* what;
    std::function<void(World&)> setup;
    bool visible;
  } cases[] = {
      {"nothing near", [](World&) {}, false},
      {"an enemy just outside the canopy", [](World& w) { unitAt(w, UnitType::Clanker, 0, 1000, 1160); },
       false},
      {"an enemy under the same canopy", [](World& w) { unitAt(w, UnitType::Clanker, 0, 1000, 1140); }, true},
      {"an enemy detector outside it", [](World& w) { unitAt(w, UnitType::Dendritic, 0, 1000, 1155); }, true},
      {"another player's canopy", [](World& w) { w.Canopies->front().Owner = 2; }, true},
  };
  for (const Case& c : cases) {
    auto w = NewSized(2000, 2000);
    // Set before the setup runs, because one case changes the owner of this entry.
    w->Canopies = std::vector<Canopy>{{1000, 1000, 150, 1, 25}};
    unit::Unit* t = unitAt(*w, UnitType::Clanker, 1, 1000, 1000);
    c.setup(*w);
    EXPECT_EQ(w->VisibleTo(0, *t), c.visible) << c.what;
    EXPECT_TRUE(w->VisibleTo(1, *t)) << "its owner always sees it: " << c.what;
  }

  auto w = NewSized(2000, 2000);
  w->Canopies = std::vector<Canopy>{{1000, 1000, 150, 1, 25}};
  EXPECT_TRUE(w->VisibleTo(0, *unitAt(*w, UnitType::Buzzer, 1, 1000, 1000))) << "fliers are not sheltered";
}

TEST(Visibility, PlatformsLiftTheirOwnersGroundUnits) {
  // Player 1's Web Trap at (1000, 1000) carries a platform of radius 140; there are no plateaus.
  auto w = NewSized(2000, 2000);
  w->CompleteBuilding(builtAt(*w, BuildingType::WebTrap, 1, 1000, 1000, 0));
  ASSERT_TRUE(WorldTestAccess(*w).hasHeights());
  unit::Unit* up = unitAt(*w, UnitType::Spiderling, 1, 1100, 1000);
  // Stands 100 from the centre, within the 140 just like the unit before it, so only its owner
  // keeps it from being lifted.
  unit::Unit* guest = unitAt(*w, UnitType::Spiderling, 0, 1000, 1100);
  unit::Unit* below = unitAt(*w, UnitType::Clanker, 0, 1300, 1000);
  EXPECT_TRUE(w->Elevated(*up));
  EXPECT_FALSE(w->Elevated(*guest)) << "another player's platform lifts nobody";
  EXPECT_TRUE(w->Uphill(*below, *up));
  // Player 0's units are about 141 and 200 away, but neither flies nor is elevated, so seesUp
  // rejects both as watchers.
  EXPECT_TRUE(WorldTestAccess(*w).hiddenUpCliff(0, *up)) << "hidden up the platform from units below";
  EXPECT_TRUE(WorldTestAccess(*w).seesLow(*below));

  // With no high-ground cells, fog is never masked: the ground unit below still sees the platform.
  w->EnsurePlayer(0);
  // The point checked below is 200 away, so a sight of 300 covers it. Fog shows the ground there
  // while hiddenUpCliff still hides the unit standing on it.
  below->Sight = 300;
  WorldTestAccess(*w).updateFog();
  EXPECT_TRUE(w->Fog->Grid(0).IsVisible(1100, 1000));
}

// Answers of every rule for every pair of player and target, in a fixed order.
std::vector<char> answers(World& w, const std::vector<int>& players) {
  std::vector<char> out;
  for (int p : players) {
    for (const auto& [id, u] : w.Units) out.push_back(w.VisibleTo(p, u));
    for (const auto& [id, b] : w.Buildings) out.push_back(w.VisibleTo(p, b));
    // Recording the length lets a half-filled list show up in the comparison. It fits a char: in
    // crowd a player has 75 units and at most two structures.
    out.push_back(static_cast<char>(WorldTestAccess(w).detectorsFor(p).size()));
  }
  return out;
}

// A plateau world with a crowd of both players' units: fliers, detectors, cloaked ones, units
// on silk and under a canopy.
std::unique_ptr<World> crowd() {
  auto w = plateauWorld();
  const UnitType kinds[] = {UnitType::Clanker, UnitType::Buzzer, UnitType::TrapDoor, UnitType::Dendritic,
                            UnitType::Spiderling};
  for (int i = 0; i < 150; ++i) {
    // Type, owner and place come from i alone, so repeated calls build the same world, which the
    // comparison with the reference rests on. Five types against two owners give both players some
    // of each. Coordinates run from 700 to 1299, on and around the plateau: i = 7 is a Trap Door
    // of player 1 at (959, 1071).
    unitAt(*w, kinds[i % 5], i % 2, 700 + (i * 37) % 600, 700 + (i * 53) % 600);
  }
  builtAt(*w, BuildingType::LymphNode, 0, 1000, 1000);
  builtAt(*w, BuildingType::Antenna, 1, 760, 760);
  w->CompleteBuilding(builtAt(*w, BuildingType::EggSac, 1, 1250, 750, 0));
  w->Canopies = std::vector<Canopy>{{800, 1100, 150, 0, 25}, {1100, 800, 150, 1, 25}};
  return w;
}

TEST(Visibility, TwoReadersAtOnceGetTheAnswersOfOne) {
  const std::vector<int> players{0, 1, 2};
  auto reference = crowd();
  const std::vector<char> want = answers(*reference, players);
  ASSERT_NE(std::count(want.begin(), want.end(), 0), 0) << "some targets must hide";

  // Two readers of a fresh world fill the sight cache, the detector lists, the target index and
  // the fog grids at the same time.
  for (int round = 0; round < 4; ++round) {
    auto w = crowd();
    // Set before the threads start, since both read TickNum to decide whether the kept answers
    // still hold.
    w->TickNum = round + 1;
    std::atomic<int> ready{0};
    std::vector<char> got[2];
    const fog::Grid* seen[2] = {nullptr, nullptr};
    auto read = [&](int i) {
      ++ready;
      // Spins until both readers have arrived; otherwise the first could fill the caches before
      // the second began.
      while (ready.load() < 2) {
      }
      // Each reader writes only its own slots, so the results need no lock and are compared after
      // both joins.
      got[i] = answers(*w, players);
      seen[i] = &w->Fog->Grid(5 + (round % 2));
      (void)w->Fog->Lookup(5);
    };
    std::thread a(read, 0), b(read, 1);
    a.join();
    b.join();
    // Both readers may miss the sight cache and search for the same key. emplace keeps the first
    // answer and the second is equal, so the overlap must not change a result.
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(got[1], want);
    EXPECT_EQ(seen[0], seen[1]) << "both readers share one grid";
  }
}

}  // namespace
}  // namespace corv::world
