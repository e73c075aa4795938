/*
 * Tests the marks drawn about units: status strips, rank chevrons, brace legs, the oxygen ring,
 * motes and sparks, and the choice of glancing shots. The first group builds the pictures directly
 * and checks their sizes and single pixels. The second puts units in a small world, changes their
 * state and runs frames through Match, then looks at the renderer's maps of marks, keyed by unit
 * ID, or at its queue of particles. A change to a unit, an effect or the selection reaches the
 * marks with the next frame, so the checks come after one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "internal/engine/fx/material.h"
#include "internal/engine/renderer/units.h"
#include "internal/engine/renderer/unitscene_test.h"

namespace corv::renderer {
namespace {

using unit::UnitType;
using unitscene::interp;
using unitscene::Scene;

// The layer a mark reports once it has been taken down. Tests keep their own handle to a mark, so
// they can ask for this after its map entry has gone.
constexpr int64_t kGone = -1000;

TEST(MarkPictures, StripsChevronsAndSizes) {
  // The width depends on how many bits are set, not which: 16 pixels a cell and 1 between cells,
  // so k bits give 17k - 1. Mask 5 has two bits and gives 33; mask 7 has three and gives 50.
  const std::pair<int, int> widths[] = {{1, 16}, {2, 16}, {4, 16}, {3, 33}, {5, 33}, {6, 33}, {7, 50}};
  for (auto [bits, w] : widths) {
    ASSERT_TRUE(statusStrip(bits)) << bits;
    EXPECT_EQ(statusStrip(bits)->width, w) << bits;
    EXPECT_EQ(statusStrip(bits)->height, 16) << bits;
  }
  // An empty mask has no picture at all, rather than one of zero width.
  EXPECT_FALSE(statusStrip(0));
  ASSERT_TRUE(rankChevron(1));
  EXPECT_EQ(rankChevron(1)->width, 9);
  EXPECT_EQ(rankChevron(1)->height, 7);
  // The second rank adds 3 rows to the first one's 7.
  EXPECT_EQ(rankChevron(2)->height, 10);
  EXPECT_FALSE(rankChevron(0));
  // The apex of the upper chevron is gold, outlined above.
  EXPECT_EQ(rankChevron(1)->At(4, 1), (Pixel{255, 214, 110, 255}));
  EXPECT_EQ(rankChevron(1)->At(4, 0), (Pixel{24, 18, 8, 255}));
}

TEST(MarkPictures, StripOrderIsAsteriskTargetBolt) {
  const Image strip = statusImage(7);
  // The centre of each 16-pixel cell: the asterisk's middle, the target's dot, the bolt's bar.
  EXPECT_EQ(strip.At(7, 7), glyphFor(1).c);
  // Cells start every 17 pixels, so the second begins at 17 and the third at 34; the 7 is the same
  // offset into each.
  EXPECT_EQ(strip.At(17 + 7, 7), glyphFor(2).c);
  EXPECT_EQ(strip.At(34 + 7, 7), glyphFor(4).c);
  EXPECT_EQ(strip.At(16, 7), Pixel{});  // the gap between cells
  // Glyph lines round halves away from zero: the asterisk's diagonal (1,0)-(5,6) passes (2,2).
  const auto pts = glyphFor(1).pts;
  EXPECT_NE(std::find(pts.begin(), pts.end(), std::array<int, 2>{2, 2}), pts.end());
  EXPECT_EQ(glyphFor(3).c, glyphFor(4).c) << "other bits give the bolt";
}

TEST(MarkPictures, OxygenRing) {
  const Image ring = oxygenRingImage();
  ASSERT_EQ(ring.width, 405);
  // The highest alpha found shows that overlapping strokes or smoothing never go above 150.
  int maxA = 0;
  for (int y = 0; y < 405; ++y)
    for (int x = 0; x < 405; ++x) {
      const Pixel p = ring.At(x, y);
      if (p.a == 0) continue;
      maxA = std::max<int>(maxA, p.a);
      // Pixel centres lie at half coordinates, so the middle of the 405-pixel picture is 202.5.
      // Every pixel with any alpha must lie within 1.6 of the 200 radius.
      EXPECT_LE(std::fabs(std::hypot(x + 0.5 - 202.5, y + 0.5 - 202.5) - 200), 1.6) << x << "," << y;
    }
  EXPECT_EQ(maxA, 150);
  // Pixel (2, 202) has its centre at (2.5, 202.5), exactly 200 left of the middle, so it takes the
  // full alpha. The dash runs upward from here, which is why row 201 is drawn and row 203 is
  // clear.
  EXPECT_EQ(ring.At(2, 202).a, 150) << "the leftmost point is on the radius";
  EXPECT_GT(ring.At(2, 201).a, 0) << "a dash starts at the leftmost point";
  EXPECT_EQ(ring.At(2, 203).a, 0) << "and the gap before it ends there";
  ASSERT_TRUE(oxygenRingRuns());
  EXPECT_EQ(oxygenRingRuns()->img->width, 405);
}

TEST(MarkPictures, BracesHaveFourLegs) {
  const Image b = braceImage(40, 20);
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.height, 20);
  // Sizes below 12 by 8 are raised to that minimum, so a tiny unit still gets a picture.
  const Image small = braceImage(3, 2);
  EXPECT_EQ(small.width, 12);
  EXPECT_EQ(small.height, 8);
  // A foot near each corner, nothing at the hub (legs start a third of the way out).
  for (auto [x, y] : {std::pair{4, 3}, {36, 3}, {4, 17}, {36, 17}})
    EXPECT_GT(b.At(x, y).a, 100) << x << "," << y;
  EXPECT_EQ(b.At(20, 10).a, 0);
}

// A world, drawn the way the match scene draws it each frame.
struct Match {
  Scene s;
  std::unique_ptr<world::World> w = world::NewSized(2000, 2000);
  Selection sel;

  // Tests hold the returned pointer across later spawns and frames, so it has to stay valid while
  // Units grows.
  unit::Unit* spawn(UnitType t, int owner, double x, double y) { return w->SpawnUnit(t, owner, x, y); }
  void frame(double dt = 1.0 / 60) {
    s.step(dt);
    std::vector<network::InterpolatedUnit> list;
    // Dead units are left out of the interpolated list, yet the sync calls still receive the whole
    // Units map.
    for (const auto& [id, u] : w->Units)
      if (u.Alive) list.push_back(interp(u));
    s.r->SyncInterpolated(list, sel, w->Units);
    s.r->SyncBraces(w->Units);
    s.r->SyncStatus(w.get(), sel);
  }
  // Motes (core and glow) of one colour queued since the store was last emptied.
  int motes(fx::RGB c) {
    std::scoped_lock lock(s.r->effects()->mu);
    int n = 0;
    for (const auto& p : s.r->effects()->pending)
      if (p.Start == c && p.End == c && p.Size0 == 5) ++n;
    return n;
  }
  void clearEffects() {
    std::scoped_lock lock(s.r->effects()->mu);
    s.r->effects()->pending.clear();
  }
  size_t pending() {
    std::scoped_lock lock(s.r->effects()->mu);
    return s.r->effects()->pending.size();
  }
};

TEST(UnitMarks, StatusStripFollowsRunningEffects) {
  Match m;
  auto* u = m.spawn(UnitType::Mite, 0, 400, 400);
  m.w->RestoreEffects({{u->ID,
                        {ability::Effect{ability::AbilityType::Slow, 2.0, 0.5},
                         ability::Effect{ability::AbilityType::Overclock, 0, 1}}}});
  m.frame();
  ASSERT_EQ(m.s.r->statusMarks().count(u->ID), 1u);
  const auto strip = m.s.r->statusMarks().at(u->ID);
  EXPECT_EQ(strip->GetRGBA(), statusStrip(1)) << "an overclock with nothing remaining does not count";
  EXPECT_EQ(strip->GetLayer(), 25);
  const unitView& v = m.s.r->views().at(u->ID);
  // The bar's width, worked out again here: 0.8 of the view's width, cut to a whole number and at
  // least 14.
  const int W = std::max(14, static_cast<int>(0.8 * v.bw));
  // The bar is centred on the view, so its right edge is at bx + (bw + W) / 2, and the strip
  // starts 1 pixel further on. With bw 30, W is 24, the edge is at bx + 27 and the strip at bx +
  // 28.
  EXPECT_DOUBLE_EQ(strip->X(), v.bx + (v.bw + W) / 2 + 1);

  // Restoring an empty set leaves no effect running, so the next frame must drop the entry and
  // take the strip down.
  m.w->RestoreEffects({});
  m.frame();
  EXPECT_EQ(m.s.r->statusMarks().count(u->ID), 0u);
  EXPECT_EQ(strip->GetLayer(), kGone);
}

TEST(UnitMarks, RankChevronsStandLeftOfTheBar) {
  Match m;
  auto* u = m.spawn(UnitType::Mite, 0, 400, 400);
  const int cost = unit::Value(UnitType::Mite);
  ASSERT_GT(cost, 0);
  // Ranks are measured against the unit's own value: XP equal to it earns the first chevron, three
  // times it the second, and none at 0.
  u->XP = cost;
  m.frame();
  ASSERT_EQ(m.s.r->rankMarks().count(u->ID), 1u);
  const auto mark = m.s.r->rankMarks().at(u->ID);
  EXPECT_EQ(mark->GetRGBA()->height, 7);
  const unitView& v = m.s.r->views().at(u->ID);
  const int W = std::max(14, static_cast<int>(0.8 * v.bw));
  // The chevron is 9 wide and ends 1 pixel short of the bar's left edge. With bw 30 and W 24 that
  // edge is at bx + 3, so the mark starts at bx - 7.
  EXPECT_DOUBLE_EQ(mark->X() + 9 + 1, v.bx + (v.bw - W) / 2);
  EXPECT_DOUBLE_EQ(mark->Y(), v.by - 8 - 1);
  u->XP = 3 * cost;
  m.frame();
  EXPECT_EQ(m.s.r->rankMarks().at(u->ID)->GetRGBA()->height, 10);
  u->XP = 0;
  m.frame();
  EXPECT_EQ(m.s.r->rankMarks().count(u->ID), 0u);
  EXPECT_EQ(mark->GetLayer(), kGone);
}

TEST(UnitMarks, HealingAndOxygenMotes) {
  struct Case {
    const char* name;
    int erythrocyteOwner;  // -1: none
    double dx;             // the patient's distance from the Erythrocyte's centre
    bool hurt;
    double sinceHit;
    int pink, green;  // motes expected over 2 seconds (each is a glow and a core)
  } cases[] = {
      {"own Erythrocyte near", 0, 150, true, 0, 1, 0},
      {"out of reach, unhit for 4 s", 0, 400, true, 5, 0, 1},
      {"out of reach, lately hit", 0, 400, true, 1, 0, 0},
      {"full health", 0, 150, false, 5, 0, 0},
      {"an enemy's Erythrocyte", 1, 150, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Match m;
    uint64_t eryID = 0;
    if (c.erythrocyteOwner >= 0) {
      auto* e = m.spawn(UnitType::Erythrocyte, c.erythrocyteOwner, 600, 600);
      eryID = e->ID;
    }
    const auto st = unit::StatsFor(UnitType::Phagocyte);
    const double ecx = 600 + unit::StatsFor(UnitType::Erythrocyte).Width / 2.0;
    const double ecy = 600 + unit::StatsFor(UnitType::Erythrocyte).Height / 2.0;
    // Spawning takes the top left corner, so half the size is subtracted to put the two centres
    // exactly dx apart on one row.
    auto* p = m.spawn(UnitType::Phagocyte, 0, ecx + c.dx - st.Width / 2.0, ecy - st.Height / 2.0);
    if (c.hurt) p->HP = p->MaxHP / 2;
    p->SinceHit = c.sinceHit;
    m.frame();
    // Drops whatever the first frame queued, so that only the two seconds below are counted.
    m.clearEffects();
    for (int i = 0; i < 40; ++i) m.frame(0.05);  // 2 s: a mote every 0.7 s
    const int pink = m.motes({255, 196, 210}), green = m.motes({170, 255, 170});
    // The table's 1 means that some motes appear, not exactly one; only presence is compared here.
    EXPECT_EQ(pink > 0, c.pink > 0) << c.name << ": " << pink;
    EXPECT_EQ(green > 0, c.green > 0) << c.name << ": " << green;
    if (c.pink) {
      EXPECT_TRUE(pink == 2 || pink == 3) << c.name << ": once every 0.7 s, not " << pink;
    }
    // The Erythrocyte itself never takes oxygen, hurt or not.
    if (eryID) {
      m.w->Units.at(eryID).HP = 1;
      m.w->Units.at(eryID).SinceHit = 0;
      // With the patient at full health, a pink mote could only be the Erythrocyte's own.
      p->HP = p->MaxHP;
      m.clearEffects();
      for (int i = 0; i < 40; ++i) m.frame(0.05);
      EXPECT_EQ(m.motes({255, 196, 210}), 0) << c.name;
    }
  }
}

TEST(UnitMarks, OverclockSparksEveryThirdOfASecond) {
  Match m;
  auto* u = m.spawn(UnitType::Mite, 0, 400, 400);
  m.w->RestoreEffects({{u->ID, {ability::Effect{ability::AbilityType::Overclock, 30, 1}}}});
  m.frame();
  m.clearEffects();
  for (int i = 0; i < 20; ++i) m.frame(0.05);  // 1 s: 3 or 4 bursts of 2 sparks
  const fx::RGB ember = fx::MaterialFor(unit::Race::Vavuzoviv).Ember;
  std::scoped_lock lock(m.s.r->effects()->mu);
  int sparks = 0;
  // Sparks are told apart by the colour they fade to. Three or four bursts of two give the 6 to 8
  // allowed below, depending on where in the interval the second starts.
  for (const auto& p : m.s.r->effects()->pending) sparks += p.End == ember;
  EXPECT_GE(sparks, 6);
  EXPECT_LE(sparks, 8);
}

TEST(UnitMarks, OxygenRingOnlyWhileSelected) {
  Match m;
  auto* e = m.spawn(UnitType::Erythrocyte, 0, 600, 600);
  m.sel[e->ID] = true;
  m.frame();
  ASSERT_EQ(m.s.r->auraMarks().count(e->ID), 1u);
  const auto ring = m.s.r->auraMarks().at(e->ID);
  EXPECT_EQ(ring->GetLayer(), 30);
  const auto [cx, cy] = e->Center();
  // Half of the 405-pixel picture is 202.5, which puts the ring's middle on the unit's centre.
  EXPECT_DOUBLE_EQ(ring->X(), cx - 202.5);
  EXPECT_DOUBLE_EQ(ring->Y(), cy - 202.5);
  e->Move(e->X + 10, e->Y);
  m.frame();
  EXPECT_DOUBLE_EQ(m.s.r->auraMarks().at(e->ID)->X(), cx + 10 - 202.5);
  m.sel.clear();
  m.frame();
  EXPECT_EQ(m.s.r->auraMarks().count(e->ID), 0u);
  EXPECT_EQ(ring->GetLayer(), kGone);

  // A selected unit of another type gets none.
  auto* p = m.spawn(UnitType::Phagocyte, 0, 200, 200);
  m.sel[p->ID] = true;
  m.frame();
  EXPECT_EQ(m.s.r->auraMarks().size(), 0u);
}

TEST(UnitMarks, BracingPuffsOnceAndUnbracingRemovesTheLegs) {
  Match m;
  auto* u = m.spawn(UnitType::Mite, 0, 400, 400);
  // One unbraced frame comes first, so that the next one sees the change to braced, and its
  // particles are then cleared away.
  m.frame();
  m.clearEffects();
  u->Braced = true;
  m.frame();
  ASSERT_EQ(m.s.r->braceMarks().count(u->ID), 1u);
  const auto brace = m.s.r->braceMarks().at(u->ID);
  EXPECT_EQ(brace->GetLayer(), 11);
  const fx::RGB ember = fx::MaterialFor(unit::Race::Vavuzoviv).Ember;
  int sparks = 0, smoke = 0;
  {
    std::scoped_lock lock(m.s.r->effects()->mu);
    for (const auto& p : m.s.r->effects()->pending) {
      sparks += p.End == ember;
      smoke += p.Start == fx::RGB{150, 156, 164};
    }
  }
  EXPECT_EQ(sparks, 8);
  EXPECT_GE(smoke, 1);
  const Rect vr = visualRect(u->X, u->Y, u->Width, u->Height);
  EXPECT_EQ(brace->GetRGBA()->width, std::max(12, static_cast<int>(1.2 * vr.w)));

  m.clearEffects();
  m.frame();
  EXPECT_EQ(m.pending(), 0u) << "staying braced does not puff again";
  u->Braced = false;
  m.frame();
  EXPECT_EQ(m.s.r->braceMarks().count(u->ID), 0u);
  EXPECT_EQ(brace->GetLayer(), kGone);
}

TEST(UnitMarks, GlancingShots) {
  Match m;
  m.w->SetPlateaus({world::Plateau{{{1000, 1000}, {1400, 1000}, {1400, 1400}, {1000, 1400}}}});
  auto* low = m.spawn(UnitType::Mite, 0, 800, 1200);
  auto* high = m.spawn(UnitType::Mite, 1, 1200, 1200);
  auto* dead = m.spawn(UnitType::Mite, 1, 700, 1200);
  // This unit stands off the plateau, so its shot at the high one would count as uphill if it were
  // alive.
  dead->Alive = false;
  auto ev = [](uint64_t a, uint64_t t) { return state::MakeCombatEvent(a, t); };
  const std::vector<state::CombatEvent> events{
      ev(low->ID, high->ID),   // uphill
      ev(high->ID, low->ID),   // downhill
      ev(dead->ID, high->ID),  // a dead attacker
      ev(low->ID, dead->ID),   // a dead target
      ev(low->ID, 4242),       // a missing target
  };
  // The vector handed in for reuse is longer than the event list and full of true, so the result
  // must be cut to five and its old values overwritten.
  std::vector<bool> reuse{true, true, true, true, true, true, true, true};
  const auto out = m.s.r->GlancingShots(m.w.get(), events, std::move(reuse));
  EXPECT_EQ(out, (std::vector<bool>{true, false, false, false, false}));
  // Without a world no shot glances, but there is still one answer per event.
  EXPECT_EQ(m.s.r->GlancingShots(nullptr, events), std::vector<bool>(5, false));
}

}  // namespace
}  // namespace corv::renderer
