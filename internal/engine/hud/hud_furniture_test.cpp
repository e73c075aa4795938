#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/player/player.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud {
namespace {

// Opens the HUD's pieces to the tests.
class openHUD : public HUD {
 public:
  using HUD::feed;
  using HUD::groups;
  using HUD::HUD;
  using HUD::idle;
  using HUD::minimap;
  using HUD::objective;
  using HUD::selection;
  using HUD::shared;
  using HUD::top;
  using HUD::victory;
};

// A Rivuziva HUD on a window of sw × sh over a world of ww × wh, one frame in.
struct fixture : hudtest::screen<openHUD> {
  explicit fixture(int ww = 4000, int wh = 3000, int sw_ = 1920, int sh_ = 1080)
      : hudtest::screen<openHUD>(unit::Race::Rivuziva, sw_, sh_, ww, wh), sw(sw_), sh(sh_) {
    // The empty bank is supply-blocked: take that notice out of the way once.
    frame();
    h->feed.notifications().clear();
  }
  void frame(double dt = 1.0 / 60, int camX = 0, int camY = 0) {
    h->Update(*w, w->Players[0], {}, camX, camY, sw, sh, dt);
  }

  std::unique_ptr<world::World>& w = world;
  std::shared_ptr<openHUD>& h = hud;
  int sw, sh;
};

bool hidden(const draw::panel& p) {
  return p.key() == draw::panel::hiddenKey || p.sprite()->GetRGBA() == nullptr;
}

// ---- the feed ----

TEST(HUDFeed, MergesRepeatsAndDropsTheOldestNonUrgent) {
  fixture f;
  f.h->PushNotification("Worker produced");
  f.h->PushNotification("Base under attack");
  f.h->PushNotification("Quicksave written");
  f.frame(2.0);
  f.h->PushNotification("Worker produced");
  f.h->PushNotification("Worker produced");
  const auto& ns = f.h->Notifications();
  ASSERT_EQ(ns.size(), 3u);
  EXPECT_EQ(ns[0].Body, "Worker produced");  // keeps its place
  EXPECT_EQ(ns[0].Repeats, 3);
  EXPECT_DOUBLE_EQ(ns[0].Duration, 5);
  EXPECT_DOUBLE_EQ(ns[1].MaxDur, 8);
  f.frame();
  EXPECT_NE(f.h->feed.panel().key().find("Worker produced|3|10;"), std::string::npos);

  // A fourth and a fifth: the oldest non-urgent entry goes, though an urgent one is older.
  f.h->PushNotification("Quicksave written");  // a repeat
  f.h->PushNotification("Unit lost");
  f.h->PushNotification("Hatchery started");
  ASSERT_EQ(ns.size(), 4u);
  EXPECT_EQ(ns[0].Body, "Base under attack");
  EXPECT_EQ(ns[1].Body, "Quicksave written");

  // Four urgent: the oldest goes.
  fixture g;
  for (const char* t : {"A lost", "B cannot", "C failed", "D destroyed", "E no power"})
    g.h->PushNotification(t);
  ASSERT_EQ(g.h->Notifications().size(), 4u);
  EXPECT_EQ(g.h->Notifications()[0].Body, "B cannot");
}

TEST(HUDFeed, UrgencyAndColour) {
  fixture f;
  const auto& t = f.h->shared.theme;
  struct row {
    std::string text;
    bool urgent;
    hudart::RGBA colour;
  } rows[] = {
      {"Base under attack", true, t.Warn},
      {"Objective complete", false, t.Good},
      {"Not enough resources", true, t.Warn},
      {"NO POWER here", true, t.Warn},
      {"Counterattacked", true, t.Warn},  // inside longer words too
      {"ATTAC\u212A", true, t.Warn},      // the Kelvin sign lower-cases to k
      {"Victory", false, t.Good},
      {"F1  Tech tree and controls", false, t.Value},
      {"\xff\xfe broken bytes lost", true, t.Warn},
      {"", false, t.Value},
  };
  for (const row& r : rows) {
    EXPECT_EQ(urgentNotice(r.text), r.urgent) << r.text;
    EXPECT_EQ(f.h->feed.colour(r.text), r.colour) << r.text;
  }
  f.h->PushNotification("Base under attack");
  f.h->PushNotification("Objective complete");
  EXPECT_DOUBLE_EQ(f.h->Notifications()[0].MaxDur, 8);
  EXPECT_DOUBLE_EQ(f.h->Notifications()[1].MaxDur, 5);
}

TEST(HUDFeed, FadesOutAndHidesWhenEmpty) {
  fixture f;
  f.frame();
  EXPECT_TRUE(hidden(f.h->feed.panel()));
  f.h->PushNotification("Objective complete");
  f.frame(4.6);  // 0.4 s left
  EXPECT_EQ(f.h->feed.panel().key(), "Objective complete|1|4;");
  EXPECT_FALSE(hidden(f.h->feed.panel()));
  f.frame(0.39);  // 0.01 s left: still shown
  ASSERT_EQ(f.h->Notifications().size(), 1u);
  EXPECT_EQ(f.h->feed.panel().key(), "Objective complete|1|0;");
  EXPECT_FALSE(hidden(f.h->feed.panel()));
  f.frame(0.02);
  EXPECT_TRUE(f.h->Notifications().empty());
  EXPECT_TRUE(hidden(f.h->feed.panel()));
  // The panel grows upwards from the feed's bottom edge.
  f.h->PushNotification("a");
  f.h->PushNotification("b");
  f.frame();
  const auto& l = f.h->Layout();
  EXPECT_EQ(f.h->feed.panel().sprite()->Y(), l.notifyY - 2 * l.line);
  EXPECT_EQ(f.h->feed.panel().sprite()->GetDims().Y(), 2 * l.line);
}

// ---- the objective tab and the victory banner ----

TEST(HUDObjective, PlacementAndArmedPrompt) {
  fixture f(4000, 3000, 800, 600);
  f.h->SetObjective(std::string(60, 'W'));  // far wider than the room left of the tab
  f.frame();
  ASSERT_FALSE(hidden(f.h->objective.panel()));
  EXPECT_EQ(f.h->objective.panel().sprite()->X(), f.h->Layout().px(10));

  fixture g;
  g.h->SetObjective("Build a hatchery");
  ui::RailAction build;
  build.Kind = ui::RailBuild;
  build.Name = "Silk Hall";
  std::vector<ui::RailAction> rail{build};
  g.h->SetRail(rail, {});
  g.h->SetArmed(0);
  g.frame();
  EXPECT_EQ(g.h->objective.panel().key().rfind("Place Silk Hall — left-click to build, Esc to cancel", 0),
            0u);
  g.h->SetArmed(-1);
  g.frame();
  EXPECT_EQ(g.h->objective.panel().key().rfind("Build a hatchery", 0), 0u);
  // Centred on a wide screen, clear of the tab.
  const int w = g.h->objective.panel().sprite()->GetDims().X();
  EXPECT_LE(g.h->objective.panel().sprite()->X() + w, g.h->Layout().tabX - g.h->Layout().px(10));
  EXPECT_LE(g.h->objective.panel().sprite()->X() + w, g.h->Layout().menuBtn.Min.X - g.h->Layout().px(10));
  g.h->SetObjective("");
  g.frame();
  EXPECT_TRUE(hidden(g.h->objective.panel()));
}

TEST(HUDVictory, VeilFollowsTheTextAndFontsTheScale) {
  fixture f;
  EXPECT_EQ(f.h->victory.veil(), nullptr);
  f.h->SetVictoryText("Victory");
  auto veil = f.h->victory.veil();
  ASSERT_NE(veil, nullptr);
  EXPECT_EQ(veil->GetLayer(), 99);
  f.h->SetVictoryText("Victory");  // the same text: nothing happens
  EXPECT_EQ(f.h->victory.veil(), veil);
  // The baseline (one font size below the position) lies on the middle line.
  EXPECT_DOUBLE_EQ(f.h->victory.title().Y() + 56 * f.h->Layout().s, 1080 / 2);
  const auto font = f.h->victory.titleFont();
  const auto detail = f.h->victory.detailFont();
  f.h->SetUIScale(1.5);
  EXPECT_NE(f.h->victory.titleFont(), font);
  EXPECT_NE(f.h->victory.detailFont(), detail);
  EXPECT_EQ(veil->GetLayer(), grevel::render::UndrawLayer);  // replaced, never changed
  ASSERT_NE(f.h->victory.veil(), nullptr);
  f.h->SetVictoryText("");
  EXPECT_EQ(f.h->victory.veil(), nullptr);
}

// ---- the minimap panel ----

TEST(HUDMinimap, CameraBoxStaysInsideTheFittedArea) {
  struct row {
    int ww, wh, sw, sh, camX, camY;
  } rows[] = {
      {8000, 2000, 1920, 1080, 100000, 100000},  // wide map, far corner
      {2000, 8000, 1920, 1080, -500, 100000},    // tall map
      {1000, 600, 1920, 1080, 0, 0},             // the window shows more than the map
      {400000, 400000, 1920, 1080, 5, 5},        // a tiny box
  };
  for (const row& r : rows) {
    fixture f(r.ww, r.wh, r.sw, r.sh);
    f.frame(1.0 / 60, r.camX, r.camY);
    const auto& l = f.h->Layout();
    const Rect fit = minimapFit(l.minimapSize, r.ww, r.wh);
    const double x0 = l.minimapX + fit.Min.X, y0 = l.minimapY + fit.Min.Y;
    const double x1 = l.minimapX + fit.Max.X, y1 = l.minimapY + fit.Max.Y;
    const auto d = f.h->minimap.camBox().GetDims();
    EXPECT_GE(d.X(), 4);
    EXPECT_GE(d.Y(), 4);
    const double bx = f.h->minimap.camBox().X(), by = f.h->minimap.camBox().Y();
    EXPECT_GE(bx, x0) << r.ww;
    EXPECT_GE(by, y0) << r.ww;
    if (d.X() > 4) {
      EXPECT_LE(bx + d.X(), x1) << r.ww;
    }
    if (d.Y() > 4) {
      EXPECT_LE(by + d.Y(), y1) << r.ww;
    }
    if (r.ww == 1000) {
      EXPECT_EQ(d.X(), fit.Max.X - fit.Min.X);
      EXPECT_EQ(d.Y(), fit.Max.Y - fit.Min.Y);
    }
  }
}

TEST(HUDMinimap, PingRingsAndRepaintEverySixthFrame) {
  fixture f;
  f.frame();
  const auto rings = pingRings(f.h->Layout().px(36), f.h->shared.theme.Warn);
  f.h->Ping(2000, 1500);
  std::vector<int> shown;
  for (int i = 0; i < 200; ++i) {
    f.frame();
    const auto img = f.h->minimap.pingSprite().GetRGBA();
    if (!img) break;
    int k = -1;
    for (int r = 0; r < 12; ++r)
      if (img->pix == rings[static_cast<size_t>(r)]->pix) k = r;
    shown.push_back(k);
  }
  ASSERT_GE(shown.size(), 144u);
  EXPECT_EQ(shown[0], 0);
  EXPECT_LE(shown.size(), 146u);  // gone the frame after its time ran out
  int steps = 0;
  for (size_t i = 1; i < 48; ++i)
    if (shown[i] != shown[i - 1]) steps++;
  EXPECT_GE(steps, 11);
  EXPECT_EQ(shown[48], 0);  // 0.8 s on: ring 0 again

  // The minimap repaints when frame / 6 changes.
  int repaints = 0;
  std::string last = f.h->minimap.panel().key();
  for (int i = 0; i < 60; ++i) {
    f.frame();
    if (f.h->minimap.panel().key() != last) repaints++;
    last = f.h->minimap.panel().key();
  }
  EXPECT_EQ(repaints, 10);
}

// The match's HUD makes the minimap's terrain aside: the frame that first needs the picture shows the
// map without it and goes on, and the first frame once it is done shows it, pixel for pixel what a
// HUD that makes it inside the frame shows. A picture made for a size the layout has since left is
// never shown, and a task that runs after its HUD has gone touches nothing of it.
TEST(HUDMinimap, TheTerrainMadeAsideComesInALaterFrame) {
  const resource::PlayerResources res{100, 50, 4, 20};
  std::vector<std::function<void()>> posted;
  const auto post = [&posted](std::function<void()> task) { posted.push_back(std::move(task)); };
  const auto minimapAfterAFrame = [&res](hudtest::screen<openHUD>& s) {
    s.hud->Update(*s.world, res, {}, 0, 0, 1920, 1080, 1.0 / 60);
    return s.hud->minimap.panel().sprite()->frame()->img;
  };
  const auto uniform = [](const ImagePtr& img) {
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x)
        if (!(img->At(img->minX + x, img->minY + y) == img->At(img->minX, img->minY))) return false;
    return true;
  };

  hudtest::screen<openHUD> inFrame, aside;
  aside.hud->MakeMinimapTerrainAside(post);
  const ImagePtr want = minimapAfterAFrame(inFrame);
  ASSERT_FALSE(uniform(want)) << "the terrain shows";

  ImagePtr shown = minimapAfterAFrame(aside);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(uniform(shown)) << "the first frame shows the map without its terrain";
  EXPECT_EQ(shown->width, want->width);
  posted[0]();
  shown = minimapAfterAFrame(aside);
  EXPECT_TRUE(*shown == *want) << "the next frame shows the picture";
  minimapAfterAFrame(aside);
  EXPECT_EQ(posted.size(), 1u) << "made once";

  // Another scale wants a picture of another size; back at the first scale, the picture for the
  // other one, finished late, is not shown.
  ASSERT_NE(computeHUDLayoutAt(1920, 1080, 1.5).minimapSize, computeHUDLayoutAt(1920, 1080, 1).minimapSize);
  aside.hud->SetUIScale(1.5);
  minimapAfterAFrame(aside);
  aside.hud->SetUIScale(1);
  minimapAfterAFrame(aside);
  ASSERT_EQ(posted.size(), 3u);
  posted[1]();
  shown = minimapAfterAFrame(aside);
  EXPECT_TRUE(uniform(shown)) << "a picture of the wrong size is not shown";
  posted[2]();
  shown = minimapAfterAFrame(aside);
  EXPECT_TRUE(*shown == *want);

  // A task left over runs after its HUD has gone.
  aside.hud->SetUIScale(1.5);
  minimapAfterAFrame(aside);
  ASSERT_EQ(posted.size(), 4u);
  aside.hud.reset();
  posted[3]();
}

// ---- the portrait, the buttons and the groups ----

TEST(HUDButtons, IdleWorkerBadgeAndTopButtonHover) {
  fixture f;
  f.frame();
  for (int n : {0, 1, 12}) {
    f.h->SetIdleWorkers(n);
    EXPECT_EQ(f.h->idle.panel().key(), std::to_string(n) + " " + std::to_string(f.h->Layout().idleSize));
    EXPECT_NE(f.h->idle.panel().sprite()->GetRGBA(), nullptr);
  }
  // The badge over 0 is dark grey, over 12 the accent.
  {
    f.h->SetIdleWorkers(0);
    const auto& l = f.h->Layout();
    const int S = l.idleSize;
    auto img = f.h->idle.panel().sprite()->GetRGBA();
    const uint8_t* p = hudart::pixAt(const_cast<Image&>(*img), S - l.px(1) - 3, S - l.px(17) - l.px(1));
    EXPECT_EQ(p[0], 40);
    f.h->SetIdleWorkers(12);
    img = f.h->idle.panel().sprite()->GetRGBA();
    p = hudart::pixAt(const_cast<Image&>(*img), S - l.px(1) - 3, S - l.px(17) - l.px(1));
    const auto a = f.h->shared.theme.AccentRGBA();
    EXPECT_EQ(p[3], a.A);
    EXPECT_NEAR(p[0], a.R * a.A / 255, 1);
  }

  const Rect m = f.h->Layout().menuBtn;
  int painted = 0;
  std::string last = f.h->top.panel().key();
  auto step = [&](double x, double y) {
    f.h->SetCursor(x, y);
    f.frame();
    if (f.h->top.panel().key() != last) painted++;
    last = f.h->top.panel().key();
  };
  step(5, 500);
  step(m.Min.X + 2, m.Min.Y + 2);
  step(m.Min.X + 3, m.Min.Y + 3);
  step(5, 500);
  step(6, 500);
  EXPECT_EQ(painted, 2);
}

TEST(HUDGroups, StripGeometryCountsAndActive) {
  fixture f;
  const auto& l = f.h->Layout();
  const Rect g1 = l.groupRect(1), g2 = l.groupRect(2);
  int g = -1;
  EXPECT_TRUE(f.h->ControlGroupAt(g1.Min.X, g1.Min.Y, g));
  EXPECT_EQ(g, 1);
  EXPECT_FALSE(f.h->ControlGroupAt(g1.Max.X, g1.Min.Y + 1, g));  // the gap
  EXPECT_FALSE(f.h->ControlGroupAt(g2.Min.X - 1, g2.Min.Y + 1, g));
  EXPECT_TRUE(f.h->ControlGroupAt(g2.Min.X, g2.Min.Y + 1, g));
  EXPECT_EQ(g, 2);

  player::Player p(0);
  const std::vector<uint64_t> a{1, 2, 3}, b{4};
  p.AssignGroup(1, a);
  p.AssignGroup(3, b);
  p.Select(a);
  f.h->SetControlGroups(p);
  EXPECT_EQ(f.h->groups.group(1), (groupState{3, true}));
  EXPECT_EQ(f.h->groups.group(3), (groupState{1, false}));
  EXPECT_EQ(f.h->groups.group(0), (groupState{0, false}));
  f.frame();
  const std::string k1 = f.h->groups.panel().key();
  f.h->SetControlGroups(p);
  f.frame();
  EXPECT_EQ(f.h->groups.panel().key(), k1);  // nothing changed: no repaint
  const std::vector<uint64_t> more{1, 2, 3, 4};
  p.Select(more);
  f.h->SetControlGroups(p);
  EXPECT_FALSE(f.h->groups.group(1).active);
  f.frame();
  EXPECT_NE(f.h->groups.panel().key(), k1);

  // The active slot's bar and border are accent; an empty slot's border muted until hovered.
  p.Select(a);
  f.h->SetControlGroups(p);
  f.frame();
  const auto img = f.h->groups.panel().sprite()->GetRGBA();
  ASSERT_NE(img, nullptr);
  const auto acc = f.h->shared.theme.AccentRGBA();
  const int bar = g1.Max.Y - g1.Min.Y - 1;
  const uint8_t* px = hudart::pixAt(const_cast<Image&>(*img), 5, bar);
  EXPECT_EQ(px[3], acc.A);
  const Rect g5 = l.groupRect(5);
  const int x5 = g5.Min.X - g1.Min.X;
  px = hudart::pixAt(const_cast<Image&>(*img), x5, 0);
  const auto muted = f.h->shared.theme.Muted;
  EXPECT_NEAR(px[0], muted.R * muted.A / 255, 1);
  f.h->SetCursor(g5.Min.X + 3, g5.Min.Y + 3);
  f.frame();
  const auto img2 = f.h->groups.panel().sprite()->GetRGBA();
  px = hudart::pixAt(const_cast<Image&>(*img2), x5, 0);
  EXPECT_NEAR(px[0], acc.R * acc.A / 255, 1);
}

TEST(HUDGroups, StripAtFourHundredPixels) {
  hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  l.sel = hudart::MakeRect(100, 800, 500, 1000);
  const Rect g1 = l.groupRect(1), g0 = l.groupRect(0);
  EXPECT_EQ(g1.Min.X, 102);
  EXPECT_EQ(g1.Max.X - g1.Min.X, 36);
  EXPECT_EQ(g0.Max.X - g1.Min.X, 396);
  EXPECT_EQ(l.groupRect(2).Min.X - g1.Max.X, 4);
}

TEST(HUDPortrait, OneUnitOnlyAndOnlyWithFrames) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  fixture f;
  const uint64_t a = f.w->SpawnUnit(unit::UnitType::Spiderling, 0, 500, 500)->ID;
  const uint64_t b = f.w->SpawnUnit(unit::UnitType::Spiderling, 0, 600, 500)->ID;
  auto show = [&](std::vector<uint64_t> ids) {
    f.h->SetRail({}, ids);
    f.h->Update(*f.w, f.w->Players[0], ids, 0, 0, f.sw, f.sh, 1.0 / 60);
    return f.h->selection.portrait().GetRGBA() != nullptr;
  };
  EXPECT_FALSE(show({}));   // nothing selected: the overview
  EXPECT_FALSE(show({a}));  // no art loaded: a unit without frames
  grevel::fileutil::SetAssetFS(&tree);
  fixture g;
  const uint64_t c = g.w->SpawnUnit(unit::UnitType::Spiderling, 0, 500, 500)->ID;
  const uint64_t d = g.w->SpawnUnit(unit::UnitType::Spiderling, 0, 600, 500)->ID;
  auto showG = [&](std::vector<uint64_t> ids) {
    g.h->SetRail({}, ids);
    g.h->Update(*g.w, g.w->Players[0], ids, 0, 0, g.sw, g.sh, 1.0 / 60);
    return g.h->selection.portrait().GetRGBA() != nullptr;
  };
  EXPECT_TRUE(showG({c}));
  EXPECT_EQ(g.h->selection.portrait().X(), g.h->Layout().sel.Min.X + g.h->Layout().px(8));
  EXPECT_FALSE(showG({c, d}));  // several units
  grevel::fileutil::SetAssetFS(nullptr);
  (void)b;
}

}  // namespace
}  // namespace corv::hud
