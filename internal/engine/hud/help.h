// The in-match help overlay: a full-screen reference in the player's faction style with three
// pages chosen by tabs at its top right or cycled with Tab — the faction's tech tree drawn from the
// player's completed buildings, the key bindings as key caps in three columns, and the three
// factions with their passive traits and rosters.
//
// Logic side only: the match scene calls Update from its frame handler (inside the world read)
// and Toggle, NextPage, SetPage, TabAt and Close from its input handlers, one at a time, so the
// overlay takes no lock. The page reaches the draw loop only through the panel's publication; it
// repaints only when the page, the window size or the set of completed building kinds changes.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grevel/render/drawstack.h"
#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/hudart/theme.h"
#include "internal/engine/ui/controls.h"
#include "internal/engine/ui/techtree.h"

namespace corv::hud {

using Image = grevel::render::Image;

enum HelpPage : int {
  HelpTechTree = 0,
  HelpControls = 1,
  HelpFactions = 2,
};

// "Tech tree" (also for any value other than 1 and 2), "Controls", "Factions".
std::string_view String(HelpPage p);

// The overlay's layout for one window size, in screen pixels. Its scale ignores the interface
// size setting.
struct helpGeom {
  double k = 1;  // min(screenW / 1920, screenH / 1080)
  int screenW = 0, screenH = 0;
  hudart::Rect box, inner;
  int contentX = 0, contentY = 0, contentW = 0, contentH = 0;
  int titleY = 0, footerY = 0;

  // n × k rounded half away from zero.
  int S(double n) const;
  // Text size for a design size n: scales with the window, stops shrinking at 11.5 (or n).
  double font(double n) const;
};
helpGeom helpGeomFor(int screenW, int screenH);

// Composites the straight colour c over the rectangle (x, y)–(x + w, y + h), corners ordered,
// clipped to dst.
void fillOver(Image& dst, int x, int y, int w, int h, hudart::RGBA c);

// ---- tech-tree page ---------------------------------------------------------------------------

// The distinct building types of built, ascending.
std::vector<building::BuildingType> builtSet(const std::vector<building::BuildingType>& built);
// The display names joined with ", ".
std::string joinNames(const std::vector<building::BuildingType>& types);
// Whether b is the tier-2 building that gates further levels of its faction's upgrades.
bool isLevelGate(building::BuildingType b);
// What a structure is for, from its stats: supply (never for a headquarters), detection,
// defence, mining, or support.
std::string structureRole(building::BuildingType b);
// A node's text rows (label, text) in order: UNITS, RESEARCH, OPENS, NEEDS, UPGRADES, or ROLE
// alone when none of those applies.
std::vector<std::pair<std::string, std::string>> nodeRows(const ui::TechNode& node);

// One node laid out on the page.
struct laid {
  hudart::Rect r;
  int pad = 0;
  ui::TechNode node;
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<std::vector<std::string>> wrap;  // each row's text wrapped to the row width
};

// The tree page's layout: the tiers and every node in layout order, with the sizes used.
struct treeLayout {
  std::vector<ui::TechTier> tiers;
  int cw = 0;  // column width
  int t = 0;   // icon side
  int lh = 0;  // line height of the row texts
  int lw = 0;  // label column width
  int ww = 0;  // wrap width of the row texts
  std::vector<laid> nodes;
};
treeLayout layTree(unit::Race race, const std::vector<building::BuildingType>& built, const helpGeom& g);

// How a node looks for its state: the plate state, the status line and its colour, and the colour
// of its name and row texts.
struct nodeLook {
  hudart::CellState plate = hudart::CellNormal;
  std::string status;
  hudart::RGBA statusColour, nameColour, textColour;
};
nodeLook lookOf(const ui::TechNode& node, const hudart::Theme& t);
// The colour of the connectors into a dependent node: trim at alpha 170, muted at 120 when locked.
hudart::RGBA connectorColour(const ui::TechNode& dependent, const hudart::Theme& t);

// ---- controls page ----------------------------------------------------------------------------

// One binding placed on the page: its row top, caps (left x and label), the x of each "+", and
// where its action starts with the text cut to the column.
struct bindingPlace {
  int y = 0;
  std::vector<std::pair<int, std::string>> caps;
  std::vector<int> capRights;
  std::vector<int> plus;
  int actionX = 0;
  std::string action;
};
struct sectionPlace {
  int column = 0;
  int x0 = 0;
  int y = 0;  // the section's top
  std::string title;
  std::vector<bindingPlace> bindings;
};
std::vector<sectionPlace> layControls(const helpGeom& g, const std::vector<ui::ControlSection>& sections);

// The width of a key cap of height h for label: never narrower than high.
int keyCapWidth(const hudart::FontFace& face, int h, std::string_view label);
// Draws one key cap of height h with its top-left at (x, y); returns its right edge.
int keyCap(Image& dst, const hudart::FontFace& face, int x, int y, int h, std::string_view label,
           const hudart::Theme& t);

// ---- factions page ----------------------------------------------------------------------------

// The race's units other than workers, cheapest first; equal costs keep type order.
std::vector<unit::UnitType> rosterOf(unit::Race race);
// The faction's passive trait (empty for an unknown race).
std::string_view factionPassive(unit::Race race);
// The columns of the factions page: the player's race first, then the others in ascending order.
std::vector<unit::Race> factionOrder(unit::Race player);
// A roster entry's second line: the role and the class, or the class alone.
std::string rosterLine(unit::UnitType u);

// ---- the overlay ------------------------------------------------------------------------------

class HelpOverlay {
 public:
  // The panel (layer 40) sits on the screen stack of stack, hidden; closed, on page 0.
  explicit HelpOverlay(unit::Race race,
                       std::shared_ptr<grevel::render::DrawStack> stack = grevel::render::MainDrawStack());

  // Open: closes it. Closed: opens it on the tech tree.
  void Toggle();
  // While open, the next page (cycling); nothing while closed.
  void NextPage();
  void SetPage(HelpPage page) { page_ = page; }
  // The tab of the last paint under (x, y): ok false when none holds it.
  struct Tab {
    HelpPage page = HelpTechTree;
    bool ok = false;
  };
  Tab TabAt(int x, int y) const;
  void Close();
  bool Open() const { return open_; }
  HelpPage Page() const { return page_; }

  // While open and with a positive size: shows the panel over the whole window, repainting only
  // when the page, the size or (on the tech tree) the set of completed building kinds changed.
  void Update(const std::vector<building::BuildingType>& built, int screenW, int screenH);

  // For tests and the benchmark.
  const draw::panel& Panel() const { return *p_; }
  const hudart::Theme& theme() const { return theme_; }
  // Paints the whole picture into img (the window's size).
  void paint(Image& img, const std::vector<building::BuildingType>& built);
  void paintTree(Image& dst, const helpGeom& g, const std::vector<building::BuildingType>& built);
  void paintControls(Image& dst, const helpGeom& g);
  void paintFactions(Image& dst, const helpGeom& g);

 private:
  unit::Race race_;
  hudart::Theme theme_;
  icons icons_;
  std::unique_ptr<draw::panel> p_;
  bool open_ = false;
  HelpPage page_ = HelpTechTree;
  std::string chromeKey_;
  Image chrome_;
  std::array<hudart::Rect, 3> tabs_{};
};

// The constructor as the match scene calls it.
inline std::unique_ptr<HelpOverlay> NewHelpOverlay(unit::Race race) {
  return std::make_unique<HelpOverlay>(race);
}

}  // namespace corv::hud
