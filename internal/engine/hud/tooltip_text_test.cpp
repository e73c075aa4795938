/*
 * Pins the generated tooltip texts to exact strings, computed from the real game tables rather
 * than from mocks. Two literal tables walk the unit and structure enums from end to end, and the
 * later tests take the helpers one at a time, feeding them hand-made candidates, names or rail
 * actions. The tests share no mutable state, so they can run in any order. Because many texts
 * follow the balance and requirement data, a change to a unit's stats can fail a row here although
 * no wording changed.
 */
#include "internal/engine/hud/tooltip_text.h"

#include <gtest/gtest.h>

#include "internal/domain/balance/balance.h"

namespace corv::hud {
namespace {

using building::BuildingType;
using unit::Race;
using unit::UnitType;

// Every unit type: its class, its matchup line and its trait labels.
struct unitRow {
  // The enum value as a plain number, cast back to UnitType by the test. Each row carries its own
  // value, so the lookup does not depend on the row's position.
  int type;
  const char* cls;
  // The classes stand in the order in which the picks first show them, so "large ground, medium
  // ground" and "medium ground, large ground" are different expectations. A side without picks is
  // left out together with its separator: type 4 has only a weak side, type 32 only a strong one.
  // A class may stand on both sides, as large ground does for type 2.
  const char* matchup;
  // Compared as a whole vector, so the order of the labels counts as well as their presence. An
  // empty list is a valid expectation, as for type 16.
  std::vector<std::string> traits;
};
// Workers and unarmed units get a fixed sentence in place of a matchup. The three workers do hit
// ground, as their traits show, and still count as no fighters, so the sentence cannot be derived
// from the traits alone.
const unitRow kUnits[] = {
    {0, "small ground", "Not a fighter: keep it out of battles", {"Hits ground", "Gathers"}},  // Mite
    {1,
     "small ground",
     "Strong vs large ground, medium ground · Weak vs air",
     {"Hits ground"}},  // Spiderling
    {2,
     "air",
     "Strong vs medium ground, large ground · Weak vs large ground",
     {"Hits ground + air", "Flying", "Weaves silk"}},                               // Spinnerette
    {3, "medium ground", "Strong vs large ground · Weak vs air", {"Hits ground"}},  // Fangboi
    {4, "medium ground", "Weak vs air", {"Hits ground", "Cloaked"}},                // Trap Door
    {5,
     "medium ground",
     "Strong vs large ground, small ground · Weak vs air",
     {"Hits ground", "Splash"}},  // Daddy Long Legs
    {6,
     "medium ground",
     "Strong vs large ground · Weak vs small ground, air",
     {"Hits ground + air"}},  // Widow
    {7,
     "large ground",
     "Strong vs medium ground, small ground · Weak vs small ground, medium ground",
     {"Hits ground + air"}},  // Brood Mother
    {8,
     "large ground",
     "Strong vs medium ground, small ground · Weak vs air",
     {"Hits ground"}},  // Tick Rider
    {9,
     "large ground",
     "Strong vs large ground, medium ground · Weak vs air",
     {"Hits ground"}},                                                                          // Tardigrade
    {10, "small ground", "Not a fighter: keep it out of battles", {"Hits ground", "Gathers"}},  // Platelet
    {11, "medium ground", "Strong vs large ground · Weak vs air", {"Hits ground", "Eats"}},     // Phagocyte
    {12,
     "medium ground",
     "Strong vs small ground, medium ground · Weak vs large ground",
     {"Hits ground + air"}},  // T-Cell
    {13,
     "large ground",
     "Strong vs medium ground · Weak vs air",
     {"Hits ground", "Splash", "Eats"}},  // Macrophage
    {14,
     "small ground",
     "Strong vs small ground · Weak vs air, medium ground",
     {"Hits ground + air"}},                         // Neutrophil
    {15, "air", "Unarmed", {"Flying", "Detector"}},  // Dendritic
    {16, "medium ground", "Unarmed", {}},            // B-Cell
    {17,
     "large ground",
     "Strong vs medium ground, air · Weak vs small ground, medium ground, large ground",
     {"Hits ground + air"}},  // White Blood Cell
    {18,
     "medium ground",
     "Strong vs large ground · Weak vs air",
     {"Hits ground", "Cloaked"}},  // Natural Killer
    {19,
     "air",
     "Strong vs small ground, medium ground · Weak vs air",
     {"Hits ground", "Flying", "Splash"}},                                                      // Mast Cell
    {20, "small ground", "Not a fighter: keep it out of battles", {"Hits ground", "Gathers"}},  // Wrenchling
    {21, "medium ground", "Strong vs large ground, medium ground · Weak vs air", {"Hits ground"}},  // Clanker
    {22,
     "air",
     "Strong vs small ground, medium ground · Weak vs air",
     {"Hits ground + air", "Flying"}},  // Buzzer
    {23,
     "medium ground",
     "Strong vs small ground, medium ground · Weak vs large ground, air",
     {"Hits ground + air"}},  // Zapper
    {24,
     "small ground",
     "Strong vs large ground, medium ground · Weak vs air, medium ground",
     {"Hits ground", "Cloaked"}},  // Bugbot
    {25,
     "large ground",
     "Strong vs medium ground, small ground · Weak vs air, large ground",
     {"Hits ground", "Fires only braced", "Splash"}},  // CTRL-ALT-DELETE
    {26,
     "medium ground",
     "Strong vs small ground, medium ground · Weak vs air, small ground",
     {"Hits ground"}},  // Overclocked
    {27,
     "large ground",
     "Strong vs small ground, air, medium ground · Weak vs medium ground, large ground",
     {"Hits ground + air"}},  // Mainframe
    {28,
     "small ground",
     "Strong vs large ground, medium ground · Weak vs air, small ground",
     {"Hits ground"}},  // Grey Goo
    {29,
     "large ground",
     "Strong vs medium ground, small ground · Weak vs air, medium ground",
     {"Hits ground", "Fires only braced", "Splash"}},  // Selfwright
    {30,
     "large ground",
     "Strong vs large ground · Weak vs air",
     {"Hits ground", "Splash", "Weaves silk"}},  // Goliath
    {31,
     "large ground",
     "Strong vs medium ground, large ground · Weak vs air",
     {"Hits ground", "Eats"}},  // Erythrocyte
    {32,
     "air",
     "Strong vs small ground, medium ground",
     {"Hits ground + air", "Flying", "Splash"}},  // Dreadnought
};

// Checks the three per-unit texts together, so one row describes a unit completely.
TEST(TooltipText, EveryUnitType) {
  // An ASSERT, not an EXPECT: a new unit type without a row stops the test here, before the loop
  // can pass on an incomplete table.
  ASSERT_EQ(std::size(kUnits), static_cast<size_t>(unit::NumUnitTypes));
  for (const unitRow& r : kUnits) {
    const auto u = static_cast<UnitType>(r.type);
    // Adds the unit's name to each failure inside this iteration; the compared strings alone would
    // not tell which row is wrong.
    SCOPED_TRACE(unit::String(u));
    EXPECT_EQ(unitClass(u), r.cls);
    EXPECT_EQ(unitMatchup(u), r.matchup);
    EXPECT_EQ(unitTraits(u), r.traits);
  }
}

// Every building type's role, for its own faction.
const struct {
  int type;
  // The lists of trained units and of research are cut after three names, so "and 7 more" stands
  // for ten units and "and 1 more" for four upgrades. The list after "Unlocks" is not cut: types
  // 2, 10 and 18 name all six entries. Parts that do not apply to a structure vanish with their
  // full stop and space.
  const char* role;
} kBuildings[] = {
    {0, "Command centre: trains workers and takes their haul."},  // Egg Sac
    {1,
     "Trains Spiderling, Spinnerette, Fangboi and 7 more. "
     "Unlocks Venom Gland, Web Trap."},  // Silk Mill
    {2,
     "Researches Barbed Silk, Neurotoxin. "
     "Unlocks Fangboi, Trap Door, Daddy Long Legs, Widow, Nerve Ganglion, Spitter Nest."},  // Venom Gland
    {3, "Defence: explosive damage, hits ground only."},                                    // Web Trap
    {4, "+8 supply."},                                                                      // Cocoon Cluster
    {5, "Build on a biomass deposit; it draws biomass on its own."},                        // Silk Extractor
    {6,
     "Researches Chitin Plating, Silk Surge, Pheromone Aura and 1 more. "
     "Reveals cloaked enemies. Unlocks Brood Mother, Tick Rider, Tardigrade, Goliath."},  // Nerve Ganglion
    {7, "Defence: explosive damage, hits ground and air."},                               // Spitter Nest
    {8, "Command centre: trains workers and takes their haul."},                          // Bone Marrow
    {9,
     "Trains Phagocyte, T-Cell, Macrophage and 7 more. "
     "Unlocks Antibody Lab, Clot Barricade."},  // Stem Cell Cluster
    {10,
     "Researches Membrane Hardening, Rapid Response, Antibody Potency. "
     "Unlocks T-Cell, Macrophage, Dendritic, B-Cell, Lymph Node, Thymus."},  // Antibody Lab
    {11, "Defence: normal damage, hits ground only."},                       // Clot Barricade
    {12, "+8 supply."},                                                      // Capillary Hub
    {13, "Build on a biomass deposit; it draws biomass on its own."},        // Hemoglobin Pump
    {14, "Reveals cloaked enemies."},                                        // Lymph Node
    {15,
     "Researches Efficient Clotting, Cellular Memory, Apoptosis. "
     "Unlocks White Blood Cell, Natural Killer, Mast Cell, Erythrocyte."},          // Thymus
    {16, "Command centre: trains workers and takes their haul."},                   // Foundry
    {17, "Trains Clanker, Buzzer, Zapper and 7 more. Unlocks R&D Bay, Firewall."},  // Assembly Line
    {18,
     "Researches Hardened Alloy, Arc Conductors, Turbo Firmware. "
     "Unlocks Zapper, Bugbot, CTRL-ALT-DELETE, Overclocked, Antenna, Server Rack."},  // R&D Bay
    {19, "Defence: concussive damage, hits ground only."},                            // Firewall
    {20, "+8 supply."},                                                               // Battery Bank
    {21, "Build on a biomass deposit; it draws biomass on its own."},                 // Drill Rig
    {22,
     "Researches Optimized Drilling, Nanite Repair, Swarm Protocols. "
     "Unlocks Mainframe, Grey Goo, Selfwright, Dreadnought."},  // Server Rack
    {23, "Reveals cloaked enemies."},                           // Antenna
};

// Asks for each role as the structure's own faction would see it; RoleFollowsTheRailOfTheRaceAsked
// covers a foreign race.
TEST(TooltipText, EveryBuildingType) {
  ASSERT_EQ(std::size(kBuildings), static_cast<size_t>(building::NumBuildingTypes));
  for (const auto& r : kBuildings) {
    const auto b = static_cast<BuildingType>(r.type);
    // The race comes from the structure's stats, because the trained units are read from the
    // command rail of the race passed in. A fixed race would change the text of the other
    // factions' barracks.
    EXPECT_EQ(buildingRole(b, building::StatsFor(b).Race), r.role) << building::String(b);
  }
}

// Covers the removal of repeats, the empty list and a type outside the enum.
TEST(TooltipText, UnitClasses) {
  // Five units but three classes: Spiderling repeats the Mite's small ground and Dreadnought
  // repeats the Buzzer's air, with other classes in between. Dropping only neighbouring repeats
  // would therefore not pass.
  const UnitType list[] = {UnitType::Buzzer, UnitType::Mite, UnitType::Spiderling, UnitType::Clanker,
                           UnitType::Dreadnought};
  EXPECT_EQ(unitClasses(list), "air, small ground, medium ground");
  // No units give an empty string, without a stray separator.
  EXPECT_EQ(unitClasses(std::span<const UnitType>()), "");
  EXPECT_EQ(unitClass(static_cast<UnitType>(99)), "small ground") << "an unknown type has all-zero stats";
}

// Runs pickCounters on made-up edges first, where each rule can be seen alone, then counters on
// the real balance data. In the one-per-faction case below, Selfwright (0.9) opens, CtrlAltDelete
// (0.85) is passed over as a second of the same faction, TCell (0.7) comes in, and the last place
// goes back to CtrlAltDelete. Mainframe (0.68) finds the list full.
TEST(TooltipText, CounterPick) {
  auto s = [](UnitType u, double e) { return scored{u, e}; };
  // Four strong candidates of one faction and none of another: three of them, best first, and
  // the matchup shows their one class once.
  const std::vector<UnitType> four = pickCounters({s(UnitType::Clanker, 0.7), s(UnitType::Bugbot, 0.9),
                                                   s(UnitType::Wrenchling, 0.8), s(UnitType::GreyGoo, 0.75)});
  // Sorted, the edges are 0.9, 0.8, 0.75 and 0.7, so the Clanker falls to the limit of three
  // although it was given first. The Wrenchling, a worker, stays in: pickCounters does not filter
  // its input, so the caller has to leave out non-fighters.
  EXPECT_EQ(four, (std::vector<UnitType>{UnitType::Bugbot, UnitType::Wrenchling, UnitType::GreyGoo}));
  EXPECT_EQ(unitClasses(four), "small ground");
  // One per faction first, even before a better second of a faction.
  EXPECT_EQ(pickCounters({s(UnitType::Selfwright, 0.9), s(UnitType::CtrlAltDelete, 0.85),
                          s(UnitType::TCell, 0.7), s(UnitType::Mainframe, 0.68)}),
            (std::vector<UnitType>{UnitType::Selfwright, UnitType::TCell, UnitType::CtrlAltDelete}));
  // Equal edges: the lower tech tier first, then the lower type.
  EXPECT_EQ(pickCounters({s(UnitType::Selfwright, 0.8), s(UnitType::Clanker, 0.8), s(UnitType::Zapper, 0.8)}),
            (std::vector<UnitType>{UnitType::Clanker, UnitType::Zapper, UnitType::Selfwright}));
  // The input runs opposite to the expected result, so a stable sort by edge alone would fail
  // here.
  EXPECT_EQ(pickCounters({s(UnitType::Buzzer, 0.8), s(UnitType::Clanker, 0.8)}),
            (std::vector<UnitType>{UnitType::Clanker, UnitType::Buzzer}));
  // No candidates is a normal case, and gives an empty list.
  EXPECT_TRUE(pickCounters({}).empty());

  // The real lists: at most three, all candidates of other factions on the right side of the
  // thresholds, one per faction before any second; the Fangboi takes the White Blood Cell (0.651)
  // before the Selfwright (0.659) because the Mainframe already stands for the Vavuzoviv.
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto u = static_cast<UnitType>(i);
    const auto [strong, weak] = counters(u);
    // Iterating over pointers lets one body check both lists; comparing the pointer with &strong
    // tells below which side is being checked.
    for (const auto* list : {&strong, &weak}) {
      ASSERT_LE(list->size(), 3u);
      for (size_t k = 0; k < list->size(); ++k) {
        const UnitType c = (*list)[k];
        EXPECT_NE(unit::RaceFor(c), unit::RaceFor(u));
        // Always measured from u's side, also for the weak list. A high value means that u wins,
        // so the units that beat u are found at the low end, and 0.35 mirrors 0.65 around an even
        // 0.5.
        const double x = balance::ByResource(u, c);
        if (list == &strong) {
          EXPECT_GE(x, 0.65);
        } else {
          EXPECT_LE(x, 0.35);
        }
      }
      // There are three factions and u's own is excluded, which leaves two. If the first two picks
      // share a faction, the other one must have had nobody to offer. The size test comes first
      // because the condition reads the second element.
      if (list->size() >= 2 && unit::RaceFor((*list)[0]) == unit::RaceFor((*list)[1])) {
        // Then no candidate of the remaining faction qualified.
        for (UnitType c : balance::CombatRoster()) {
          // Skips u's own faction and the one already picked, so only fighters of the remaining
          // faction are left to check.
          if (unit::RaceFor(c) == unit::RaceFor(u) || unit::RaceFor(c) == unit::RaceFor((*list)[0])) continue;
          const double x = balance::ByResource(u, c);
          // The strict comparisons complement the inclusive ones above: a value of exactly 0.65 or
          // 0.35 counts as a candidate and would have had to be picked.
          EXPECT_TRUE(list == &strong ? x < 0.65 : x > 0.35) << unit::String(u) << " vs " << unit::String(c);
        }
      }
    }
  }
  // Sensitive to balance changes: at 0.651 the White Blood Cell clears the threshold by only
  // 0.001, and a slight loss would remove it from the list.
  EXPECT_EQ(counters(UnitType::Fangboi).first,
            (std::vector<UnitType>{UnitType::Mainframe, UnitType::WhiteBloodCell, UnitType::Selfwright}));
}

// Walks n from above the list's length down to below zero; the number in the suffix is the count
// of names left out.
TEST(TooltipText, JoinShort) {
  const std::vector<std::string> four = {"A", "B", "C", "D"};
  // Three of four names are shown, which leaves 4 - 3 = 1. The comma is not used before "and".
  EXPECT_EQ(joinShort(four, 3), "A, B, C and 1 more");
  EXPECT_EQ(joinShort(four, 4), "A, B, C, D");
  // A limit beyond the length adds no suffix and reads nothing past the end.
  EXPECT_EQ(joinShort(four, 6), "A, B, C, D");
  EXPECT_EQ(joinShort(four, 1), "A and 3 more");
  // The suffix brings its own leading space, so with no name before it the text begins with a
  // blank.
  EXPECT_EQ(joinShort(four, 0), " and 4 more");
  // A negative limit acts like zero: the rest is 4, not 4 - (-2) = 6.
  EXPECT_EQ(joinShort(four, -2), " and 4 more");
  // Nothing is left out of an empty list, so the suffix is missing too.
  EXPECT_EQ(joinShort({}, 3), "");
}

// The split between the two cases is whether the structure trains the unit itself. Units come
// before structures in the result.
TEST(TooltipText, UnlockNames) {
  // The Venom Gland opens four units it does not train and two structures.
  EXPECT_EQ(unlockNames(BuildingType::VenomGland),
            (std::vector<std::string>{"Fangboi", "Trap Door", "Daddy Long Legs", "Widow", "Nerve Ganglion",
                                      "Spitter Nest"}));
  // The Silk Mill trains what it opens: only the structures are named.
  EXPECT_EQ(unlockNames(BuildingType::SilkMill), (std::vector<std::string>{"Venom Gland", "Web Trap"}));
  // A structure that opens nothing gives an empty list, which is why the Antenna's role above has
  // no "Unlocks" sentence.
  EXPECT_TRUE(unlockNames(BuildingType::Antenna).empty());
}

// The Reason code selects the sentence; for "TECH" the slot's kind then decides which of Unit,
// Building or Upgrade is looked up.
TEST(TooltipText, LockReason) {
  // Builds a disabled slot with only kind and reason set. The target fields keep their defaults,
  // so each case that needs a target sets it afterwards.
  auto act = [](ui::RailKind k, std::string reason) {
    ui::RailAction a;
    a.Kind = k;
    a.Reason = std::move(reason);
    a.Disabled = true;
    return a;
  };
  ui::RailAction trainTick = act(ui::RailTrain, "TECH");
  trainTick.Unit = UnitType::TickRider;
  ui::RailAction trainSelf = act(ui::RailTrain, "TECH");
  trainSelf.Unit = UnitType::Selfwright;
  ui::RailAction trainMite = act(ui::RailTrain, "TECH");
  trainMite.Unit = UnitType::Mite;
  ui::RailAction build = act(ui::RailBuild, "TECH");
  build.Building = BuildingType::VenomGland;
  // A command centre has no structure as its requirement, so there is no name to put in and the
  // general sentence is expected.
  ui::RailAction buildHQ = act(ui::RailBuild, "TECH");
  buildHQ.Building = BuildingType::Foundry;
  ui::RailAction buildUnknown = act(ui::RailBuild, "TECH");
  // A value beyond the 24 structure types must end in the general sentence too, not in a lookup
  // outside the table.
  buildUnknown.Building = static_cast<BuildingType>(40);
  ui::RailAction research0 = act(ui::RailResearch, "TECH");
  research0.Upgrade = upgrade::UpgradeType::CellularMemory;
  // A copy of research0 that differs only in Level, so the two expectations show that the level
  // alone decides whether a structure is named.
  ui::RailAction research1 = research0;
  research1.Level = 1;
  ui::RailAction research2 = act(ui::RailResearch, "TECH");
  research2.Upgrade = upgrade::UpgradeType::BarbedSilk;
  // Barbed Silk is researched at the Venom Gland, but its level 2 asks for the Nerve Ganglion: the
  // requirement belongs to the level, not to the structure that offers the research.
  research2.Level = 2;
  ui::RailAction researchNone = act(ui::RailResearch, "TECH");
  researchNone.Upgrade = static_cast<upgrade::UpgradeType>(30);
  researchNone.Level = 1;

  struct {
    // The player who asks, not the owner of the unit. With the Tick Rider asked for by
    // RirudiViruzezo, the required Nerve Ganglion follows the unit while "a second Bone Marrow"
    // follows the race.
    Race race;
    ui::RailAction a;
    // Codes without a sentence of their own come back unchanged, including the empty one. Matching
    // is case-sensitive, so "tech" is such a code while "TECH" is not.
    const char* want;
  } cases[] = {
      {Race::Rivuziva, act(ui::RailResearch, "BUSY"), "Already researching"},
      {Race::Rivuziva, act(ui::RailResearch, "DONE"), "Fully researched"},
      {Race::Rivuziva, act(ui::RailTrain, "FUNDS"), "Not enough resources"},
      {Race::Rivuziva, act(ui::RailTrain, "SUPPLY"), "Supply blocked — build a Cocoon Cluster"},
      {Race::RirudiViruzezo, act(ui::RailTrain, "SUPPLY"), "Supply blocked — build a Capillary Hub"},
      {Race::Vavuzoviv, act(ui::RailTrain, "SUPPLY"), "Supply blocked — build a Battery Bank"},
      {static_cast<Race>(7), act(ui::RailTrain, "SUPPLY"), "Supply blocked — build a Battery Bank"},
      {Race::Rivuziva, act(ui::RailTrain, "QUEUE FULL"), "QUEUE FULL"},
      {Race::Rivuziva, act(ui::RailTrain, "tech"), "tech"},
      {Race::Rivuziva, act(ui::RailTrain, ""), ""},
      {Race::Rivuziva, trainTick, "Requires Nerve Ganglion and a second Egg Sac"},
      {Race::Vavuzoviv, trainSelf, "Requires Server Rack and a second Foundry"},
      {Race::RirudiViruzezo, trainTick, "Requires Nerve Ganglion and a second Bone Marrow"},
      // An unknown race reads as the Vavuzoviv for both structures.
      {static_cast<Race>(9), trainSelf, "Requires Server Rack and a second Foundry"},
      {Race::Rivuziva, trainMite, "Requires Egg Sac"},
      {Race::Rivuziva, build, "Requires Silk Mill"},
      {Race::Vavuzoviv, buildHQ, "Requires a structure you do not have yet"},
      {Race::Vavuzoviv, buildUnknown, "Requires a structure you do not have yet"},
      {Race::RirudiViruzezo, research0, "Requires a structure you do not have yet"},
      {Race::RirudiViruzezo, research1, "Requires Thymus"},
      {Race::Rivuziva, research2, "Requires Nerve Ganglion"},
      {Race::Rivuziva, researchNone, "Requires a structure you do not have yet"},
      {Race::Rivuziva, act(ui::RailOrder, "TECH"), "Requires a structure you do not have yet"},
      {Race::Rivuziva, act(ui::RailAbility, "TECH"), "Requires a structure you do not have yet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lockReason(c.race, c.a), c.want) << c.a.Reason << " kind " << c.a.Kind;
  }
  // An upgrade's requirement is its own faction's tier-2 structure, whoever asks.
  ui::RailAction bots = act(ui::RailResearch, "TECH");
  bots.Upgrade = upgrade::UpgradeType::NaniteRepair;
  bots.Level = 3;
  EXPECT_EQ(lockReason(Race::Rivuziva, bots), "Requires Server Rack");
}

// The names of worker, command centre, extractor and supply structure change with the race; the
// second line of each tip does not.
TEST(TooltipText, ResourceTips) {
  struct {
    // Column -1 checks that values outside 0 and 1 fall to supply on the negative side as well.
    int column;
    Race race;
    const char* title;
    const char* line1;
    const char* line2;
  } cases[] = {
      {0, Race::Rivuziva, "Energy", "Mites mine it from energy nodes and carry it to your Egg Sac.",
       "Pays for workers, structures and your basic army."},
      {0, Race::RirudiViruzezo, "Energy",
       "Platelets mine it from energy nodes and carry it to your Bone Marrow.",
       "Pays for workers, structures and your basic army."},
      {0, Race::Vavuzoviv, "Energy", "Wrenchlings mine it from energy nodes and carry it to your Foundry.",
       "Pays for workers, structures and your basic army."},
      {1, Race::Rivuziva, "Biomass",
       "Build a Silk Extractor on a biomass deposit; it draws biomass on its own.",
       "Advanced units and research need it."},
      {1, Race::RirudiViruzezo, "Biomass",
       "Build a Hemoglobin Pump on a biomass deposit; it draws biomass on its own.",
       "Advanced units and research need it."},
      {1, Race::Vavuzoviv, "Biomass", "Build a Drill Rig on a biomass deposit; it draws biomass on its own.",
       "Advanced units and research need it."},
      {2, Race::Rivuziva, "Supply", "Every unit takes supply. Each Cocoon Cluster adds more.",
       "Supply tops out at 200."},
      {2, Race::RirudiViruzezo, "Supply", "Every unit takes supply. Each Capillary Hub adds more.",
       "Supply tops out at 200."},
      {2, Race::Vavuzoviv, "Supply", "Every unit takes supply. Each Battery Bank adds more.",
       "Supply tops out at 200."},
      {-1, Race::Vavuzoviv, "Supply", "Every unit takes supply. Each Battery Bank adds more.",
       "Supply tops out at 200."},
      {0, static_cast<Race>(5), "Energy",
       "Wrenchlings mine it from energy nodes and carry it to your Foundry.",
       "Pays for workers, structures and your basic army."},
  };
  for (const auto& c : cases) {
    const tooltip t = resourceTip(c.column, c.race);
    EXPECT_EQ(t.title, c.title);
    // Comparing the whole vector also fixes the number of lines at two.
    EXPECT_EQ(t.lines, (std::vector<std::string>{c.line1, c.line2}))
        << c.column << " " << static_cast<int>(c.race);
    EXPECT_EQ(t.hotkey, "");
    EXPECT_EQ(t.warn, "");
    // An empty label shows that the cost slot was left untouched, since a resource tip has no
    // price of its own.
    EXPECT_EQ(t.cost.Label, "");
  }
}

TEST(TooltipText, DamageAndReach) {
  EXPECT_EQ(damageName(unit::DamageType::Normal), "normal");
  EXPECT_EQ(damageName(unit::DamageType::Concussive), "concussive");
  EXPECT_EQ(damageName(unit::DamageType::Explosive), "explosive");
  EXPECT_EQ(damageName(static_cast<unit::DamageType>(9)), "normal");
  EXPECT_EQ(reach(true, true), "ground and air");
  // Exactly one true argument pins the parameter order, ground before air; the cases with equal
  // arguments could not reveal a swap.
  EXPECT_EQ(reach(false, true), "air only");
  EXPECT_EQ(reach(true, false), "ground only");
  EXPECT_EQ(reach(false, false), "nothing");
}

// What a structure trains depends on the race asked about, but what it unlocks depends on the
// structure alone. Asked for its own faction, the same Assembly Line lists Clanker, Buzzer, Zapper
// and 7 more.
TEST(TooltipText, RoleFollowsTheRailOfTheRaceAsked) {
  // A barracks whose rail offers no unit for the race asked about trains "the army".
  EXPECT_EQ(buildingRole(BuildingType::AssemblyLine, Race::Rivuziva),
            "Trains the army. Unlocks R&D Bay, Firewall.");
  // A type outside the tables has no sentence at all.
  EXPECT_EQ(buildingRole(static_cast<BuildingType>(50), Race::Rivuziva), ".");
}

}  // namespace
}  // namespace corv::hud
