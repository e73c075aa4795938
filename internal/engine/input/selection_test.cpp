/*
 * Places units and structures in a fixture world, feeds clicks, drags and keys to a Handler, and
 * compares the resulting selection, control groups or viewport with what is expected. Owner 0 is
 * the local player and owner 1 the opponent. Some tests call the selection methods directly,
 * others go through handleLeftPress or handleKey and so cover the routing of input as well.
 * Handler calls run under its lock, and time between clicks passes through clock.Advance, so the
 * double-click limit can be tested exactly. Expected IDs are listed in ascending order, as the
 * selection returns them.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "internal/engine/input/fixture_test.h"

namespace corv::input::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using unit::UnitType;
using Ids = std::vector<uint64_t>;

class Selection : public MatchFixture {};

// What a click finds: own units before enemies under the cursor, then the nearer centre, then the
// lower ID; enemies the player cannot see are passed over for the structures below them.
TEST_F(Selection, PickAtPrefersOwnThenNearerThenLowerID) {
  struct Case {
    std::string name;
    std::function<uint64_t(MatchFixture&)> setup;  // places the entities, returns the one expected
    double x, y;                                   // the click
  };
  const std::vector<Case> cases = {
      {"own unit over a nearer enemy",
       [](MatchFixture& f) {
         // The click at 504 is 4 away from the own unit and only 1 from the enemy, so distance
         // alone would give the wrong answer.
         const auto own = f.unitAt(UnitType::Fangboi, 0, 500, 500);
         f.unitAt(UnitType::Fangboi, 1, 503, 500);
         return own;
       },
       504, 500},
      {"nearer centre between own units",
       [](MatchFixture& f) {
         // The click is 5 from the first unit and 1 from the second, so the later, higher ID has
         // to win.
         f.unitAt(UnitType::Fangboi, 0, 500, 500);
         return f.unitAt(UnitType::Fangboi, 0, 506, 500);
       },
       505, 500},
      {"lowest ID on a tie",
       [](MatchFixture& f) {
         // Both units are 5 away from the click at 505, which leaves only the order of the search
         // to decide.
         const auto first = f.unitAt(UnitType::Fangboi, 0, 500, 500);
         f.unitAt(UnitType::Fangboi, 0, 510, 500);
         return first;
       },
       505, 500},
      {"nearer enemy between two enemies",
       [](MatchFixture& f) {
         f.unitAt(UnitType::Fangboi, 1, 500, 500);
         return f.unitAt(UnitType::Fangboi, 1, 508, 500);
       },
       507, 500},
      {"cloaked enemy falls through to the structure below",
       [](MatchFixture& f) {
         // The structure lies under the click and belongs to the opponent too, so a result shows
         // both that the cloaked unit was skipped and that a visible foreign structure can be
         // picked.
         const auto b = f.structureAt(building::BuildingType::SilkMill, 1, 450, 450);
         auto& u = f.w->Units.at(f.unitAt(UnitType::Fangboi, 1, 500, 500));
         u.Cloaked = true;
         u.Revealed = 0;
         return b;
       },
       500, 500},
      {"enemy under its own canopy falls through to nothing",
       [](MatchFixture& f) {
         f.unitAt(UnitType::Fangboi, 1, 500, 500);
         // The canopy is put straight into the world at the unit's own position. With no structure
         // placed, the hidden unit leaves nothing to find.
         f.w->Canopies = std::vector<world::Canopy>{{500, 500, 120, 1, 30}};
         // Zero stands for no hit: the loop below then expects found to be false and the ID to be
         // 0.
         return uint64_t{0};
       },
       500, 500},
      {"a seen enemy is picked", [](MatchFixture& f) { return f.unitAt(UnitType::Fangboi, 1, 500, 500); },
       500, 500},
      {"structure edge counts",
       [](MatchFixture& f) {
         // The click falls exactly on the structure's corner, which the inclusive comparisons in
         // pickAt accept.
         const auto b = f.structureAt(building::BuildingType::SilkMill, 0, 600, 600);
         return b;
       },
       600, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest has already run SetUp before this body and runs TearDown after it, so each case
    // tears down first and then sets up again. Without that, entities from earlier cases would
    // still lie under the next click.
    TearDown();
    SetUp();
    const uint64_t want = c.setup(*this);
    pickResult got;
    locked([&] { got = h->pickAt(c.x, c.y); });
    EXPECT_EQ(got.found, want != 0);
    EXPECT_EQ(got.id, want);
  }
}

TEST_F(Selection, ClickOnNothingClearsUnlessShift) {
  const auto a = unitAt(UnitType::Fangboi, 0, 500, 500);
  auto& enemy = w->Units.at(unitAt(UnitType::Fangboi, 1, 1500, 500));
  // A cloaked enemy makes this stricter than bare ground: the click must behave as if nothing were
  // there.
  enemy.Cloaked = true;
  const Ids just{a};
  me->Select(just);
  // clickSelect gets Shift as an argument, so the key state is set along with it to keep the two
  // in agreement.
  key(kShift, true);
  locked([&] { h->clickSelect(true, 1500, 500); });  // only a hidden enemy there
  EXPECT_EQ(selected(), just);
  key(kShift, false);
  locked([&] { h->clickSelect(false, 1500, 500); });
  EXPECT_TRUE(selected().empty());
}

TEST_F(Selection, DoubleClickTakesTheTypeOnScreenWithinTheWindowOnly) {
  const auto a = unitAt(UnitType::Fangboi, 0, 500, 500);
  const auto b = unitAt(UnitType::Fangboi, 0, 900, 700);
  // Close to the lower right corner of the 1920 by 1080 view, but with its centre still inside, so
  // it belongs to the units on screen.
  const auto c = unitAt(UnitType::Fangboi, 0, 1900, 1070);
  unitAt(UnitType::Fangboi, 0, 3000, 2500);  // off screen
  unitAt(UnitType::Mite, 0, 700, 500);       // another type
  unitAt(UnitType::Fangboi, 1, 800, 800);    // foreign
  struct Case {
    std::string name;
    grevel::task::Duration gap;
    Ids want;
  };
  // The two gaps lie on either side of the strict comparison in clickSelect: a gap equal to the
  // window is already too long.
  const std::vector<Case> cases = {
      {"349.999 ms is a double click", microseconds(349999), Ids{a, b, c}},
      {"350 ms is a single click", milliseconds(350), Ids{a}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    me->ClearSelection();
    // Moves well past the window, so that the last click of the previous case cannot pair with the
    // first one of this case.
    clock.Advance(std::chrono::seconds(5));
    locked([&] { h->clickSelect(false, 500, 500); });
    EXPECT_EQ(selected(), Ids{a});
    clock.Advance(k.gap);
    locked([&] { h->clickSelect(false, 500, 500); });
    EXPECT_EQ(selected(), k.want);
  }
  // After a double click a third quick click is a single one again.
  clock.Advance(std::chrono::seconds(5));
  locked([&] {
    h->clickSelect(false, 500, 500);
    h->clickSelect(false, 500, 500);
  });
  EXPECT_EQ(selected(), (Ids{a, b, c}));
  // The clock has not moved since the double click, so only the forgotten click makes this one
  // single.
  locked([&] { h->clickSelect(false, 500, 500); });
  EXPECT_EQ(selected(), Ids{a});
}

// One click is enough, since Ctrl needs no earlier click. The Ctrl state has to be set through the
// key, because clickSelect reads it itself.
TEST_F(Selection, CtrlClickOnAStructureTakesItsTypeOnScreenAtOnce) {
  const auto s1 = structureAt(building::BuildingType::SilkMill, 0, 300, 300);
  const auto s2 = structureAt(building::BuildingType::SilkMill, 0, 1200, 600);
  structureAt(building::BuildingType::SilkMill, 0, 3500, 2500);  // off screen
  structureAt(building::BuildingType::VenomGland, 0, 600, 300);  // another type
  structureAt(building::BuildingType::SilkMill, 1, 900, 300);    // foreign
  key(kCtrl, true);
  locked([&] { h->clickSelect(false, 310, 310); });
  EXPECT_EQ(selected(), (Ids{s1, s2}));
}

TEST_F(Selection, ShiftClickOnAnEnemyChangesNothingAPlainClickInspectsIt) {
  const auto a = unitAt(UnitType::Fangboi, 0, 500, 500);
  const auto e = unitAt(UnitType::Fangboi, 1, 1000, 500);
  const Ids just{a};
  me->Select(just);
  key(kShift, true);
  // The enemy is found but not owned, so with Shift neither Select nor ToggleInSelection is
  // called.
  locked([&] { h->clickSelect(true, 1000, 500); });
  EXPECT_EQ(selected(), just);
  // Shift toggles own units.
  const auto b = unitAt(UnitType::Fangboi, 0, 1300, 500);
  locked([&] { h->clickSelect(true, 1300, 500); });
  EXPECT_EQ(selected(), (Ids{a, b}));
  key(kShift, false);
  clock.Advance(std::chrono::seconds(1));
  // Without Shift the enemy replaces both own units and is selected alone.
  locked([&] { h->clickSelect(false, 1000, 500); });
  EXPECT_EQ(selected(), Ids{e});
}

// The left release decides: more than 10 world units from the press is a box, exactly 10 a click.
TEST_F(Selection, ReleaseTenUnitsAwayIsAClickBeyondIsABox) {
  // The unit sits where the first case releases, 10 from the press at 200, and inside the flat box
  // from 200 to 210.5 of the second.
  const auto a = unitAt(UnitType::Fangboi, 0, 210, 200);
  struct Case {
    std::string name;
    double releaseX;
    Ids want;  // a is selected and Shift held: a click toggles it off, a box adds it
  };
  const std::vector<Case> cases = {
      {"exactly 10 is a click", 210, Ids{}},
      {"10.5 is a box", 210.5, Ids{a}},
  };
  key(kShift, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ids just{a};
    // Select the unit afresh for each case, as the click case toggles it off.
    me->Select(just);
    // Keeps a release from pairing with an earlier click. A double click with Shift would add the
    // unit instead of toggling it, and the click case would fail.
    clock.Advance(std::chrono::seconds(1));
    locked([&] {
      h->handleLeftPress(200, 200);
      h->handleDrag(c.releaseX, 200);
      h->handleLeftRelease(c.releaseX, 200);
    });
    EXPECT_EQ(selected(), c.want);
  }
}

TEST_F(Selection, BoxTakesOnlyOwnUnitsAndAnEmptyBoxClearsWithoutShift) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto b = unitAt(UnitType::Mite, 0, 400, 350);
  // This enemy, the structure and the dead unit all lie inside the box as well, so each must be
  // left out for what it is and not for where it stands.
  unitAt(UnitType::Fangboi, 1, 350, 320);
  structureAt(building::BuildingType::SilkMill, 0, 320, 260);
  auto& dead = w->Units.at(unitAt(UnitType::Fangboi, 0, 330, 330));
  dead.Alive = false;
  // The corners run from lower right to upper left; boxSelect turns them into 250 to 450 across
  // and 250 to 400 down.
  locked([&] { h->boxSelect(false, 450, 400, 250, 250); });  // corners in any order
  EXPECT_EQ(selected(), (Ids{a, b}));
  // An empty box with Shift adds an empty list, so the selection stays. The same box without Shift
  // replaces it with nothing.
  locked([&] { h->boxSelect(true, 1000, 1000, 1100, 1100); });
  EXPECT_EQ(selected(), (Ids{a, b}));
  locked([&] { h->boxSelect(false, 1000, 1000, 1100, 1100); });
  EXPECT_TRUE(selected().empty());
}

TEST_F(Selection, PortraitsNarrowAndRemove) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto b = unitAt(UnitType::Fangboi, 0, 400, 300);
  const auto c = unitAt(UnitType::Mite, 0, 500, 300);
  const auto d = unitAt(UnitType::Fangboi, 0, 600, 300);  // never selected
  auto hud = std::make_shared<FakeHUD>();
  // The presses at x 810 land on the first portrait and the one at 850 on the second. That one
  // shows a unit outside the selection, which selectPortrait must ignore.
  hud->portraits = {{800, 950, a}, {840, 950, d}};
  locked([&] { h->SetHUD(hud); });
  struct Case {
    std::string name;
    bool shift, ctrl;
    double x;
    Ids want;
  };
  const std::vector<Case> cases = {
      {"plain narrows to the unit", false, false, 810, Ids{a}},
      {"Ctrl narrows to its type", false, true, 810, Ids{a, b}},
      {"Shift removes the unit", true, false, 810, Ids{b, c}},
      {"Shift+Ctrl removes its type", true, true, 810, Ids{c}},
      {"a unit no longer selected changes nothing", false, false, 850, Ids{a, b, c}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Ids all{a, b, c};
    // Each case starts from the same three units, because the one before may have narrowed the
    // selection.
    me->Select(all);
    key(kShift, k.shift);
    key(kCtrl, k.ctrl);
    locked([&] {
      h->handleLeftPress(k.x, 960);
      // A press on a portrait is used up there and must not start a selection box.
      EXPECT_FALSE(h->GetDragRect().ok);
    });
    EXPECT_EQ(selected(), k.want);
  }
}

// Fills the world with foreign units up to (not including) the given ID.
void fillTo(world::World& w, uint64_t id) {
  while (w.NextID + 1 < id) w.SpawnUnit(UnitType::Fangboi, 1, 3900, 2900);
}

// The IDs are spread out with foreign units between them, so the cycle has to step over gaps and
// not count up by one. Foreign units must not turn up as idle workers either.
TEST_F(Selection, IdleWorkersCycleInIDOrderAndShiftTakesAllWithoutMoving) {
  // Stops when the next spawn will get the wanted ID; the assertions below confirm it, since later
  // checks use the bare numbers 5, 9 and 12.
  fillTo(*w, 5);
  const auto w5 = unitAt(UnitType::Mite, 0, 500, 500);
  fillTo(*w, 9);
  const auto w9 = unitAt(UnitType::Mite, 0, 1500, 900);
  fillTo(*w, 12);
  const auto w12 = unitAt(UnitType::Mite, 0, 3000, 2000);
  ASSERT_EQ(w5, 5u);
  ASSERT_EQ(w9, 9u);
  ASSERT_EQ(w12, 12u);
  // The first press goes to 5, the lowest ID, and the second to 9.
  locked([&] {
    h->handleKey(".");
    h->handleKey(".");
  });
  EXPECT_EQ(selected(), Ids{9});
  locked([&] { h->handleKey("."); });
  EXPECT_EQ(selected(), Ids{12});
  const auto& u12 = w->Units.at(12);
  // The view's corner is the worker's position less half a screen, held inside the 4000 by 3000
  // map. For a worker near 3000, 2000 that is about 2040, 1460, below the limits of 2080 and 1920.
  EXPECT_EQ(win.Viewport(),
            grevel::intgeom::Point2(std::min<int64_t>(static_cast<int64_t>(u12.X) - 960, 4000 - 1920),
                                    std::min<int64_t>(static_cast<int64_t>(u12.Y) - 540, 3000 - 1080)));
  // No idle worker has an ID above 12, so the cycle wraps to 5.
  locked([&] { h->handleKey("."); });
  EXPECT_EQ(selected(), Ids{5});
  const auto before = win.Viewport();
  key(kShift, true);
  // Selects all three without changing lastIdleID, which therefore stays at 5 for the next single
  // jump.
  locked([&] { h->handleKey("."); });
  EXPECT_EQ(selected(), (Ids{5, 9, 12}));
  EXPECT_EQ(win.Viewport(), before);
  // The next single jump goes on from 5.
  key(kShift, false);
  locked([&] { h->handleKey("."); });
  EXPECT_EQ(selected(), Ids{9});
}

// At first the player has only a worker and a unit with no attack, so selectArmy finds nobody and
// must leave the worker selected.
TEST_F(Selection, ArmyTakesFightersOnlyAndKeepsTheOldSelectionWithoutAny) {
  const auto worker = unitAt(UnitType::Mite, 0, 300, 300);
  auto& harmless = w->Units.at(unitAt(UnitType::Fangboi, 0, 400, 300));
  harmless.Attack = 0;
  unitAt(UnitType::Fangboi, 1, 500, 300);  // foreign
  const Ids old{worker};
  me->Select(old);
  locked([&] { h->handleKey("F2"); });
  EXPECT_EQ(selected(), old);
  // Far outside the view, yet it is selected, and the camera stays where it was.
  const auto f1 = unitAt(UnitType::Fangboi, 0, 3500, 2500);  // anywhere on the map
  const auto before = win.Viewport();
  locked([&] { h->handleKey("F2"); });
  EXPECT_EQ(selected(), Ids{f1});
  EXPECT_EQ(win.Viewport(), before);
}

// Three presses over two own headquarters show the wrap back to the first. The foreign one and the
// other structure type must not appear.
TEST_F(Selection, HeadquartersCycleAndCentre) {
  const auto hq1 = structureAt(building::BuildingType::EggSac, 0, 200, 200);
  structureAt(building::BuildingType::EggSac, 1, 1000, 200);  // foreign
  structureAt(building::BuildingType::SilkMill, 0, 600, 600);
  const auto hq2 = structureAt(building::BuildingType::EggSac, 0, 2800, 1800);
  const auto& b2 = w->Buildings.at(hq2);
  std::vector<uint64_t> seen;
  for (int i = 0; i < 3; ++i) {
    locked([&] { h->handleKey("Backspace"); });
    ASSERT_EQ(selected().size(), 1u);
    seen.push_back(selected()[0]);
    // Only the second headquarters is checked against the plain formula. The first is so near the
    // map's corner, 200 less 960 across, that the view cannot be centred on it.
    if (seen.back() == hq2) {
      EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(static_cast<int64_t>(b2.CenterX()) - 960,
                                                        static_cast<int64_t>(b2.CenterY()) - 540));
    }
  }
  EXPECT_EQ(seen, (Ids{hq1, hq2, hq1}));
}

// Covers both ways to drop out of a group: a unit that died and a structure that now belongs to
// the opponent. The selection must still hold all three, as PruneAfterDeaths works on the groups
// alone.
TEST_F(Selection, PruneDropsTheDeadAndLostFromEveryGroupButNotTheSelection) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto b = unitAt(UnitType::Fangboi, 0, 400, 300);
  const auto s = structureAt(building::BuildingType::SilkMill, 0, 600, 600);
  const Ids all{a, b, s};
  for (int g = 0; g < player::NumGroups; ++g) me->AssignGroup(g, all);
  me->Select(all);
  w->Units.at(a).Alive = false;
  w->Buildings.at(s).OwnerID = 1;  // lost
  locked([&] { h->PruneAfterDeaths(); });
  for (int g = 0; g < player::NumGroups; ++g) EXPECT_EQ(me->GroupIDs(g), Ids{b}) << "group " << g;
  EXPECT_EQ(selected(), all);
}

// An online match shows frames before its first view: the read has no world to run on, which says
// nothing about who is dead.
TEST_F(Selection, PruneWithoutAWorldToReadKeepsEveryGroup) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto b = unitAt(UnitType::Fangboi, 0, 400, 300);
  for (int g = 0; g < player::NumGroups; ++g) me->AssignGroup(g, Ids{a, b});
  bool mirrored = false;
  // A second handler for the same player, so that it can have its own world guard while the
  // fixture's handler keeps its own.
  auto h2 = NewHandler(ctx, me, sender, clock);
  auto srv = server;
  // The guard skips the callback while mirrored is false. The flag is captured by reference, so
  // setting it later opens the world to the same handler.
  h2->SetWorldGuard([&, srv](const std::function<void(const world::World&)>& fn) {
    if (mirrored) srv->ReadWorld(fn);
  });
  w->Units.at(a).Alive = false;
  h2->WithLock([&] {
    // A callback that was not run must be reported as false. PruneAfterDeaths relies on this to
    // return early; otherwise its empty list of the living would make every group member look
    // dead.
    EXPECT_FALSE(h2->read([](const world::World&) {}));
    h2->PruneAfterDeaths();
  });
  for (int g = 0; g < player::NumGroups; ++g) EXPECT_EQ(me->GroupIDs(g), (Ids{a, b})) << "group " << g;
  // Once the world is there, the dead go.
  mirrored = true;
  h2->WithLock([&] { h2->PruneAfterDeaths(); });
  for (int g = 0; g < player::NumGroups; ++g) EXPECT_EQ(me->GroupIDs(g), Ids{b}) << "group " << g;
}

}  // namespace
}  // namespace corv::input::testing
