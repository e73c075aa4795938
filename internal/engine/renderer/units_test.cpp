#include "internal/engine/renderer/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "internal/engine/renderer/unitscene_test.h"

namespace corv::renderer {
namespace {

using unit::UnitType;
using unitscene::interp;
using unitscene::Scene;
using unitscene::worldUnit;

constexpr int64_t kGone = -1000;

// One unit of the world, drawn frame after frame.
struct OneUnit {
  Scene s;
  std::map<uint64_t, unit::Unit> world;
  Selection sel;
  uint64_t id = 7;

  explicit OneUnit(UnitType t = UnitType::Mite, int owner = 0) {
    world[id] = worldUnit(id, t, owner, 300, 300);
    (void)takeAttack(id);  // the notes are package-wide: drop one an earlier test left
  }
  unit::Unit& u() { return world.at(id); }
  void frame(double dt = 1.0 / 60) {
    s.step(dt);
    const auto list = std::vector<network::InterpolatedUnit>{interp(u())};
    s.r->SyncInterpolated(list, sel, world);
  }
  const unitView& view() { return s.r->views().at(id); }
  // The column shown: the index of the body's picture in the bank's facing row.
  int column() {
    const unitView& v = view();
    auto img = v.body->GetRGBA();
    const auto& row = v.bank->frames[static_cast<size_t>(v.facing)];
    for (int c = 0; c < Frames; ++c)
      if (row[static_cast<size_t>(c)] == img) return c;
    return -1;
  }
};

TEST(UnitRenderer, FrameStepsStartAtOneSixtiethAndStopAtATenth) {
  Scene s;
  EXPECT_DOUBLE_EQ(s.r->tick(), 1.0 / 60);
  s.step(0.02);
  EXPECT_NEAR(s.r->tick(), 0.02, 1e-9);
  s.step(30);  // a long pause
  EXPECT_DOUBLE_EQ(s.r->tick(), 0.1);
  s.wall -= 5;  // a clock that goes back steps nothing
  EXPECT_DOUBLE_EQ(s.r->tick(), 0);
  EXPECT_NEAR(s.r->clock(), 1.0 / 60 + 0.02 + 0.1, 1e-9);
}

TEST(UnitRenderer, FirstPlacementIsIdleFacingOne) {
  OneUnit o;
  o.frame();
  const unitView& v = o.view();
  ASSERT_TRUE(v.bank);
  EXPECT_EQ(v.facing, 1);
  EXPECT_EQ(o.column(), 0);
  // The body stands 4 pixels up and left of the unpadded picture, sorted by its ground line.
  const auto st = unit::StatsFor(UnitType::Mite);
  const double cx = 300 + st.Width / 2.0, cy = 300 + st.Height / 2.0;
  EXPECT_DOUBLE_EQ(v.body->frame()->x, cx - v.bank->art->gx - 4);
  EXPECT_DOUBLE_EQ(v.body->SortY(), cy);
  EXPECT_EQ(v.body->GetLayer(), 20);
  EXPECT_EQ(v.shadow->GetLayer(), 10);
  EXPECT_EQ(v.body->Prepared(), v.bank->prepared[1][0]);
  EXPECT_EQ(o.s.r->GetEntities().at(7), v.ent);
  EXPECT_EQ(o.s.r->UnitTypes().at(7), UnitType::Mite);
}

TEST(UnitRenderer, SmallAndHugeStepsAreNoWalk) {
  // 0.05 itself cannot be stepped exactly in doubles; the bound is strict on both sides.
  for (double step : {0.049, 60.0, 75.0}) {
    OneUnit o;
    o.frame();
    o.u().X += step;
    o.frame(0.1);
    EXPECT_EQ(o.view().facing, 1) << step;
    EXPECT_EQ(o.column(), 0) << step;
  }
  OneUnit o;
  o.frame();
  o.u().X += 0.06;
  o.frame(0.1);
  EXPECT_EQ(o.view().facing, 0);  // turned towards the step
  EXPECT_GE(o.column(), 1);
  EXPECT_LE(o.column(), 4);
}

TEST(UnitRenderer, TurnsOneEighthAtATimeTheShortWay) {
  struct Case {
    double dx, dy;
    std::vector<int> path;
  } cases[] = {
      {-1, 0, {1, 2, 3, 4}},  // to 4: the half turn goes clockwise
      {-1, -1, {7, 6, 5}},    // to 5: anticlockwise
  };
  for (const auto& c : cases) {
    OneUnit o;
    o.frame();
    o.u().X += 1;  // face right first
    o.frame(0.06);
    ASSERT_EQ(o.view().facing, 0);
    std::vector<int> seen;
    std::vector<double> when;
    double t = 0;
    for (int i = 0; i < 60 && (seen.empty() || seen.back() != c.path.back()); ++i) {
      o.u().X += c.dx;
      o.u().Y += c.dy;
      o.frame(0.02);
      t += 0.02;
      if (o.view().facing != (seen.empty() ? 0 : seen.back())) {
        seen.push_back(o.view().facing);
        when.push_back(t);
      }
    }
    EXPECT_EQ(seen, c.path);
    for (size_t i = 1; i < when.size(); ++i) EXPECT_GE(when[i] - when[i - 1], 0.05 - 1e-9);
  }
}

TEST(UnitRenderer, AttackNoteAtOwnCentrePlaysTheAttackWithoutTurning) {
  OneUnit o;
  o.id = 9;
  o.world.clear();
  o.world[9] = worldUnit(9, UnitType::Mite, 0, 300, 300);
  (void)takeAttack(9);  // the notes are package-wide: drop one an earlier test left
  o.frame();
  const auto [cx, cy] = o.u().Center();
  noteAttack(9, cx, cy);
  std::vector<int> cols;
  for (int i = 0; i < 8; ++i) {
    o.frame(0.0625);  // exact in binary, so the thresholds fall where written
    cols.push_back(o.column());
    EXPECT_EQ(o.view().facing, 1);
  }
  // Seconds into the attack 0 and 0.0625 show column 5; 0.125, 0.1875 and 0.25 column 6; then idle.
  EXPECT_EQ(cols, (std::vector<int>{5, 5, 6, 6, 6, 0, 0, 0}));
  EXPECT_FALSE(takeAttack(9).fresh);  // taken

  // A note aimed to the left turns the unit towards it.
  noteAttack(9, cx - 100, cy);
  o.frame(0.06);
  EXPECT_EQ(o.view().want, 4);
  EXPECT_EQ(o.column(), 5);
}

TEST(UnitRenderer, UnitMissingFromTheWorldKeepsOwnerTableMaximumAndRank) {
  OneUnit o(UnitType::Mite, 2);
  o.u().XP = 10000;  // elite
  o.u().MaxHP = 500;
  o.u().HP = 400;
  o.sel[7] = true;
  o.frame();
  ASSERT_TRUE(o.s.r->rankMarks().count(7));
  const auto rankPic = o.s.r->rankMarks().at(7)->GetRGBA();
  EXPECT_EQ(rankPic->height, 10);
  const auto ent = o.view().ent;

  unit::Unit gone = o.u();
  gone.HP = 300;
  o.world.clear();
  o.s.step(1.0 / 60);
  const std::vector<network::InterpolatedUnit> list{interp(gone)};
  o.s.r->SyncInterpolated(list, o.sel, o.world);
  EXPECT_EQ(o.view().owner, 2);
  EXPECT_EQ(o.view().ent, ent);
  EXPECT_EQ(o.s.r->rankMarks().at(7)->GetRGBA(), rankPic);
  // The bar now measures 300 against the table's maximum, so it is full.
  const int tableMax = unit::StatsFor(UnitType::Mite).MaxHP;
  ASSERT_LT(tableMax, 300);
  const auto bar = o.s.r->bars().at(7).spr->GetRGBA();
  EXPECT_EQ(bar->At(bar->width - 2, 2), HPBarHigh);
}

TEST(UnitRenderer, UnknownOwnerKeepsTheKnownOwnersView) {
  OneUnit o(UnitType::Mite, 1);
  o.frame();
  const auto ent = o.view().ent;
  o.world.clear();  // the world no longer holds it, and nothing remembers it either
  o.s.step(0.02);
  auto u = worldUnit(7, UnitType::Mite, 1, 300, 300);
  o.s.r->SyncInterpolated(std::vector<network::InterpolatedUnit>{interp(u)}, o.sel, o.world);
  EXPECT_EQ(o.view().ent, ent);
  EXPECT_EQ(o.view().owner, 1);

  // A new known owner remakes the view.
  o.world[7] = worldUnit(7, UnitType::Mite, 3, 300, 300);
  o.frame();
  EXPECT_NE(o.view().ent, ent);
  EXPECT_EQ(o.view().owner, 3);
  EXPECT_EQ(ent->Renderable->GetLayer(), kGone);
}

TEST(UnitRenderer, HoverOnASharedEdgePicksTheNearerCentreThenTheEarlier) {
  Scene s;
  const auto st = unit::StatsFor(UnitType::Mite);
  const Rect r = visualRect(100, 100, st.Width, st.Height);
  const double edge = r.x + r.w;  // the right edge of the first unit's rectangle
  // b starts where a ends; the point on the edge, a little above a's centre line.
  std::vector<network::InterpolatedUnit> list{{1, 0, 100, 100, 10, 0}, {2, 0, 100 + r.w, 100, 10, 0}};
  s.r->SetHover(edge, r.y + r.h / 2);
  EXPECT_EQ(s.r->hoveredUnit(list), 1u);  // a tie: the earlier
  std::swap(list[0], list[1]);
  EXPECT_EQ(s.r->hoveredUnit(list), 2u);
  list[1].Y += 3;  // unit 1's centre moves away from the point
  s.r->SetHover(edge, r.y + r.h / 2);
  EXPECT_EQ(s.r->hoveredUnit(list), 2u);
  list[0].Y += 6;
  EXPECT_EQ(s.r->hoveredUnit(list), 1u);
  s.r->SetHover(edge + 500, r.y);
  EXPECT_EQ(s.r->hoveredUnit(list), 0u);
}

TEST(UnitRenderer, HitPointBars) {
  OneUnit o;
  o.sel[7] = true;
  o.u().HP = 0;
  o.frame();
  EXPECT_EQ(o.s.r->bars().count(7), 0u) << "no bar at 0 hit points, even selected";

  o.u().HP = 10;
  o.frame();
  ASSERT_EQ(o.s.r->bars().count(7), 1u);
  const auto& b = o.s.r->bars().at(7);
  EXPECT_EQ(b.spr->GetRGBA()->width, 14) << "a narrow unit's bar";
  EXPECT_EQ(b.spr->GetLayer(), 25);
  EXPECT_DOUBLE_EQ(b.spr->Y(), o.view().by - 8);

  // A repaint publishes a new picture; the shown one is never painted over.
  const auto before = b.spr->GetRGBA();
  const Image copy = *before;
  o.u().HP = 5;
  o.frame();
  EXPECT_NE(o.s.r->bars().at(7).spr->GetRGBA(), before);
  EXPECT_EQ(*before, copy);

  // Unselected: shown while lately hurt.
  o.sel.clear();
  o.frame(0.5);
  EXPECT_EQ(o.s.r->bars().count(7), 1u) << "hurt 0.5 s ago";
  o.frame(1.0);
  EXPECT_EQ(o.s.r->bars().count(7), 0u) << "hurt 1.5 s ago";
}

TEST(UnitRenderer, OwnCloakedUnitPulsesAndLosesItsGlow) {
  OneUnit o;
  o.frame();
  ASSERT_TRUE(o.s.r->effects()->glows.count(7 | (uint64_t{1} << 62))) << "the fixture's art glows";
  o.s.r->SetCloakView(CloakView{{7, CloakTranslucent}});
  double lo = 1, hi = 0;
  for (int i = 0; i < 200; ++i) {
    o.frame(0.01);
    const double op = o.view().body->Opacity() / 256.0;
    lo = std::min(lo, op);
    hi = std::max(hi, op);
  }
  EXPECT_GE(lo, 0.335);
  EXPECT_LE(hi, 0.505);
  EXPECT_LT(lo, 0.36);
  EXPECT_GT(hi, 0.48);
  EXPECT_EQ(o.s.r->effects()->glows.count(7 | (uint64_t{1} << 62)), 0u);
  EXPECT_EQ(o.view().shadow->GetLayer(), 10);
  EXPECT_TRUE(o.view().shadow->frame()->mask);
  o.s.r->SetCloakView(std::nullopt);
  o.frame();
  EXPECT_EQ(o.view().body->Opacity(), 256u);
}

TEST(UnitRenderer, UnitTurningHiddenLosesEverythingThatFrame) {
  OneUnit o;
  o.sel[7] = true;
  o.u().XP = 10000;
  o.frame();
  o.s.r->SyncBraces(o.world);
  ASSERT_TRUE(o.s.r->brackets().count(7));
  ASSERT_TRUE(o.s.r->bars().count(7));
  ASSERT_TRUE(o.s.r->rankMarks().count(7));
  const auto v = o.view();
  const auto bracket = o.s.r->brackets().at(7);
  const auto bar = o.s.r->bars().at(7).spr;
  const auto rank = o.s.r->rankMarks().at(7);

  o.s.r->SetCloakView(CloakView{{7, CloakHidden}});
  o.frame();
  EXPECT_EQ(o.s.r->views().count(7), 0u);
  EXPECT_EQ(v.body->GetLayer(), kGone);
  EXPECT_EQ(v.shadow->GetLayer(), kGone);
  EXPECT_EQ(bracket->GetLayer(), kGone);
  EXPECT_EQ(bar->GetLayer(), kGone);
  EXPECT_EQ(rank->GetLayer(), kGone);
  EXPECT_EQ(o.s.r->effects()->glows.count(7 | (uint64_t{1} << 62)), 0u);
  EXPECT_EQ(o.s.r->GetEntities().count(7), 0u);
}

TEST(UnitRenderer, TypeWithoutArtDrawsItsBoxAndFollowsTheVisualRectangle) {
  OneUnit o(UnitType::Phagocyte);  // the fixture has no art for it
  o.sel[7] = true;
  o.frame();
  const unitView& v = o.view();
  EXPECT_FALSE(v.bank);
  EXPECT_FALSE(v.body);
  const auto st = unit::StatsFor(UnitType::Phagocyte);
  const Rect r = visualRect(300, 300, st.Width, st.Height);
  EXPECT_DOUBLE_EQ(v.ent->X(), r.x);
  EXPECT_DOUBLE_EQ(o.s.r->brackets().at(7)->X(), r.x - 2);
  const Image f = o.s.frame(200, 200, 250, 250);
  EXPECT_EQ(f.At(static_cast<int>(r.x + r.w / 2) - 250, static_cast<int>(r.y + r.h / 2) - 250),
            (Pixel{255, 100, 100, 255}));
}

TEST(UnitRenderer, SelectionBracketInTheStoredColour) {
  auto b = newSelectionBracket(30, 20, selectionStored());
  b->SetPos(10, 10);
  Image img(60, 50);
  b->Draw(img, 0, 0);
  EXPECT_EQ(img.At(14, 10), selectionStored());      // an arm at a corner, where only it lies
  EXPECT_EQ(img.At(40, 26), selectionStored());      // the opposite corner's upright arm
  EXPECT_EQ(img.At(25, 10), Pixel{});                // the middle of the top side is open
  EXPECT_EQ(img.At(10 + 6, 10), selectionStored());  // arm length max(3, 20 / 3) = 6
  EXPECT_EQ(img.At(10 + 8, 10), Pixel{});
  EXPECT_EQ(b->GetDims().X(), 33);
}

TEST(UnitRenderer, BanksArePaintedOncePerTypeAndOwner) {
  Scene s;
  BankPtr a = s.r->bankFor(UnitType::Mite, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(s.r->bankFor(UnitType::Mite, 0), a);
  BankPtr b = s.r->bankFor(UnitType::Mite, 1);
  EXPECT_NE(a->frames[0][0], b->frames[0][0]);
  EXPECT_EQ(a->frames[0][0]->width, a->art->frames[0][0]->width + 8);
  // Frames that share a source picture share one painted picture and its runs.
  std::set<const Image*> sources, painted;
  for (int f = 0; f < Facings; ++f)
    for (int c = 0; c < Frames; ++c) {
      sources.insert(a->art->frames[f][c].get());
      painted.insert(a->frames[f][c].get());
      EXPECT_EQ(a->prepared[f][c]->img, a->frames[f][c]);
    }
  EXPECT_EQ(painted.size(), sources.size());
  EXPECT_FALSE(s.r->bankFor(UnitType::Phagocyte, 0));
}

TEST(UnitRenderer, EditorSyncForgetsDeadUnits) {
  Scene s;
  std::map<uint64_t, unit::Unit> world{{70000, worldUnit(70000, UnitType::Mite, 0, 10, 10)},
                                       {3, worldUnit(3, UnitType::Mite, 1, 90, 10)}};
  s.r->Sync(world, {});
  EXPECT_EQ(s.r->views().size(), 2u);
  EXPECT_EQ(s.r->views().at(wireID(70000)).worldID, 70000u);
  world.at(3).Alive = false;
  s.step(0.02);
  s.r->Sync(world, {});
  EXPECT_EQ(s.r->views().size(), 1u);
  EXPECT_EQ(s.r->bars().size(), 0u);
}

TEST(CloakView, EnemiesOutOfSightAreHiddenAndOwnCloakedOnesTranslucent) {
  EXPECT_FALSE(UnitRenderer::BuildCloakView(nullptr, 0));
  auto w = world::NewSized(2000, 2000);
  auto* mine = w->SpawnUnit(UnitType::Mite, 0, 100, 100);
  auto* cloaked = w->SpawnUnit(UnitType::Mite, 0, 140, 100);
  cloaked->Cloaked = true;
  cloaked->Revealed = 0;
  auto* enemy = w->SpawnUnit(UnitType::Mite, 1, 120, 120);
  ASSERT_TRUE(mine && enemy);
  ASSERT_TRUE(w->Fog);
  ASSERT_EQ(w->Fog->Lookup(0), nullptr);
  auto view = UnitRenderer::BuildCloakView(w.get(), 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->count(wireID(mine->ID)), 0u);
  EXPECT_EQ(view->at(wireID(cloaked->ID)), CloakTranslucent);
  EXPECT_EQ(view->at(wireID(enemy->ID)), CloakHidden) << "a viewer without a fog grid sees no enemy";
  EXPECT_EQ(w->Fog->Lookup(0), nullptr) << "the read made no grid";
}

}  // namespace
}  // namespace corv::renderer
