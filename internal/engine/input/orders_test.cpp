/*
 * These tests call the key and mouse handlers directly, with the lock held through locked, and
 * check the messages that reach the recording sender, the queued feedback and notices, and the
 * armed modes. Player 0 is the one under test and player 1 supplies the enemies. The world is
 * edited in place and not stepped, so queues and structures stay as a test sets them. Taking
 * messages, feedback or notices also empties them, so each check sees only what came since the
 * last take.
 */
#include <chrono>
#include <string>
#include <vector>

#include "internal/domain/production/producer.h"
#include "internal/engine/input/fixture_test.h"

namespace corv::input::testing {
namespace {

using building::BuildingType;
using unit::UnitType;
using Ids = std::vector<uint64_t>;
using Wire = std::vector<uint16_t>;

// The fake HUD plays a part only in tests that pass it to SetHUD; merely constructing the fixture
// does not install it.
class Orders : public MatchFixture {
 public:
  void select(const Ids& ids) { me->Select(ids); }
  // This drains the sender, so a test that also needs IDs, targets or points must call Take
  // itself.
  std::vector<uint8_t> types() {
    std::vector<uint8_t> out;
    for (const auto& s : sender->Take()) out.push_back(s.type);
    return out;
  }
  // Ample stock and supply keep cost from being the reason an order is refused.
  void rich() {
    auto& r = w->EnsurePlayer(0);
    r.Energy = r.Biomass = 5000;
    r.MaxSupply = 100;
  }
  std::shared_ptr<FakeHUD> hud = std::make_shared<FakeHUD>();
};

// ---- rail actions ----

TEST_F(Orders, ADisabledSlotsClickDoesNothingItsHotkeyTellsWhy) {
  select({unitAt(UnitType::Mite, 0, 300, 300)});  // no resources at all
  locked([&] {
    h->SetHUD(hud);
    // With the default grid the point is 10 right of and 4 below the card's corner, well inside
    // the first 66-pixel cell.
    h->handleLeftPress(1530, 850);  // slot 0: Egg Sac
    EXPECT_TRUE(h->TakeFeedback().empty());
    EXPECT_FALSE(h->PendingBuildType().second);
    // The hotkey of the same disabled slot goes through railHotkey and does report the refusal,
    // still without arming anything.
    h->handleKey("C");
    const auto f = h->TakeFeedback();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f[0].Rejected);
    EXPECT_EQ(f[0].Type, CommandNone);
    EXPECT_EQ(f[0].Reason, "Not enough resources for Egg Sac");
    EXPECT_FALSE(h->PendingBuildType().second);
  });
}

TEST_F(Orders, RepairArmsAndTheNextClickTargetsTheOwnStructure) {
  me->Race = unit::Race::Vavuzoviv;
  const auto wr = unitAt(UnitType::Wrenchling, 0, 300, 300);
  const auto target = structureAt(BuildingType::BatteryBank, 0, 500, 500);
  select({wr});
  locked([&] {
    h->handleKey("E");
    ASSERT_TRUE(h->PendingAbility().has_value());
    EXPECT_EQ(h->PendingAbility()->Name, "Repair");
    // The press lies inside the structure whose corner is at (500, 500). The message carries the
    // structure as its target and the clicked point, not the centre.
    h->handleLeftPress(510, 510);
    EXPECT_FALSE(h->PendingAbility().has_value());
  });
  const auto sent = sender->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, MsgAbility);
  EXPECT_EQ(sent[0].ids, Wire{static_cast<uint16_t>(wr)});
  EXPECT_EQ(sent[0].target, target);
  EXPECT_EQ(sent[0].x, 510);
}

TEST_F(Orders, OverclockCastsAtOnceAtTheOrigin) {
  me->Race = unit::Race::Vavuzoviv;
  select({unitAt(UnitType::Overclocked, 0, 300, 300), unitAt(UnitType::Overclocked, 0, 350, 300)});
  // Nothing is armed and no click follows: one message names both units, with the point left at
  // (0, 0).
  locked([&] { h->handleKey("R"); });
  const auto sent = sender->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, MsgAbility);
  EXPECT_EQ(sent[0].ids.size(), 2u);
  EXPECT_EQ(sent[0].x, 0);
  EXPECT_EQ(sent[0].y, 0);
}

TEST_F(Orders, TrainingGoesToTheShortestQueueOrToTheWholeSelection) {
  rich();
  structureAt(BuildingType::EggSac, 0, 100, 100);
  const auto b1 = structureAt(BuildingType::SilkMill, 0, 300, 300);
  const auto b2 = structureAt(BuildingType::SilkMill, 0, 500, 300);
  const auto b3 = structureAt(BuildingType::SilkMill, 0, 700, 300);
  // The first mill now has two entries and the other two have none. The tie between those goes to
  // the second mill, the earlier in the selection and the lower ID.
  w->Producers.at(b1).Queue.resize(2);
  select({b1, b2, b3});
  locked([&] { h->handleKey("Q"); });
  auto sent = sender->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, MsgTrain);
  EXPECT_EQ(sent[0].ids, Wire{static_cast<uint16_t>(b2)});
  const auto worker = unitAt(UnitType::Mite, 0, 900, 900);
  select({worker});
  // Calling trainWorker directly keeps the card's hotkeys out of it. With no structure selected,
  // the message falls back to the selected IDs, here a lone worker.
  locked([&] { h->trainWorker(UnitType::Mite); });
  sent = sender->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ids, Wire{static_cast<uint16_t>(worker)});
  EXPECT_EQ(sent[0].target, 0);
}

TEST_F(Orders, RallyTakesANodeWithinSixteenOnBothAxes) {
  const auto hq = structureAt(BuildingType::EggSac, 0, 100, 100);
  const auto node = w->SpawnNode(resource::ResourceType::Energy, 1000, 1000, 500)->ID;
  select({hq});
  struct Case {
    double x;
    uint16_t target;
  };
  // At 984 the distance to the node is exactly 16 and the node becomes the target; at 983 it is 17
  // and the target is 0. The clicked point is sent either way.
  for (const auto& c : {Case{984, static_cast<uint16_t>(node)}, Case{983, 0}}) {
    locked([&] { h->handleRightPress(c.x, 1000); });
    const auto sent = sender->Take();
    ASSERT_EQ(sent.size(), 1u) << c.x;
    EXPECT_EQ(sent[0].type, MsgRally);
    EXPECT_EQ(sent[0].target, c.target) << c.x;
    EXPECT_EQ(sent[0].x, c.x);
  }
}

TEST_F(Orders, TheMoveSlotArmsMoveWithNothingSelected) {
  locked([&] {
    auto move = ui::CommandCard()[1];
    // The slot arms the mode without a selection, unlike the M key, which returns early when no
    // units are selected.
    h->invokeRail(move);
    EXPECT_EQ(h->ArmedSlot(ui::CommandCard()), 1);
    // A true result shows that a mode was armed and has been dropped.
    EXPECT_TRUE(h->CancelPending());
  });
}

TEST_F(Orders, CancelTakesOneOffEachQueueUnlessUnitsAreSelected) {
  const auto hq = structureAt(BuildingType::EggSac, 0, 100, 100);
  w->Producers.at(hq).Queue.resize(2);
  select({hq});
  // One message is sent for the structure, however long its queue; the queue itself is unchanged
  // here because the world is not stepped.
  locked([&] { EXPECT_TRUE(h->CancelProduction()); });
  EXPECT_EQ(types(), std::vector<uint8_t>{MsgCancelProduction});
  // A single unit in the selection is enough to refuse the cancel, although the structure still
  // has a queue.
  select({hq, unitAt(UnitType::Fangboi, 0, 500, 500)});
  locked([&] { EXPECT_FALSE(h->CancelProduction()); });
  EXPECT_TRUE(types().empty());
}

// The attack slot runs the "A" key, which the card's hotkeys never take: no loop.
TEST_F(Orders, OrderLettersAreNeverTakenByTheCard) {
  // A unit must be selected, because handleKey ignores A without one and the attack slot would
  // then arm nothing.
  select({unitAt(UnitType::Fangboi, 0, 300, 300)});
  locked([&] {
    for (const char* k : {"A", "M", "S", "H", "P"}) EXPECT_FALSE(h->railHotkey(k)) << k;
    h->invokeRail(ui::CommandCard()[0]);
    EXPECT_EQ(h->ArmedSlot(ui::CommandCard()), 0);
  });
}

// ---- placement and selling ----

TEST_F(Orders, PlacementNeedsAWorkerAndTakesTheLowestID) {
  rich();
  const auto army = unitAt(UnitType::Fangboi, 0, 300, 300);
  select({army});
  locked([&] {
    h->armBuild(BuildingType::CocoonCluster);
    // Without a worker the building is disarmed and the rejection carries no words, whereas a
    // refused site keeps it armed.
    h->placeBuild(1000, 1000);
    const auto f = h->TakeFeedback();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f[0].Rejected);
    EXPECT_EQ(f[0].Type, CommandBuild);
    EXPECT_EQ(f[0].Reason, "");
    EXPECT_FALSE(h->PendingBuildType().second);
  });
  EXPECT_TRUE(sender->Take().empty());
}

TEST_F(Orders, RefusedSitesKeepTheBuildingArmedWithTheirWords) {
  rich();
  while (w->NextID + 1 < 12) w->SpawnUnit(UnitType::Fangboi, 1, 3900, 2900);
  // Enemy units spawned far from the sites use up the IDs before this one, so the worker gets
  // exactly 12; the same is done for 40. The asserts below guard that setup.
  const auto w12 = unitAt(UnitType::Mite, 0, 300, 300);
  while (w->NextID + 1 < 40) w->SpawnUnit(UnitType::Fangboi, 1, 3900, 2900);
  const auto w40 = unitAt(UnitType::Mite, 0, 400, 300);
  ASSERT_EQ(w12, 12u);
  ASSERT_EQ(w40, 40u);
  // The higher ID is selected first, so a builder taken by selection order would be 40 and the
  // check for 12 would fail.
  select({w40, w12});
  struct Case {
    BuildingType t;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {BuildingType::SilkMill, "Rivuziva must build on their silk"},
      {BuildingType::SilkExtractor, "Extractors must be built on a deposit"},
  };
  for (const auto& c : cases) {
    locked([&] {
      h->armBuild(c.t);
      // Both buildings are refused at the same open spot for different reasons, and each stays
      // armed so that the player can try another site.
      h->placeBuild(2000, 1500);
      const auto f = h->TakeFeedback();
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].Reason, c.reason);
      EXPECT_TRUE(h->PendingBuildType().second);
    });
  }
  // The headquarters needs no silk: 12 builds it, centred on the click.
  const auto st = building::StatsFor(BuildingType::EggSac);
  // Shift must be down before the placements: it both adds the queue flag and keeps the building
  // armed, so one armBuild serves three sites.
  key(kShift, true);
  locked([&] {
    h->armBuild(BuildingType::EggSac);
    for (int i = 0; i < 3; ++i) h->placeBuild(1000 + 300 * i, 1500);
    EXPECT_TRUE(h->PendingBuildType().second);
  });
  const auto sent = sender->Take();
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].type, MsgBuild | MsgQueuedFlag);
    EXPECT_EQ(sent[i].ids, Wire{12});
    // The click marks the centre, while the message carries the top left corner: the second site,
    // clicked at x 1300, is sent as 1300 less half the width.
    EXPECT_EQ(sent[i].x, 1000 + 300 * i - st.Width / 2.0);
    EXPECT_EQ(sent[i].y, 1500 - st.Height / 2.0);
  }
  key(kShift, false);
  locked([&] {
    // The building is still armed from the Shift series. With Shift up, this placement sends an
    // unflagged build and disarms.
    h->placeBuild(2500, 2000);
    EXPECT_FALSE(h->PendingBuildType().second);
  });
  EXPECT_EQ(types(), std::vector<uint8_t>{MsgBuild});
}

TEST_F(Orders, PlacementReasonsByIdentity) {
  EXPECT_EQ(placementReason(world::ErrNoDeposit), "Extractors must be built on a deposit");
  EXPECT_EQ(placementReason(world::ErrNoSilk), "Rivuziva must build on their silk");
  EXPECT_EQ(placementReason(world::ErrNoPower), "Needs power: build near your Foundry or a Battery Bank");
  EXPECT_EQ(placementReason(world::ErrBlocked), "Can't build there");
  // A new error with the same text as the silk error gets the general words, so the lookup
  // compares the error itself and never its message.
  EXPECT_EQ(placementReason(base::Error(std::string(world::ErrNoSilk.Message()))), "Can't build there");
}

TEST_F(Orders, SellingTakesTwoPressesWithinThreeSeconds) {
  const auto hq = structureAt(BuildingType::EggSac, 0, 100, 100);
  select({hq});
  struct Step {
    grevel::task::Duration wait;
    bool sells;
    std::string notice;
  };
  // Each wait runs before its press. The first press arms, the second comes 2 s later and sells,
  // the third arms afresh because the sale used up the first, and the fourth comes 3.5 s later,
  // past the limit, so it only arms again.
  const std::vector<Step> steps = {
      {std::chrono::seconds(0), false, "Press Delete again to sell Egg Sac"},
      {std::chrono::seconds(2), true, ""},
      {std::chrono::seconds(1), false, "Press Delete again to sell Egg Sac"},
      {std::chrono::milliseconds(3500), false, "Press Delete again to sell Egg Sac"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    clock.Advance(steps[i].wait);
    std::vector<std::string> notes;
    locked([&] {
      h->handleKey("Delete");
      notes = h->TakeNotices();
    });
    EXPECT_EQ(types(), steps[i].sells ? std::vector<uint8_t>{MsgSell} : std::vector<uint8_t>{}) << i;
    EXPECT_EQ(notes, steps[i].notice.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{steps[i].notice})
        << i;
  }
  // A changed selection arms afresh; three structures are counted.
  const auto s2 = structureAt(BuildingType::SilkMill, 0, 400, 100);
  const auto s3 = structureAt(BuildingType::CocoonCluster, 0, 700, 100);
  select({hq, s2});
  // This arms a sale of two structures. No time passes before the next press, so only the changed
  // selection can keep that one from selling.
  locked([&] { h->handleKey("Delete"); });
  select({hq, s2, s3});
  std::vector<std::string> notes;
  locked([&] {
    // The notice of the press for two structures is thrown away, leaving only the one that counts
    // three.
    h->TakeNotices();
    h->handleKey("Delete");
    notes = h->TakeNotices();
  });
  EXPECT_TRUE(types().empty());
  EXPECT_EQ(notes, std::vector<std::string>{"Press Delete again to sell 3 structures"});
  // With a unit selected there is no sell slot and Delete does nothing.
  select({hq, unitAt(UnitType::Fangboi, 0, 900, 900)});
  locked([&] {
    h->handleKey("Delete");
    EXPECT_TRUE(h->TakeNotices().empty());
  });
  EXPECT_TRUE(types().empty());
}

// ---- keys ----

TEST_F(Orders, ControlGroups) {
  // The two units stand far apart, so their mean, about (1550, 1150), is away from the middle of a
  // view at the origin and centring on it must move the viewport.
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto b = unitAt(UnitType::Fangboi, 0, 2800, 2000);
  const auto s = structureAt(BuildingType::SilkMill, 0, 1000, 1000);
  const auto foreign = unitAt(UnitType::Fangboi, 1, 500, 500);
  // Ctrl+Shift+3 assigns.
  select({a, b});
  // With both modifiers down, the result also shows that Ctrl wins over Shift.
  key(kCtrl, true);
  key(kShift, true);
  locked([&] { h->handleKey("3"); });
  EXPECT_EQ(me->GroupIDs(3), (Ids{a, b}));
  // Ctrl+4 over dead or foreign entities keeps group 4.
  key(kShift, false);
  select({s});
  locked([&] { h->handleKey("4"); });
  // One selected unit is now dead and the other belongs to player 1, so nothing is left to assign
  // and the group keeps the structure.
  w->Units.at(b).Alive = false;
  select({b, foreign});
  locked([&] { h->handleKey("4"); });
  EXPECT_EQ(me->GroupIDs(4), Ids{s});
  // The unit must live again and Ctrl must be up, or the digits below would recall one unit too
  // few or assign groups instead.
  w->Units.at(b).Alive = true;
  key(kCtrl, false);
  me->AssignGroup(5, Ids{a, b});
  me->AssignGroup(6, Ids{a});
  me->AssignGroup(7, Ids{foreign});  // recalls as empty
  const grevel::intgeom::Point2 home(0, 0);
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    bool centres;
  };
  const std::vector<Case> cases = {
      {"5, 5 after 300 ms centres", {"5", "5"}, true},
      {"5, 6, 5 does not", {"5", "6", "5"}, false},
      {"5, an empty 7, 5 does not", {"5", "7", "5"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pause outlasts the double press window, so the last 5 of one case does not pair with the
    // first 5 of the next.
    clock.Advance(std::chrono::seconds(2));
    view(0, 0);
    for (const auto& k : c.keys) {
      locked([&] { h->handleKey(k); });
      clock.Advance(std::chrono::milliseconds(100));
    }
    // The selection is the same in all three cases: the last key is 5, and only the camera tells
    // them apart.
    EXPECT_EQ(selected(), (Ids{a, b}));
    EXPECT_EQ(win.Viewport() != home, c.centres);
  }
  // A group with a structure selects it.
  me->AssignGroup(8, Ids{a, s});
  locked([&] { h->handleKey("8"); });
  EXPECT_EQ(selected(), (Ids{a, s}));
}

TEST_F(Orders, OrderKeys) {
  const auto s = structureAt(BuildingType::CocoonCluster, 0, 1000, 1000);  // its card has no "A"

  select({s});
  locked([&] {
    // Only a structure is selected, so the key finds no units and arms nothing; the press that
    // follows is free to start a box.
    h->handleKey("A");
    EXPECT_EQ(h->ArmedSlot(ui::CommandCard()), -1);
    h->handleLeftPress(200, 200);
    EXPECT_TRUE(h->GetDragRect().ok);  // a box drag, not an order
    h->handleLeftRelease(200, 200);
  });
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  select({a});
  // Shift is held to show that stop and hold are sent without the queue flag.
  key(kShift, true);
  locked([&] {
    h->handleKey("S");
    h->handleKey("H");
  });
  EXPECT_EQ(types(), (std::vector<uint8_t>{MsgStop, MsgHoldPosition}));
  key(kShift, false);
  me->ClearSelection();
  // The rejection marker is placed from the latest mouse event: screen (100, 200) with the
  // viewport at (1000, 500) gives world (1100, 700).
  grevel::mouse::SetLatestEvent(grevel::mouse::NewEvent(100, 200, 0, grevel::mouse::Drag));
  view(1000, 500);
  locked([&] {
    h->handleKey("B");
    const auto f = h->TakeFeedback();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f[0].Rejected);
    EXPECT_EQ(f[0].Type, CommandBuild);
    EXPECT_EQ(f[0].X, 1100);
    EXPECT_EQ(f[0].Y, 700);
    h->handleKey("Space");  // no alert yet
  });
  EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(1000, 500));
  locked([&] {
    h->SetAlertLocation(3000, 2000);
    h->handleKey("Space");
  });
  // The viewport is the top left corner, so centring subtracts half of a 1920×1080 screen and
  // gives (2040, 1460).
  EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(3000 - 960, 2000 - 540));
}

// ---- mouse ----

TEST_F(Orders, RightClickMatrix) {
  const auto worker = unitAt(UnitType::Mite, 0, 300, 300);
  const auto fighter = unitAt(UnitType::Fangboi, 0, 350, 300);
  const auto enemy = unitAt(UnitType::Fangboi, 1, 1000, 500);
  auto& hidden = w->Units.at(unitAt(UnitType::Fangboi, 1, 1500, 500));
  // A cloaked enemy is not visible to player 0, so the click must fall through to a plain move and
  // not give the unit away.
  hidden.Cloaked = true;
  const auto own = unitAt(UnitType::Fangboi, 0, 1200, 800);
  const auto node = w->SpawnNode(resource::ResourceType::Energy, 800, 800, 500)->ID;
  select({worker, fighter});
  struct Case {
    std::string name;
    bool shift;
    double x, y;
    std::vector<uint8_t> want;
    uint16_t target;
  };
  // The Shift rows are the plain types with the queue flag, 128, added: 1 becomes 129, 2 becomes
  // 130 and 4 becomes 132. On the node, gather comes first and move second.
  const std::vector<Case> cases = {
      {"ground", false, 2000, 2000, {MsgMove}, 0},
      {"seen enemy", false, 1000, 500, {MsgAttack}, static_cast<uint16_t>(enemy)},
      {"node", false, 800, 800, {MsgGather, MsgMove}, static_cast<uint16_t>(node)},
      {"ground, Shift", true, 2000, 2000, {129}, 0},
      {"seen enemy, Shift", true, 1000, 500, {130}, static_cast<uint16_t>(enemy)},
      {"node, Shift", true, 800, 800, {132, 129}, static_cast<uint16_t>(node)},
      {"own unit", false, 1200, 800, {MsgMove}, 0},
      {"hidden enemy", false, 1500, 500, {MsgMove}, 0},
  };
  (void)own;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    key(kShift, c.shift);
    locked([&] { h->handleRightPress(c.x, c.y); });
    const auto sent = sender->Take();
    std::vector<uint8_t> got;
    for (const auto& s : sent) got.push_back(s.type);
    EXPECT_EQ(got, c.want);
    ASSERT_FALSE(sent.empty());
    // Only the first message is checked for a target, since the move that follows a gather carries
    // none.
    EXPECT_EQ(sent[0].target, c.target);
    if (c.want.size() == 2) {
      // The worker can carry cargo and gathers, while the fighter cannot and moves to the node.
      EXPECT_EQ(sent[0].ids, Wire{static_cast<uint16_t>(worker)});
      EXPECT_EQ(sent[1].ids, Wire{static_cast<uint16_t>(fighter)});
    }
  }
  key(kShift, false);
  // Only structures selected: a rally and no unit order.
  select({structureAt(BuildingType::EggSac, 0, 100, 1500)});
  locked([&] { h->handleRightPress(2000, 2000); });
  EXPECT_EQ(types(), std::vector<uint8_t>{MsgRally});
  // Anything armed: the press only disarms.
  select({worker, fighter});
  locked([&] {
    h->handleKey("A");
    h->handleRightPress(2000, 2000);
    // False means that nothing was armed any more, so the right press had already cleared it.
    EXPECT_FALSE(h->CancelPending());
  });
  EXPECT_TRUE(types().empty());
}

TEST_F(Orders, ArmedAttackMoveWithShiftAndOnTheMinimap) {
  select({unitAt(UnitType::Fangboi, 0, 300, 300)});
  unitAt(UnitType::Fangboi, 1, 2000, 1000);  // an enemy where the minimap click lands
  locked([&] { h->SetHUD(hud); });
  key(kShift, true);
  locked([&] {
    h->handleKey("A");
    // One press of A serves three clicks because Shift keeps the mode armed. Each is sent as 136,
    // the attack-move type 8 with the queue flag 128.
    for (int i = 0; i < 3; ++i) h->handleLeftPress(600 + 50 * i, 400);
  });
  EXPECT_EQ(types(), (std::vector<uint8_t>{136, 136, 136}));
  key(kShift, false);
  locked([&] {
    // The mode is still armed from the last Shift click; this press uses it once more, unflagged,
    // and then disarms it.
    h->handleLeftPress(700, 400);
    EXPECT_FALSE(h->CancelPending());
    h->handleKey("A");
    // The enemy there does not turn this into an attack, because targets are looked up only for
    // presses in the world.
    h->handleLeftPress(100, 950);  // minimap (2000, 1000)
  });
  const auto sent = sender->Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, MsgAttackMove);
  EXPECT_EQ(sent[1].type, MsgAttackMove);
  EXPECT_EQ(sent[1].x, 2000);
  EXPECT_EQ(sent[1].y, 1000);
}

TEST_F(Orders, MinimapScrubsWhileABuildingIsArmed) {
  select({unitAt(UnitType::Mite, 0, 300, 300)});
  locked([&] {
    h->SetHUD(hud);
    h->armBuild(BuildingType::EggSac);
    // The minimap is tested before the armed building, so the press scrubs and places nothing.
    h->handleLeftPress(100, 950);  // centres on (2000, 1000)
  });
  EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(2000 - 960, 1000 - 540));
  locked([&] {
    EXPECT_TRUE(h->PendingBuildType().second);
    h->SetSuspended(true);    // suspending does not end the scrub
    h->handleDrag(300, 950);  // off the minimap: paused
  });
  EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(2000 - 960, 1000 - 540));
  // The handler is still suspended, yet the scrub carries on from the new point.
  locked([&] { h->handleDrag(150, 1000); });  // back on: (3000, 2000)
  EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(3000 - 960, 2000 - 540));
  locked([&] {
    // The release applies its own position first and then ends the scrub, so the later motion
    // leaves the camera where it is.
    h->handleLeftRelease(150, 1000);
    h->handleDrag(50, 1000);  // released: nothing
  });
  EXPECT_EQ(win.Viewport(), grevel::intgeom::Point2(3000 - 960, 2000 - 540));
  EXPECT_TRUE(sender->Take().empty());
}

TEST_F(Orders, APressInACardGapStartsNothingAndADragEndingOverTheHUDStillBoxes) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  locked([&] {
    h->SetHUD(hud);
    // Cells are 66 wide and gaps 5, so an offset of 67 is past the cell but still in the grid: the
    // card takes the press and no box starts.
    h->handleLeftPress(1520 + 67, 850);  // the gap right of slot 0
    EXPECT_FALSE(h->GetDragRect().ok);
    h->handleLeftPress(250, 250);
    h->handleDrag(400, 1060);
    // The release does not ask the HUD, so the box from (250, 250) to (400, 1060) is completed and
    // takes in the unit at (300, 300).
    h->handleLeftRelease(400, 1060);  // over the HUD's strip
  });
  EXPECT_EQ(selected(), Ids{a});
}

}  // namespace
}  // namespace corv::input::testing
