// Test helpers of the selection panel: a HUD whose painters and state the tests can reach, the
// panel picture it paints for a view, small fixture art for the unit icons, and exact comparisons
// of picture regions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/unitart.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::hud::seltest {

// A HUD with its painters in reach.
class probe : public HUD {
 public:
  using HUD::HUD;
  using HUD::bar;
  using HUD::chips;
  using HUD::groupTile;
  using HUD::paintGroup;
  using HUD::paintOverview;
  using HUD::paintSelection;
  using HUD::progress;
  using HUD::queueRow;
  using HUD::researchRow;
  using HUD::slot;
  using HUD::statTipAt;

  std::vector<statTip>& tips() { return statTips; }
  const hudart::Theme& th() const { return theme; }
  hudLayout& lay() { return layout; }
  // The view the panel last painted, as the hit test reads it.
  void setShown(const selView& v) { sel = v; }
  hud::icons& iconCache() { return icons; }

  // The panel picture of v, as the panel would hand it over: transparent, the size of sel.
  Image paint(const selView& v) {
    Image img(layout.sel.Max.X - layout.sel.Min.X, layout.sel.Max.Y - layout.sel.Min.Y);
    paintSelection(img, v);
    return img;
  }
};

// A window of w × h, a draw stack of its own and an empty world, for one HUD of race.
struct bench {
  explicit bench(unit::Race race = unit::Race::Rivuziva, int w = 1920, int h = 1080) : win(w, h) {
    world = world::NewSized(4000, 3000);
    world->EnsurePlayer(0);
    auto ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    hud = std::make_unique<probe>(ctx, *world, race);
  }
  scenetest::FakeWindow win;
  std::unique_ptr<world::World> world;
  std::unique_ptr<probe> hud;
};

// Writes a small sheet for each unit type into the tree: blobs in 64-pixel cells, so that the
// icons have a shape and colours of their own but no generated art is read.
inline void writeUnitArt(renderer::fixture::AssetTree& tree, const std::vector<unit::UnitType>& types) {
  for (unit::UnitType t : types) {
    const std::string stem = renderer::unitSpriteName(t);
    renderer::fixture::writePic(tree.path("assets/sprites/units/" + stem + ".png"),
                                renderer::fixture::paintSheet(64, 7, 4));
    renderer::fixture::writeText(tree.path("assets/sprites/units/" + stem + ".json"),
                                 R"({"cell":64,"cols":7,"rows":4})");
  }
}

// The part of img inside r (clipped), as a picture of its own.
inline Image region(const Image& img, const Rect& r) {
  Image out(std::max(0, r.Max.X - r.Min.X), std::max(0, r.Max.Y - r.Min.Y));
  for (int y = r.Min.Y; y < r.Max.Y; ++y)
    for (int x = r.Min.X; x < r.Max.X; ++x)
      if (img.Contains(x, y)) out.Set(x - r.Min.X, y - r.Min.Y, img.At(x, y));
  return out;
}

// Whether every pixel of img inside r is transparent.
inline bool clear(const Image& img, const Rect& r) {
  for (int y = r.Min.Y; y < r.Max.Y; ++y)
    for (int x = r.Min.X; x < r.Max.X; ++x)
      if (img.Contains(x, y) && img.At(x, y).a != 0) return false;
  return true;
}

// The pixels of a and b inside r are the same.
inline ::testing::AssertionResult sameIn(const Image& a, const Image& b, const Rect& r) {
  for (int y = r.Min.Y; y < r.Max.Y; ++y)
    for (int x = r.Min.X; x < r.Max.X; ++x) {
      const auto pa = a.At(x, y), pb = b.At(x, y);
      if (!(pa == pb))
        return ::testing::AssertionFailure()
               << "at (" << x << ", " << y << "): " << int(pa.r) << "," << int(pa.g) << "," << int(pa.b) << ","
               << int(pa.a) << " against " << int(pb.r) << "," << int(pb.g) << "," << int(pb.b) << "," << int(pb.a);
    }
  return ::testing::AssertionSuccess();
}

}  // namespace corv::hud::seltest
