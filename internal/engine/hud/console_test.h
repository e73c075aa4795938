// Test helpers of the resource tab, the command card and the tooltips: a HUD whose panels the
// tests can reach, fixture icons that read no generated art, the panel pictures the
// HUD would hand its painters, and small pixel checks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/renderer/fixture_test.h"

namespace corv::hud::contest {

// A HUD with its resource tab, command card and tooltip in reach, and what the card is painted
// with (the running research of the selection shown, the bank) set by the test.
class probe : public HUD {
 public:
  using HUD::HUD;

  commandCard& cardPanel() { return HUD::card; }
  tooltipPanel& tipPanel() { return tips; }
  hudShared& look() { return shared; }
  const hudart::Theme& th() const { return shared.theme; }
  unit::Race faction() const { return shared.race; }
  void setBank(std::optional<resource::PlayerResources> b) { bank_ = b; }
  // The selection view the card reads its running research from.
  void setShown(const selView& v) { shown_ = v; }
  void useIcons(iconSource src) { shared.icons = hud::icons(std::move(src)); }

  // The pictures the panels would hand over: transparent, each the size of its screen.
  Image card(std::span<const ui::RailAction> rail, int hover = -1, int armed = -1) {
    const hudLayout& l = Layout();
    Image img(l.cardScreen.Max.X - l.cardScreen.Min.X, l.cardScreen.Max.Y - l.cardScreen.Min.Y);
    HUD::card.paint(img, rail, hover, armed, shown_, bank_ ? &*bank_ : nullptr);
    return img;
  }
  Image tab(const resourceView& v) {
    const hudLayout& l = Layout();
    Image img(l.res.Max.X - l.res.Min.X, l.res.Max.Y - l.res.Min.Y);
    resources.paint(img, v);
    return img;
  }
  Image tip(const tooltip& t) {
    const tooltipPanel::size s = tips.sizeOf(t);
    Image img(s.w, s.h);
    tips.paint(img, s.wrapped, t);
    return img;
  }
  // Top-left of slot i in the card picture.
  hudart::Pt slotAt(int i) const {
    const hudLayout& l = Layout();
    return {l.cardX - l.cardScreen.Min.X + (i % 5) * (l.cell + l.gap),
            l.cardY - l.cardScreen.Min.Y + (i / 5) * (l.cell + l.gap)};
  }

 private:
  std::optional<resource::PlayerResources> bank_;
  selView shown_;
};

// A blob picture of side 64 whose colours tell the type apart: the same fixture cells the art
// loaders' tests use, picked by the type number.
inline IconPtr fixtureIcon(int typ) {
  const int cols = 7, rows = 4;
  Image sheet = renderer::fixture::paintSheet(64, cols, rows);
  const int col = typ % cols, row = typ / cols % rows;
  auto out = std::make_shared<Image>(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) out->Set(x, y, sheet.At(col * 64 + x, row * 64 + y));
  return out;
}

// Icons for every unit and structure from fixtureIcon; no portraits.
inline iconSource fixtureIcons() {
  iconSource s;
  s.unitFrame = [](unit::UnitType t) -> IconPtr { return fixtureIcon(static_cast<int>(t)); };
  s.buildingFrames = [](building::BuildingType b) -> std::vector<IconPtr> {
    return {fixtureIcon(static_cast<int>(b) + 5)};
  };
  s.idleCells = [](unit::UnitType) { return std::vector<IconPtr>{}; };
  return s;
}

// A 1920 × 1080 window (or w × h) and an empty world for one probe of race with the fixture icons.
struct bench : hudtest::screen<probe> {
  explicit bench(unit::Race race = unit::Race::Rivuziva, int w = 1920, int h = 1080)
      : hudtest::screen<probe>(race, w, h) {
    hud->useIcons(fixtureIcons());
  }
};

// A premultiplied pixel as four numbers, for messages.
inline std::string px(const Image& img, int x, int y) {
  const auto c = img.At(x, y);
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

// The straight colour c blended at strength k over a transparent pixel, as blendPx stores it.
inline std::string overClear(hudart::RGBA c, double k) {
  Image one(1, 1);
  blendPx(one, 0, 0, c.R, c.G, c.B, c.A, k);
  return px(one, 0, 0);
}

}  // namespace corv::hud::contest
