// Test helpers of the resource tab, the command card and the tooltips: a HUD whose painters and
// caches the tests can reach, fixture icons that read no generated art, the panel pictures the
// HUD would hand its painters, and small pixel checks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud::contest {

// A HUD with its tab, card and tooltip painters in reach.
class probe : public HUD {
 public:
  using HUD::HUD;
  using HUD::cardP;
  using HUD::dimCache;
  using HUD::dimmed;
  using HUD::paintButton;
  using HUD::paintCard;
  using HUD::paintResources;
  using HUD::paintTooltip;
  using HUD::tipFrames;
  using HUD::tipSize;
  using HUD::tooltipFor;
  using HUD::tooltipFrame;
  using HUD::tooltipSize;

  const hudart::Theme& th() const { return theme; }
  unit::Race faction() const { return race; }
  void setBank(std::optional<resource::PlayerResources> b) { bank = b; }
  // The selection view the card reads its running research from.
  void setShown(const selView& v) { sel = v; }
  void useIcons(iconSource src) { icons = hud::icons(std::move(src)); }

  // The pictures the panels would hand over: transparent, each the size of its screen.
  Image card(std::span<const ui::RailAction> rail, int hover = -1, int armed = -1) {
    Image img(layout.cardScreen.Max.X - layout.cardScreen.Min.X, layout.cardScreen.Max.Y - layout.cardScreen.Min.Y);
    paintCard(img, rail, hover, armed);
    return img;
  }
  Image tab(const resourceView& v) {
    Image img(layout.res.Max.X - layout.res.Min.X, layout.res.Max.Y - layout.res.Min.Y);
    paintResources(img, v);
    return img;
  }
  Image tip(const tooltip& t) {
    const tipSize s = tooltipSize(t);
    Image img(s.w, s.h);
    paintTooltip(img, s.wrapped, t);
    return img;
  }
  // Top-left of slot i in the card picture.
  hudart::Pt slotAt(int i) const {
    return {layout.cardX - layout.cardScreen.Min.X + (i % 5) * (layout.cell + layout.gap),
            layout.cardY - layout.cardScreen.Min.Y + (i / 5) * (layout.cell + layout.gap)};
  }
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

// A window of w × h, a draw stack of its own and an empty world, for one HUD of race with the
// fixture icons.
struct bench {
  explicit bench(unit::Race race = unit::Race::Rivuziva, int w = 1920, int h = 1080) : win(w, h) {
    world = world::NewSized(4000, 3000);
    world->EnsurePlayer(0);
    auto ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    hud = std::make_unique<probe>(ctx, *world, race);
    hud->useIcons(fixtureIcons());
  }
  scenetest::FakeWindow win;
  std::unique_ptr<world::World> world;
  std::unique_ptr<probe> hud;
};

// A premultiplied pixel as four numbers, for messages.
inline std::string px(const Image& img, int x, int y) {
  const auto c = img.At(x, y);
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// The straight colour c blended at strength k over a transparent pixel, as blendPx stores it.
inline std::string overClear(hudart::RGBA c, double k) {
  Image one(1, 1);
  blendPx(one, 0, 0, c.R, c.G, c.B, c.A, k);
  return px(one, 0, 0);
}

}  // namespace corv::hud::contest
