/*
 * Lays out and paints the overlay's shared frame, title and tabs plus the tech-tree page, and
 * decides when a repaint is due. Update turns the page, window size and built set into a text key
 * and hands the panel a painter; paint derives the geometry from the image, draws the cached
 * chrome and the tabs, then branches to one page. The tree page works in two passes: layTree fixes
 * each rectangle and wrapped line, and paintTree draws from those numbers without measuring rows
 * again. Painting also records the tab rectangles that TabAt reads, so hit tests reflect the last
 * painted picture.
 */
#include "internal/engine/hud/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "internal/domain/techtree/techtree.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/engine/hud/help_texts.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/plate.h"

namespace corv::hud {

namespace {

using building::BuildingType;

}  // namespace

// The label serves as title, tab text and part of Update's repaint key, so two pages with equal
// labels would also share a key.
std::string_view String(HelpPage p) {
  switch (p) {
    case HelpControls:
      return texts::HelpPageControls;
    case HelpFactions:
      return texts::HelpPageFactions;
    default:
      return texts::HelpPageTree;
  }
}

// At 1280×720 k is 2/3, so S(50) is 33 and S(22) is 15. Sums of scaled parts can therefore differ
// by a pixel from the scaled sum.
int helpGeom::S(double n) const { return hudart::toI32(std::round(n * k)); }

// At k = 0.5 a design size of 15 gives 11.5 instead of 7.5, while 30 gives 15. Text can thus be
// larger relative to its box in small windows, which is why callers measure, wrap or cut it.
double helpGeom::font(double n) const { return std::max(n * k, std::min(n, 11.5)); }

// At 1920×1080 the box is (70, 50)–(1850, 1030) and the inner area (92, 72)–(1828, 1008). The
// content then starts at (120, 164), 1680 wide and 792 high, with the footer baseline at 990.
helpGeom helpGeomFor(int screenW, int screenH) {
  helpGeom g;
  // The smaller ratio keeps the design within both dimensions. A 1920×1200 window still has k = 1,
  // and its extra height goes to the box and the content, not to larger text.
  g.k = std::min(screenW / 1920.0, screenH / 1080.0);
  g.screenW = screenW;
  g.screenH = screenH;
  int x0 = g.S(70), x1 = screenW - g.S(70), y0 = g.S(50), y1 = screenH - g.S(50);
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  g.box = hudart::MakeRect(x0, y0, x1, y1);
  const int in = g.S(22);
  g.inner = hudart::MakeRect(x0 + in, y0 + in, x1 - in, y1 - in);
  g.titleY = g.inner.Min.Y + g.S(50);
  g.footerY = g.inner.Max.Y - g.S(18);
  g.contentX = g.inner.Min.X + g.S(28);
  g.contentY = g.inner.Min.Y + g.S(92);
  g.contentW = (g.inner.Max.X - g.inner.Min.X) - g.S(56);
  g.contentH = (g.footerY - g.S(34)) - g.contentY;
  return g;
}

void fillOver(Image& dst, int x, int y, int w, int h, hudart::RGBA c) {
  int x0 = x, x1 = x + w, y0 = y, y1 = y + h;
  // A negative width or height extends left or up from the start: x = 100 with w = -20 covers 80
  // to 100. The tree's connectors rely on this when a required node does not lie to the left of
  // its dependent.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  // The pixel is premultiplied by alpha, as the blend expects: a channel of 200 at alpha 170
  // becomes 133. Multiplying before the integer division matters, since A / 255 alone is 0 for any
  // alpha below 255.
  const grevel::render::Pixel p{static_cast<uint8_t>(c.R * c.A / 255), static_cast<uint8_t>(c.G * c.A / 255),
                                static_cast<uint8_t>(c.B * c.A / 255), c.A};
  grevel::render::FillOver(dst, x0, y0, x1 - x0, y1 - y0, p);
}

// ---- tech-tree page ---------------------------------------------------------------------------

std::vector<BuildingType> builtSet(const std::vector<BuildingType>& built) {
  std::vector<BuildingType> out;
  for (BuildingType b : built)
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  // Sorting makes the result independent of the order in which buildings were completed, so {5, 2,
  // 5} and {2, 5} give Update the same key.
  std::sort(out.begin(), out.end());
  return out;
}

std::string joinNames(const std::vector<BuildingType>& types) {
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i) out += texts::NameSeparator;
    out += building::String(types[i]);
  }
  return out;
}

bool isLevelGate(BuildingType b) {
  for (upgrade::UpgradeType u : upgrade::All()) {
    std::optional<upgrade::Definition> d = upgrade::DefinitionFor(u);
    // Upgrades without a definition or with a single level are passed over; one multi-level
    // upgrade whose race has b as its tier-2 building is enough.
    if (d && d->MaxLevel > 1 && b == techtree::Tier2Of(d->Race)) return true;
  }
  return false;
}

std::string structureRole(BuildingType b) {
  const building::BuildingStats s = building::StatsFor(b);
  // The first matching test wins, so a structure that both provides supply and attacks is
  // described by its supply. A headquarters skips this test but can still match a later one.
  if (s.SupplyProvided > 0 && !building::IsHQ(b))
    return fmt::format(fmt::runtime(texts::RoleSupply), s.SupplyProvided);
  if (s.Detects) return std::string(texts::RoleDetects);
  if (s.Attack > 0) return std::string(texts::RoleDefence);
  if (b == BuildingType::SilkExtractor || b == BuildingType::HemoglobinPump || b == BuildingType::DrillRig)
    return std::string(texts::RoleMines);
  return std::string(texts::RoleSupport);
}

std::vector<std::pair<std::string, std::string>> nodeRows(const ui::TechNode& node) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!node.Units.empty()) {
    std::string names;
    for (size_t i = 0; i < node.Units.size(); ++i) {
      if (i) names += texts::NameSeparator;
      names += unit::String(node.Units[i]);
    }
    rows.emplace_back(texts::RowUnits, names);
  }
  if (!node.Research.empty()) {
    std::string names;
    for (size_t i = 0; i < node.Research.size(); ++i) {
      if (i) names += texts::NameSeparator;
      std::optional<upgrade::Definition> d = upgrade::DefinitionFor(node.Research[i]);
      // An upgrade without a definition still takes its place in the list under a fallback name.
      names += d ? d->Name : texts::UnknownUpgrade;
    }
    rows.emplace_back(texts::RowResearch, names);
  }
  if (!node.Opens.empty()) rows.emplace_back(texts::RowOpens, joinNames(node.Opens));
  // The first unit alone decides this row and supplies the race whose headquarters is named. The
  // emptiness test has to come first because front() on an empty vector is undefined.
  if (!node.Units.empty() && techtree::GetTechReqs(node.Units.front()).HQs >= 2) {
    const BuildingType hq = techtree::HQOf(unit::StatsFor(node.Units.front()).Race);
    rows.emplace_back(texts::RowNeeds, std::string(texts::NeedsSecondHQ) + std::string(building::String(hq)) +
                                           std::string(texts::NeedsSecondHQEnd));
  }
  if (isLevelGate(node.Building)) rows.emplace_back(texts::RowUpgrades, texts::UpgradesText);
  // This check must stay last: the role is a fallback that guarantees each node at least one row.
  if (rows.empty()) rows.emplace_back(texts::RowRole, structureRole(node.Building));
  return rows;
}

treeLayout layTree(unit::Race race, const std::vector<BuildingType>& built, const helpGeom& g) {
  treeLayout L;
  L.tiers = ui::TechTree(race, builtSet(built));
  // Counting at least one column avoids a division by zero when there are no tiers.
  const int n = std::max<int>(static_cast<int>(L.tiers.size()), 1);
  // With three tiers at 1920×1080 this is (1680 - 2 × 56) / 3 = 522, so the columns start at x =
  // 120, 698 and 1276.
  L.cw = (g.contentW - (n - 1) * g.S(56)) / n;
  L.t = g.S(68);
  const auto medium = hudart::Face(hudart::WeightMedium, g.font(15));
  L.lh = static_cast<int>(std::floor(1.35 * g.font(15)));
  L.lw = hudart::Measure(hudart::Face(hudart::WeightBold, g.font(13)), texts::RowResearch);
  const int pad = hudart::PlateWell(L.cw, g.S(120)) + g.S(12);
  // What remains of the column after both pads, the label column and the gap before the text.
  // paintTree starts the text at the same offsets, so a change here must be made there too.
  L.ww = L.cw - 2 * pad - L.lw - g.S(12);
  for (size_t i = 0; i < L.tiers.size(); ++i) {
    const int cx = g.contentX + static_cast<int>(i) * (g.S(56) + L.cw);
    // Leaves room above the first plate for the tier name, which paintTree draws in this strip.
    int y = g.contentY + g.S(34);
    for (const ui::TechNode& node : L.tiers[i].Nodes) {
      laid d;
      d.pad = pad;
      d.node = node;
      d.rows = nodeRows(node);
      int lines = 0;
      for (const auto& row : d.rows) {
        d.wrap.push_back(hudart::Wrap(medium, row.second, L.ww));
        lines += static_cast<int>(d.wrap.back().size());
      }
      // Must equal what paintTree uses up: the icon, a small gap, then one line height per wrapped
      // line. At k = 1 a node with three lines is 2 × pad + 68 + 4 + 60 high.
      const int height = 2 * pad + L.t + g.S(4) + L.lh * lines;
      d.r = hudart::MakeRect(cx, y, cx + L.cw, y + height);
      y = d.r.Max.Y + g.S(14);
      L.nodes.push_back(std::move(d));
    }
  }
  return L;
}

nodeLook lookOf(const ui::TechNode& node, const hudart::Theme& t) {
  switch (node.State) {
    case ui::TechBuilt:
      return {hudart::CellActive, std::string(texts::NodeBuilt), t.Good, t.Value, t.Text};
    case ui::TechAvailable:
      return {hudart::CellNormal, std::string(texts::NodeAvailable), t.Text, t.Value, t.Text};
    default:
      // Any state other than built or available is shown as locked, and its status line names the
      // whole Requires list, not just the buildings still lacking.
      return {hudart::CellDisabled, std::string(texts::NodeNeeds) + joinNames(node.Requires), t.Muted,
              t.Muted, t.Muted};
  }
}

hudart::RGBA connectorColour(const ui::TechNode& dependent, const hudart::Theme& t) {
  return dependent.State != ui::TechLocked ? withAlpha(t.TrimRGBA(), 170) : withAlpha(t.Muted, 120);
}

void HelpOverlay::paintTree(Image& dst, const helpGeom& g, const std::vector<BuildingType>& built) {
  const treeLayout L = layTree(race_, built, g);
  const auto tierFace = hudart::Face(hudart::WeightBold, g.font(16));
  for (size_t i = 0; i < L.tiers.size(); ++i) {
    std::string name = L.tiers[i].Name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    hudart::Text(dst, tierFace, g.contentX + static_cast<int>(i) * (g.S(56) + L.cw), g.contentY + g.S(14),
                 name, theme_.Accent);
  }

  std::map<BuildingType, const laid*> byType;
  // The map points into L.nodes, which stays unchanged for the rest of the function. If a building
  // occurred twice, emplace would keep the first node.
  for (const laid& d : L.nodes) byType.emplace(d.node.Building, &d);

  // Connectors first, so that the plates cover their ends.
  const int th = std::max(2, g.S(2));
  const int half = th >> 1;
  for (const laid& D : L.nodes) {
    for (BuildingType q : D.node.Requires) {
      auto it = byType.find(q);
      // A requirement with no node on the page gets no connector.
      if (it == byType.end()) continue;
      const laid& R = *it->second;
      const hudart::RGBA c = connectorColour(D.node, theme_);
      // Connectors meet the plates at the middle of the icons, not of the plates, whose heights
      // vary with their rows.
      const int y1 = R.r.Min.Y + R.pad + L.t / 2, y2 = D.r.Min.Y + D.pad + L.t / 2;
      const int xa = R.r.Max.X, xb = D.r.Min.X, m = xa + (xb - xa) / 2;
      fillOver(dst, xa, y1 - half, (xb - xa) / 2, th, c);
      // The extra thickness fills both corners. With y1 = 200, y2 = 300 and th = 2 the bar runs
      // from 199 to 301, the outer edges of the two horizontal pieces.
      fillOver(dst, m - half, std::min(y1, y2) - half, th, th + std::abs(y2 - y1), c);
      fillOver(dst, m, y2 - half, xb - m, th, c);
    }
  }

  const auto nameFace = hudart::Face(hudart::WeightBold, g.font(20));
  const auto medium = hudart::Face(hudart::WeightMedium, g.font(15));
  const auto labelFace = hudart::Face(hudart::WeightBold, g.font(13));
  for (const laid& d : L.nodes) {
    const int x0 = d.r.Min.X, y0 = d.r.Min.Y;
    const nodeLook look = lookOf(d.node, theme_);
    // The seed depends on the building type alone, so a plate's seed stays the same when its state
    // or position changes.
    auto plate = hudart::PlateSeeded(d.r.Max.X - x0, d.r.Max.Y - y0, look.plate,
                                     static_cast<uint32_t>(static_cast<int>(d.node.Building) + 3), theme_);
    hudart::Blit(dst, plate.get(), x0, y0);
    // Without an icon the plate and texts are still drawn, and the text keeps its indent.
    if (IconPtr icon = icons_.building(d.node.Building, L.t)) {
      if (d.node.State == ui::TechLocked) {
        const Image dim = hudart::Dim(*icon);
        hudart::Blit(dst, &dim, x0 + d.pad, y0 + d.pad);
      } else {
        hudart::Blit(dst, icon.get(), x0 + d.pad, y0 + d.pad);
      }
    }
    const int tx = x0 + d.pad + L.t + g.S(12);
    const int tr = d.r.Max.X - d.pad - tx;
    hudart::Text(dst, nameFace, tx, y0 + d.pad + g.S(28),
                 hudart::Fit(nameFace, building::String(d.node.Building), tr), look.nameColour);
    hudart::Text(dst, medium, tx, y0 + d.pad + g.S(52), hudart::Fit(medium, look.status, tr),
                 look.statusColour);
    // Text is placed by its baseline, so the ascent is added to the top of the row area.
    int y = y0 + d.pad + L.t + g.S(4) + hudart::Ascent(medium);
    for (size_t i = 0; i < d.rows.size(); ++i) {
      hudart::Text(dst, labelFace, x0 + d.pad, y, d.rows[i].first, theme_.Accent);
      // The label shares a baseline with the first wrapped line. A row that wraps to no lines adds
      // no height, in step with layTree's count.
      for (const std::string& line : d.wrap[i]) {
        hudart::Text(dst, medium, x0 + d.pad + L.lw + g.S(12), y, line, look.textColour);
        y += L.lh;
      }
    }
  }
  hudart::Text(dst, medium, g.contentX, g.footerY, texts::HelpLegend, theme_.Muted);
}

// ---- the overlay ------------------------------------------------------------------------------

HelpOverlay::HelpOverlay(unit::Race race, std::shared_ptr<grevel::render::DrawStack> stack)
    : race_(race),
      theme_(hudart::ThemeFor(race)),
      icons_(newIcons()),
      p_(draw::newPanel(40, std::move(stack))) {
  p_->hide();
}

void HelpOverlay::Toggle() {
  if (open_) {
    Close();
    return;
  }
  open_ = true;
  page_ = HelpTechTree;
}

void HelpOverlay::NextPage() {
  if (!open_) return;
  // SetPage accepts any value, so the page is first brought into 0 to 2: 2 goes to 0, and -1
  // counts as 2 and also goes to 0.
  page_ = static_cast<HelpPage>((static_cast<int>(page_) % 3 + 3 + 1) % 3);
}

// Does not look at open_, and the rectangles outlive Close, so callers should check Open first. On
// a miss the page reads as the tech tree, so ok must be tested before it.
HelpOverlay::Tab HelpOverlay::TabAt(int x, int y) const {
  for (int i = 0; i < 3; ++i)
    if (holds(tabs_[static_cast<size_t>(i)], x, y)) return {static_cast<HelpPage>(i), true};
  return {};
}

void HelpOverlay::Close() {
  open_ = false;
  p_->hide();
}

void HelpOverlay::Update(const std::vector<BuildingType>& built, int screenW, int screenH) {
  if (!open_ || screenW <= 0 || screenH <= 0) return;
  std::string key = fmt::format("{} {} {}", String(page_), screenW, screenH);
  // Only the tree page depends on the buildings. Leaving them out of the other keys keeps a newly
  // completed building from repainting those pages.
  if (page_ != HelpControls && page_ != HelpFactions) {
    std::vector<int> types;
    for (BuildingType b : builtSet(built)) types.push_back(static_cast<int>(b));
    key += fmt::format(" [{}]", fmt::join(types, " "));
  }
  // The painter holds built by reference and so must not run after the caller's vector is gone.
  p_->show(key, 0, 0, screenW, screenH, [&](Image& img) { paint(img, built); });
}

void HelpOverlay::paint(Image& img, const std::vector<BuildingType>& built) {
  const helpGeom g = helpGeomFor(img.width, img.height);
  img.Fill({1, 2, 3, 205});

  const int bw = g.box.Max.X - g.box.Min.X, bh = g.box.Max.Y - g.box.Min.Y;
  // The chrome depends on the window size and the theme, and the theme is fixed at construction,
  // so the size alone is a sufficient key.
  const std::string ck = fmt::format("{} {}", g.screenW, g.screenH);
  if (ck != chromeKey_) {
    hudart::Frame f;
    f.W = bw;
    f.H = bh;
    f.Pods = {hudart::MakeRect(0, 0, bw, bh)};
    // The frame is painted in its own image, so the inner rectangle is shifted to the box's
    // origin: (22, 22)–(1758, 958) at 1920×1080.
    f.Screens = {hudart::MakeRect(g.inner.Min.X - g.box.Min.X, g.inner.Min.Y - g.box.Min.Y,
                                  g.inner.Max.X - g.box.Min.X, g.inner.Max.Y - g.box.Min.Y)};
    f.Scale = g.k;
    f.Seed = 17;
    chrome_ = hudart::Paint(f, theme_);
    // Stored only after painting, so an exception from Paint leaves the old key and the next call
    // tries again.
    chromeKey_ = ck;
  }
  hudart::Blit(img, &chrome_, g.box.Min.X, g.box.Min.Y);

  hudart::Text(
      img, hudart::Face(hudart::WeightBold, g.font(30)), g.contentX, g.titleY,
      std::string(unit::String(race_)) + std::string(texts::HelpTitleDash) + std::string(String(page_)),
      theme_.Value);

  const auto tabFace = hudart::Face(hudart::WeightBold, g.font(16));
  int x = g.inner.Max.X - g.S(28);
  const int tabTop = g.titleY - g.S(30);
  // Tabs are placed from the right edge leftwards because their widths follow their labels; going
  // from 2 down to 0 leaves page 0 leftmost.
  for (int i = 2; i >= 0; --i) {
    const std::string_view label = String(static_cast<HelpPage>(i));
    const bool current = i == static_cast<int>(page_);
    const int tw = g.S(40) + hudart::Measure(tabFace, label);
    auto plate =
        hudart::PlateSeeded(tw, g.S(40), current ? hudart::CellActive : hudart::CellNormal, 7, theme_);
    hudart::Blit(img, plate.get(), x - tw, tabTop);
    // Image coordinates equal window coordinates here because Update shows the panel at (0, 0).
    tabs_[static_cast<size_t>(i)] = hudart::MakeRect(x - tw, tabTop, x, g.titleY + g.S(10));
    hudart::TextCentre(img, tabFace, x - tw + tw / 2, tabTop + g.S(40) / 2 + g.S(6), label,
                       current ? theme_.Value : theme_.Muted);
    x -= tw + g.S(10);
  }

  switch (page_) {
    case HelpControls:
      paintControls(img, g);
      break;
    case HelpFactions:
      paintFactions(img, g);
      break;
    default:
      paintTree(img, g, built);
  }

  // Shares its baseline with the tree page's legend, which starts at the left edge of the content.
  hudart::TextRight(img, hudart::Face(hudart::WeightMedium, g.font(15)), g.contentX + g.contentW, g.footerY,
                    texts::HelpFooter, theme_.Text);
}

}  // namespace corv::hud
