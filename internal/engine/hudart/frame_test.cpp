#include "internal/engine/hudart/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "grevel/task/group.h"
#include "internal/engine/hudart/frame_painter.h"

namespace corv::hudart {
namespace {

constexpr int kRaces[] = {0, 1, 2};

Theme frameTheme(int r) { return ThemeFor(static_cast<unit::Race>(r)); }

// A small panel: one pod below the top edge with a screen inside it.
Frame panel() {
  Frame f;
  f.W = 240;
  f.H = 120;
  f.Pods = {MakeRect(10, 30, 230, 110)};
  f.Screens = {MakeRect(40, 50, 200, 95)};
  f.Scale = 1;
  f.Seed = 5;
  return f;
}

bool allTransparent(const Image& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != grevel::render::Pixel{}) return false;
  return true;
}

size_t countMat(const painter& p, uint8_t m) { return std::count(p.mat.begin(), p.mat.end(), m); }

// Runs the relief steps only (outline, heights, domes).
painter relief(const Frame& f, int race) {
  painter p(f, frameTheme(race), 1);
  p.shape();
  p.features();
  return p;
}

TEST(Paint, DegenerateSizesAndScales) {
  for (int race : kRaces) {
    Frame f = panel();
    f.W = 0;
    f.H = -4;
    Image tiny = Paint(f, frameTheme(race));
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.height, 1);

    // A scale of zero, below zero or NaN paints at scale 1.
    Frame one = panel();
    Image ref = PaintBands(one, frameTheme(race), 1);
    for (double bad : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
      Frame g = panel();
      g.Scale = bad;
      EXPECT_EQ(PaintBands(g, frameTheme(race), 1), ref) << "race " << race << " scale " << bad;
    }
    // An infinite scale is nonsense but must neither crash nor hang.
    Frame inf = panel();
    inf.Scale = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Paint(inf, frameTheme(race)).width, 240);
  }
}

TEST(Paint, TinyScaleStillEnds) {
  // Steps along the top edge that no longer move x must not loop for ever.
  Frame f = panel();
  f.Pods = {MakeRect(1000, 30, 1230, 110)};
  f.W = 1300;
  f.Scale = 1e-18;
  painter lobed(f, frameTheme(1), 1);
  lobed.shape();
  EXPECT_LE(lobed.lobeList.size(), 1u);
  painter riveted(f, frameTheme(2), 1);
  riveted.shape();
  riveted.features();
  SUCCEED();
}

TEST(Paint, WithoutPodsEverythingIsTransparent) {
  for (int race : kRaces) {
    Frame f = panel();
    f.Pods.clear();
    EXPECT_TRUE(allTransparent(Paint(f, frameTheme(race)))) << "race " << race;
  }
}

TEST(Paint, SameFrameSamePixelsWhateverTheBands) {
  // Heights that do not divide into the bands evenly, and fewer rows than bands.
  for (int race : kRaces) {
    for (int h : {120, 7, 1}) {
      Frame f = panel();
      f.H = h;
      painter one(f, frameTheme(race), 1), eight(f, frameTheme(race), 8);
      Image a = one.run(), b = eight.run();
      EXPECT_EQ(a, b) << "race " << race << " h " << h;
      EXPECT_EQ(one.d, eight.d);
      EXPECT_EQ(one.ds, eight.ds);
      EXPECT_EQ(one.ht, eight.ht);
      EXPECT_EQ(one.param, eight.param);
      EXPECT_EQ(one.mat, eight.mat);
    }
  }
  // And a paint repeated gives the same bytes.
  EXPECT_EQ(Paint(panel(), frameTheme(0)), Paint(panel(), frameTheme(0)));
}

TEST(Paint, FromManyPoolTasksAtOnce) {
  // Painters run inside pool tasks too; their band joins must not starve one another.
  Image ref = PaintBands(panel(), frameTheme(1), 1);
  std::vector<Image> out(24);
  grevel::task::Group g;
  for (size_t k = 0; k < out.size(); ++k) {
    g.Go([&out, k]() -> base::Result<void> {
      out[k] = PaintBands(panel(), frameTheme(1), 8);
      return base::Ok();
    });
  }
  ASSERT_TRUE(g.Wait().ok());
  for (const Image& img : out) EXPECT_EQ(img, ref);
}

TEST(Paint, TopEdgeFeaturesOnlyBelowTheTopEdge) {
  const struct {
    int minY;
    bool features;
  } cases[] = {{0, false}, {-5, false}, {1, true}, {30, true}};
  for (const auto& c : cases) {
    Frame f = panel();
    f.Pods = {MakeRect(10, c.minY, 230, 110)};
    f.Screens.clear();
    painter spiky = relief(f, 0);
    EXPECT_EQ(spiky.spurs.size(), c.features ? 4u : 0u) << "minY " << c.minY;
    painter lobed = relief(f, 1);
    EXPECT_EQ(lobed.lobeList.empty(), !c.features) << "minY " << c.minY;
    painter riveted = relief(f, 2);
    EXPECT_EQ(countMat(riveted, matRivet) > 0, c.features) << "minY " << c.minY;
  }
}

TEST(Paint, SpurOrderAndShape) {
  painter p = relief(panel(), 0);
  ASSERT_EQ(p.spurs.size(), 4u);
  // A-left, B-left, A-right, B-right; the A spurs are the big ones and lean outwards.
  EXPECT_EQ(p.spurs[0].ra, 6.5);
  EXPECT_EQ(p.spurs[1].ra, 4.5);
  EXPECT_EQ(p.spurs[2].ra, 6.5);
  EXPECT_EQ(p.spurs[3].ra, 4.5);
  EXPECT_EQ(p.spurs[0].ax, 24);
  EXPECT_LT(p.spurs[0].bx, p.spurs[0].ax);
  EXPECT_EQ(p.spurs[2].ax, 216);
  EXPECT_GT(p.spurs[2].bx, p.spurs[2].ax);
  // The tips rise above the pod, and the reach grows to cover them.
  EXPECT_EQ(p.spurs[0].by, 4);
  EXPECT_EQ(p.reach, 48);
  EXPECT_GT(countMat(p, matSpur), 0u);
}

TEST(Paint, RivetsNeedAPodWiderThan56) {
  const struct {
    int width;
    double scale;
    bool rivets;
  } cases[] = {{56, 1, false}, {57, 1, true}, {112, 2, false}, {114, 2, true}, {200, 1, true}};
  for (const auto& c : cases) {
    Frame f;
    f.W = 300;
    f.H = 120;
    f.Pods = {MakeRect(20, 20, 20 + c.width, 110)};
    f.Scale = c.scale;
    painter p = relief(f, 2);
    EXPECT_EQ(countMat(p, matRivet) > 0, c.rivets) << "width " << c.width << " scale " << c.scale;
  }
}

TEST(Paint, ReliefOfEdgePixelsStartsFromZero) {
  // The profile of the anti-aliased edge (0 <= d < 0.5) must start at height 0, not at a NaN
  // from a root or power of a negative depth. Without screens only the faction's surface noise
  // is added there.
  const double noiseAbove[] = {6.01, 8.61, 0.26};
  for (int race : kRaces) {
    Frame f = panel();
    f.Screens.clear();
    painter p = relief(f, race);
    size_t edges = 0;
    for (size_t i = 0; i < p.d.size(); ++i) {
      if (p.d[i] < 0 || p.d[i] >= 0.5 || p.mat[i] == matSpur) continue;
      ++edges;
      ASSERT_TRUE(std::isfinite(p.ht[i])) << "race " << race << " at " << i;
      EXPECT_LE(std::abs(p.ht[i]), noiseAbove[race]) << "race " << race << " at " << i;
    }
    EXPECT_GT(edges, 50u) << "race " << race;
  }
}

TEST(Paint, DomesStayInsideAndOffScreens) {
  Frame f = panel();
  f.W = 600;
  f.H = 400;
  f.Pods = {MakeRect(20, 20, 580, 380)};
  f.Screens = {MakeRect(100, 100, 300, 300)};
  for (int race : {1, 2}) {
    painter p = relief(f, race);
    uint8_t dome = race == 1 ? matNodule : matRivet;
    EXPECT_GT(countMat(p, dome), 0u) << "race " << race;
    for (size_t i = 0; i < p.mat.size(); ++i) {
      if (p.mat[i] != dome) continue;
      EXPECT_LE(p.d[i], -1);
      EXPECT_GE(p.ds[i], 0);
    }
  }
}

TEST(Shade, DropShadow) {
  // One-row painters whose distances are set by hand: black at a falling alpha, gone at 12s.
  const struct {
    double scale, d;
    uint8_t alpha;
  } cases[] = {{1, 0.6, 106}, {1, 6, 27}, {1, 11.9, 0}, {1, 12, 0}, {1, 30, 0}, {2, 12, 27}, {2, 24, 0}};
  for (const auto& c : cases) {
    Frame f;
    f.W = 1;
    f.H = 1;
    f.Scale = c.scale;
    painter p(f, frameTheme(2), 1);
    p.d[0] = static_cast<float>(c.d);
    Image img(1, 1);
    p.shade(img);
    EXPECT_EQ(img.At(0, 0), (grevel::render::Pixel{0, 0, 0, c.alpha})) << "d " << c.d << " scale " << c.scale;
  }
  // Just outside the edge the alpha is just below 0.42.
  double a = 0.42 * std::pow(1 - smoothstep(0, 12, 0.6), 2);
  EXPECT_LT(a, 0.42);
  EXPECT_GT(a, 0.41);
}

TEST(Shade, CoverageInsideAndOnTheEdge) {
  // Rirudi Viruzezo without screens has no lights, so the alpha is the lighting pass's alone.
  for (int race : kRaces) {
    Frame f = panel();
    f.Screens.clear();
    painter p(f, frameTheme(race), 1);
    p.shape();
    p.features();
    Image img(p.w, p.h);
    p.shade(img);
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        double d = p.d[static_cast<size_t>(y) * p.w + x];
        uint8_t a = img.At(x, y).a;
        if (d <= -0.5) {
          ASSERT_EQ(a, 255) << "race " << race << " at " << x << "," << y;
        } else if (d <= 0.5) {
          ASSERT_GE(a, 107) << "race " << race << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Shade, ScreensIgnoreTheLight) {
  for (int race : kRaces) {
    painter p = relief(panel(), race);
    Image flat(p.w, p.h);
    p.shade(flat);
    // Tilt every screen pixel steeply: a lit surface would change colour, a screen must not.
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        size_t i = static_cast<size_t>(y) * p.w + x;
        if (p.mat[i] == matScreen) p.ht[i] += static_cast<float>(3 * x + 5 * y);
      }
    Image tilted(p.w, p.h);
    p.shade(tilted);
    size_t screens = 0;
    for (int y = 1; y < p.h - 1; ++y)
      for (int x = 1; x < p.w - 1; ++x) {
        if (p.mat[static_cast<size_t>(y) * p.w + x] != matScreen) continue;
        ++screens;
        ASSERT_EQ(flat.At(x, y), tilted.At(x, y)) << "race " << race << " at " << x << "," << y;
      }
    EXPECT_GT(screens, 1000u);
    EXPECT_NE(flat, tilted) << "the bezels around the screens are lit";
  }
}

TEST(Emissive, RivuzivaLampRule) {
  // (pod, image width, scale, lamps): narrower than int(120s) gets none; overhanging both sides
  // of the image gets none; overhanging one side is fine.
  const struct {
    Rect pod;
    int w;
    double scale;
    bool lamps;
  } cases[] = {
      {MakeRect(10, 30, 129, 110), 300, 1, false},    {MakeRect(10, 30, 130, 110), 300, 1, true},
      {MakeRect(10, 30, 129, 110), 300, 0.999, true},  // int(119.88) = 119
      {MakeRect(-10, 30, 310, 110), 300, 1, false},   {MakeRect(-10, 30, 290, 110), 300, 1, true},
      {MakeRect(10, 30, 310, 110), 300, 1, true},     {MakeRect(10, 0, 200, 110), 300, 1, false},
  };
  for (const auto& c : cases) {
    Frame f;
    f.W = c.w;
    f.H = 120;
    f.Pods = {c.pod};
    f.Scale = c.scale;
    painter p(f, frameTheme(0), 1);
    Image img = p.run();
    // Without lamps: the same picture with the pod's lights suppressed by comparison against the
    // disc the first lamp would draw at its centre.
    double cx = (c.pod.Min.X + c.pod.Max.X) / 2.0 + 9 * c.scale;
    double cy = c.pod.Min.Y + 6 * c.scale;
    grevel::render::Pixel px = img.At(static_cast<int>(cx), static_cast<int>(cy));
    bool lit = px.r > 240 && px.g > 150;
    EXPECT_EQ(lit, c.lamps) << "pod " << c.pod.Min.X << ".." << c.pod.Max.X << " scale " << c.scale;
  }
}

TEST(Emissive, SilkKeepsOffScreensAndNeedsSpurs) {
  // A pod at the top edge has no spurs and so no silk: the lights change nothing outside the
  // screen glow.
  Frame top = panel();
  top.Pods = {MakeRect(10, 0, 230, 110)};
  top.Screens.clear();
  {
    painter p = relief(top, 0);
    Image img(p.w, p.h);
    p.shade(img);
    Image before = img;
    p.emissive(img);
    EXPECT_EQ(img, before);
  }
  // With spurs the silk is drawn, also over transparent pixels above the pod, but never on a
  // screen or within a pixel of one. A screen lies right under the strands here.
  Frame f = panel();
  f.Screens = {MakeRect(14, 33, 226, 60)};
  painter p = relief(f, 0);
  Image img(p.w, p.h);
  p.shade(img);
  Image before = img;
  p.silk(img);
  size_t changed = 0, changedClear = 0, screenPixels = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      float ds = p.ds[static_cast<size_t>(y) * p.w + x];
      if (ds < 0) ++screenPixels;
      if (img.At(x, y) == before.At(x, y)) continue;
      ++changed;
      if (before.At(x, y).a == 0) ++changedClear;
      EXPECT_GE(ds, 1) << x << "," << y;
    }
  EXPECT_GT(screenPixels, 1000u);
  EXPECT_GT(changed, 200u);
  EXPECT_GT(changedClear, 20u);
}

TEST(Emissive, GlowsNeverLightClearPixels) {
  // Rirudi Viruzezo lights are screen glows only; screens reaching beyond the pod keep the
  // outside clear.
  Frame f = panel();
  f.Screens = {MakeRect(0, 0, 60, 60), MakeRect(150, 80, 240, 120)};
  painter p = relief(f, 1);
  Image img(p.w, p.h);
  p.shade(img);
  Image before = img;
  p.emissive(img);
  EXPECT_NE(img, before);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      ASSERT_EQ(img.At(x, y).a, before.At(x, y).a) << x << "," << y;
      if (before.At(x, y).a == 0) {
        ASSERT_EQ(img.At(x, y), before.At(x, y)) << x << "," << y;
      }
    }
}

TEST(Strand, SagsDownwardAndStaysOnItsLayer) {
  Image img(60, 40);
  strand(img, 5, 5, 55, 5, 20, 1.5, rgb{1, 1, 1}, 1);
  // The middle of the strand hangs 20 below its ends.
  EXPECT_GT(img.At(30, 25).a, 100);
  EXPECT_EQ(img.At(30, 5).a, 0);
  EXPECT_GT(img.At(5, 5).a, 0);
  EXPECT_GT(img.At(54, 5).a, 0);
}

}  // namespace
}  // namespace corv::hudart

namespace corv::hudart {
namespace {

TEST(Paint, UnknownRaceKeepsTheSlabButPaintsItPlainly) {
  // Only a hand-made theme can carry another race: it gets the Vavuzoviv outline, but no streaks,
  // edge band or rivets, and a black body.
  Frame f = panel();
  f.Screens.clear();
  Theme odd = frameTheme(2);
  odd.Race = static_cast<unit::Race>(5);
  painter plain(f, odd, 1);
  plain.shape();
  plain.features();
  painter slab = relief(f, 2);
  EXPECT_EQ(plain.d, slab.d);
  EXPECT_EQ(countMat(plain, matRivet), 0u);
  EXPECT_EQ(countMat(plain, matTrim), 0u);
  EXPECT_GT(countMat(slab, matTrim), 0u);
  Image img = plain.run();
  grevel::render::Pixel inner = img.At(120, 80);
  EXPECT_EQ(inner.a, 255);
  EXPECT_LT(inner.r, 40);
}

uint64_t fnv1a(const Image& img) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : img.pix) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(Paint, Goldens) {
  // Pictures pinned byte for byte (made by this painter on Linux). A change here means the art
  // changed: look at the review sheets before updating the values.
  const uint64_t want[] = {12508413506936676107ull, 9475530063981192360ull, 7364668373718050431ull};
  for (int race : kRaces) {
    EXPECT_EQ(fnv1a(Paint(panel(), frameTheme(race))), want[race]) << "race " << race;
  }
}

}  // namespace
}  // namespace corv::hudart
