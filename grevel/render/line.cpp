/*
 * Rasterises lines and arcs by setting pixels directly, without blending. The line constructors
 * all end in NewColoredLine, which makes the end points relative to their minimum corner, has
 * DrawLineBetween build a picture just large enough, and places the sprite so that the padding for
 * thickness falls outside the line. DrawLineBetween fills simple shapes itself and leaves sloping
 * and horizontal lines to DrawLineColored. Circles are full arcs drawn by DrawCurve. Coordinates
 * that are not finite or are too large are turned away before any conversion to integers.
 */
#include "grevel/render/line.h"

#include <cmath>
#include <numbers>

#include "grevel/alg/floatgeom/floatgeom.h"
#include "grevel/alg/round.h"

namespace grevel::render {

namespace {

// Whole pixels from a coordinate that the caller knows to be finite and in range.
int64_t Trunc(double v) { return static_cast<int64_t>(v); }

// Lines and rings bigger than this on a side are not rasterised: no screen shows them and a
// stray coordinate must not allocate gigabytes.
constexpr int64_t kMaxSide = 1 << 15;

// Must hold before Trunc is called, because converting a NaN or out-of-range double to an integer
// is undefined.
bool Drawable(double v) { return std::isfinite(v) && std::fabs(v) < static_cast<double>(kMaxSide); }

// Stores a straight colour at (x, y) when the pixel lies inside img.
inline void SetPixel(Image& img, int64_t x, int64_t y, Color c) {
  // Compares in 64 bits, so the casts to int below see only values already within the image.
  if (x < img.minX || y < img.minY || x >= img.MaxX() || y >= img.MaxY()) return;
  img.SetColor(static_cast<int>(x), static_cast<int>(y), c);
}

// Expects end points relative to their minimum corner, so that the smaller x and the smaller y are
// both 0. A picture too large on either side comes back empty.
std::shared_ptr<Image> DrawLineBetween(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Colorer& f,
                                       int64_t t) {
  if (t < 0) t = 0;
  int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  int64_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
  int64_t side = 2 * t + 1;
  // With t = 0 and dx = 32767 the side is exactly kMaxSide, the largest still drawn.
  if (dx + side > kMaxSide || dy + side > kMaxSide) return std::make_shared<Image>();
  if (dx == 0 && dy == 0) {
    auto img = std::make_shared<Image>(static_cast<int>(side), static_cast<int>(side));
    img->Fill(Premultiply(f(1)));
    return img;
  }
  if (dx == 0) {
    int64_t height = dy + side;
    auto img = std::make_shared<Image>(static_cast<int>(side), static_cast<int>(height));
    for (int64_t y = 0; y < height; ++y) {
      Pixel p = Premultiply(f(static_cast<double>(y) / static_cast<double>(height)));
      for (int64_t x = 0; x < side; ++x) img->Set(static_cast<int>(x), static_cast<int>(y), p);
    }
    return img;
  }
  auto img = std::make_shared<Image>(static_cast<int>(dx + side), static_cast<int>(dy + side));
  // Shifting by t keeps the brush inside the picture: at the minimum corner its edge falls on
  // column and row 0.
  DrawLineColored(*img, x1 + t, y1 + t, x2 + t, y2 + t, t, f);
  return img;
}

}  // namespace

Colorer IdentityColorer(Color c) {
  return [c](double) { return c; };
}

// w must not be 0; DrawLineColored checks this before calling. The result leaves 0..1 when x lies
// outside the extent.
double HorizontalProgress(int64_t x, int64_t, int64_t w, int64_t) {
  return static_cast<double>(x) / static_cast<double>(w);
}
double VerticalProgress(int64_t, int64_t y, int64_t, int64_t h) {
  return static_cast<double>(y) / static_cast<double>(h);
}

std::shared_ptr<Sprite> NewLine(double x1, double y1, double x2, double y2, Color c) {
  return NewThickLine(x1, y1, x2, y2, c, 0);
}

std::shared_ptr<Sprite> NewThickLine(double x1, double y1, double x2, double y2, Color c, int64_t thickness) {
  return NewColoredLine(x1, y1, x2, y2, IdentityColorer(c), thickness);
}

std::shared_ptr<Sprite> NewColoredLine(double x1, double y1, double x2, double y2, const Colorer& colorer,
                                       int64_t thickness) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
    return NewSprite(0, 0, std::make_shared<Image>());
  }
  // Only the extent is limited, not the position: a short line far from the origin is still drawn.
  // For x from 1.5 to 4.75 the relative end is 3.25, cut to 3, so the picture is four pixels wide.
  double minX = floatgeom::Min(x1, x2);
  double minY = floatgeom::Min(y1, y2);
  double rx1 = x1 - minX, ry1 = y1 - minY, rx2 = x2 - minX, ry2 = y2 - minY;
  std::shared_ptr<Image> img;
  // Finite end points can still be too far apart, or their difference can overflow to infinity, so
  // the differences are checked again.
  if (Drawable(rx1) && Drawable(ry1) && Drawable(rx2) && Drawable(ry2)) {
    img = DrawLineBetween(Trunc(rx1), Trunc(ry1), Trunc(rx2), Trunc(ry2), colorer, thickness);
  } else {
    img = std::make_shared<Image>();
  }
  // Uses the same lower limit of 0 as DrawLineBetween; otherwise the sprite's offset would not
  // match the picture's padding.
  double t = static_cast<double>(thickness < 0 ? 0 : thickness);
  return NewSprite(minX - t, minY - t, std::move(img));
}

// An integer line walk (Bresenham) that stamps a square brush at each step. From (0, 0) to (2, 1)
// it visits (2, 1), (1, 1) and (0, 0).
void DrawLineColored(Image& img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t t,
                     const Colorer& f) {
  if (t < 0) t = 0;
  // The walk runs from the second point back to the first.
  double dx = std::fabs(static_cast<double>(x2 - x1));
  double dy = std::fabs(static_cast<double>(y2 - y1));
  double err = dx - dy;
  int64_t sx = x2 < x1 ? 1 : -1;
  int64_t sy = y2 < y1 ? 1 : -1;
  int64_t minX = std::min(x1, x2);
  int64_t minY = std::min(y1, y2);
  int64_t w = static_cast<int64_t>(dx), h = static_cast<int64_t>(dy);
  int64_t x = x2, y = y2;
  for (;;) {
    // Progress depends on the pixel and not on the step, so overlapping stamps ask f for the same
    // value. Brush pixels beyond an end go outside 0..1: with w = 10 and t = 1, column -1 gives
    // 1.1, so f must accept that.
    for (int64_t i = x - t; i <= x + t; ++i) {
      for (int64_t j = y - t; j <= y + t; ++j) {
        // Progress is 1 at the first end point and 0 at the second, whichever way the line
        // runs. An axis without extent has no progress of its own: the other axis decides.
        double px = w == 0 ? 0 : HorizontalProgress(i - minX, j - minY, w, h);
        double py = h == 0 ? 0 : VerticalProgress(i - minX, j - minY, w, h);
        if (x2 >= x1) px = 1 - px;
        if (y2 >= y1) py = 1 - py;
        double p = w == 0 ? py : h == 0 ? px : (px + py) / 2;
        SetPixel(img, i, j, f(p));
      }
    }
    // Tested after the stamp, so the first point is drawn too and a line of one point still gets
    // its brush.
    if (x == x1 && y == y1) break;
    // Taken once before err changes: both tests below must see the same value, and when both pass
    // the step is diagonal.
    double e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

std::shared_ptr<Sprite> NewCircle(Color c, double radius, int64_t thickness,
                                  const std::vector<double>& offsets) {
  int64_t side = 0;
  // The side stays 0 for a zero, negative or undrawable radius, which gives an empty picture.
  // Radius 10.9 gives 20.
  if (Drawable(radius) && radius > 0) side = 2 * Trunc(radius);
  auto img = std::make_shared<Image>(static_cast<int>(side), static_cast<int>(side));
  DrawCircle(*img, c, radius, thickness, offsets);
  return NewSprite(0, 0, std::move(img));
}

void DrawCircle(Image& img, Color c, double radius, int64_t thickness, const std::vector<double>& offsets) {
  DrawCurve(img, c, radius, thickness, 0, 1, offsets);
}

void DrawCurve(Image& img, Color c, double radius, int64_t thickness, double startDegrees, double fraction,
               const std::vector<double>& offsets) {
  if (!Drawable(radius) || !std::isfinite(fraction)) return;
  double offX = offsets.size() > 0 ? offsets[0] : 0;
  double offY = offsets.size() > 1 ? offsets[1] : 0;
  floatgeom::Point2 centre(offX + radius, offY + radius);
  double circumference = 2 * std::numbers::pi * radius;
  // In degrees: half a pixel of arc per step. Radius 10 has a circumference of about 62.8, so a
  // step is about 2.86 degrees and a full circle takes 126 steps. With radius 0 the step is
  // infinite, but the loop below does not run.
  double step = 180 / circumference;
  floatgeom::Point2 d = floatgeom::AnglePoint(startDegrees);
  Pixel p = Premultiply(c);
  double steps = 2 * circumference * fraction;
  for (int64_t i = 0; static_cast<double>(i) < steps; ++i) {
    d = d.Rotate(step);
    floatgeom::Point2 at = centre.Add(d.MulConst(radius));
    for (int64_t j = 0; j <= thickness; ++j) {
      // Moves inwards by one unit before plotting, so j = 0 already lies at radius - 1.
      at = at.Sub(d);
      double rx = alg::RoundF64(at.X()), ry = alg::RoundF64(at.Y());
      // Written as a negated conjunction so that NaN, for instance from an offset, is skipped
      // before the casts.
      if (!(rx >= img.minX && ry >= img.minY && rx < img.MaxX() && ry < img.MaxY())) continue;
      img.Set(static_cast<int>(rx), static_cast<int>(ry), p);
    }
  }
}

}  // namespace grevel::render
