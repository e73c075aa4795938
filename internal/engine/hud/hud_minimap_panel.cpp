// The minimap panel with its camera box and attack ping, the animated portrait of the selection,
// the idle-worker button and the Menu and help buttons beside the resource tab.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "internal/engine/draw/panel.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_entry.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/terrainart/map.h"

namespace corv::hud {

namespace gr = grevel::render;

namespace {

gr::Color toColor(hudart::RGBA c) { return gr::Color{c.R, c.G, c.B, c.A}; }

}  // namespace

// ---- the camera box and the ping's rings ---------------------------------------------------------

Image cameraBox(int w, int h, hudart::RGBA c) {
  w = std::max(w, 4);
  h = std::max(h, 4);
  Image img(w, h);
  const gr::Color dark{0, 0, 0, 170};
  draw::rect(img, 0, 0, w, 1, dark);
  draw::rect(img, 0, h - 1, w, 1, dark);
  draw::rect(img, 0, 0, 1, h, dark);
  draw::rect(img, w - 1, 0, 1, h, dark);
  const gr::Color ring = toColor(c);
  draw::rect(img, 1, 1, w - 2, 2, ring);
  draw::rect(img, 1, h - 3, w - 2, 2, ring);
  draw::rect(img, 1, 1, 2, h - 2, ring);
  draw::rect(img, w - 3, 1, 2, h - 2, ring);
  return img;
}

std::vector<ImagePtr> pingRings(int size, hudart::RGBA c) {
  size = std::max(size, 1);
  std::vector<ImagePtr> out;
  out.reserve(12);
  const double r = size / 2.0;
  for (int i = 0; i < 12; ++i) {
    const double t = i / 12.0;
    const double R = (r - 4) * t + 3;
    auto img = std::make_shared<Image>(size, size);
    for (int py = 0; py < size; ++py) {
      for (int px = 0; px < size; ++px) {
        const double e = std::abs(std::hypot(px + 0.5 - r, py + 0.5 - r) - R);
        if (e >= 2) continue;
        const double a = (1 - e / 2) * (1 - t);
        if (a <= 0) continue;
        const double alpha = std::min(a, 1.0) * c.A;
        uint8_t* p = hudart::pixAt(*img, px, py);
        p[0] = hudart::toByte(c.R * alpha / 255);
        p[1] = hudart::toByte(c.G * alpha / 255);
        p[2] = hudart::toByte(c.B * alpha / 255);
        p[3] = hudart::toByte(alpha);
      }
    }
    out.push_back(std::move(img));
  }
  return out;
}

// ---- the minimap ---------------------------------------------------------------------------------

void HUD::Ping(double x, double y) {
  entry in(*this);
  pingX = x;
  pingY = y;
  pingLeft = 2.4;
}

void HUD::syncMinimap(const world::World& w, int camX, int camY, int screenW, int screenH, double dt) {
  const hudLayout& l = layout;
  const int size = l.minimapSize;
  const Rect fit = minimapFit(size, worldW, worldH);
  const int fw = fit.Max.X - fit.Min.X, fh = fit.Max.Y - fit.Min.Y;

  if (size != mmArtSize) {
    mmArt = newMinimapArt(draw::resample(terrainart::MapThumbnail(terrain, size), fw, fh), 9);
    mmArtSize = size;
  }
  mmP->show(std::to_string(frame / 6), l.minimapX, l.minimapY, size, size,
            [&](Image& dst) { paintMinimap(dst, mmArt, w, localID); });

  // A world without a size has nothing to scale to: the box and the ping stay where they are.
  const double sx = worldW > 0 ? static_cast<double>(fw) / worldW : 0;
  const double sy = worldH > 0 ? static_cast<double>(fh) / worldH : 0;
  const int cw = std::min(hudart::toI32(screenW * sx), fw);
  const int ch = std::min(hudart::toI32(screenH * sy), fh);
  // A box of 0 × 0 (a huge world) still needs its first picture: camW and camH start at 0 too.
  if (cw != camW || ch != camH || !camBox->GetRGBA()) {
    camW = cw;
    camH = ch;
    camBox->Show(std::make_shared<const Image>(cameraBox(cw, ch, theme.AccentRGBA())));
  }
  const int ox = l.minimapX + fit.Min.X, oy = l.minimapY + fit.Min.Y;
  const double bx = std::min(std::max(0.0, camX * sx) + ox, static_cast<double>(fw - cw + ox));
  const double by = std::min(std::max(0.0, camY * sy) + oy, static_cast<double>(fh - ch + oy));
  camBox->SetPos(bx, by);

  if (pingLeft <= 0) {
    if (ping->GetRGBA()) ping->Show(nullptr);
    return;
  }
  pingLeft -= dt;
  if (pingFrames.empty()) pingFrames = pingRings(l.px(36), theme.Warn);
  int i = hudart::toI32((2.4 - pingLeft) * 12 / 0.8) % 12;
  if (i < 0) i += 12;
  const ImagePtr& img = pingFrames[static_cast<size_t>(i)];
  const int side = img->width;
  ping->Set(img, pingX * sx + ox - side / 2, pingY * sy + oy - side / 2);
}

// ---- the portrait --------------------------------------------------------------------------------

void HUD::syncPortrait() {
  std::string key;
  if (sel.kind == selUnit) key = fmt::format("u{}", static_cast<int>(sel.utype));
  if (sel.kind == selBuilding) key = fmt::format("b{}", static_cast<int>(sel.btype));
  if (key.empty()) {
    if (portrait->GetRGBA()) portrait->Show(nullptr);
    portraitKey.clear();
    return;
  }
  if (key != portraitKey) {
    portraitKey = key;
    const int side = layout.portraitSide();
    portraitImgs = sel.kind == selUnit ? icons.unitPortrait(sel.utype, side) : icons.buildingPortrait(sel.btype, side);
  }
  if (portraitImgs.empty()) {
    if (portrait->GetRGBA()) portrait->Show(nullptr);
    return;
  }
  const double rate = sel.kind == selBuilding ? 4 : 1.3;
  const int n = static_cast<int>(portraitImgs.size());
  int i = hudart::toI32(rate * clock) % n;
  if (i < 0) i += n;
  const ImagePtr& img = portraitImgs[static_cast<size_t>(i)];
  const int x = layout.sel.Min.X + layout.px(8), y = layout.sel.Min.Y + layout.px(8);
  if (portrait->GetRGBA() != img || portrait->X() != x || portrait->Y() != y) portrait->Set(img, x, y);
}

// ---- the idle-worker button ----------------------------------------------------------------------

void HUD::SetIdleWorkers(int count) {
  entry in(*this);
  idleCount = count;
  const hudLayout& l = layout;
  const int S = l.idleSize;
  idleP->show(fmt::format("{} {}", count, S), l.idleX, l.idleY, S, S, [&](Image& dst) {
    const auto cell = hudart::Cell(S, count > 0 ? hudart::CellNormal : hudart::CellDisabled, theme);
    hudart::Blit(dst, cell.get(), 0, 0);
    const int inset = hudart::CellWell(S);
    ImagePtr icon = icons.unit(ui::LoadoutFor(race).Worker, S - 2 * inset);
    if (icon) {
      if (count == 0) icon = dimmed(icon);
      hudart::Blit(dst, icon.get(), inset, inset);
    }
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(14));
    const std::string t = std::to_string(count);
    const int bw = l.px(8) + hudart::Measure(face, t), bh = l.px(17);
    draw::rect(dst, S - bw - l.px(2), S - bh - l.px(2), bw, bh, gr::Color{0, 0, 0, 255});
    draw::rect(dst, S - bw - l.px(1), S - bh - l.px(1), bw - 2, bh - 2,
               count > 0 ? toColor(theme.AccentRGBA()) : gr::Color{40, 40, 44, 255});
    hudart::Text(dst, face, S - bw + l.px(2), S - l.px(6), t,
                 count > 0 ? hudart::RGBA{10, 10, 12, 255} : theme.Muted);
  });
}

// ---- the Menu and help buttons -------------------------------------------------------------------

void HUD::syncTopButtons() {
  const hudLayout& l = layout;
  const auto [b, ok] = TopButtonAt(curX, curY);
  const Rect& m = l.menuBtn;
  const Rect& h = l.helpBtn;
  const Rect area = hudart::MakeRect(std::min(m.Min.X, h.Min.X), std::min(m.Min.Y, h.Min.Y),
                                     std::max(m.Max.X, h.Max.X), std::max(m.Max.Y, h.Max.Y));
  const std::string key = fmt::format("{} {} {} {} {} {}", static_cast<int>(b), ok, area.Min.X, area.Min.Y,
                                      area.Max.X, area.Max.Y);
  topP->show(key, area.Min.X, area.Min.Y, area.Max.X - area.Min.X, area.Max.Y - area.Min.Y, [&](Image& dst) {
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(16));
    const struct {
      TopButton id;
      Rect r;
      const char* label;
    } buttons[] = {{TopMenu, m, "Menu"}, {TopHelp, h, "?"}};
    for (const auto& btn : buttons) {
      const bool hovered = ok && b == btn.id;
      const int bw = btn.r.Max.X - btn.r.Min.X, bh = btn.r.Max.Y - btn.r.Min.Y;
      const auto plate =
          hudart::PlateSeeded(bw, bh, hovered ? hudart::CellHover : hudart::CellNormal, 7, theme);
      hudart::Blit(dst, plate.get(), btn.r.Min.X - area.Min.X, btn.r.Min.Y - area.Min.Y);
      hudart::TextCentre(dst, face, btn.r.Min.X + bw / 2 - area.Min.X, btn.r.Min.Y + bh / 2 + l.px(6) - area.Min.Y,
                         btn.label, hovered ? theme.Value : theme.Text);
    }
  });
}

}  // namespace corv::hud
