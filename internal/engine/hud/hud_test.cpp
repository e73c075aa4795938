/*
 * Drives a HUD frame by frame and checks what its panels show through their keys, pictures and
 * positions. The fixture's frame() runs one Update and then lets three repaint counters look at
 * their panels, so a test can tell a repaint from a frame that changed nothing. A spy subclass
 * opens the panels and overrides the hit tests, which lets a tooltip case put a group or a unit
 * under the cursor without drawing one. The remaining tests cover relayout, click tests, minimap
 * coordinates, the grid shared with the input handler, and the debug check on overlapping calls.
 */
#include "internal/engine/hud/hud.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud {
namespace {

// A HUD that records its notices, opens its panels to the tests, and can pretend that a control
// group or a group tile lies under the cursor.
class spyHUD : public HUD {
 public:
  using HUD::card;
  using HUD::console;
  using HUD::feed;
  using HUD::HUD;
  using HUD::objective;
  using HUD::resources;
  using HUD::selection;
  using HUD::shared;
  using HUD::tips;

  std::vector<std::string> notices;
  std::optional<int> groupUnder;
  // While set, this id is what SelectionUnitAt reports wherever the cursor is; empty hands the
  // question back to the real HUD. groupUnder works the same way for ControlGroupAt.
  std::optional<uint64_t> unitUnder;

  // Records the text and still passes it on, so the feed panel shows the notice as it would
  // without the spy.
  void PushNotification(const std::string& text) override {
    notices.push_back(text);
    HUD::PushNotification(text);
  }
  bool ControlGroupAt(double x, double y, int& g) override {
    if (groupUnder) {
      g = *groupUnder;
      return true;
    }
    return HUD::ControlGroupAt(x, y, g);
  }
  bool SelectionUnitAt(double x, double y, uint64_t& id) override {
    if (unitUnder) {
      id = *unitUnder;
      return true;
    }
    return HUD::SelectionUnitAt(x, y, id);
  }

  // Pairs each panel with the name the tests pick it out by: "objective" and "idle" get their own
  // expectations, and the world-read test matches its set against these names. The pointers lead
  // into this HUD, so they are good only while it lives.
  std::vector<std::pair<std::string, const draw::panel*>> panels() const {
    return {{"card", &card.panel()},           {"selection", &selection.panel()},
            {"resources", &resources.panel()}, {"tooltip", &tips.panel()},
            {"minimap", &minimap.panel()},     {"objective", &objective.panel()},
            {"feed", &feed.panel()},           {"idle", &idle.panel()},
            {"groups", &groups.panel()},       {"top buttons", &top.panel()}};
  }
};

// Counts a panel's repaints when looked at after every frame: each repaint publishes a picture
// other than the one before (the one before is held here, so no new one can take its place).
struct repaints {
  explicit repaints(const draw::panel& p) : p(&p) {}
  // Must run after every frame, since two repaints between two looks would count as one. A frame
  // without a picture clears last, so a picture shown again after that counts as a repaint even if
  // it is the same one.
  void look() {
    ImagePtr img = p->sprite()->frame()->img;
    if (img && img != last) ++count;
    last = std::move(img);
  }
  const draw::panel* p;
  ImagePtr last;
  int count = 0;
};

class HUDTest : public testing::Test {
 protected:
  void SetUp() override {
    s.world->EnsurePlayer(1);
    h = s.hud;
    w = s.world.get();
  }

  // One Update of a sixtieth of a second, followed by one look per counter. By default nothing is
  // selected and the screen is 1920 by 1080, so a bare frame() also counts as a frame of that size
  // for the resize logic.
  void frame(std::span<const uint64_t> selected = {}, int sw = 1920, int sh = 1080) {
    h->Update(*w, res, selected, 0, 0, sw, sh, 1.0 / 60);
    for (repaints* r : {&resPaints, &selPaints, &cardPaints}) r->look();
  }

  static ui::RailAction action(ui::RailKind k, const std::string& name) {
    ui::RailAction a;
    a.Kind = k;
    a.Name = name;
    return a;
  }

  // Declared ahead of the counters because members are initialised in order and each counter's
  // initialiser reads s.hud. The counters therefore watch the panels from before the first frame.
  hudtest::screen<spyHUD> s;
  std::shared_ptr<spyHUD> h;
  world::World* w = nullptr;
  resource::PlayerResources res{100, 50, 4, 20};
  repaints resPaints{s.hud->resources.panel()};
  repaints selPaints{s.hud->selection.panel()};
  repaints cardPaints{s.hud->card.panel()};
};

TEST_F(HUDTest, OneFrameShowsEveryPanel) {
  // Blocked supply, no selection and the cursor on the idle-worker button: one frame shows every
  // panel but the objective (there is none) and the idle-worker button (its count comes after).
  res.CurrentSupply = res.MaxSupply = 20;
  // A reference, not a copy: it follows the HUD's layout when that changes. Tests that compare an
  // old layout with a new one take a copy instead.
  const hudLayout& l = h->Layout();
  h->SetCursor(l.idleX + 1, l.idleY + 1);
  frame();
  const std::string notice = "Supply blocked — build a " +
                             std::string(building::String(ui::LoadoutFor(unit::Race::Rivuziva).Supply));
  EXPECT_EQ(h->notices, std::vector<std::string>{notice});
  // The key begins with the notice and its count, so finding it at position 0 shows that the
  // notice raised by this Update reached the feed in the same frame, not one frame later.
  EXPECT_EQ(h->feed.panel().key().rfind(notice + "|1|", 0), 0u) << "the notice is in this frame's feed";
  EXPECT_EQ(h->tips.panel().key().rfind("idle:", 0), 0u) << h->tips.panel().key();
  for (const auto& [name, p] : h->panels()) {
    if (name == "objective") {
      EXPECT_EQ(p->key(), draw::panel::hiddenKey);
    } else if (name == "idle") {
      // An empty key means the panel has not been shown or hidden yet, which differs from
      // hiddenKey, the mark of a panel that was told to hide.
      EXPECT_TRUE(p->key().empty());
    } else {
      EXPECT_FALSE(p->key().empty() || p->key() == draw::panel::hiddenKey) << name;
      EXPECT_NE(p->sprite()->frame()->img, nullptr) << name;
    }
  }
  EXPECT_EQ(h->Frame(), 1);
}

// The match frame calls ReadWorld inside its world read and Settle after it: the read paints only
// the panels that show the world, Settle the rest in the same frame, and a Settle with no read
// since changes nothing.
TEST_F(HUDTest, TheReadPaintsOnlyThePanelsThatShowTheWorld) {
  res.CurrentSupply = res.MaxSupply = 20;  // a notice for the feed
  const hudLayout& l = h->Layout();
  h->SetCursor(l.idleX + 1, l.idleY + 1);  // a tooltip
  h->ReadWorld(*w, res, {}, 0, 0, 1920, 1080, 1.0 / 60);
  const std::set<std::string> inRead{"selection", "resources", "minimap", "groups"};
  for (const auto& [name, p] : h->panels()) {
    if (name == "idle") continue;  // its count comes after both
    // Checks both directions at once: a panel named in inRead must have a key by now, and one
    // outside it must still have none. A panel that moves from one phase to the other fails here.
    EXPECT_EQ(p->key().empty(), !inRead.contains(name)) << name;
  }
  h->Settle();
  std::map<std::string, std::string> keys;
  for (const auto& [name, p] : h->panels()) {
    keys[name] = p->key();
    if (name != "idle") {
      EXPECT_FALSE(p->key().empty()) << name;
    }
  }
  EXPECT_EQ(h->tips.panel().key().rfind("idle:", 0), 0u) << h->tips.panel().key();
  // No ReadWorld came before this second Settle, so every key has to match the one saved after the
  // first.
  h->Settle();
  for (const auto& [name, p] : h->panels()) EXPECT_EQ(p->key(), keys[name]) << name;
}

TEST_F(HUDTest, ResizeSettlesOnTheNinthFrame) {
  // Copied, because the frames below change the layout that Layout() refers to.
  const hudLayout big = h->Layout();
  ASSERT_EQ(big, computeHUDLayoutAt(1920, 1080, 1));
  for (int i = 1; i <= 8; ++i) {
    frame({}, 1280, 720);
    EXPECT_EQ(h->Layout(), big) << "frame " << i;
  }
  frame({}, 1280, 720);
  EXPECT_EQ(h->Layout(), computeHUDLayoutAt(1280, 720, 1)) << "the ninth frame";

  // A size that alternates every frame never settles; one broken by a frame of another size
  // counts anew; sizes of 0 or less are ignored and do not break the count.
  const hudLayout small = h->Layout();
  // Forty frames, but no two in a row have the same size, so the count of equal frames never gets
  // near nine.
  for (int i = 0; i < 40; ++i) frame({}, i % 2 ? 1600 : 1366, i % 2 ? 900 : 768);
  EXPECT_EQ(h->Layout(), small);
  for (int i = 0; i < 5; ++i) frame({}, 1600, 900);
  frame({}, 1366, 768);
  // Five frames came before the break and eight come after it. Had the count carried on across the
  // 1366 by 768 frame it would stand at 13 and the layout would have changed; started anew it
  // stands at 8, one short.
  for (int i = 0; i < 8; ++i) frame({}, 1600, 900);
  EXPECT_EQ(h->Layout(), small) << "the count started anew";
  frame({}, 0, 900);
  frame({}, 1600, -1);
  EXPECT_EQ(h->Layout(), small);
  // The two bad sizes in between neither added to the count nor reset it, so this frame takes it
  // from 8 to 9.
  frame({}, 1600, 900);
  EXPECT_EQ(h->Layout(), computeHUDLayoutAt(1600, 900, 1)) << "ninth frame of 1600x900 since the break";
}

TEST_F(HUDTest, UIScaleRelayoutsAtOnce) {
  const std::vector<uint64_t> none;
  h->SetRail({}, none);
  frame();
  // Baselines for the counts below, which are compared as differences, so the first paints do not
  // matter.
  const int res0 = resPaints.count, sel0 = selPaints.count, card0 = cardPaints.count;
  // Holding the picture keeps its address taken, so a repainted console cannot compare equal to it
  // by chance.
  const auto consoleArt = h->console->frame()->img;
  ASSERT_FALSE(h->card.panel().key().empty());

  h->SetUIScale(1);
  EXPECT_EQ(h->console->frame()->img, consoleArt) << "the same scale changes nothing";
  EXPECT_FALSE(h->card.panel().key().empty());
  frame();
  EXPECT_EQ(resPaints.count, res0);

  h->SetUIScale(1.2);
  // No frame has run since SetUIScale, so unlike a change of window size, a change of scale does
  // not wait for nine equal frames.
  EXPECT_EQ(h->Layout(), computeHUDLayoutAt(1920, 1080, 1.2));
  EXPECT_EQ(h->UIScale(), 1.2);
  EXPECT_NE(h->console->frame()->img, consoleArt) << "console art repainted";
  EXPECT_EQ(h->console->frame()->y, h->Layout().consoleY);
  // Panels drawn for the old layout have lost their keys, so the next frame has to paint them
  // afresh even where their content is the same. Each counter then goes up by exactly one.
  for (const auto& [name, p] : h->panels())
    EXPECT_TRUE(p->key().empty() || p->key() == draw::panel::hiddenKey) << name;
  frame();
  EXPECT_EQ(resPaints.count, res0 + 1);
  EXPECT_EQ(selPaints.count, sel0 + 1);
  EXPECT_EQ(cardPaints.count, card0 + 1);
  const auto shown = h->selection.panel().sprite()->frame();
  EXPECT_EQ(shown->x, h->Layout().sel.Min.X) << "the card moved to the new layout";
  EXPECT_EQ(shown->img->width, h->Layout().sel.Max.X - h->Layout().sel.Min.X);

  // A resize later keeps the interface scale.
  for (int i = 0; i < 9; ++i) frame({}, 1280, 720);
  EXPECT_EQ(h->Layout(), computeHUDLayoutAt(1280, 720, 1.2));
}

TEST_F(HUDTest, SupplyBlockedOncePerPeriod) {
  res.CurrentSupply = res.MaxSupply = 12;
  // The notice belongs to the start of a blocked period, not to each frame of it: thirty blocked
  // frames give one notice.
  for (int i = 0; i < 30; ++i) frame();
  ASSERT_EQ(h->notices.size(), 1u);
  EXPECT_EQ(h->notices[0], "Supply blocked — build a " +
                               std::string(building::String(ui::LoadoutFor(unit::Race::Rivuziva).Supply)));
  res.MaxSupply = 20;
  // One frame with supply to spare ends the period. Without it, the five frames that follow would
  // only continue the first one and add no notice.
  frame();
  res.MaxSupply = 12;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(h->notices.size(), 2u) << "blocked, freed and blocked again";

  // At the cap of 200 the player is never blocked.
  res.CurrentSupply = res.MaxSupply = 200;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(h->notices.size(), 2u);
}

TEST_F(HUDTest, ArmedPrompts) {
  std::vector<ui::RailAction> rail = {action(ui::RailBuild, "Egg Sac"), action(ui::RailOrder, "Attack"),
                                      action(ui::RailAbility, "Web Shot"), action(ui::RailTrain, "Mite"),
                                      action(ui::RailResearch, "Barbed Silk")};
  // SetArmed takes an index into this rail: 0 to 2 are a building, an order and an ability, which
  // prompt for a click; 3 and 4 are training and research, which need none; 5 is just past the end
  // and -1 arms nothing.
  h->SetRail(rail, {});
  struct {
    int armed;
    std::string prompt;
  } cases[] = {
      {0, "Place Egg Sac — left-click to build, Esc to cancel"},
      {1, "Attack — click a point or target, Esc to cancel"},
      {2, "Web Shot — click a target, Esc to cancel"},
      {3, ""},
      {4, ""},
      {5, ""},
      {-1, ""},
  };
  for (const auto& c : cases) {
    h->SetArmed(c.armed);
    frame();
    // The prompt stands in for the objective, which is empty here.
    if (c.prompt.empty()) {
      EXPECT_EQ(h->objective.panel().key(), draw::panel::hiddenKey) << c.armed;
    } else {
      // Only the start is compared, since the key may carry more than the prompt.
      EXPECT_EQ(h->objective.panel().key().rfind(c.prompt, 0), 0u)
          << c.armed << ": " << h->objective.panel().key();
    }
  }
}

TEST_F(HUDTest, SelectionRepaints) {
  unit::Unit* a = w->SpawnUnit(unit::UnitType::Spiderling, 0, 500, 500);
  unit::Unit* b = w->SpawnUnit(unit::UnitType::Mite, 0, 700, 500);
  const std::vector<uint64_t> selA{a->ID}, selB{b->ID};
  const std::vector<ui::RailAction> rail = {action(ui::RailOrder, "Attack")};

  // The rail is given the same selection as the frame that follows. When the two differ, the
  // selection panel and the card hold what they have.
  h->SetRail(rail, selA);
  frame(selA);
  EXPECT_EQ(selPaints.count, 1) << "a new selection shows at once";
  EXPECT_EQ(h->Selection().kind, selUnit);

  // Hit points change every frame: repaints on frames 5 and 9 only.
  std::vector<int> paintedOn;
  for (int f = 2; f <= 10; ++f) {
    // The first frame painted, so changes on frames 2, 3 and 4 wait for frame 5, and those on 6, 7
    // and 8 wait for frame 9. Hit points that fall on every frame cost one repaint in four.
    a->HP -= 1;
    const int before = selPaints.count;
    frame(selA);
    if (selPaints.count != before) paintedOn.push_back(f);
  }
  EXPECT_EQ(paintedOn, (std::vector<int>{5, 9}));

  // The selection moved on, but the rail still belongs to the old one: the panel keeps its
  // picture until the rail catches up, which then shows at once.
  const std::string shown = h->selection.panel().key();
  // Six frames are more than the four between throttled repaints, so it is the rail of the old
  // selection, not the throttle, that keeps the picture. Selection() stays with the old unit as
  // well.
  for (int i = 0; i < 6; ++i) frame(selB);
  EXPECT_EQ(h->selection.panel().key(), shown);
  EXPECT_EQ(h->Selection().utype, unit::UnitType::Spiderling);
  h->SetRail(rail, selB);
  const int before = selPaints.count;
  frame(selB);
  // The first frame after the rail catches up repaints, without waiting for the next throttled
  // turn.
  EXPECT_EQ(selPaints.count, before + 1);
  EXPECT_EQ(h->Selection().utype, unit::UnitType::Mite);

  // Nothing changed: nothing repaints.
  for (int i = 0; i < 10; ++i) frame(selB);
  EXPECT_EQ(selPaints.count, before + 1);
}

TEST_F(HUDTest, CardFollowsItsRail) {
  unit::Unit* a = w->SpawnUnit(unit::UnitType::Spiderling, 0, 500, 500);
  const std::vector<uint64_t> selA{a->ID};
  const std::vector<ui::RailAction> rail = {action(ui::RailOrder, "Attack"), action(ui::RailOrder, "Move")};
  h->SetRail(rail, selA);
  frame(selA);
  EXPECT_EQ(cardPaints.count, 1);
  frame(selA);
  EXPECT_EQ(cardPaints.count, 1) << "an unchanged card does not repaint";
  // Hovering a slot changes the key.
  const hudLayout& l = h->Layout();
  // One cell and one gap to the right of the card's corner, plus two pixels, lies inside the
  // second slot, "Move".
  h->SetCursor(l.cardX + l.cell + l.gap + 2, l.cardY + 2);
  frame(selA);
  EXPECT_EQ(cardPaints.count, 2);
  // A rail of another selection leaves the card as it is.
  h->SetRail(rail, {});
  // Moving the cursor off the slot would change the key, as the hover did above. The count stays
  // at 2 because the rail now belongs to the empty selection while the frame has a unit selected.
  h->SetCursor(0, 0);
  frame(selA);
  EXPECT_EQ(cardPaints.count, 2);
}

TEST_F(HUDTest, TooltipCases) {
  unit::Unit* a = w->SpawnUnit(unit::UnitType::Spiderling, 0, 500, 500);
  unit::Unit* b = w->SpawnUnit(unit::UnitType::Mite, 0, 700, 500);
  const std::vector<uint64_t> group{a->ID, b->ID};
  // Two entries only, the second of them empty, so the cases can try a full slot, an empty one and
  // a slot beyond the rail.
  std::vector<ui::RailAction> rail = {action(ui::RailBuild, "Egg Sac"), action(ui::RailEmpty, "")};
  rail[0].Hotkey = "E";
  h->SetRail(rail, group);
  frame(group);
  ASSERT_EQ(h->Selection().kind, selGroup);

  const hudLayout& l = h->Layout();
  const Rect statRect =
      hudart::MakeRect(l.sel.Min.X + 300, l.sel.Min.Y + 40, l.sel.Min.X + 340, l.sel.Min.Y + 60);
  // Planted by hand once the first frame has painted, so the stat cases know where the icon lies
  // whatever the panel drew. The rectangle is in screen coordinates, like the cursor.
  h->selection.statTips() = {statTip{statRect, hudart::GlyphCrosshair}};
  const double slot0X = l.cardX + 3, slot0Y = l.cardY + 3;
  const double slot1X = l.cardX + l.cell + l.gap + 3;
  const double slot5X = l.cardX + 3, slot5Y = l.cardY + l.cell + l.gap + 3;  // past the rail's end
  // Every tooltip is as wide; each is placed by its own height H.
  const int W = h->tips.sizeOf(tooltip{}).w;
  // Skips the first 96 layout units, where the clock stands, then goes a third of the remaining
  // width and one pixel further. That is just inside the second of three columns, the one for
  // biomass.
  const int resX = l.res.Min.X + l.px(96) + (l.res.Max.X - l.res.Min.X - l.px(96)) / 3 + 1;

  // The cases also fix the order in which targets win. With group 4 and a unit both under the
  // cursor, a filled card slot comes first; an empty slot gives way to the group, ahead of the
  // unit; the unit shows when neither applies. A unit id that is not in the view shows nothing.
  struct {
    const char* name;
    double x, y;
    std::optional<int> group;
    std::optional<uint64_t> unit;
    std::string keyStart;  // empty: the panel is hidden
    std::string title;
    // Gives the expected top-left corner for a tooltip of height H. Cases that expect a hidden
    // panel leave it null, and the loop moves on before it would be called.
    std::function<hudart::Pt(int H)> at;
  } cases[] = {
      {"card slot", slot0X, slot0Y, 4, a->ID, "{\"Egg Sac\" \"E\"", "Egg Sac",
       [&](int H) {
         // The right edges of tooltip and card line up, which is why W is taken off; the bottom
         // edge stays six layout units above the console's inner top.
         return hudart::Pt{l.cardScreen.Max.X - W, l.consoleY + l.margin - H - l.px(6)};
       }},
      {"empty slot falls through to the group", slot1X, slot0Y, 4, a->ID, "{\"Control group 4 · 0 members\"",
       "",
       [&](int H) {
         return hudart::Pt{l.sel.Min.X, l.groupRect(4).Min.Y - H - l.px(6)};
       }},
      {"slot past the rail, a group tile", slot5X, slot5Y, std::nullopt, b->ID, "portrait:", "Mite",
       [&](int H) {
         return hudart::Pt{l.sel.Min.X, l.sel.Min.Y - H - l.px(10)};
       }},
      {"a tile not in the view", slot5X, slot5Y, std::nullopt, 999999, "", "", nullptr},
      {"stat icon", statRect.Min.X + 0.5, statRect.Max.Y - 0.5, std::nullopt, std::nullopt, "stat:{\"Range\"",
       "",
       [&](int H) {
         return hudart::Pt{l.sel.Min.X, l.sel.Min.Y - H - l.px(10)};
       }},
      {"stat icon's right edge", double(statRect.Max.X), double(statRect.Min.Y), std::nullopt, std::nullopt,
       "", "", nullptr},
      {"Menu", l.menuBtn.Min.X + 1.0, l.menuBtn.Min.Y + 1.0, std::nullopt, std::nullopt, "top:{\"Menu\"", "",
       [&](int) {
         return hudart::Pt{l.menuBtn.Min.X, l.menuBtn.Max.Y + l.px(8)};
       }},
      {"help", l.helpBtn.Max.X - 1.0, l.helpBtn.Max.Y - 1.0, std::nullopt, std::nullopt,
       "top:{\"Tech tree and controls\"", "",
       [&](int) {
         // Anchored to the Menu button although the cursor is on the help button, so both tooltips
         // open in the same place.
         return hudart::Pt{l.menuBtn.Min.X, l.menuBtn.Max.Y + l.px(8)};
       }},
      {"idle workers", l.idleX + 0.0, l.idleY + 0.0, std::nullopt, std::nullopt, "idle:{\"Idle workers\"", "",
       [&](int H) {
         return hudart::Pt{l.idleX, l.idleY - H - l.px(6)};
       }},
      {"minimap", l.minimapX + 10.0, l.minimapY + 10.0, std::nullopt, std::nullopt, "mm:{\"Minimap\"", "",
       [&](int H) {
         return hudart::Pt{l.minimapX, l.minimapY - H - l.px(48)};
       }},
      {"minimap's right edge is outside", double(l.minimapX + l.minimapSize), l.minimapY + 10.0, std::nullopt,
       std::nullopt, "", "", nullptr},
      {"a resource column", double(resX), l.res.Min.Y + 1.0, std::nullopt, std::nullopt, "res:{\"Biomass\"",
       "",
       [&](int) {
         return hudart::Pt{l.res.Max.X - W, l.res.Max.Y + l.px(8)};
       }},
      {"the tab's clock has no tooltip", l.res.Min.X + 1.0, l.res.Min.Y + 1.0, std::nullopt, std::nullopt, "",
       "", nullptr},
      {"nothing", 900, 300, std::nullopt, std::nullopt, "", "", nullptr},
  };
  for (const auto& c : cases) {
    // Every case sets both overrides and the cursor, and an empty value clears the one before, so
    // no target leaks into the next case.
    h->groupUnder = c.group;
    h->unitUnder = c.unit;
    h->SetCursor(c.x, c.y);
    frame(group);
    const std::string& key = h->tips.panel().key();
    if (c.keyStart.empty()) {
      EXPECT_EQ(key, draw::panel::hiddenKey) << c.name;
      continue;
    }
    EXPECT_EQ(key.substr(0, c.keyStart.size()), c.keyStart) << c.name << ": " << key;
    if (!c.title.empty()) {
      EXPECT_NE(key.find(c.title), std::string::npos) << c.name << ": " << key;
    }
    const auto fr = h->tips.panel().sprite()->frame();
    ASSERT_TRUE(fr->img) << c.name;
    EXPECT_EQ(fr->img->width, W) << c.name;
    // The painted height is fed back into the expected position, so the table does not depend on
    // how many lines a text wraps to.
    const hudart::Pt want = c.at(fr->img->height);
    EXPECT_EQ(fr->x, want.X) << c.name;
    EXPECT_EQ(fr->y, want.Y) << c.name;
  }

  // The card tooltip's key carries the record and the size; the tile's the unit and its hit points.
  h->groupUnder.reset();
  h->unitUnder = b->ID;
  h->SetCursor(slot5X, slot5Y);
  frame(group);
  EXPECT_NE(h->tips.panel().key().find(fmt::format("portrait:{}:", b->ID)), std::string::npos);
  EXPECT_NE(h->tips.panel().key().find(fmt::format("{} / {} HP", b->HP, b->MaxHP)), std::string::npos)
      << h->tips.panel().key();
  h->unitUnder.reset();
  h->SetCursor(slot0X, slot0Y);
  frame(group);
  const int H = h->tips.sizeOf(h->tips.forAction(rail[0])).h;
  // The card tooltip is shown without a key of its own, so the key is its text followed by width
  // and height. The tail is cut to the length of the expected ending, for example "|400|100", and
  // compared whole.
  EXPECT_EQ(h->tips.panel().key().substr(h->tips.panel().key().size() - fmt::format("|{}|{}", W, H).size()),
            fmt::format("|{}|{}", W, H));
}

TEST(StatTooltip, TheFourGlyphs) {
  EXPECT_EQ(statTooltip(hudart::GlyphArmour).title, "Armour");
  EXPECT_EQ(statTooltip(hudart::GlyphArmour).lines,
            std::vector<std::string>{"Taken off every hit this suffers."});
  EXPECT_EQ(statTooltip(hudart::GlyphBurst).title, "Damage");
  EXPECT_EQ(statTooltip(hudart::GlyphBurst).lines,
            (std::vector<std::string>{"Per hit, and its type: each type does more",
                                      "or less against small, medium and large targets."}));
  EXPECT_EQ(statTooltip(hudart::GlyphCrosshair).title, "Range");
  EXPECT_EQ(statTooltip(hudart::GlyphSpeed).lines, std::vector<std::string>{"How fast it moves."});
  // A glyph with no stat text gives a record with an empty title.
  EXPECT_TRUE(statTooltip(hudart::GlyphBolt).title.empty());

  // Any change of a record changes its text.
  tooltip t{"A", "B", {}, {"c", "d"}, "e"};
  // The text serves as a repaint key, so two records that differ must never share one. The changes
  // include joining two lines into "c d" and adding an empty third line, which plain joining with
  // spaces could not tell apart or would nearly lose.
  const std::string base = tipText(t);
  for (auto change : std::vector<std::function<void(tooltip&)>>{
           [](tooltip& x) { x.title = "A2"; }, [](tooltip& x) { x.hotkey = ""; },
           [](tooltip& x) { x.lines = {"c d"}; },
           [](tooltip& x) {
             x.lines = {"c", "d", ""};
           },
           [](tooltip& x) { x.warn = "f"; }, [](tooltip& x) { x.cost.Cost.Energy = 5; },
           [](tooltip& x) { x.cost.Supply = 1; }, [](tooltip& x) { x.cost.Time = 0.5; }}) {
    // Each change starts from a fresh copy, so it is judged alone and cannot be masked by an
    // earlier one.
    tooltip u = t;
    change(u);
    EXPECT_NE(tipText(u), base) << tipText(u);
  }
}

TEST_F(HUDTest, MinimapWorldAt) {
  const hudLayout& l = h->Layout();
  // The fitted rectangle is relative to the minimap's own corner, which is why the cases add x0
  // and y0. The 4000 by 3000 map is wider than it is high, so it fills the width and leaves strips
  // above and below.
  const Rect f = minimapFit(l.minimapSize, 4000, 3000);
  ASSERT_GT(f.Min.Y, 0) << "a wide map leaves margins above and below";
  const double x0 = l.minimapX, y0 = l.minimapY, side = l.minimapSize;
  // A point in a margin still counts and is clamped to the nearest map edge: the square's top-left
  // corner gives (0, 0). The right and bottom edges count too, unlike the tooltip's hit test,
  // where the right edge is already outside. Beyond the square, or with a coordinate that is not a
  // number, the call fails.
  struct {
    const char* name;
    double x, y;
    bool ok;
    double wx, wy;
  } cases[] = {
      {"top-left corner, in the margin", x0, y0, true, 0, 0},
      {"right and bottom edges", x0 + side, y0 + side, true, 4000, 3000},
      {"one pixel right", x0 + side + 1, y0 + side / 2, false, 0, 0},
      {"one pixel below", x0 + side / 2, y0 + side + 1, false, 0, 0},
      {"one pixel left", x0 - 1, y0 + side / 2, false, 0, 0},
      {"centre", x0 + (f.Min.X + f.Max.X) / 2.0, y0 + (f.Min.Y + f.Max.Y) / 2.0, true, 2000, 1500},
      {"bottom margin clamps", x0 + f.Min.X, y0 + f.Max.Y + 1, true, 0, 3000},
      {"not a number", std::nan(""), y0 + 5, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Started at -1 so that a refused point must be seen to write zeros, not to leave the outputs
    // as they were.
    double wx = -1, wy = -1;
    EXPECT_EQ(h->MinimapWorldAt(c.x, c.y, wx, wy), c.ok) << c.name;
    EXPECT_DOUBLE_EQ(wx, c.wx) << c.name;
    EXPECT_DOUBLE_EQ(wy, c.wy) << c.name;
  }
}

TEST_F(HUDTest, ClickTests) {
  const hudLayout& l = h->Layout();
  EXPECT_EQ(h->TopButtonAt(l.menuBtn.Min.X, l.menuBtn.Min.Y), std::pair(TopMenu, true));
  EXPECT_EQ(h->TopButtonAt(l.helpBtn.Min.X, l.helpBtn.Min.Y), std::pair(TopHelp, true));
  EXPECT_FALSE(h->TopButtonAt(l.helpBtn.Max.X, l.helpBtn.Min.Y).second) << "half-open";
  EXPECT_FALSE(h->TopButtonAt(10, 500).second);
  // Changes the layout the HUD itself answers from, so l shows the change too. With both
  // rectangles equal, the Menu button has to win.
  h->shared.layout.helpBtn = h->shared.layout.menuBtn;
  EXPECT_EQ(h->TopButtonAt(l.menuBtn.Min.X + 1, l.menuBtn.Min.Y + 1), std::pair(TopMenu, true))
      << "both hold it";

  EXPECT_TRUE(h->IdleWorkersAt(l.idleX, l.idleY));
  // Half a pixel inside the far corner still hits, and the next line shows that the far edge
  // itself does not.
  EXPECT_TRUE(h->IdleWorkersAt(l.idleX + l.idleSize - 0.5, l.idleY + l.idleSize - 0.5));
  EXPECT_FALSE(h->IdleWorkersAt(l.idleX + l.idleSize, l.idleY));
  EXPECT_FALSE(h->IdleWorkersAt(l.idleX - 0.5, l.idleY));

  EXPECT_TRUE(h->ConsumesClick(l.idleX, l.idleY));
  EXPECT_TRUE(h->ConsumesClick(l.cardX, l.cardY));
  EXPECT_FALSE(h->ConsumesClick(900, 300));
  EXPECT_EQ(h->ConsumesClick(l.minimapX, l.minimapY), l.consumes(l.minimapX, l.minimapY));

  // The HUD is what the input handler holds.
  std::shared_ptr<input::HUDHit> asHit = h;
  // The handler keeps only a HUDHit pointer, so the group and selection tests must be reachable
  // from it by a cast across interfaces. Dropping one of those bases from the HUD would still
  // compile elsewhere but fail here.
  EXPECT_NE(std::dynamic_pointer_cast<input::selectionHit>(asHit), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<input::groupHit>(asHit), nullptr);
}

TEST_F(HUDTest, RegionAndOverscrollAt1920x1080) {
  // Five cells of 64 and four gaps of 5 make 340, so the card spans 1562 to 1902; three rows make
  // 202, from 860 to 1062. That leaves 18 pixels at the right and at the bottom of the screen.
  input::RailRegion want;
  want.Left = 1562;
  want.Top = 860;
  want.Cell = 64;
  want.Gap = 5;
  want.Cols = 5;
  want.Rows = 3;
  EXPECT_EQ(h->RailRegion(), want);
  const hudLayout& l = h->Layout();
  // The second pad is the height of the resource tab and the fourth is the console's height less
  // its margin, as the next two checks spell out.
  EXPECT_EQ(h->Overscroll(), (HUD::Pads{0, 46, 0, 238}));
  EXPECT_EQ(l.tabH, 46);
  EXPECT_EQ(l.consoleH - l.margin, 238);
  // Every card slot the HUD sees is the slot the input handler's grid sees.
  for (int i = 0; i < 15; ++i) {
    // Ten pixels into each cell. Slot 7 is column 2, row 1: with the card at (1562, 860) and a
    // pitch of 69 the point is (1710, 939). Both grids must name the same slot, or a click would
    // act on another one than the card highlights.
    const double x = l.cardX + (i % 5) * (l.cell + l.gap) + 10, y = l.cardY + (i / 5) * (l.cell + l.gap) + 10;
    int s = -1;
    ASSERT_TRUE(want.slotAt(x, y, s));
    EXPECT_EQ(s, i);
    EXPECT_EQ(l.slotAt(x, y), std::pair(i, true));
  }
}

TEST(HUDWindow, WithoutAWindowTheLayoutIs1920x1080) {
  auto w = world::NewSized(2000, 2000);
  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
  auto h = NewHUD(ctx, *w, unit::Race::Vavuzoviv);
  EXPECT_EQ(h->Layout(), computeHUDLayoutAt(1920, 1080, 1));
  scenetest::FakeWindow small(1280, 720);
  // The context keeps a plain pointer, so the window has to stay alive while a HUD made from this
  // context may use it. The first HUD took its layout before this line.
  ctx->Window = &small;
  auto h2 = NewHUD(ctx, *w, unit::Race::Vavuzoviv);
  EXPECT_EQ(h2->Layout(), computeHUDLayoutAt(1280, 720, 1));
}

#if !defined(NDEBUG) && GTEST_HAS_DEATH_TEST
// A HUD that calls a click test from a second thread while its own Update runs (Update asks for
// the control group under the cursor).
class overlapHUD : public HUD {
 public:
  using HUD::HUD;
  bool ControlGroupAt(double x, double y, int& g) override {
    // Joined before returning, so the second thread's call falls wholly inside Update and the
    // overlap does not depend on timing.
    std::thread t([this] { (void)ConsumesClick(1, 1); });
    t.join();
    return HUD::ControlGroupAt(x, y, g);
  }
};

TEST(HUDGuard, OverlappingCallsStopTheProgram) {
  // This style runs the test afresh in a new process instead of only forking, which suits code
  // that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto w = world::NewSized(2000, 2000);
        auto ctx = std::make_shared<grevel::scene::Context>();
        ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
        overlapHUD h(ctx, *w, unit::Race::Rivuziva);
        h.Update(*w, resource::PlayerResources{}, {}, 0, 0, 1920, 1080, 0.016);
      },
      "two threads");
}
#endif

}  // namespace
}  // namespace corv::hud
