/*
 * Runs the rail and icon functions over small case tables and compares the slots they return with
 * literal labels, hotkeys and icon paths, so a changed text or slot order shows up as a failure.
 * Races, structures and units are written as plain integers and cast, which lets the same tables
 * hold valid types and values outside the enums. The order and sell slots are copied from
 * templates shared by the whole program, so some tests edit one result and ask again to prove that
 * the edit stayed in the copy. No test depends on another having run first.
 */
#include "internal/engine/ui/rail.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corv::ui {
namespace {

using building::BuildingType;
using unit::Race;
using unit::UnitType;

// The cast does no range check, so tests can pass a race such as 7 or -1 and reach the fallback to
// the third faction.
Race RaceOf(int i) { return static_cast<Race>(i); }
// Values outside 0-23, such as 40 or -1, stand for a structure that does not exist.
BuildingType B(int i) { return static_cast<BuildingType>(i); }
// Values outside 0-32 stand for a unit type that does not exist.
UnitType U(int i) { return static_cast<UnitType>(i); }

// Keeps slot order, so one comparison of the result checks the number of slots, their order and
// their texts together.
std::vector<std::string> labels(const std::vector<RailAction>& rail) {
  std::vector<std::string> out;
  for (const RailAction& a : rail) out.push_back(a.Label);
  return out;
}

// Joins the keys with no separator, so a position in the string matches a slot only while each key
// is one letter. The build, train and research rails tested with it meet that; a sell slot, whose
// key is "Delete", would not.
std::string hotkeys(const std::vector<RailAction>& rail) {
  std::string out;
  for (const RailAction& a : rail) out += a.Hotkey;
  return out;
}

// The fields the input handler fills in must come out of the rail empty.
void expectUnfilled(const RailAction& a, const std::string& where) {
  // The where text names the race, structure or slot being checked, since a failure here reports
  // this line and not the caller's loop position.
  EXPECT_FALSE(a.Disabled) << where;
  EXPECT_EQ(a.Reason, "") << where;
  EXPECT_EQ(a.Name, "") << where;
  EXPECT_EQ(a.Blurb, "") << where;
  EXPECT_EQ(a.Cost, resource::Cost{}) << where;
  EXPECT_EQ(a.Supply, 0) << where;
  EXPECT_EQ(a.Time, 0) << where;
  EXPECT_EQ(a.CooldownMax, 0) << where;
  EXPECT_EQ(a.MaxLevel, 0) << where;
}

// A menu lists eight structures and buildMenu inserts the worker just before the last one. For
// race 0, i = 7 is the last structure, so Train Mite is pushed first and Spitter Nest follows it,
// making nine slots.
TEST(RailActions, BuildMenuOfEveryFaction) {
  struct Case {
    int race;
    std::vector<std::string> labels;
  } cases[] = {
      {0,
       {"Build Egg Sac", "Build Cocoon Cluster", "Build Silk Mill", "Build Venom Gland", "Build Web Trap",
        "Build Silk Extractor", "Build Nerve Ganglion", "Train Mite", "Build Spitter Nest"}},
      {1,
       {"Build Bone Marrow", "Build Capillary Hub", "Build Stem Cell Cluster", "Build Antibody Lab",
        "Build Clot Barricade", "Build Hemoglobin Pump", "Build Lymph Node", "Train Platelet",
        "Build Thymus"}},
      {2,
       {"Build Foundry", "Build Battery Bank", "Build Assembly Line", "Build R&D Bay", "Build Firewall",
        "Build Drill Rig", "Build Antenna", "Train Wrenchling", "Build Server Rack"}},
      // Any race but the first two gets the Vavuzoviv menu.
      {7,
       {"Build Foundry", "Build Battery Bank", "Build Assembly Line", "Build R&D Bay", "Build Firewall",
        "Build Drill Rig", "Build Antenna", "Train Wrenchling", "Build Server Rack"}},
  };
  for (const Case& c : cases) {
    const std::string where = "race " + std::to_string(c.race);
    // The structure argument plays no part in a build menu.
    for (int b : {0, 9, 40}) {
      const std::vector<RailAction> rail = RailActions(RaceOf(c.race), B(b), false);
      EXPECT_EQ(labels(rail), c.labels) << where;
      // Keys follow a structure's role and not its position or faction, which is why one string
      // fits all the races. Capillary Hub is race 1's supply structure and gets B; Thymus fills
      // none of the roles buildKey compares and falls through to G. Q is the worker's key.
      EXPECT_EQ(hotkeys(rail), "CBVTDXNQG") << where;
    }
    const std::vector<RailAction> rail = RailActions(RaceOf(c.race), B(0), false);
    // An assertion that ends the test, because the slot checks below rely on index 7 being the
    // worker and index 8 the advanced structure.
    ASSERT_EQ(rail.size(), 9u) << where;
    for (size_t i = 0; i < rail.size(); ++i) {
      const RailAction& a = rail[i];
      const std::string slot = where + " slot " + std::to_string(i);
      if (i == 7) {
        EXPECT_EQ(a.Kind, RailTrain) << slot;
        EXPECT_TRUE(unit::IsWorker(a.Unit)) << slot;
        EXPECT_EQ(a.Label, "Train " + std::string(unit::String(a.Unit))) << slot;
        // value() throws when the type has no icon, so a missing table entry fails the test
        // instead of comparing equal to an empty path.
        EXPECT_EQ(a.Icon, UnitIcon(a.Unit).value()) << slot;
      } else {
        EXPECT_EQ(a.Kind, RailBuild) << slot;
        EXPECT_EQ(a.Label, "Build " + std::string(building::String(a.Building))) << slot;
        // A build slot whose type has no icon gets the generic button picture; comparing with the
        // per-type path shows that this fallback was not taken.
        EXPECT_EQ(a.Icon, BuildingIcon(a.Building).value()) << slot;
      }
      expectUnfilled(a, slot);
    }
  }
}

// structureRail tries research first and looks at units only when no research slot was made and
// the structure is a producer. Train keys count the slots already made, not the position in the
// faction's list: a Silk Mill skips Mite, so Spiderling, second in the list, still gets Q. Its ten
// units use up QWERTASDFG, ending with Goliath on G.
TEST(RailActions, StructureRails) {
  struct Case {
    int race;
    int building;
    RailKind kind;  // of every slot
    std::vector<std::string> labels;
    std::string keys;
  } cases[] = {
      {0, 4, RailBuild, {}, ""},   // Cocoon Cluster: neither researches nor trains
      {0, 40, RailBuild, {}, ""},  // no such structure
      {0, -1, RailBuild, {}, ""},
      {1, 1, RailTrain, {}, ""},  // a Silk Mill trains nothing of the Rirudi Viruzezo list
      {0, 8, RailTrain, {}, ""},  // nor a Bone Marrow anything of the Rivuziva list
      {0,
       1,
       RailTrain,
       {"Train Spiderling", "Train Spinnerette", "Train Fangboi", "Train Trap Door", "Train Daddy Long Legs",
        "Train Widow", "Train Brood Mother", "Train Tick Rider", "Train Tardigrade", "Train Goliath"},
       "QWERTASDFG"},
      // The worker is the only unit a headquarters trains, and it still takes the first letter.
      {1, 8, RailTrain, {"Train Platelet"}, "Q"},
      // An unknown race trains from the Vavuzoviv list, as its build menu is the Vavuzoviv one.
      {7,
       17,
       RailTrain,
       {"Train Clanker", "Train Buzzer", "Train Zapper", "Train Bugbot", "Train CTRL-ALT-DELETE",
        "Train Overclocked", "Train Mainframe", "Train Grey Goo", "Train Selfwright", "Train Dreadnought"},
       "QWERTASDFG"},
      {0,
       6,
       RailResearch,
       {"Research Chitin Plating", "Research Silk Surge", "Research Pheromone Aura", "Research Symbiosis"},
       "QWER"},
      // Research belongs to the structure, whatever race is asked with it.
      {0,
       15,
       RailResearch,
       {"Research Efficient Clotting", "Research Cellular Memory", "Research Apoptosis"},
       "QWE"},
      {2,
       22,
       RailResearch,
       {"Research Optimized Drilling", "Research Nanite Repair", "Research Swarm Protocols"},
       "QWE"},
  };
  for (const Case& c : cases) {
    const std::string where = "race " + std::to_string(c.race) + " building " + std::to_string(c.building);
    const std::vector<RailAction> rail = RailActions(RaceOf(c.race), B(c.building), true);
    EXPECT_EQ(labels(rail), c.labels) << where;
    EXPECT_EQ(hotkeys(rail), c.keys) << where;
    // An empty rail skips this loop, so the kind given in the rows without labels is not compared
    // with anything.
    for (const RailAction& a : rail) {
      EXPECT_EQ(a.Kind, c.kind) << where;
      if (a.Kind == RailTrain) {
        EXPECT_TRUE(building::CanProduce(B(c.building), a.Unit)) << where << " " << a.Label;
        EXPECT_EQ(a.Icon, UnitIcon(a.Unit).value()) << where;
      } else {
        // The optional is dereferenced without a check: structureRail leaves out an upgrade that
        // has no definition, so a research slot that reaches this line has one.
        EXPECT_EQ(upgrade::DefinitionFor(a.Upgrade)->ResearchedAt, B(c.building)) << where << " " << a.Label;
        EXPECT_EQ(a.Icon, "hud/button_build.png") << where;
      }
      expectUnfilled(a, where);
    }
  }
}

// The input handler rewrites labels and sets disabled flags in place, so a rail built for one call
// must not carry such edits into the next.
TEST(RailActions, EveryCallIsIndependent) {
  std::vector<RailAction> first = RailActions(RaceOf(0), B(1), true);
  first[0].Label = "changed";
  first[0].Disabled = true;
  const std::vector<RailAction> second = RailActions(RaceOf(0), B(1), true);
  EXPECT_EQ(second[0].Label, "Train Spiderling");
  EXPECT_FALSE(second[0].Disabled);
}

TEST(LoadoutFor, FactionsAndFallback) {
  const Loadout riv = LoadoutFor(RaceOf(0));
  EXPECT_EQ(riv.HQ, BuildingType::EggSac);
  EXPECT_EQ(riv.Detector, BuildingType::NerveGanglion);
  EXPECT_EQ(riv.Combat, UnitType::Spiderling);
  const Loadout rir = LoadoutFor(RaceOf(1));
  EXPECT_EQ(rir.Supply, BuildingType::CapillaryHub);
  EXPECT_EQ(rir.Worker, UnitType::Platelet);
  const Loadout vav = LoadoutFor(RaceOf(2));
  EXPECT_EQ(vav.Extractor, BuildingType::DrillRig);
  EXPECT_EQ(vav.Combat, UnitType::Clanker);
  // Compares the whole role table, not a few fields, so a fallback that mixed two factions would
  // be noticed. The values lie below, just above and well above the valid range of 0-2.
  for (int r : {-1, 3, 9}) EXPECT_EQ(LoadoutFor(RaceOf(r)), vav) << "race " << r;
  // Every key type belongs to the faction it is named for.
  for (int r : {0, 1, 2}) {
    const Loadout lo = LoadoutFor(RaceOf(r));
    for (BuildingType b : {lo.HQ, lo.Barracks, lo.Supply, lo.Tech, lo.Defense, lo.Extractor, lo.Detector}) {
      EXPECT_EQ(building::StatsFor(b).Race, RaceOf(r)) << "race " << r << " " << building::String(b);
    }
    EXPECT_EQ(unit::RaceFor(lo.Worker), RaceOf(r));
    EXPECT_EQ(unit::RaceFor(lo.Combat), RaceOf(r));
    EXPECT_TRUE(unit::IsWorker(lo.Worker));
  }
}

// The templates carry a label but no name or icon; CommandCard adds both to its copies. That is
// why the label and the name are compared with the same expected text.
TEST(CommandCard, OrdersWithNamesAndIcons) {
  struct Want {
    Order order;
    std::string label, key, icon;
  } want[] = {
      {OrderAttack, "Attack", "A", "hud/button_attack.png"},
      {OrderMove, "Move", "M", "hud/button_move.png"},
      {OrderStop, "Stop", "S", "hud/button_move.png"},
      {OrderHold, "Hold position", "H", "hud/button_move.png"},
      {OrderPatrol, "Patrol", "P", "hud/button_move.png"},
  };
  const std::vector<RailAction> card = CommandCard();
  // Must hold before the loop, which indexes want by the card's positions and would read past its
  // end if the card were longer.
  ASSERT_EQ(card.size(), std::size(want));
  for (size_t i = 0; i < card.size(); ++i) {
    const RailAction& a = card[i];
    EXPECT_EQ(a.Kind, RailOrder) << i;
    EXPECT_EQ(a.Order, want[i].order) << i;
    EXPECT_EQ(a.Label, want[i].label) << i;
    EXPECT_EQ(a.Name, want[i].label) << i;
    EXPECT_EQ(a.Hotkey, want[i].key) << i;
    EXPECT_EQ(a.Icon, want[i].icon) << i;
    EXPECT_FALSE(a.Blurb.empty()) << i;
    EXPECT_EQ(a.Cost, resource::Cost{}) << i;
  }
  EXPECT_EQ(card[0].Blurb,
            "Attack-move: advance and fight anything met on the way. Click a target to attack it.");
  EXPECT_EQ(card[3].Blurb, "Stand ground and fire at anything in range, without chasing.");
}

// Two different leaks are looked for: second was made before the edits and would show storage
// shared between copies, while third is made after them and would show an edit that reached the
// template.
TEST(CommandCard, CopiesAreIndependentOfEachOtherAndTheTemplate) {
  std::vector<RailAction> first = CommandCard();
  const std::vector<RailAction> second = CommandCard();
  first[0].Label = "Attack  [BUSY]";
  first[0].Name = "x";
  first[0].Icon.clear();
  first[4].Disabled = true;
  // Shortens only this vector; the size check on third proves that the next card still has all
  // five orders.
  first.pop_back();
  EXPECT_EQ(second[0].Label, "Attack");
  EXPECT_EQ(second[0].Name, "Attack");
  EXPECT_EQ(second[0].Icon, "hud/button_attack.png");
  EXPECT_FALSE(second[4].Disabled);
  const std::vector<RailAction> third = CommandCard();
  ASSERT_EQ(third.size(), 5u);
  EXPECT_EQ(third[0].Label, "Attack");
  EXPECT_EQ(third[0].Icon, "hud/button_attack.png");
  EXPECT_FALSE(third[4].Disabled);
}

// Unlike the order slots, the sell template already holds its name, so SellAction only has to add
// the icon to its copy.
TEST(SellAction, SlotAndIndependentCopies) {
  RailAction a = SellAction();
  EXPECT_EQ(a.Kind, RailSell);
  EXPECT_EQ(a.Label, "Sell");
  EXPECT_EQ(a.Name, "Sell");
  EXPECT_EQ(a.Hotkey, "Delete");
  EXPECT_EQ(a.Icon, "hud/button_move.png");
  EXPECT_EQ(
      a.Blurb,
      "Takes the structure down, paying back less the more it is damaged. The first press asks to confirm.");
  EXPECT_EQ(a.Cost, resource::Cost{});
  // Uses the handler's form for a disabled label, two spaces and the reason in brackets, then asks
  // for a new slot to see the plain label again.
  a.Label = "Sell  [FUNDS]";
  EXPECT_EQ(SellAction().Label, "Sell");
}

// Padding only appends: three research slots padded to 10 gain seven empty ones at indexes 3 to 9,
// and the first three stay where they were.
TEST(PadTo, GrowsShortRailsAndLeavesLongOnesAlone) {
  const std::vector<RailAction> three = RailActions(RaceOf(2), B(22), true);
  ASSERT_EQ(three.size(), 3u);
  const std::vector<RailAction> padded = PadTo(three, 10);
  ASSERT_EQ(padded.size(), 10u);
  std::vector<std::string> head = labels(padded);
  head.resize(3);
  EXPECT_EQ(head, labels(three));
  for (size_t i = 3; i < padded.size(); ++i) {
    EXPECT_EQ(padded[i].Kind, RailEmpty) << i;
    EXPECT_EQ(padded[i].Label, "") << i;
    EXPECT_EQ(padded[i].Hotkey, "") << i;
    EXPECT_EQ(padded[i].Icon, "") << i;
  }

  // Five orders, four upgrades of structure 6, two slots of structure 2 and the sell slot make
  // twelve, more than a card of ten.
  std::vector<RailAction> twelve = CommandCard();
  for (const RailAction& a : RailActions(RaceOf(0), B(6), true)) twelve.push_back(a);
  for (const RailAction& a : RailActions(RaceOf(0), B(2), true)) twelve.push_back(a);
  twelve.push_back(SellAction());
  ASSERT_EQ(twelve.size(), 12u);
  // PadTo compares sizes as signed integers, so 0 and -3 add nothing; an unsigned comparison would
  // turn -3 into a huge count and keep appending. The rail is passed by value, so twelve is the
  // same in each round.
  for (int n : {10, 12, 0, -3}) {
    const std::vector<RailAction> same = PadTo(twelve, n);
    EXPECT_EQ(labels(same), labels(twelve)) << "n " << n;
  }
  EXPECT_EQ(PadTo({}, 2).size(), 2u);
}

// A new RailAction starts as a build slot, so Spacer has to set the kind. Without that, FillIcon
// would give the padding a structure's picture.
TEST(Spacer, IsAnEmptySlot) {
  RailAction s = Spacer();
  EXPECT_EQ(s.Kind, RailEmpty);
  EXPECT_EQ(s.Label, "");
  EXPECT_EQ(s.Hotkey, "");
  s.FillIcon();
  EXPECT_EQ(s.Icon, "");
}

// Missing art is handled differently by kind: structure 40 falls back to the build button, while
// unit 40 leaves the icon empty.
TEST(FillIcon, ByKind) {
  struct Case {
    int kind;
    int target;  // the building, unit or order of the slot, as its kind reads it
    std::string preset;
    std::string want;
  } cases[] = {
      {RailBuild, 18, "", "buildings/rdbay.png"},
      {RailBuild, 40, "", "hud/button_build.png"},
      {RailBuild, -1, "", "hud/button_build.png"},
      {RailTrain, 25, "", "units/ctrlaltdelete.png"},
      {RailTrain, 40, "", ""},
      {RailResearch, 3, "", "hud/button_build.png"},
      {RailOrder, OrderAttack, "", "hud/button_attack.png"},
      {RailOrder, OrderPatrol, "", "hud/button_move.png"},
      {RailOrder, 5, "", ""},
      {RailCancel, 0, "", "hud/button_move.png"},
      {RailSell, 0, "", "hud/button_move.png"},
      {RailAbility, 0, "", "hud/button_attack.png"},
      {RailEmpty, 0, "", ""},
      {12, 0, "", ""},
      // A slot that already has an icon keeps it, whatever its kind.
      {RailBuild, 18, "mine.png", "mine.png"},
      {RailTrain, 40, "mine.png", "mine.png"},
      {RailAbility, 0, "mine.png", "mine.png"},
  };
  for (const Case& c : cases) {
    RailAction a;
    // RailKind has int as its underlying type, so 12 is a legal value that names no kind, and
    // FillIcon must leave such a slot alone.
    a.Kind = static_cast<RailKind>(c.kind);
    // The target goes into the structure, unit, upgrade and order fields alike, so the case tables
    // need one number and the kind alone decides which field is read.
    a.Building = B(c.target);
    a.Unit = U(c.target);
    a.Upgrade = static_cast<upgrade::UpgradeType>(c.target);
    a.Order = static_cast<Order>(c.target);
    a.Icon = c.preset;
    a.FillIcon();
    EXPECT_EQ(a.Icon, c.want) << "kind " << c.kind << " target " << c.target << " preset \"" << c.preset
                              << "\"";
  }
}

TEST(OrderIcon, EveryValue) {
  EXPECT_EQ(OrderIcon(OrderAttack), "hud/button_attack.png");
  for (Order o : {OrderMove, OrderStop, OrderHold, OrderPatrol})
    EXPECT_EQ(OrderIcon(o), "hud/button_move.png") << o;
  // The values just below and just above the five orders, and one far away, give an empty path and
  // not a default picture.
  for (int o : {-1, 5, 100}) EXPECT_EQ(OrderIcon(static_cast<Order>(o)), "") << o;
}

TEST(Icons, TablesAndStems) {
  EXPECT_EQ(UnitIcon(U(0)), "units/mite.png");
  EXPECT_EQ(UnitIcon(U(25)), "units/ctrlaltdelete.png");
  EXPECT_EQ(UnitIcon(U(29)), "units/selfwright.png");
  EXPECT_EQ(UnitIcon(U(32)), "units/dreadnought.png");
  EXPECT_EQ(BuildingIcon(B(0)), "buildings/egg_sac.png");
  EXPECT_EQ(BuildingIcon(B(18)), "buildings/rdbay.png");
  EXPECT_EQ(BuildingIcon(B(23)), "buildings/antenna.png");
  // 33 and 24 are the first values past the end of each table, where a bound that is off by one
  // would show.
  for (int u : {-1, 33, 1000}) EXPECT_FALSE(UnitIcon(U(u)).has_value()) << u;
  for (int b : {-1, 24, 40}) EXPECT_FALSE(BuildingIcon(B(b)).has_value()) << b;

  // The stem lists are what the renderer and the art generator name files by, so every icon path
  // must be made from them, and no two types may share art.
  ASSERT_EQ(UnitIconStems().size(), static_cast<size_t>(unit::NumUnitTypes));
  ASSERT_EQ(BuildingIconStems().size(), static_cast<size_t>(building::NumBuildingTypes));
  // Holds views and not copies of the stems, which works because the set is only used while the
  // stem tables it points into exist.
  std::set<std::string_view> seen;
  for (int u = 0; u < unit::NumUnitTypes; ++u) {
    const std::string_view stem = UnitIconStems()[u];
    EXPECT_EQ(UnitIcon(U(u)), "units/" + std::string(stem) + ".png") << u;
    // insert reports false when the stem is already in the set, so the second of two types sharing
    // art fails and is printed.
    EXPECT_TRUE(seen.insert(stem).second) << stem;
  }
  // Units and buildings have separate folders, so a stem only has to be unique within its own
  // list.
  seen.clear();
  for (int b = 0; b < building::NumBuildingTypes; ++b) {
    const std::string_view stem = BuildingIconStems()[b];
    EXPECT_EQ(BuildingIcon(B(b)), "buildings/" + std::string(stem) + ".png") << b;
    EXPECT_TRUE(seen.insert(stem).second) << stem;
  }
}

// DisabledReason checks the known codes first, then the ability kind, then shows a leftover code
// as it stands, and last falls back to "unavailable". So "BUSY!" on an ability reads as
// recharging, while "FUNDS " on a train slot comes back unchanged, trailing space included.
TEST(DisabledReason, CodesKindsAndFallbacks) {
  struct Case {
    RailKind kind;
    std::string reason;
    std::string want;
  } cases[] = {
      {RailResearch, "BUSY", "Already researching"},
      {RailResearch, "DONE", "Barbed Silk is fully researched"},
      {RailBuild, "TECH", "Barbed Silk needs another structure first"},
      {RailTrain, "FUNDS", "Not enough resources for Barbed Silk"},
      {RailTrain, "SUPPLY", "Supply blocked: build more supply"},
      {RailTrain, "QUEUE FULL", "Queue full"},
      // A known code wins over the kind.
      {RailAbility, "FUNDS", "Not enough resources for Barbed Silk"},
      {RailAbility, "SUPPLY", "Supply blocked: build more supply"},
      // Any other code on an ability, or none, means it is recharging.
      {RailAbility, "COOLDOWN", "Barbed Silk is recharging"},
      {RailAbility, "", "Barbed Silk is recharging"},
      // Codes are matched whole: a near miss is an unknown code and shows as it stands.
      {RailTrain, "FUNDS ", "FUNDS "},
      {RailTrain, "funds", "funds"},
      {RailTrain, "QUEUE", "QUEUE"},
      {RailAbility, "BUSY!", "Barbed Silk is recharging"},
      {RailSell, "Confirm first", "Confirm first"},
      {RailBuild, "", "Barbed Silk is unavailable"},
  };
  for (const Case& c : cases) {
    RailAction a;
    a.Kind = c.kind;
    a.Reason = c.reason;
    a.Name = "Barbed Silk";
    // Set to match real use; DisabledReason looks at the reason, kind and name, not at this flag.
    a.Disabled = true;
    EXPECT_EQ(DisabledReason(a), c.want) << "kind " << c.kind << " reason \"" << c.reason << "\"";
  }
}

}  // namespace
}  // namespace corv::ui
