// The selection panel with a group of units (a grid of tiles that shrinks to fit, the rest summed
// up in one cell, and a footer that counts them by type), its hit test, and the overview of the
// player's force when nothing is selected.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/lasting.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/hud_selection.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace {

// Top-left of tile i of a grid within the panel.
hudart::Pt tileAt(const groupFit& g, int i) {
  return {g.pad + (i % g.cols) * (g.tile + g.gap), g.pad + (i / g.cols) * (g.tile + g.gap)};
}

}  // namespace

// The faction's emblem at a size: painted once per faction and size and shared (drawn, never
// changed), since it is by far the costliest part of the overview and of an empty command card.
// Sizes change only with the layout; the cache starts over should it ever hold many.
std::shared_ptr<const Image> emblemImage(int size, const hudart::Theme& t) {
  static auto& mu = base::Lasting<std::mutex>();
  static auto& cache = base::Lasting<std::map<std::pair<int, int>, std::shared_ptr<const Image>>>();
  const auto key = std::pair{static_cast<int>(t.Race), size};
  std::scoped_lock lock(mu);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= 16) cache.clear();
  auto img = std::make_shared<const Image>(hudart::Emblem(size, t));
  cache.emplace(key, img);
  return img;
}

// ---- geometry ----------------------------------------------------------------------------------

groupFit hudLayout::groupGrid(int n) const {
  groupFit g;
  g.pad = px(8);
  g.gap = px(4);
  const int footer = px(24);
  const int SW = sel.Max.X - sel.Min.X, SH = sel.Max.Y - sel.Min.Y;
  // A layout always has a gap of a few pixels; the guards only keep a hand-made one from looping
  // or dividing by zero.
  const int step = std::max(1, g.gap);
  auto fit = [&](int tile, int& cols, int& rows) {
    const int pitch = std::max(1, tile + g.gap);
    cols = std::max(1, (SW - 2 * g.pad + g.gap) / pitch);
    rows = std::max(1, (SH - 2 * g.pad - footer + g.gap) / pitch);
    return int64_t{cols} * rows >= n;
  };
  // The first size that fits, or else the last size tried: the smallest not below px(40).
  int tile = px(76), cols = 1, rows = 1;
  fit(tile, cols, rows);
  for (int t = px(76); t >= px(40); t -= step) {
    tile = t;
    if (fit(t, cols, rows)) break;
  }
  g.tile = tile;
  g.cols = cols;
  const int64_t cells = int64_t{cols} * rows;
  g.shown = cells >= n ? n : static_cast<int>(cells - 1);
  return g;
}

bool selectionPanel::unitAt(double x, double y, uint64_t& unitID) const {
  const selView& sel = view_;
  unitID = 0;
  const Rect& r = sh_.layout.sel;
  if (sel.kind != selGroup || !holds(r, x, y)) return false;
  const groupFit g = sh_.layout.groupGrid(static_cast<int>(sel.tiles.size()));
  for (int i = 0; i < g.shown; ++i) {
    const hudart::Pt p = tileAt(g, i);
    const int tx = r.Min.X + p.X, ty = r.Min.Y + p.Y;
    if (holds(hudart::MakeRect(tx, ty, tx + g.tile, ty + g.tile), x, y)) {
      unitID = sel.tiles[static_cast<size_t>(i)].id;
      return true;
    }
  }
  return false;
}

const selTile* selectionPanel::tile(uint64_t unitID) const {
  for (const selTile& st : view_.tiles)
    if (st.id == unitID) return &st;
  return nullptr;
}

// ---- the group ---------------------------------------------------------------------------------

void selectionPanel::paintGroup(Image& dst, const selView& v) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int n = static_cast<int>(v.tiles.size());
  const groupFit g = l.groupGrid(n);
  for (int i = 0; i < g.shown; ++i) {
    const hudart::Pt p = tileAt(g, i);
    const selTile& t = v.tiles[static_cast<size_t>(i)];
    groupTile(dst, p.X, p.Y, g.tile, t.id, t.typ, t.hp, t.maxHP);
  }
  if (g.shown < n) {
    const hudart::Pt p = tileAt(g, std::max(g.shown, 0));
    hudart::Blit(dst, hudart::Cell(g.tile, hudart::CellDisabled, theme).get(), p.X, p.Y);
    hudart::TextCentre(dst, hudart::Face(hudart::WeightBold, l.font(16)), p.X + g.tile / 2,
                       p.Y + g.tile / 2 + l.px(6), fmt::format("+{}", n - std::max(g.shown, 0)), theme.Value);
  }

  // Footer: the count, then the types in the order they first appear (the most numerous first).
  const int fy = dst.height - g.pad - l.px(4);
  const int end = hudart::Text(dst, hudart::Face(hudart::WeightBold, l.font(14)), g.pad, fy,
                               fmt::format("{} UNITS", n), theme.AccentRGBA());
  std::vector<std::pair<unit::UnitType, int>> types;
  for (const selTile& t : v.tiles) {
    auto it = std::find_if(types.begin(), types.end(), [&](const auto& e) { return e.first == t.typ; });
    if (it == types.end()) {
      types.emplace_back(t.typ, 1);
    } else {
      it->second++;
    }
  }
  std::string summary;
  for (const auto& [typ, count] : types) {
    if (!summary.empty()) summary += "   ";
    summary += fmt::format("{} ×{}", unit::String(typ), count);
  }
  const hudart::FontFace face = hudart::Face(hudart::WeightMedium, l.font(14));
  hudart::Text(dst, face, end + l.px(14), fy,
               hudart::Fit(face, summary, dst.width - end - l.px(14) - 2 * g.pad), theme.Text);
}

void selectionPanel::groupTile(Image& dst, int x, int y, int size, uint64_t, unit::UnitType typ, int hp,
                               int maxHP) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  hudart::Blit(dst, hudart::Cell(size, hudart::CellNormal, theme).get(), x, y);
  const int w = hudart::CellWell(size);
  const int iw = size - 2 * w;
  if (IconPtr icon = sh_.icons.unit(typ, iw)) hudart::Blit(dst, icon.get(), x + w, y + w);

  const int bh = std::max(3, l.px(4));
  const int by = y + size - w - bh;
  const double f = static_cast<double>(hp) / std::max(1, maxHP);
  draw::rect(dst, x + w, by, iw, bh, {0, 0, 0, 200});
  // Hit points above the maximum fill the bar and no more, so it never reaches the next tile.
  const hudart::RGBA c = healthColour(maxHP < 1 ? 1 : static_cast<double>(hp) / maxHP);
  draw::rect(dst, x + w, by, hudart::toI32(iw * hudart::clamp01(f) + 0.5), bh, {c.R, c.G, c.B, c.A});

  if (f <= 0.3) {
    for (int py = y + w; py < by; ++py)
      for (int px = x + w; px < x + size - w; ++px) blendPx(dst, px, py, 255, 40, 40, 255, 0.22);
  }
}

// ---- the overview ------------------------------------------------------------------------------

void selectionPanel::paintOverview(Image& dst, const selView& v) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int H = dst.height;
  const int pad = l.px(8);
  hudart::Blit(dst, emblemImage(H - 2 * pad, theme).get(), pad, pad);

  const int x0 = H - pad + l.px(22);
  overviewColumn(dst, l, x0, H, 0, hudart::GlyphSword, v.army, "ARMY", theme);
  overviewColumn(dst, l, x0, H, 1, hudart::GlyphPick, v.workers, "WORKERS", theme);
  overviewColumn(dst, l, x0, H, 2, supplyGlyph(sh_.race), v.structures, "STRUCTURES", theme);
  overviewColumn(dst, l, x0, H, 3, hudart::GlyphClock, v.busy, "AT WORK", theme);
}

}  // namespace corv::hud
