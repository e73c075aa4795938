/*
 * Turns effect lines into polylines and stamps them into an image in two stages. planLine culls a
 * line, fixes its opacity for the step, gets its path from Line::points and appends that path and
 * its branches to a list. strokeLine then walks such a path and lays soft stamps along each
 * segment, using no randomness, so one plan can be stroked in several clips. Random shapes depend
 * only on the seed, the frame and the order of draws, so reordering draws changes the pictures.
 */
#include "internal/engine/fx/lines.h"

#include <algorithm>
#include <cmath>

#include "internal/engine/fx/guard.h"

namespace corv::fx {

namespace {

// Seeds mix in wrapping 64-bit arithmetic: a line's random seed fills all 63 bits.
int64_t wrapAdd(int64_t a, int64_t b) {
  // Added as unsigned because signed overflow is undefined behaviour, while unsigned arithmetic
  // wraps.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

std::unique_ptr<Rand> make(RandMaker makeRand, int64_t seed) {
  return makeRand != nullptr ? makeRand(seed) : newEffectsRand(seed);
}

}  // namespace

std::unique_ptr<Rand> newEffectsRand(int64_t seed) { return std::make_unique<SplitMix>(seed); }

std::vector<Point> jagged(Rand& gen, int levels, double x0, double y0, double x1, double y1, double jag) {
  std::vector<Point> pts{{x0, y0}, {x1, y1}};
  // The push is scaled by the distance between the two ends, not by each segment, and halves per
  // level. For length 100, jag 0.2 and 4 levels the limits are 20, 10, 5 and 2.5, so no point
  // strays more than 37.5.
  double amp = jag * std::hypot(x1 - x0, y1 - y0);
  std::vector<Point> next;
  for (int level = 0; level < levels; ++level) {
    next.clear();
    next.reserve(pts.size() * 2 - 1);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const Point p = pts[i], q = pts[i + 1];
      next.push_back(p);
      const double len = std::hypot(q.X - p.X, q.Y - p.Y);
      // Drawn before the length test, so coincident points use up a draw too and later points keep
      // their place in the stream.
      const double u = gen.Float64();
      const double off = (2 * u - 1) * amp;
      Point mid{(p.X + q.X) / 2, (p.Y + q.Y) / 2};
      if (len != 0) {
        mid.X += off * (-(q.Y - p.Y) / len);
        mid.Y += off * ((q.X - p.X) / len);
      }
      next.push_back(mid);
    }
    next.push_back(pts.back());
    pts.swap(next);
    amp *= 0.5;
  }
  return pts;
}

std::vector<Point> Line::points(int64_t frame, RandMaker makeRand) const {
  // Sag wins over Jag: a sagging line takes this curve and needs no generator.
  if (Sag != 0) {
    // Control point of a quadratic curve, which passes only halfway to it: ends at Y 30 and 90
    // with Sag 24 put it at 84 and the middle of the curve at 72.
    const Point c{(X0 + X1) / 2, (Y0 + Y1) / 2 + Sag};
    std::vector<Point> pts;
    pts.reserve(13);
    for (int j = 0; j <= 12; ++j) {
      const double t = j / 12.0;
      const double a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, e = t * t;
      pts.push_back({a * X0 + b * c.X + e * X1, a * Y0 + b * c.Y + e * Y1});
    }
    return pts;
  }
  // The self-comparison fails for NaN, which therefore gives a straight line.
  if (Jag <= 0 || !(Jag == Jag)) return {{X0, Y0}, {X1, Y1}};
  // Integer halving gives frames 4 and 5 the same seed, and frame 6 the next one.
  auto gen = make(makeRand, wrapAdd(frame / 2, Seed));
  return jagged(*gen, 5, X0, Y0, X1, Y1, Jag);
}

void strokeLine(Image& dst, std::span<const Point> points, const Line& l, int ox, int oy, float alpha) {
  strokeLine(dst, points, l, ox, oy, alpha, draw::BoundsOf(dst));
}

void strokeLine(Image& dst, std::span<const Point> points, const Line& l, int ox, int oy, float alpha,
                const Box& clipIn) {
  const Box clip = draw::Intersect(clipIn, draw::BoundsOf(dst));
  if (clip.Empty() || points.size() < 2) return;
  const float R = l.Color.R, G = l.Color.G, B = l.Color.B;
  const bool add = l.Blend == BlendAdd;
  const bool wide = add && l.Width > 1;
  const stamp* thin = stampFor(ShapeSoft, 0, 1.0f);
  const stamp* wideSt = wide ? stampFor(ShapeSoft, 0, static_cast<float>(std::max(l.Width, 1.0))) : nullptr;
  if (wide && wideSt == nullptr) return;  // a NaN or infinite width
  const int reach = (wide ? std::max(thin->r, wideSt->r) : thin->r) + 2;
  // The glow in the line's colour, the core whitened towards 255.
  const float wr = R + 0.75f * (255 - R), wg = G + 0.75f * (255 - G), wb = B + 0.75f * (255 - B);
  const float wideA = static_cast<float>(0.32 * alpha);
  for (size_t s = 0; s + 1 < points.size(); ++s) {
    const double px = points[s].X - ox, py = points[s].Y - oy;
    // A segment wholly above or below the clip, margin included, stamps nothing in it: a band of
    // rows skips most of a long path here.
    const double qy = points[s + 1].Y - oy;
    if (std::max(py, qy) < clip.y0 - reach - 1 || std::min(py, qy) > clip.y1 + reach + 1) continue;
    const double dx = points[s + 1].X - points[s].X, dy = points[s + 1].Y - points[s].Y;
    const double len = std::hypot(dx, dy);
    // Written as a negated comparison so that a NaN length is skipped too; it also has to precede
    // the cast to int below.
    if (!finite(px) || !finite(py) || !(len < kFarAway)) continue;
    // At least 1, so dividing by n is safe for coincident points. A length of 10 gives 11 stamps
    // at t = 0 to 10/11; the end point is left to the next segment, which starts there.
    const int n = static_cast<int>(len) + 1;
    // Only the stamps that can touch the clip: the range of j is found per axis with a margin,
    // and blendStamp clips exactly, so the bytes are those of stamping every point.
    int64_t j0 = 0, j1 = n - 1;
    // Solves p + t * d for the span within reach of the clip on one axis and narrows j0 and j1 to
    // it. With p = -50, d = 100, n = 101, lo = 0 and reach = 5, a is 45, t0 is 45.45 and j0
    // becomes 44.
    auto limit = [&](double p, double d, int lo, int hi) {
      const double a = lo - reach - p, b = hi + reach - p;
      if (d == 0) {
        // A segment that doesn't move on this axis and lies out of reach empties the loop, as j
        // starts at 0 or more.
        if (a > 0 || b < 0) j1 = -1;
        return;
      }
      double t0 = a / d * n, t1 = b / d * n;
      if (t0 > t1) std::swap(t0, t1);
      const double top = static_cast<double>(n) + 1;
      // Clamped before the cast, since a tiny d can make t0 too large for an integer.
      j0 = std::max<int64_t>(j0, static_cast<int64_t>(std::clamp(std::floor(t0), -1.0, top)) - 1);
      j1 = std::min<int64_t>(j1, static_cast<int64_t>(std::clamp(std::ceil(t1), -1.0, top)) + 1);
    };
    limit(px, dx, clip.x0, clip.x1);
    limit(py, dy, clip.y0, clip.y1);
    for (int64_t j = std::max<int64_t>(j0, 0); j <= j1; ++j) {
      const double t = static_cast<double>(j) / n;
      const double x = px + t * dx, y = py + t * dy;
      if (add) {
        if (wide) blendStamp(dst, *wideSt, BlendAdd, x, y, R, G, B, wideA, clip);
        blendStamp(dst, *thin, BlendAdd, x, y, wr, wg, wb, alpha, clip);
      } else {
        blendStamp(dst, *thin, BlendOver, x, y, R, G, B, alpha, clip);
      }
    }
  }
}

void planLine(std::vector<lineStroke>& out, const Line& l, int64_t frame, int W, int H, int ox, int oy,
              RandMaker makeRand) {
  const double x0 = std::min(l.X0, l.X1), x1 = std::max(l.X0, l.X1);
  const double y0 = std::min(l.Y0, l.Y1), y1 = std::max(l.Y0, l.Y1);
  const double reach =
      std::hypot(x1 - x0, y1 - y0) * l.Jag + std::abs(l.Sag) + l.Width + 4 + 0.5 * std::max(x1 - x0, y1 - y0);
  const double cx = (x0 + x1) / 2 - ox, cy = (y0 + y1) / 2 - oy;
  // Phrased as a negated conjunction so that NaN coordinates fail it and the line is dropped.
  if (!(cx + reach >= 0 && cy + reach >= 0 && cx - reach < W && cy - reach < H)) return;
  float alpha = static_cast<float>((1 - l.Age / l.Life) * l.Alpha);
  if (l.Jag > 0) {
    // Seeded from the full frame, so the flicker changes every step while the path holds for two.
    auto flicker = make(makeRand, l.Seed ^ frame);
    alpha *= static_cast<float>(0.55 + 0.45 * flicker->Float64());
  }
  // Kept as an index because later push_back calls may reallocate out and would invalidate a
  // reference.
  const size_t self = out.size();
  out.push_back({l.points(frame, makeRand), l, alpha});
  if (l.Branches > 0 && l.Jag > 0) {
    auto gen = make(makeRand, wrapAdd(wrapMul(l.Seed, 31), frame / 2));
    Line branch = l;
    branch.Width = l.Width * 0.6;
    const float balpha = static_cast<float>(0.7 * alpha);
    const int64_t count = static_cast<int64_t>(out[self].points.size());
    for (int i = 0; i < l.Branches; ++i) {
      // Below(count - 2) plus 1 picks interior points only: 1 to 31 of a 33-point path, never an
      // end.
      const int64_t m = gen->Below(count - 2);
      const Point start = out[self].points[static_cast<size_t>(m + 1)];
      const double theta = std::atan2(l.Y1 - l.Y0, l.X1 - l.X0);
      const double u1 = gen->Float64();
      const double len = std::hypot(l.X1 - l.X0, l.Y1 - l.Y0);
      const double u2 = gen->Float64();
      // Turns up to 0.8 radians to either side of the line's overall direction; the branch spans
      // 0.2 to 0.5 of the line's length.
      const double dir = theta + 1.6 * (u1 - 0.5);
      const double blen = (0.2 + 0.3 * u2) * len;
      out.push_back({jagged(*gen, 4, start.X, start.Y, start.X + std::cos(dir) * blen,
                            start.Y + std::sin(dir) * blen, l.Jag * 1.2),
                     branch, balpha});
    }
  }
}

}  // namespace corv::fx
