// Test helpers of the selection panel: a HUD whose selection panel the tests can reach, the
// panel picture it paints for a view, small fixture art for the unit icons, and exact comparisons
// of picture regions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::hud::seltest {

// A HUD with its selection panel in reach.
class probe : public HUD {
 public:
  using HUD::HUD;

  selectionPanel& panel() { return selection; }
  std::vector<statTip>& tips() { return selection.statTips(); }
  const hudart::Theme& th() const { return shared.theme; }
  hudLayout& lay() { return shared.layout; }
  // The view the panel last showed, as the hit tests read it.
  void setShown(const selView& v) { selection.setShown(v); }
  hud::icons& iconCache() { return shared.icons; }

  // The panel picture of v, as the panel would hand it over: transparent, the size of sel.
  Image paint(const selView& v) {
    const hudLayout& l = Layout();
    Image img(l.sel.Max.X - l.sel.Min.X, l.sel.Max.Y - l.sel.Min.Y);
    selection.paint(img, v);
    return img;
  }
};

// A window of w × h, a draw stack of its own and an empty world, for one probe of race.
using bench = hudtest::screen<probe>;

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
               << "at (" << x << ", " << y << "): " << int(pa.r) << "," << int(pa.g) << "," << int(pa.b)
               << "," << int(pa.a) << " against " << int(pb.r) << "," << int(pb.g) << "," << int(pb.b) << ","
               << int(pb.a);
    }
  return ::testing::AssertionSuccess();
}

}  // namespace corv::hud::seltest
