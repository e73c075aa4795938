/*
 * Checks the mouse helpers one at a time: mapping a shell report to an event, pairing plain events
 * with their targeted and relative forms, probing a collision tree with an event's space, and
 * storing the latest event.
 */
#include "grevel/mouse/event.h"

#include <gtest/gtest.h>

namespace grevel::mouse {
namespace {

TEST(MouseEvents, GetEventMapsShellReports) {
  struct Case {
    uint8_t direction;
    Button button;
    event::EventID<EventPtr> want;
  };
  // The direction alone settles 0, 1 and 2 here, so a wheel button with direction 1 is still a
  // Press. Only direction 3 looks at the button: a wheel scrolls, while the middle button drags.
  const Case cases[] = {
      {1, ButtonLeft, Press}, {1, WheelDown, Press}, {2, ButtonRight, Release}, {3, WheelDown, ScrollDown},
      {3, WheelUp, ScrollUp}, {0, ButtonNone, Drag}, {0, ButtonLeft, Drag},     {3, ButtonMiddle, Drag},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetEvent(c.direction, c.button).UnsafeEventID, c.want.UnsafeEventID)
        << "direction " << int(c.direction) << " button " << c.button;
  }
}

TEST(MouseEvents, TargetedAndRelativeCounterparts) {
  // The three arrays must keep the same order, since index i links an event to its counterparts.
  // Three groups of six make 18 ids in a row, which puts the last 17 after the first.
  const event::EventID<EventPtr> plain[] = {Press, Release, ScrollDown, ScrollUp, Click, Drag};
  const event::EventID<EventPtr> on[] = {PressOn, ReleaseOn, ScrollDownOn, ScrollUpOn, ClickOn, DragOn};
  const event::EventID<EventPtr> rel[] = {RelativePressOn,    RelativeReleaseOn, RelativeScrollDownOn,
                                          RelativeScrollUpOn, RelativeClickOn,   RelativeDragOn};
  for (int i = 0; i < 6; i++) {
    event::EventID<EventPtr> got;
    ASSERT_TRUE(EventOn(plain[i], got));
    EXPECT_EQ(got.UnsafeEventID, on[i].UnsafeEventID);
    ASSERT_TRUE(EventRelative(on[i], got));
    EXPECT_EQ(got.UnsafeEventID, rel[i].UnsafeEventID);
    // Neither map takes anything but its own inputs.
    EXPECT_FALSE(EventOn(on[i], got));
    EXPECT_FALSE(EventRelative(plain[i], got));
    EXPECT_FALSE(EventRelative(rel[i], got));
  }
  // Registered at start in table order: plain, targeted, relative.
  EXPECT_EQ(RelativeDragOn.UnsafeEventID - Press.UnsafeEventID, 17);
}

TEST(MouseTree, ProbeHitsOnlySpacesWithDepth) {
  collision::Tree tree;
  auto flat = collision::NewSpace(0, 0, 10, 10, 1);
  // Giving both z bounds the same value leaves a box without depth, which the probe must miss
  // although x and y match.
  flat->Location.Min[2] = 0;
  flat->Location.Max[2] = 0;
  auto deep = collision::NewSpace(0, 0, 10, 10, 2);  // z 0 to 1
  tree.Add(flat, deep);
  auto hits = tree.SearchIntersect(NewEvent(5, 5, ButtonLeft, Press).ToSpace()->Location);
  // Stops the test here on an empty result, before hits[0] is read.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]->CID, 2);
  EXPECT_TRUE(tree.SearchIntersect(NewEvent(20, 5, ButtonLeft, Press).ToSpace()->Location).empty());
}

TEST(MouseLatest, ReplacedAsAWhole) {
  SetLatestEvent(NewEvent(10, 20, ButtonRight, Release));
  Event e = LatestEvent();
  EXPECT_EQ(e.X(), 10);
  EXPECT_EQ(e.Y(), 20);
  EXPECT_EQ(e.Button, ButtonRight);
  EXPECT_EQ(e.EventType.UnsafeEventID, Release.UnsafeEventID);
}

}  // namespace
}  // namespace grevel::mouse
