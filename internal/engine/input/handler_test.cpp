/*
 * Checks the handler against a small match: camera clamping, world reads, the drag box, the
 * queues, the card grid, selection filters and the events that reach it over the bus. Most tests
 * call the handler inside locked, because its methods stop a debug build when the lock is not
 * held, and then compare the window's viewport or the player's selection. Two tests at the end
 * follow orders outward, one through a server step into the world's commands and one through the
 * network sender to a fake client.
 */
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "internal/engine/input/fixture_test.h"

namespace corv::input::testing {
namespace {

using unit::UnitType;
using Ids = std::vector<uint64_t>;
using grevel::intgeom::Point2;

class HandlerTest : public MatchFixture {};

// The first call is not clamped: 2000 - 960 = 1040, and 500 - 540 = -40 is exactly what the top
// pad of 40 allows. The second wants 3039,2459 and is held at 2080,2120, where the bottom pad of
// 200 adds to the world's height.
TEST_F(HandlerTest, CenterCameraOnClampsToTheWorldAndPads) {
  locked([&] {
    h->SetOverscroll(0, 40, 0, 200);
    h->CenterOn(2000.7, 500);
  });
  EXPECT_EQ(win.Viewport(), Point2(1040, -40));
  locked([&] { h->CenterOn(3999, 2999); });
  EXPECT_EQ(win.Viewport(), Point2(4000 - 1920, 3000 + 200 - 1080));
  // A point that is not a number moves nothing.
  locked([&] {
    h->CenterOn(std::numeric_limits<double>::quiet_NaN(), 500);
    h->CenterOn(100, std::numeric_limits<double>::infinity());
  });
  EXPECT_EQ(win.Viewport(), Point2(4000 - 1920, 3000 + 200 - 1080));
}

// The wanted left edges are -960, -460 and 39. The lower limit lifts the first two to 0, then the
// upper limit of 1000 - 1920 pulls all three to -920.
TEST_F(HandlerTest, CenterCameraOnANarrowWorldLetsTheUpperLimitWin) {
  auto narrow = world::NewSized(1000, 3000);
  auto h2 = NewHandler(ctx, me, sender, clock);
  h2->SetWorldGuard([&](const std::function<void(const world::World&)>& fn) { fn(*narrow); });
  for (double x : {0.0, 500.0, 999.0}) {
    h2->WithLock([&] {
      h2->SetOverscroll(0, 40, 0, 200);
      h2->CenterOn(x, 1500);
    });
    EXPECT_EQ(win.Viewport().X(), -920) << x;
  }
}

// The handler keeps nothing of the world between reads: when the world it is handed changes (or
// there is none), it looks at the one it is handed now.
TEST_F(HandlerTest, EachReadSeesTheWorldOfThatRead) {
  auto first = world::NewSized(4000, 3000), second = world::NewSized(1000, 3000);
  const uint64_t id = second->SpawnUnit(UnitType::Fangboi, 0, 490, 290)->ID;
  // The guard looks through this pointer at every call, so changing it swaps the world under a
  // living handler.
  const world::World* current = first.get();
  auto h2 = NewHandler(ctx, me, sender, clock);
  h2->SetWorldGuard([&](const std::function<void(const world::World&)>& fn) {
    if (current) fn(*current);
  });
  const auto pick = [&] { return h2->WithLock([&] { return h2->pickAt(500, 300); }); };
  EXPECT_FALSE(pick().found);
  current = second.get();
  // Destroys the first world, so a handler that had kept a pointer into it would now be reading
  // freed memory.
  first.reset();
  EXPECT_TRUE(pick().found);
  EXPECT_EQ(pick().id, id);
  h2->WithLock([&] { h2->CenterOn(900, 1500); });
  EXPECT_EQ(win.Viewport().X(), 1000 - 1920) << "clamped to the second world's width";
  // The guard now returns without running its callback, as it does in a match that has no world
  // yet.
  current = nullptr;
  EXPECT_FALSE(pick().found);
  h2->WithLock(
      [&] { EXPECT_FALSE(h2->read([](const world::World&) { ADD_FAILURE() << "no world to read"; })); });
}

TEST_F(HandlerTest, DragRectFollowsTheCursorWhileTheViewScrolls) {
  locked([&] {
    EXPECT_FALSE(h->GetDragRect().ok);
    h->handleLeftPress(100, 100);
    h->handleDrag(300, 200);
  });
  // No drag event follows the scroll, so the box can grow only because GetDragRect projects the
  // pointer again: 300 + 50 = 350 and 200 + 20 = 220. The start corner stays at 100,100.
  view(50, 20);  // the camera scrolls under a still pointer
  Handler::DragRect r;
  locked([&] { r = h->GetDragRect(); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.minX, 100);
  EXPECT_EQ(r.minY, 100);
  EXPECT_EQ(r.maxX, 350);
  EXPECT_EQ(r.maxY, 220);
  // Suspending ends the drag.
  locked([&] {
    h->SetSuspended(true);
    EXPECT_FALSE(h->GetDragRect().ok);
  });
}

// One push more than the limit of 32 drops entry 1, leaving 2 to 33 in order. The second Take in
// the same run finds both queues empty.
TEST_F(HandlerTest, QueuesKeepTheNewest32) {
  std::vector<CommandFeedback> got;
  std::vector<std::string> notes;
  locked([&] {
    for (int i = 1; i <= 33; ++i) {
      h->pushFeedback(CommandFeedback{double(i), 0, CommandMove, false, ""});
      h->pushNotice(std::to_string(i));
    }
    got = h->TakeFeedback();
    notes = h->TakeNotices();
    EXPECT_TRUE(h->TakeFeedback().empty());
    EXPECT_TRUE(h->TakeNotices().empty());
  });
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got.front().X, 2);
  EXPECT_EQ(got.back().X, 33);
  ASSERT_EQ(notes.size(), 32u);
  EXPECT_EQ(notes.front(), "2");
}

// Each refused grid has a single zero among columns, rows and cell size. Two presses tell which
// grid is in force: 310,310 lies in slot 0 of the kept grid, and 1530,850 would lie in slot 0 of
// the default one.
TEST_F(HandlerTest, RailRegionKeepsTheOldGridForAnEmptyOne) {
  auto hud = std::make_shared<FakeHUD>();
  RailRegion mine{300, 300, 50, 5, 5, 3};
  locked([&] {
    h->SetHUD(hud);
    h->SetRailRegion(mine);
  });
  struct Case {
    std::string name;
    RailRegion r;
  };
  const std::vector<Case> cases = {
      {"zero columns", RailRegion{1000, 100, 50, 5, 0, 3}},
      {"zero rows", RailRegion{1000, 100, 50, 5, 5, 0}},
      {"zero cell", RailRegion{1000, 100, 0, 5, 5, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    locked([&] {
      h->SetRailRegion(c.r);
      h->handleLeftPress(310, 310);  // in the kept grid: the press ends there
      EXPECT_FALSE(h->GetDragRect().ok);
      h->handleLeftPress(1530, 850);  // in the default grid, which was replaced: a drag starts
      EXPECT_TRUE(h->GetDragRect().ok);
      // Ends the drag, so that the next case's first check does not find this one still going.
      h->handleLeftRelease(1530, 850);
    });
  }
}

// The pitch is 66 + 5 = 71, so the offsets in the table are multiples of 71 plus a few pixels. The
// last slot is 2 * 5 + 4 = 14.
TEST_F(HandlerTest, SlotAtCountsCellEdgesAndNotGaps) {
  const RailRegion r;  // 1520, 846, cell 66, gap 5
  struct Case {
    double x, y;
    bool ok;
    int slot;
  };
  const std::vector<Case> cases = {
      {1520, 846, true, 0},
      {1520 + 66, 846, true, 0},       // a cell's right edge belongs to it
      {1520 + 67, 846, false, 0},      // one pixel into the gap
      {1520 + 71, 846 + 71, true, 6},  // the top-left pixel of slot 6
      {1520 + 4 * 71, 846 + 2 * 71, true, 14},
      {1520, 846 + 2 * 71 + 67, false, 0},  // the bottom gap
      {1519, 846, false, 0},
      {1520 + 5 * 71, 846, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), 846, false, 0},
  };
  for (const auto& c : cases) {
    int slot = -1;
    EXPECT_EQ(r.slotAt(c.x, c.y, slot), c.ok) << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_EQ(slot, c.slot) << c.x << "," << c.y;
    }
  }
  // contains covers whole pitches, so a point in the gap after the last cell is inside the grid
  // although slotAt finds no slot there. The far edge itself, 5 * 71 past the corner, is outside.
  EXPECT_TRUE(r.contains(1520 + 5 * 71 - 1, 846 + 3 * 71 - 1));  // the trailing gap is inside
  EXPECT_FALSE(r.contains(1520 + 5 * 71, 846));
}

TEST_F(HandlerTest, SelectedUnitIDsLeaveOutStructuresTheDeadAndForeign) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto dead = unitAt(UnitType::Fangboi, 0, 400, 300);
  const auto foreign = unitAt(UnitType::Fangboi, 1, 500, 300);
  const auto s = structureAt(building::BuildingType::SilkMill, 0, 600, 600);
  // Marked dead but left in the map, so the filter has to look at Alive and not just at whether
  // the ID exists.
  w->Units.at(dead).Alive = false;
  const Ids structuresOnly{s};
  me->Select(structuresOnly);
  locked([&] { EXPECT_TRUE(h->selectedUnitIDs().empty()); });
  const Ids all{a, dead, foreign, s};
  me->Select(all);
  locked([&] { EXPECT_EQ(h->selectedUnitIDs(), std::vector<uint16_t>{static_cast<uint16_t>(a)}); });
  locked([&] {
    // Expecting true from read proves that the checks inside ran; a guard that skipped its
    // callback would otherwise let them pass unseen.
    EXPECT_TRUE(h->read([&](const world::World& wd) {
      EXPECT_TRUE(h->aliveOwnedEntity(wd, a));
      EXPECT_FALSE(h->aliveOwnedEntity(wd, dead));
      EXPECT_FALSE(h->aliveOwnedEntity(wd, foreign));
      EXPECT_TRUE(h->aliveOwnedEntity(wd, s));
      EXPECT_FALSE(h->aliveOwnedEntity(wd, 999));
    }));
  });
}

// With nothing armed there is nothing to cancel, and no slot may match whatever the card holds.
TEST_F(HandlerTest, ArmedSlotAndCancelPending) {
  locked([&] {
    EXPECT_FALSE(h->CancelPending());
    EXPECT_EQ(h->ArmedSlot(ui::CommandCard()), -1);
  });
}

// Without a HUD the press goes straight to the world; the minimap and the idle button only
// answer once the HUD is set.
TEST_F(HandlerTest, HUDTestsAreSkippedBeforeSetHUD) {
  const auto worker = unitAt(UnitType::Mite, 0, 3000, 2000);
  locked([&] {
    h->handleLeftPress(100, 1000);  // on the fake minimap
    EXPECT_TRUE(h->GetDragRect().ok);
    h->handleLeftRelease(100, 1000);
  });
  // The view has not moved, so the press was not taken as a minimap click.
  EXPECT_EQ(win.Viewport(), Point2(0, 0));
  auto hud = std::make_shared<FakeHUD>();
  locked([&] {
    h->SetHUD(hud);
    h->handleLeftPress(100, 1000);  // minimap: centres on (2000, 2000) and scrubs
    // The same point that began a box before SetHUD now begins a scrub, which is not a drag.
    EXPECT_FALSE(h->GetDragRect().ok);
    h->handleDrag(150, 1000);
    h->handleLeftRelease(150, 1000);
    h->handleLeftPress(10, 860);  // the idle-worker button
  });
  EXPECT_EQ(selected(), Ids{worker});
}

TEST_F(HandlerTest, BoundMouseEventsReachTheHandler) {
  const auto a = unitAt(UnitType::Fangboi, 0, 300, 300);
  const auto b = unitAt(UnitType::Fangboi, 0, 380, 320);
  h->Bind();
  h->BindKeyboard();
  // Lets the bus finish installing the bindings before the first event is fired.
  bus->WaitIdle();
  namespace mouse = grevel::mouse;
  auto fire = [&](grevel::event::EventID<mouse::EventPtr> ev, double x, double y, mouse::Button bt) {
    auto e = std::make_shared<mouse::Event>(mouse::NewEvent(x, y, bt, ev));
    // Waits for the callbacks to finish, so the selection can be compared right after fire
    // returns.
    grevel::event::TriggerOn(*bus, ev, e).Wait();
  };
  // The box from 250,250 to 420,360 takes in both units, placed at 300,300 and 380,320. The motion
  // event carries no button, which Bind does not look at.
  fire(mouse::Press, 250, 250, mouse::ButtonLeft);
  fire(mouse::Drag, 420, 360, mouse::ButtonNone);
  fire(mouse::Release, 420, 360, mouse::ButtonLeft);
  EXPECT_EQ(selected(), (Ids{a, b}));
  fire(mouse::Press, 250, 250, mouse::ButtonMiddle);  // not the handler's
  fire(mouse::Release, 250, 250, mouse::ButtonMiddle);
  EXPECT_EQ(selected(), (Ids{a, b}));
  // Created after the box drag, so this worker is not yet selected when the period key, bound
  // under code 55, looks for an idle one.
  const auto idle = unitAt(UnitType::Mite, 0, 700, 700);
  grevel::event::TriggerOn(*bus, grevel::key::Down(55), grevel::key::Event{}).Wait();  // "."
  EXPECT_EQ(selected(), Ids{idle});
}

}  // namespace
}  // namespace corv::input::testing

namespace corv::input::testing {
namespace {

// Orders carry the low 16 bits of each ID; the world hands them to its one entity with those bits.
TEST_F(SteppedMatch, AUnitPastTheWireRangeIsSelectedAndOrderedAlone) {
  const auto low = unitAt(UnitType::Fangboi, 0, 300, 300);
  // Pushes the next ID to 70000, past the 65535 that a wire ID can hold.
  w->NextID = 69999;
  const auto big = unitAt(UnitType::Fangboi, 0, 700, 300);
  ASSERT_EQ(big, 70000u);
  // The two units must differ in their low 16 bits, or the order could not tell them apart.
  ASSERT_NE(static_cast<uint16_t>(big), static_cast<uint16_t>(low));
  InProcessSender toServer(server);
  locked([&] {
    h->clickSelect(false, 700, 300);
    const auto ids = h->selectedUnitIDs();
    ASSERT_EQ(ids, std::vector<uint16_t>{static_cast<uint16_t>(70000 - 65536)});
    toServer.SendCommand(me->ID, MsgMove, ids, 1500, 900, 0);
  });
  EXPECT_EQ(selected(), Ids{big});
  // The order is only buffered when sent; the step lets the world take it up before Commands is
  // read.
  step();
  server->ReadWorld([&](const world::World& wr) {
    // Commands is keyed by the full ID, so finding 70000 shows that wire ID 4464 was matched back
    // to the right unit.
    ASSERT_TRUE(wr.Commands.contains(big));
    EXPECT_EQ(wr.Commands.at(big).Type, command::CommandType::Move);
    EXPECT_EQ(wr.Commands.at(big).TargetX, 1500);
    EXPECT_FALSE(wr.Commands.contains(low));
  });
}

// The network sender drops the player and the client's error; a missing client sends nothing.
TEST(NetworkSenderTest, HandsTheOrderToTheClientWithoutThePlayer) {
  struct FakeClient {
    int calls = 0;
    uint8_t type = 0;
    std::vector<uint16_t> ids;
    double x = 0, y = 0;
    uint16_t target = 0;
    std::optional<std::string> SendCommand(uint8_t t, std::span<const uint16_t> i, float fx, float fy,
                                           uint16_t tg) {
      ++calls;
      type = t;
      ids.assign(i.begin(), i.end());
      x = fx;
      y = fy;
      target = tg;
      // Returns an error each time, which the sender has to drop, as its own call hands nothing
      // back.
      return "game link down: order held until it reconnects";
    }
  };
  auto client = std::make_shared<FakeClient>();
  NetworkSender<FakeClient> s(client);
  s.SendCommand(3, MsgAttack | MsgQueuedFlag, {7, 9}, 0, 0, 42);
  EXPECT_EQ(client->calls, 1);
  // The type byte arrives with the queued flag still combined into it.
  EXPECT_EQ(client->type, 130);
  EXPECT_EQ(client->ids, (std::vector<uint16_t>{7, 9}));
  EXPECT_EQ(client->target, 42);
  NetworkSender<FakeClient> none(nullptr);
  // There is no result to compare: the test passes when the call returns without touching the null
  // client.
  none.SendCommand(0, MsgMove, {1}, 1, 1, 0);
}

}  // namespace
}  // namespace corv::input::testing
