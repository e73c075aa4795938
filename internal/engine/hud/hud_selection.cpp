// The selection panel: when it shows a new view, its portrait, its single cards (one unit or one
// structure) with their stat icons, and the small painters the panel's pictures share: an icon in
// a cell, a shaded bar, a labelled progress bar, a row of chips; and the blending of one pixel
// that every panel uses.
//
// The painters paint into the panel's cleared, unpublished picture, in panel coordinates.

#include "internal/engine/hud/hud_selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "base/lasting.h"
#include "internal/domain/building/building.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/notes.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::hud {

using hudart::RGBA;

namespace {

constexpr RGBA kWhite{255, 255, 255, 255};

RGBA rgba(grevel::render::Color c) { return {c.r, c.g, c.b, c.a}; }

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// bytes of non-ASCII text have where char is signed.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view sizeWord(unit::SizeClass s) {
  // Switches on the number, so a value outside the three classes also reads as medium.
  switch (static_cast<int>(s)) {
    case 0:
      return "small";
    case 2:
      return "large";
    default:
      return "medium";
  }
}

// The glow behind the portrait is the costliest part of a card, and it depends only on its size
// and colour: it is painted once per pair and shared (drawn, never changed). Sizes change only
// with the layout, so the cache stays tiny; it starts over should it ever hold many.
std::shared_ptr<const Image> portraitGlow(int side, RGBA c) {
  static auto& mu = base::Lasting<std::mutex>();
  static auto& cache = base::Lasting<std::map<std::pair<int, uint32_t>, std::shared_ptr<const Image>>>();
  // The colour is packed one byte per channel, alpha lowest: {255, 0, 0, 70} gives 0xFF000046.
  // Widening to uint32_t first keeps the shift of R out of an int's sign bit.
  const auto key = std::pair{side, uint32_t{c.R} << 24 | uint32_t{c.G} << 16 | uint32_t{c.B} << 8 | c.A};
  // Held through the painting too, so two threads asking for the same pair cannot both paint it.
  std::scoped_lock lock(mu);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Clearing drops only the cache's own references; a caller still holding a glow keeps it alive
  // through its shared_ptr.
  if (cache.size() >= 16) cache.clear();
  auto img = std::make_shared<const Image>(draw::radialGlowImage(side, toColor(c)));
  cache.emplace(key, img);
  return img;
}

// Whole percent of a fraction, for the progress labels.
int percent(double f) { return hudart::toI32(f * 100); }

}  // namespace

// The colour of a health bar at fraction f: green above 60 %, amber above 30 %, else red.
RGBA healthColour(double f) {
  // Both limits are strict: 60 of 100 is already amber and 30 of 100 already red.
  if (f > 0.6) return {92, 224, 106, 255};
  if (f > 0.3) return {240, 192, 64, 255};
  return {240, 64, 64, 255};
}

// A glyph without an explanation gives a tooltip with an empty title, which statTipAt turns into
// no tooltip.
tooltip statTooltip(hudart::Glyph g) {
  switch (g) {
    case hudart::GlyphArmour:
      return tooltip{"Armour", "", {}, {"Taken off every hit this suffers."}, ""};
    case hudart::GlyphBurst:
      return tooltip{
          "Damage",
          "",
          {},
          {"Per hit, and its type: each type does more", "or less against small, medium and large targets."},
          ""};
    case hudart::GlyphCrosshair:
      return tooltip{"Range", "", {}, {"How far its weapon reaches."}, ""};
    case hudart::GlyphSpeed:
      return tooltip{"Speed", "", {}, {"How fast it moves."}, ""};
    default:
      return tooltip{};
  }
}

// ---- the panel ---------------------------------------------------------------------------------

selectionPanel::selectionPanel(hudShared& sh) : sh_(sh), panel_(sh.newPanel(1)), portrait_(sh.newSprite(2)) {}

// Builds the view and its key every frame but adopts them only when the card is to be shown again.
// Until then view_, key_, painted_ and ids_ keep describing the last card shown, and syncPortrait
// follows that same view_.
void selectionPanel::sync(const world::World& w, int localID, std::span<const uint64_t> selected,
                          bool railMatches, int frame) {
  // The four-iterator form compares lengths as well as ids, and order counts: the same units in
  // another order are a different selection.
  const bool same = std::equal(selected.begin(), selected.end(), ids_.begin(), ids_.end());
  selView v = buildSelView(w, localID, selected);
  std::string key = v.key();
  // A changed selection shows at once, while changes within the same selection wait until four
  // frames after the last painting: painted at frame 100, a health loss at 101 shows at 104, with
  // the values of 104. While railMatches is false the old card stays, whatever has changed.
  if (railMatches && key != key_ && (!same || frame - painted_ >= 4 || panel_->key().empty())) {
    view_ = std::move(v);
    key_ = std::move(key);
    painted_ = frame;
    ids_.assign(selected.begin(), selected.end());
    const Rect& r = sh_.layout.sel;
    // The painter reads the member view_, since the local v has been moved from by now.
    panel_->show(key_, r.Min.X, r.Min.Y, rectW(r), rectH(r), [&](Image& dst) { paint(dst, view_); });
  }
}

void selectionPanel::invalidate() {
  panel_->invalidate();
  // The panel shows only when its key changes; forgetting the key brings the card to the new
  // place and size at the next frame instead of leaving it where the old layout put it.
  key_.clear();
  // Makes syncPortrait fetch the pictures again, at the new layout's portrait side.
  portraitKey_.clear();
}

// Picks the portrait's picture for the card last shown and moves the sprite only when something
// differs. Overviews and groups leave the key empty, which hides the portrait.
void selectionPanel::syncPortrait(double clock) {
  const selView& sel = view_;
  std::string key;
  // The letter keeps a unit type and a structure type with the same number apart.
  if (sel.kind == selUnit) key = fmt::format("u{}", static_cast<int>(sel.utype));
  if (sel.kind == selBuilding) key = fmt::format("b{}", static_cast<int>(sel.btype));
  if (key.empty()) {
    if (portrait_->GetRGBA()) portrait_->Show(nullptr);
    portraitKey_.clear();
    return;
  }
  const hudLayout& l = sh_.layout;
  if (key != portraitKey_) {
    portraitKey_ = key;
    const int side = l.portraitSide();
    portraitImgs_ = sel.kind == selUnit ? sh_.icons.unitPortrait(sel.utype, side)
                                        : sh_.icons.buildingPortrait(sel.btype, side);
  }
  // Also guards the remainder below, which would otherwise divide by zero.
  if (portraitImgs_.empty()) {
    if (portrait_->GetRGBA()) portrait_->Show(nullptr);
    return;
  }
  // Pictures per second of the clock. A structure with 4 pictures at clock 2.6 gives 10.4, cut to
  // 10, and 10 % 4 shows picture 2.
  const double rate = sel.kind == selBuilding ? 4 : 1.3;
  const int n = static_cast<int>(portraitImgs_.size());
  int i = hudart::toI32(rate * clock) % n;
  // In C++ the remainder takes the sign of the dividend: -1 % 4 is -1, which becomes 3 here.
  if (i < 0) i += n;
  const ImagePtr& img = portraitImgs_[static_cast<size_t>(i)];
  const int x = l.sel.Min.X + l.px(8), y = l.sel.Min.Y + l.px(8);
  if (portrait_->GetRGBA() != img || portrait_->X() != x || portrait_->Y() != y) portrait_->Set(img, x, y);
}

// Looks the point up among the boxes recorded by the last paint, so the answer matches the card on
// display. Boxes include their left and top edges but not their right and bottom ones; the first
// hit decides.
std::optional<tooltip> selectionPanel::statTipAt(double x, double y) const {
  // NaN and infinity have no int value, so they are turned away before the conversion.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const int px = hudart::toI32(x), py = hudart::toI32(y);
  for (const statTip& st : statTips_) {
    if (px >= st.r.Min.X && px < st.r.Max.X && py >= st.r.Min.Y && py < st.r.Max.Y) {
      tooltip t = statTooltip(st.g);
      if (t.title.empty()) return std::nullopt;
      return t;
    }
  }
  return std::nullopt;
}

// ---- the card ----------------------------------------------------------------------------------

void selectionPanel::paint(Image& dst, const selView& v) {
  // Comes before the branches so that the stat boxes of the previous card do not outlive it when
  // an overview or a group is painted.
  statTips_.clear();
  if (v.kind == selOverview) {
    paintOverview(dst, v);
    return;
  }
  if (v.kind == selGroup) {
    paintGroup(dst, v);
    return;
  }
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int W = dst.width;

  // The glow behind the portrait, which the HUD draws as a sprite of its own over this square.
  const int pad = l.px(8);
  // The side and the px(8) inset must stay equal to those in syncPortrait, or the portrait slides
  // off its glow.
  const int side = l.portraitSide();
  RGBA glow = theme.AccentRGBA();
  glow.A = 70;
  hudart::Blit(dst, portraitGlow(side, glow).get(), pad, pad);

  const int x0 = side + pad + l.px(18);
  int y = pad + l.px(24);
  const int avail = W - x0 - pad;
  const bool isUnit = v.kind == selUnit;
  // Both tables are read whatever the kind, but only the one that fits is used below: us for a
  // unit, bs for a structure.
  const unit::Stats us = unit::StatsFor(v.utype);
  const building::BuildingStats bs = building::StatsFor(v.btype);

  // Title, then the owner or the class on the same line.
  std::string title;
  if (isUnit) {
    if (v.rank == unit::Rank::Veteran) title = "Veteran ";
    if (v.rank == unit::Rank::Elite) title = "Elite ";
    title += unit::String(v.utype);
  } else {
    title = std::string(building::String(v.btype));
  }
  // Text returns where the title ends, and the smaller label follows from there on the same
  // baseline.
  const int titleEnd = hudart::Text(dst, bold(l, 23), x0, y, title, theme.Value);
  if (!v.own) {
    hudart::Text(dst, medium(l, 13), titleEnd + l.px(12), y, "ENEMY", rgba(renderer::PlayerColor(v.owner)));
  } else if (isUnit) {
    hudart::Text(dst, medium(l, 13), titleEnd + l.px(12), y,
                 upper(sizeWord(us.Size)) + " · " + upper(unit::String(us.Race)), theme.Muted);
  }

  // Health.
  y += l.px(12);
  const int barW = std::min(l.px(330), avail);
  // The two fractions differ only when maxHP is below 1: the bar's length divides by 1 instead of
  // 0, and the colour counts as full health. For 45 of 150 both are 0.3, so a 330 pixel bar is
  // filled for 99 pixels, in red.
  const double frac = static_cast<double>(v.hp) / std::max(1, v.maxHP);
  const double shade = v.maxHP < 1 ? 1 : static_cast<double>(v.hp) / v.maxHP;
  bar(dst, x0, y, barW, l.px(16), frac, healthColour(shade), rgba(renderer::PlayerColor(v.owner)));
  const hudart::FontFace hpFace = bold(l, 13);
  const std::string hp = fmt::format("{} / {}", v.hp, v.maxHP);
  hudart::Outlined(dst, hpFace, x0 + (barW - hudart::Measure(hpFace, hp)) / 2, y + l.px(13), hp, kWhite);

  // Stats.
  y += l.px(16) + l.px(22);
  // The pen starts in panel coordinates but also carries the panel's corner, because statTipAt
  // compares the recorded boxes with its point without subtracting that corner.
  statPen pen{x0, y, l.sel.Min};
  for (const auto& [g, text] : statReadouts(v, isUnit ? us.Damage : bs.Damage))
    statChip(dst, l, pen, g, text, theme, statTips_);

  if (isUnit) {
    const hudart::FontFace line = medium(l, 13);
    y += l.px(24);
    hudart::Text(dst, line, x0, y, hudart::Fit(line, unitMatchup(v.utype), avail), theme.Text);
    if (v.hasMeal) {
      y += l.px(20);
      const std::string meal = fmt::format("Digesting a {}  {}%  —  kill it and the meal bursts out",
                                           unit::String(v.meal), v.mealPct);
      hudart::Text(dst, line, x0, y, hudart::Fit(line, meal, avail), rgba(renderer::PlayerColor(v.owner)));
    }
    y += l.px(20);
    int nx = x0;
    const std::vector<std::string> traits = unitTraits(v.utype);
    // chips returns the x after its last gap, so the notes begin a further px(8) along; without
    // traits they begin at the left edge.
    if (!traits.empty()) nx = chips(dst, x0, y, traits) + l.px(8);
    if (!v.notes.empty()) paintNotes(l, dst, nx, x0, y, avail, v.notes);
    return;
  }

  // A structure: its power, then what it is doing.
  y += l.px(24);
  const bool unfinished = v.built < 1;
  // A structure still being built shows only its construction bar, not the power warning. The
  // warning pushes the row below it down.
  if (v.unpowered && !unfinished) {
    hudart::Text(dst, medium(l, 13), x0, y, "No power: stopped. Build a Battery Bank in range.", theme.Warn);
    y += l.px(22);
  }
  // The order decides what is shown: construction hides research, research hides the queue, and
  // the role text appears only when none of the three applies.
  if (unfinished) {
    // percent cuts the fraction off, so 0.999 reads 99% and an unfinished structure does not claim
    // 100%.
    progress(dst, x0, y, std::min(l.px(330), avail), fmt::format("Constructing  {}%", percent(v.built)),
             v.built);
  } else if (v.researching) {
    researchRow(dst, x0, y - l.px(6), avail, v);
  } else if (v.producer) {
    queueRow(dst, x0, y - l.px(6), avail, v);
  } else {
    const hudart::FontFace face = medium(l, 13);
    const std::vector<std::string> lines = hudart::Wrap(face, buildingRole(v.btype, bs.Race), avail);
    // A longer role text is cut after its second line.
    for (size_t i = 0; i < lines.size() && i < 2; ++i)
      hudart::Text(dst, face, x0, y + static_cast<int>(i) * l.px(18), lines[i], theme.Text);
  }
}

// ---- rows of a structure -----------------------------------------------------------------------

void selectionPanel::queueRow(Image& dst, int x, int y, int w, const selView& v) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int big = l.px(56), small = l.px(40);
  // Must come before the calls to front(), which are undefined on an empty queue.
  if (v.queue.empty()) {
    hudart::Text(dst, medium(l, 15), x, y + l.px(22), "Idle — train from the command card", theme.Muted);
    return;
  }
  // The icon is the cell less a well on both sides; slot insets it by the same CellWell, so the
  // two must agree.
  const int wellBig = hudart::CellWell(big), wellSmall = hudart::CellWell(small);
  slot(dst, x, y, big, sh_.icons.unit(v.queue.front(), big - 2 * wellBig));

  const int tx = x + big + l.px(10);
  const int barW = std::min(w - big - l.px(10), l.px(220));
  hudart::Text(dst, bold(l, 15), tx, y + l.px(16), unit::String(v.queue.front()), theme.Value);
  progress(dst, tx, y + l.px(26), barW, fmt::format("{}%   {:.0f}s", percent(v.progress), v.remaining),
           v.progress);

  // The waiting entries, then empty cells up to the queue's capacity, while they fit.
  const int64_t cells =
      static_cast<int64_t>(std::max<size_t>(static_cast<size_t>(std::max(v.maxQueue, 0)), v.queue.size())) -
      1;
  int64_t cx = int64_t{tx} + barW + l.px(14);
  // One cell fewer than the larger of capacity and queue length, as the front entry has the big
  // cell: capacity 5 with 2 queued gives 4, one of them with an icon. With unscaled sizes, x = 0
  // and w = 400, cells start at 300 and 345; one at 390 would end at 430, so two are drawn.
  for (int64_t i = 0; i < cells && cx + small <= int64_t{x} + w; ++i) {
    const size_t next = static_cast<size_t>(i) + 1;
    IconPtr icon = next < v.queue.size() ? sh_.icons.unit(v.queue[next], small - 2 * wellSmall) : nullptr;
    // Lines the small cells up with the bottom edge of the big one.
    slot(dst, static_cast<int>(cx), y + big - small, small, icon);
    cx += small + l.px(5);
  }
}

void selectionPanel::researchRow(Image& dst, int x, int y, int w, const selView& v) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int big = l.px(56);
  const auto e = researchEffects.find(v.upgrade);
  const bool known = e != researchEffects.end();
  // An upgrade without an entry gets an empty cell and no glyph; e may be dereferenced only when
  // known is true.
  slot(dst, x, y, big, known ? sh_.icons.unit(e->second.subject, big - 2 * hudart::CellWell(big)) : nullptr);
  if (known) {
    const int gs = l.px(20);
    hudart::Blit(dst, hudart::GlyphImage(e->second.glyph, gs, theme.AccentRGBA()).get(), x + big - gs,
                 y + big - gs);
  }

  const int tx = x + big + l.px(10);
  const int barW = std::min(w - big - l.px(10), l.px(300));
  // Looked up separately from the effects, so an upgrade can have a title without an icon, or the
  // reverse.
  const auto def = upgrade::DefinitionFor(v.upgrade);
  std::string title = fmt::format("Researching {}", def ? std::string(def->Name) : "Unknown Upgrade");
  // researchLevel counts from 0: a value of 1 reads "level 2". Upgrades with a single level show
  // none.
  if (v.maxLv >= 2) title += fmt::format("  (level {})", v.researchLevel + 1);
  hudart::Text(dst, bold(l, 15), tx, y + l.px(16), title, theme.Value);
  progress(dst, tx, y + l.px(26), barW, fmt::format("{}%   {:.0f}s", percent(v.progress), v.remaining),
           v.progress);
}

// ---- the parts of a card -----------------------------------------------------------------------

void selectionPanel::slot(Image& dst, int x, int y, int size, const ImagePtr& icon) {
  const auto cell = hudart::Cell(size, icon ? hudart::CellNormal : hudart::CellDisabled, sh_.theme);
  hudart::Blit(dst, cell.get(), x, y);
  if (icon) {
    const int well = hudart::CellWell(size);
    hudart::Blit(dst, icon.get(), x + well, y + well);
  }
}

void selectionPanel::bar(Image& dst, int x, int y, int w, int h, double frac, RGBA fill, RGBA border) {
  // Painted one pixel larger on each side and then covered by the dark trough, which leaves a
  // one-pixel frame outside the given rectangle.
  draw::rect(dst, x - 1, y - 1, w + 2, h + 2, toColor(border));
  draw::rect(dst, x, y, w, h, {8, 8, 10, 255});
  // Clamped so that a fraction outside 0 to 1 cannot spill over the frame, then rounded to the
  // nearest pixel.
  const int fillW = hudart::toI32(w * hudart::clamp01(frac) + 0.5);
  for (int i = 0; i < h; ++i) {
    // Shades from 1.18 at the top row to 0.78 at the bottom: with h = 16, row 15 gives 1.18 - 0.4.
    // The max avoids dividing by zero for a bar one pixel high. Bright channels can pass 255 (224
    // * 1.18 is about 264), hence toByte.
    const double k = 1.18 - i * 0.4 / std::max(1, h - 1);
    const grevel::render::Color c{hudart::toByte(fill.R * k), hudart::toByte(fill.G * k),
                                  hudart::toByte(fill.B * k), 255};
    draw::rect(dst, x, y + i, fillW, 1, c);
  }
}

void selectionPanel::progress(Image& dst, int x, int y, int w, const std::string& label, double frac) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  bar(dst, x, y, w, l.px(16), frac, theme.AccentRGBA(), theme.TrimRGBA());
  hudart::TextCentre(dst, bold(l, 13), x + w / 2, y + l.px(13), label, kWhite);
}

// y is the labels' baseline, so each box starts above it. Returns the x where a further chip would
// start, or x itself when there are no labels.
int selectionPanel::chips(Image& dst, int x, int y, std::span<const std::string> labels) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const hudart::FontFace face = bold(l, 12);
  RGBA back = theme.AccentRGBA();
  back.A = 60;
  for (const std::string& label : labels) {
    const int cw = l.px(14) + hudart::Measure(face, label);
    draw::rect(dst, x, y - l.px(13), cw, l.px(18), toColor(back));
    hudart::Text(dst, face, x + l.px(7), y, label, theme.Value);
    x += cw + l.px(6);
  }
  return x;
}

// ---- blending, for every panel -----------------------------------------------------------------

void blendPx(Image& dst, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, double k) {
  // Callers may pass points outside the picture; those are ignored.
  if (!dst.Contains(x, y)) return;
  uint8_t* p = hudart::pixAt(dst, x, y);
  // The weight joins the colour's alpha and k: alpha 255 with k = 0.25 gives 0.25. The picture's
  // alpha moves towards 255 by the same weight, so white over a clear pixel puts 63.75 into all
  // four channels before toByte, which is premultiplied colour.
  const double t = k * a / 255;
  p[0] = hudart::toByte(p[0] * (1 - t) + r * t);
  p[1] = hudart::toByte(p[1] * (1 - t) + g * t);
  p[2] = hudart::toByte(p[2] * (1 - t) + b * t);
  p[3] = hudart::toByte(p[3] * (1 - t) + 255 * t);
}

void blendRow(Image& dst, int x0, int x1, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, double k) {
  // Clips the row once, x1 exclusive, so the loop needs no check per pixel and pixAt is asked only
  // for a pixel inside the picture.
  if (y < dst.minY || y >= dst.MaxY()) return;
  x0 = std::max(x0, dst.minX);
  x1 = std::min(x1, dst.MaxX());
  if (x0 >= x1) return;
  const double t = k * a / 255;
  uint8_t in[4] = {}, out[4] = {};
  // Needed because in starts as zeros: without it a clear first pixel would match and be given the
  // zeros in out instead of the blended colour.
  bool have = false;
  for (uint8_t* p = hudart::pixAt(dst, x0, y); x0 < x1; ++x0, p += 4) {
    // Pixels equal to the last one computed reuse its result, so a flat stretch costs one
    // calculation. The formula must stay the same as in blendPx for rows and single pixels to
    // match.
    if (!have || std::memcmp(p, in, 4) != 0) {
      std::memcpy(in, p, 4);
      out[0] = hudart::toByte(p[0] * (1 - t) + r * t);
      out[1] = hudart::toByte(p[1] * (1 - t) + g * t);
      out[2] = hudart::toByte(p[2] * (1 - t) + b * t);
      out[3] = hudart::toByte(p[3] * (1 - t) + 255 * t);
      have = true;
    }
    std::memcpy(p, out, 4);
  }
}

}  // namespace corv::hud
