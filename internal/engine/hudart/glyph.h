// The glyph set: the 28 icons of the HUD (order and ability buttons, counters, statistics,
// research reasons, tooltips), each a signed-distance shape in a square of side 2, rendered at
// any pixel size in a colour with a dark outline and a top-to-bottom shading, and memoised.
//
// Glyph space: u to the right and v downward, both -1..1, centre (0, 0); a shape returns its
// signed distance in units of half the image side (negative inside).
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "internal/engine/hudart/core.h"

namespace corv::hudart {

// The glyph kinds. Any other value draws a plain disc.
enum Glyph : int {
  GlyphBolt = 0,
  GlyphRingedDisc = 1,
  GlyphEgg = 2,
  GlyphBattery = 3,
  GlyphHeart = 4,
  GlyphSword = 5,
  GlyphArrow = 6,
  GlyphStop = 7,
  GlyphShield = 8,
  GlyphLoop = 9,
  GlyphCross = 10,
  GlyphLock = 11,
  GlyphCheck = 12,
  GlyphChevrons = 13,
  GlyphArmour = 14,
  GlyphBurst = 15,
  GlyphCrosshair = 16,
  GlyphSpeed = 17,
  GlyphPlus = 18,
  GlyphWeb = 19,
  GlyphWrench = 20,
  GlyphTarget = 21,
  GlyphClock = 22,
  GlyphPick = 23,
  GlyphFlame = 24,
  GlyphCluster = 25,
  GlyphCanister = 26,
  GlyphHexagon = 27,
};
inline constexpr int GlyphCount = 28;

// The glyph g at size' = max(size, 4) pixels square, bounds from (0, 0), in the colour c (its
// alpha is part of the cache key but does not change the pixels). The image is cached for the
// whole run and shared by every caller: draw it, never change it. The cache's lock is held
// while a missing glyph renders, so concurrent callers wait for one another.
std::shared_ptr<const Image> GlyphImage(Glyph g, int size, RGBA c);

// The rendering behind GlyphImage, without the cache: a new image each call (for benchmarks).
Image paintGlyph(Glyph g, int size, RGBA c);

// The shape of g as a function of (u, v). Keeps no state.
using GlyphShape = std::function<double(double u, double v)>;
GlyphShape glyphSDF(Glyph g);

// ---- shapes in glyph space ------------------------------------------------------------------

struct V2 {
  double u = 0;
  double v = 0;
};

// Signed distance to the closed polygon through the points in order (at least one point),
// negative inside.
double sdPolygon(std::span<const V2> points, double u, double v);
// Distance to the axis-aligned rectangle with corners (x0, y0) and (x1, y1), square corners.
double box(double u, double v, double x0, double y0, double x1, double y1);
// An annulus of radius r and half-width w around (cx, cy).
inline double ring(double u, double v, double cx, double cy, double r, double w) {
  return std::abs(std::hypot(u - cx, v - cy) - r) - w;
}
// A triangle with its tip at (tx, ty) pointing along (dx, dy), `size` long and 1.4·size wide.
double arrowHead(double u, double v, double tx, double ty, double dx, double dy, double size);

}  // namespace corv::hudart
