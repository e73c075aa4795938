/*
 * Exercises the help overlay from its plain layout and text functions up to painted pictures. Most
 * tests take the geometry helpGeomFor gives for 1920 × 1080, pass it to layTree or layControls,
 * and compare the resulting rectangles and strings without painting. The overlay tests share a
 * fixture that drives a real overlay through Toggle, the page calls and Update, then reads the
 * frame its sprite holds, where an unchanged frame pointer means nothing was repainted. Tab
 * positions exist only after a paint, so those checks open and update the overlay first.
 */
#include "internal/engine/hud/help.h"

#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"

namespace corv::hud {
namespace {

using building::BuildingType;
using unit::Race;

// The numbers hang together: the content is inset 50 from each side of the box (70 + 50 = 120,
// 1780 - 100 = 1680), and it ends at 164 + 792 = 956, which is 34 above the footer line.
TEST(HelpGeom, At1920x1080) {
  const helpGeom g = helpGeomFor(1920, 1080);
  EXPECT_EQ(g.box, hudart::MakeRect(70, 50, 1850, 1030)) << "1780 × 980 at (70, 50)";
  EXPECT_EQ(g.titleY, 122);
  EXPECT_EQ(g.contentX, 120);
  EXPECT_EQ(g.contentY, 164);
  EXPECT_EQ(g.contentW, 1680);
  EXPECT_EQ(g.contentH, 792);
  EXPECT_EQ(g.footerY, 990);
  // Plain halving would give 7.5 for a size of 15, so the floor applies. A size of 10 is already
  // under the floor and comes back as it is, neither shrunk nor raised to 11.5.
  EXPECT_DOUBLE_EQ(helpGeomFor(960, 540).font(15), 11.5) << "text stops shrinking at 11.5";
  EXPECT_DOUBLE_EQ(helpGeomFor(960, 540).font(10), 10);
  // A window narrower than the margins still gives ordered rectangles.
  const helpGeom tiny = helpGeomFor(100, 60);
  // Equality is allowed, so an empty box passes; only an inverted one, with Min beyond Max, fails.
  EXPECT_LE(tiny.box.Min.X, tiny.box.Max.X);
  EXPECT_LE(tiny.box.Min.Y, tiny.box.Max.Y);
}

TEST(HelpPageString, Names) {
  EXPECT_EQ(String(HelpTechTree), "Tech tree");
  EXPECT_EQ(String(HelpControls), "Controls");
  EXPECT_EQ(String(HelpFactions), "Factions");
  // 7 is no page, and the name falls back to the first page's instead of coming back empty.
  EXPECT_EQ(String(static_cast<HelpPage>(7)), "Tech tree");
}

TEST(TechTreePage, BuiltSetAndNames) {
  // The input repeats WebTrap and puts EggSac last. The result holds each kind once in an order
  // that does not depend on the input, so two lists of the same kinds compare equal.
  EXPECT_EQ(
      builtSet({BuildingType::WebTrap, BuildingType::SilkMill, BuildingType::WebTrap, BuildingType::EggSac}),
      (std::vector{BuildingType::EggSac, BuildingType::SilkMill, BuildingType::WebTrap}));
  EXPECT_EQ(builtSet({}), std::vector<BuildingType>{});
  EXPECT_EQ(joinNames({BuildingType::EggSac, BuildingType::SilkMill}),
            std::string(building::String(BuildingType::EggSac)) + ", " +
                std::string(building::String(BuildingType::SilkMill)));
}

TEST(TechTreePage, RolesAndRows) {
  // Counts how often the supply check inside the loops really ran; without the final check on it,
  // a tree with no such node would pass unnoticed.
  int supplyRows = 0;
  for (int i = 0; i < building::NumBuildingTypes; ++i) {
    const auto b = static_cast<BuildingType>(i);
    const std::string role = structureRole(b);
    if (building::IsHQ(b)) {
      // rfind from position 0 can match only at the very start, so npos means the role does not
      // begin with that word. A headquarters is left out of the supply check below for the same
      // reason: supply is not its role.
      EXPECT_EQ(role.rfind("Supply", 0), std::string::npos) << "a headquarters: " << role;
    }
    const int supply = building::StatsFor(b).SupplyProvided;
    if (supply > 0 && !building::IsHQ(b)) {
      EXPECT_EQ(role, "Supply +" + std::to_string(supply));
    }
    // The tier-2 building of each faction gates further upgrade levels.
    const bool gate =
        b == BuildingType::NerveGanglion || b == BuildingType::Thymus || b == BuildingType::ServerRack;
    // Compared for every type in both directions, so a type wrongly marked as a gate fails just as
    // a missing one does.
    EXPECT_EQ(isLevelGate(b), gate) << i;
  }
  EXPECT_EQ(structureRole(BuildingType::SilkExtractor), "Mines biomass");
  for (Race r : {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv}) {
    bool sawGate = false;
    for (const ui::TechTier& tier : ui::TechTree(r, {}))
      for (const ui::TechNode& node : tier.Nodes) {
        auto rows = nodeRows(node);
        // Stops the test here because rows[0] is read next.
        ASSERT_FALSE(rows.empty());
        const bool role = rows.size() == 1 && rows[0].first == "ROLE";
        // A lone ROLE row is the fallback: it appears exactly when the node has no units, research
        // or openings and is no level gate. A supply building that opens something therefore does
        // not show its supply this way.
        EXPECT_EQ(role, node.Units.empty() && node.Research.empty() && node.Opens.empty() &&
                            !isLevelGate(node.Building))
            << building::String(node.Building);
        if (role && building::StatsFor(node.Building).SupplyProvided > 0) {
          ++supplyRows;
          EXPECT_EQ(rows[0].second.rfind("Supply +", 0), 0u);
        }
        for (const auto& [label, text] : rows) {
          if (label == "UPGRADES") {
            sawGate = true;
            EXPECT_EQ(text, "Levels 2 and 3 of every upgrade");
          }
          EXPECT_FALSE(text.empty()) << label;
        }
      }
    // sawGate starts false for each race, so one faction's gate cannot stand in for another's.
    EXPECT_TRUE(sawGate) << "each faction's tier-2 building shows UPGRADES";
  }
  EXPECT_GE(supplyRows, 1);
}

TEST(TechTreePage, NodeLooksByState) {
  const hudart::Theme t = hudart::ThemeFor(Race::Rivuziva);
  // The node is filled by hand and only its State changes below. Requires stays filled throughout,
  // which shows that the status text follows the state and not the list.
  ui::TechNode node;
  node.Building = BuildingType::NerveGanglion;
  node.Requires = {BuildingType::SilkMill, BuildingType::VenomGland};
  node.State = ui::TechLocked;
  nodeLook locked = lookOf(node, t);
  EXPECT_EQ(locked.plate, hudart::CellDisabled);
  EXPECT_EQ(locked.status, "Needs " + joinNames(node.Requires));
  EXPECT_EQ(locked.statusColour, t.Muted);
  EXPECT_EQ(locked.nameColour, t.Muted);
  EXPECT_EQ(locked.textColour, t.Muted);
  // The connector keeps the muted colour and lowers only its alpha, to 120. Once the node is
  // available the alpha is 170, so open paths stand out more.
  EXPECT_EQ(connectorColour(node, t), (hudart::RGBA{t.Muted.R, t.Muted.G, t.Muted.B, 120}));
  node.State = ui::TechAvailable;
  EXPECT_EQ(lookOf(node, t).status, "Can build now");
  EXPECT_EQ(lookOf(node, t).plate, hudart::CellNormal);
  EXPECT_EQ(connectorColour(node, t).A, 170);
  node.State = ui::TechBuilt;
  EXPECT_EQ(lookOf(node, t).status, "Built");
  EXPECT_EQ(lookOf(node, t).statusColour, t.Good);
  EXPECT_EQ(lookOf(node, t).plate, hudart::CellActive) << "a lit plate";
}

TEST(TechTreePage, LayoutFollowsTheTiers) {
  const helpGeom g = helpGeomFor(1920, 1080);
  const treeLayout L = layTree(Race::Vavuzoviv, {BuildingType::Foundry}, g);
  ASSERT_FALSE(L.tiers.empty());
  const int n = static_cast<int>(L.tiers.size());
  // The tiers share 1680 with gaps of 56 between them: four tiers, for example, would give (1680 -
  // 168) / 4 = 378. The division is whole, so a few pixels may stay unused on the right.
  EXPECT_EQ(L.cw, (1680 - (n - 1) * 56) / n);
  EXPECT_EQ(L.t, 68);
  size_t count = 0;
  for (const auto& tier : L.tiers) count += tier.Nodes.size();
  // The nodes lie in one flat list, and every node of every tier must have a place in it.
  ASSERT_EQ(L.nodes.size(), count);
  // The first node starts 34 below the top of the content. Only the Foundry is passed as built, so
  // the Built state also shows that the headquarters comes first.
  EXPECT_EQ(L.nodes[0].r.Min, (hudart::Pt{120, 164 + 34}));
  EXPECT_EQ(L.nodes[0].node.State, ui::TechBuilt);
  // Neighbours with the same left edge are in one column; a change of X starts the next column,
  // where the vertical distance means nothing.
  for (size_t i = 1; i < L.nodes.size(); ++i)
    if (L.nodes[i].r.Min.X == L.nodes[i - 1].r.Min.X) {
      EXPECT_EQ(L.nodes[i].r.Min.Y, L.nodes[i - 1].r.Max.Y + 14) << "nodes 14 apart";
    }
}

TEST(ControlsPage, CapsActionsAndColumns) {
  const helpGeom g = helpGeomFor(1920, 1080);
  const auto capFace = hudart::Face(hudart::WeightBold, g.font(14));
  const std::string longAction(300, 'x');
  // Each binding tries another shape of key text: caps joined by a plus, caps parted by spaces, a
  // phrase that stays one cap, caps wider than their column, and an action too long for its line.
  std::vector<ui::ControlSection> sections{
      {"Keys",
       {{"Shift + click", "Add to the selection"},
        {"Q W E R …", "Command card"},
        {"Arrow keys", "Scroll"},
        {"Ctrl + Shift + Alt + Backspace", "Wide caps"},
        {"A", longAction}}},
  };
  std::vector<sectionPlace> placed = layControls(g, sections);
  ASSERT_EQ(placed.size(), 1u);
  const sectionPlace& s = placed[0];
  EXPECT_EQ(s.title, "KEYS");
  EXPECT_EQ(s.x0, 120);
  ASSERT_EQ(s.bindings.size(), 5u);
  EXPECT_EQ(s.bindings[0].caps.size(), 2u);
  EXPECT_EQ(s.bindings[0].plus.size(), 1u);
  EXPECT_GT(s.bindings[0].plus[0], s.bindings[0].capRights[0]) << "the + between the caps";
  EXPECT_LT(s.bindings[0].plus[0], s.bindings[0].caps[1].first);
  // Spaces alone part the keys here, giving five caps with the ellipsis among them and no plus.
  // \"Arrow keys\" has a space too but stays whole, so not every space splits.
  EXPECT_EQ(s.bindings[1].caps.size(), 5u);
  EXPECT_TRUE(s.bindings[1].plus.empty());
  EXPECT_EQ(s.bindings[2].caps.size(), 1u);
  EXPECT_EQ(s.bindings[2].caps[0].second, "Arrow keys");
  EXPECT_EQ(s.bindings[0].actionX, 120 + 150) << "short caps: the action column";
  // The action normally starts at 120 + 150 = 270; caps reaching beyond that move it to 12 past
  // the last cap's right edge, so the two never overlap.
  EXPECT_EQ(s.bindings[3].actionX, s.bindings[3].capRights.back() + 2 + 10) << "wide caps push the action on";
  const std::string& cut = s.bindings[4].action;
  // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  // Three columns with two gaps of 48: (1680 - 96) / 3 = 528, so the cut text must end by x = 648.
  const int cw = (1680 - 2 * 48) / 3;
  EXPECT_LE(s.bindings[4].actionX + hudart::Measure(hudart::Face(hudart::WeightMedium, g.font(15)), cut),
            120 + cw);
  EXPECT_EQ(s.bindings[1].y - s.bindings[0].y, 34);

  for (const char* label : {"A", "1", ".", "Tab", "Backspace"}) {
    const int w = keyCapWidth(capFace, 26, label);
    EXPECT_GE(w, 26) << label;
    Image img(200, 40);
    // keyCap returns the right edge it drew to. It has to agree with keyCapWidth, or a layout
    // measured with one would not fit caps painted with the other.
    EXPECT_EQ(keyCap(img, capFace, 10, 5, 26, label, hudart::ThemeFor(Race::Rivuziva)), 10 + w);
  }
  EXPECT_EQ(keyCapWidth(capFace, 26, "I"), 26) << "a narrow letter: square";
  EXPECT_LE(keyCapWidth(capFace, 26, "W"), 26 + 8) << "a wide one: nearly square";
}

TEST(ControlsPage, SectionsMoveOnUntilTheThirdColumn) {
  const helpGeom g = helpGeomFor(1920, 1080);
  // Makes a section of n equal bindings, so that its height depends on n alone.
  auto section = [](const char* title, int n) {
    ui::ControlSection s{title, {}};
    for (int i = 0; i < n; ++i) s.Bindings.push_back({"K", "Action"});
    return s;
  };
  // Column room: 792 high from y 174; a section takes 40 + 34 n + 18.
  std::vector<sectionPlace> placed =
      layControls(g, {section("a", 10), section("b", 15), section("c", 20), section("d", 30)});
  // The heights are 398, 568, 738 and 1078. 398 + 568 = 966 is more than 792, so b moves on; 568 +
  // 738 is too much as well, so c does; d overflows the third column but has nowhere further to
  // go.
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].column, 0);
  EXPECT_EQ(placed[1].column, 1) << "overflowing the first column moves on";
  EXPECT_EQ(placed[1].y, 164 + 10);
  EXPECT_EQ(placed[2].column, 2);
  EXPECT_EQ(placed[3].column, 2) << "the third column never breaks";
  // The second column starts at 120 + 48 + 528 = 696.
  EXPECT_EQ(placed[1].x0, 120 + (48 + (1680 - 96) / 3));
  // The real bindings of every faction fit the three columns.
  for (Race r : {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv}) {
    std::vector<sectionPlace> real = layControls(g, ui::Controls(r));
    // Needed before back() below, which must not be called on an empty list.
    ASSERT_FALSE(real.empty());
    EXPECT_LE(real.back().bindings.back().y + 34, g.contentY + g.contentH) << unit::String(r);
  }
}

TEST(FactionsPage, OrderRostersAndLines) {
  EXPECT_EQ(factionOrder(Race::Rivuziva),
            (std::vector{Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv}));
  // The player's own faction moves to the front and the other two keep their order.
  EXPECT_EQ(factionOrder(Race::Vavuzoviv),
            (std::vector{Race::Vavuzoviv, Race::Rivuziva, Race::RirudiViruzezo}));
  for (Race r : {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv}) {
    const std::vector<unit::UnitType> roster = rosterOf(r);
    EXPECT_EQ(roster.size(), 10u) << "nine units and the capital, no worker";
    for (size_t i = 0; i < roster.size(); ++i) {
      EXPECT_FALSE(unit::IsWorker(roster[i]));
      EXPECT_EQ(unit::RaceFor(roster[i]), r);
      // The first entry has no predecessor to compare with.
      if (i == 0) continue;
      const int a = unit::Value(roster[i - 1]), b = unit::Value(roster[i]);
      EXPECT_LE(a, b);
      if (a == b) {
        EXPECT_LT(roster[i - 1], roster[i]) << "equal costs keep type order";
      }
    }
    EXPECT_FALSE(factionPassive(r).empty());
  }
  // 9 is no faction, and it yields an empty text, not some other faction's.
  EXPECT_TRUE(factionPassive(static_cast<Race>(9)).empty());
  EXPECT_EQ(
      factionPassive(Race::Rivuziva),
      "Builds on its own silk; hidden on it from anyone outside the web, and enemies stick to the strands.");
  const std::string line = rosterLine(unit::UnitType::Buzzer);
  // The expected ending is picked from the unit's Flying flag, so the test follows the unit table
  // if that flag changes.
  EXPECT_EQ(line, std::string(unit::Role(unit::UnitType::Buzzer)) +
                      (unit::StatsFor(unit::UnitType::Buzzer).Flying ? " · air" : " · small ground"));
}

// Gives each test its own draw stack and overlay. The stack is declared first because help's
// initialiser uses it, and both are built before SetUp puts the assets in place.
struct HelpOverlayTest : ::testing::Test {
  void SetUp() override { testpic::useEmbeddedAssets(); }
  void TearDown() override { testpic::dropAssets(); }
  std::shared_ptr<grevel::render::DrawStack> stack = testpic::newStack();
  HelpOverlay help{Race::Rivuziva, stack};
  // The returned pointer keeps its frame alive. A test holding an old frame can thus compare
  // pointers without a new frame turning up at the same address.
  std::shared_ptr<const draw::spriteFrame> frame() const { return help.Panel().sprite()->frame(); }
};

TEST_F(HelpOverlayTest, OpensOnTheTechTreeAndCyclesOnlyWhileOpen) {
  EXPECT_EQ(help.Panel().sprite()->GetLayer(), 40);
  EXPECT_FALSE(help.Open());
  help.NextPage();
  EXPECT_EQ(help.Page(), HelpTechTree) << "NextPage while closed does nothing";
  help.Toggle();
  EXPECT_TRUE(help.Open());
  help.NextPage();
  help.NextPage();
  EXPECT_EQ(help.Page(), HelpFactions);
  help.NextPage();
  EXPECT_EQ(help.Page(), HelpTechTree);
  // Leaves the tech tree before closing, so that finding it again after the next Toggle proves the
  // page was reset.
  help.SetPage(HelpControls);
  help.Toggle();
  EXPECT_FALSE(help.Open());
  help.Toggle();
  EXPECT_EQ(help.Page(), HelpTechTree) << "F1 always opens the tech tree";
}

TEST_F(HelpOverlayTest, RepaintsForANewKindOfBuildingOnly) {
  help.Update({BuildingType::EggSac}, 1920, 1080);
  EXPECT_EQ(frame()->img, nullptr) << "closed: nothing";
  help.Toggle();
  help.Update({BuildingType::EggSac, BuildingType::SilkMill}, 1920, 1080);
  auto first = frame();
  ASSERT_TRUE(first->img);
  // The same two kinds in another order with one repeated; neither difference may cause a repaint.
  help.Update({BuildingType::SilkMill, BuildingType::EggSac, BuildingType::SilkMill}, 1920, 1080);
  EXPECT_EQ(frame(), first) << "a second building of a built kind";
  help.Update({BuildingType::EggSac, BuildingType::SilkMill, BuildingType::CocoonCluster}, 1920, 1080);
  EXPECT_NE(frame(), first) << "a new kind";
  auto second = frame();
  help.NextPage();
  help.Update({BuildingType::EggSac}, 1920, 1080);
  auto controls = frame();
  EXPECT_NE(controls, second);
  // WebTrap is a new kind and would repaint the tech tree, so the unchanged frame is owed to the
  // page.
  help.Update({BuildingType::EggSac, BuildingType::WebTrap}, 1920, 1080);
  EXPECT_EQ(frame(), controls) << "the controls page ignores the buildings";
  help.Close();
  // Close empties the sprite at once, with no Update in between.
  EXPECT_EQ(frame()->img, nullptr);
}

TEST_F(HelpOverlayTest, ANewKindTurnsItsNodeBuiltAndLockedNodesAreDimmed) {
  const helpGeom g = helpGeomFor(1920, 1080);
  // Returns a copy because the callers pass temporary layouts, which are gone by the next
  // statement. A missing node is reported as a failure and an empty one returned, so the test
  // carries on.
  auto nodeOf = [](const treeLayout& L, BuildingType b) {
    for (const laid& d : L.nodes)
      if (d.node.Building == b) return d;
    ADD_FAILURE() << "no node " << building::String(b);
    return laid{};
  };
  const laid before = nodeOf(layTree(Race::Rivuziva, {BuildingType::EggSac}, g), BuildingType::CocoonCluster);
  EXPECT_EQ(lookOf(before.node, help.theme()).status, "Can build now");
  const laid after = nodeOf(layTree(Race::Rivuziva, {BuildingType::EggSac, BuildingType::CocoonCluster}, g),
                            BuildingType::CocoonCluster);
  EXPECT_EQ(after.node.State, ui::TechBuilt);
  EXPECT_EQ(lookOf(after.node, help.theme()).plate, hudart::CellActive);

  // The Venom Gland's icon, locked (only the headquarters) and available (with the Silk Mill):
  // the locked one is dimmed, so its colours are far less saturated.
  auto saturation = [&](const std::vector<BuildingType>& built) {
    // paint is called directly, so neither the open state nor the repaint check plays a part.
    // layTree then gets the same buildings and geometry to find where the icon was painted.
    Image img(1920, 1080);
    help.paint(img, built);
    const laid d = nodeOf(layTree(Race::Rivuziva, built, g), BuildingType::VenomGland);
    int64_t sum = 0;
    for (int y = d.r.Min.Y + d.pad; y < d.r.Min.Y + d.pad + 68; ++y)
      for (int x = d.r.Min.X + d.pad; x < d.r.Min.X + d.pad + 68; ++x) {
        auto p = img.At(x, y);
        // The gap between the strongest and weakest channel is 0 for any grey and grows with
        // colour; summed over the 68 × 68 icon it measures saturation.
        sum += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
      }
    return sum;
  };
  const int64_t locked = saturation({BuildingType::EggSac});
  const int64_t available = saturation({BuildingType::EggSac, BuildingType::SilkMill});
  // Asking for less than half, not merely less, keeps small drawing differences from deciding the
  // result.
  EXPECT_LT(locked * 2, available) << locked << " vs " << available;
}

TEST_F(HelpOverlayTest, TabsFromTheRight) {
  EXPECT_FALSE(help.TabAt(1700, 100).ok) << "no tabs before a paint";
  help.Toggle();
  // No buildings at all still paints the page, and the paint is what gives the tabs their places.
  help.Update({}, 1920, 1080);
  const helpGeom g = helpGeomFor(1920, 1080);
  // The tabs sit on the title line, ending 28 inside the box's inner right edge, left to right
  // Tech tree, Controls, Factions.
  const int y = g.titleY - 10;
  // The right edge is exclusive: 29 inside is the last pixel of the tab, 28 inside is already out.
  HelpOverlay::Tab last = help.TabAt(g.inner.Max.X - 29, y);
  EXPECT_TRUE(last.ok);
  EXPECT_EQ(last.page, HelpFactions);
  EXPECT_FALSE(help.TabAt(g.inner.Max.X - 28, y).ok);
  std::vector<HelpPage> seen;
  // Walks the title line and notes the page at each change. A tab out of order or split in two
  // would add an entry, so equality checks order and wholeness together.
  for (int x = 900; x < g.inner.Max.X; ++x) {
    HelpOverlay::Tab t = help.TabAt(x, y);
    if (t.ok && (seen.empty() || seen.back() != t.page)) seen.push_back(t.page);
  }
  EXPECT_EQ(seen, (std::vector{HelpTechTree, HelpControls, HelpFactions}));
  EXPECT_FALSE(help.TabAt(5, 5).ok) << "outside every tab";
  EXPECT_FALSE(help.TabAt(g.inner.Max.X - 40, g.titleY + 10).ok) << "the tab's bottom edge is outside";
}

TEST_F(HelpOverlayTest, IconsAreCachedIncludingMissingOnes) {
  icons cache = newIcons();
  IconPtr a = cache.building(BuildingType::EggSac, 68);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 68);
  // Equal pointers, not just equal pictures: the second request came from the cache.
  EXPECT_EQ(cache.building(BuildingType::EggSac, 68), a);
  EXPECT_FALSE(cache.building(static_cast<BuildingType>(77), 68));
}

TEST(FitIcon, CentresUnscaledOrResamples) {
  auto pic = std::make_shared<Image>(100, 100);
  for (int y = 20; y < 70; ++y)
    for (int x = 40; x < 70; ++x) pic->Set(x, y, {200, 100, 50, 255});
  // Opaque bounds 30 × 50: a 50 × 50 crop centred on them, placed at 7 in a 64 square.
  IconPtr at64 = fitIcon(pic, 64);
  ASSERT_TRUE(at64);
  EXPECT_EQ(at64->width, 64);
  // The crop is centred on x = 55 and spans 30 to 80, so the opaque part starts 10 into it and
  // ends before 40. With the margin of (64 - 50) / 2 = 7, it covers x 17 to 46 and y 7 to 56.
  EXPECT_EQ(at64->At(7 + 10, 7).a, 255);
  EXPECT_EQ(at64->At(7 + 9, 7).a, 0);
  EXPECT_EQ(at64->At(7 + 39, 7 + 49).a, 255);
  EXPECT_EQ(at64->At(7 + 40, 7 + 49).a, 0);
  EXPECT_EQ(at64->At(7 + 10, 7 + 50).a, 0);
  // 40 is smaller than the crop of 50, so here the picture is resampled and fills the size asked
  // for.
  IconPtr at40 = fitIcon(pic, 40);
  ASSERT_TRUE(at40);
  EXPECT_EQ(at40->width, 40);
  EXPECT_EQ(at40->height, 40);
  auto faint = std::make_shared<Image>(10, 10);
  // One step below the alpha that counts as opaque, so no bounds are found and no icon results.
  faint->Fill({5, 5, 5, 23});
  EXPECT_FALSE(fitIcon(faint, 32)) << "nothing of alpha 24";
  EXPECT_FALSE(fitIcon(nullptr, 32));
  EXPECT_FALSE(fitIcon(pic, 1));
  // Missing pictures are dropped, so positions in the result do not match positions in the input.
  EXPECT_EQ(fitTogether({nullptr, pic, nullptr}, 64).size(), 1u);
}

}  // namespace
}  // namespace corv::hud
