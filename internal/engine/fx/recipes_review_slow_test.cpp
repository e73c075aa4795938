// Review strips of the recipes, one picture per faction: each row one effect on a grey ground,
// each column a tenth of a second later, for two seconds. Hits, arcs and beams are fired again
// every half second so each shows in more than one column; burning is called every frame as the
// building renderer does. The checks are what a glance would confirm, and that two runs give
// the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "internal/engine/fx/burst.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/fx/fxscene_test.h"

namespace corv::fx {
namespace {

constexpr int kCell = 128;
constexpr int kColumns = 20;
constexpr double kStep = 1.0 / 60;
// The ground point of every effect sits at (0, 0); a cell shows the world from (-64, -84).
constexpr int kLeft = -64, kTop = -84;

struct reviewRow {
  const char* name;
  // Called on every frame with the frame's time since the start.
  std::function<void(Effects&, burstQueue&, double)> frame;
};

// Whether t is the first frame of a half-second.
bool every(double t, double period) {
  const double k = t / period;
  return std::abs(k - std::round(k)) < kStep / period / 2;
}

std::vector<reviewRow> rowsFor(Race race) {
  const Material m = MaterialFor(race);
  return {
      {"hit",
       [race](Effects& e, burstQueue&, double t) {
         if (every(t, 0.5)) e.Hit(race, 0, -8, 24);
       }},
      {"death",
       [race](Effects& e, burstQueue&, double t) {
         if (t == 0) e.Death(race, 0, 0, 24, 10);
       }},
      {"burning 0.5", [race](Effects& e, burstQueue&, double) { e.Burning(race, 0, 0, 64, 0.5); }},
      {"burning 0.75", [race](Effects& e, burstQueue&, double) { e.Burning(race, 0, 0, 64, 0.75); }},
      {"burning 1", [race](Effects& e, burstQueue&, double) { e.Burning(race, 0, 0, 64, 1); }},
      {"goo splat",
       [m](Effects& e, burstQueue&, double t) {
         if (t == 0) e.GooSplat(0, 0, 20, m.Goo, m.Fluid);
       }},
      {"silk burst",
       [](Effects& e, burstQueue&, double t) {
         if (t == 0) e.SilkBurst(0, -10, 40);
       }},
      {"fireball",
       [m](Effects& e, burstQueue&, double t) {
         if (t == 0) e.Fireball(0, 0, 20, m.Haze);
       }},
      {"arc",
       [m](Effects& e, burstQueue&, double t) {
         if (every(t, 0.5)) e.Arc(-50, -10, 50, -30, 0.3, m.Core);
       }},
      {"beam",
       [m](Effects& e, burstQueue&, double t) {
         if (every(t, 0.5)) e.Beam(-50, 10, 50, -40, m.Core, 2);
       }},
      {"structure",
       [race](Effects& e, burstQueue& q, double t) {
         if (t == 0) q.structure(race, 0, -10, 80);
         q.update(e, kStep);
       }},
  };
}

// The strip of one faction.
Image strip(Race race) {
  const std::vector<reviewRow> rows = rowsFor(race);
  Image out(kColumns * kCell, static_cast<int>(rows.size()) * kCell);
  out.Fill({20, 20, 24, 255});
  for (size_t r = 0; r < rows.size(); ++r) {
    Effects fx(nullptr, [] { return 0.0; });
    burstQueue q;
    Image cell(kCell - 2, kCell - 2);
    int frameNo = 0;
    for (int col = 0; col < kColumns; ++col) {
      // Column 0 shows the first frame; each later column six frames (a tenth of a second) on.
      const int until = col == 0 ? 1 : col * 6 + 1;
      for (; frameNo < until; ++frameNo) {
        rows[r].frame(fx, q, frameNo * kStep);
        std::lock_guard lock(fx.mu);
        fx.step(static_cast<float>(kStep));
      }
      cell.Fill({112, 112, 116, 255});
      {
        std::lock_guard lock(fx.mu);
        fx.drawParticles(cell, fx.decals, kLeft, kTop);
        fx.drawParticles(cell, fx.parts, kLeft, kTop);
        fx.drawLines(cell, kLeft, kTop);
        fx.drawLight(cell, kLeft, kTop);
      }
      for (int y = 0; y < cell.height; ++y)
        for (int x = 0; x < cell.width; ++x)
          out.Set(col * kCell + 1 + x, static_cast<int>(r) * kCell + 1 + y, cell.At(x, y));
    }
  }
  return out;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FxReview, RecipeStripsPerFaction) {
  const struct {
    Race race;
    const char* file;
  } factions[] = {{Race::Rivuziva, "fx_recipes_rivuziva.png"},
                  {Race::RirudiViruzezo, "fx_recipes_rirudi_viruzezo.png"},
                  {Race::Vavuzoviv, "fx_recipes_vavuzoviv.png"}};
  for (const auto& f : factions) {
    SCOPED_TRACE(f.file);
    const Image first = strip(f.race);
    ASSERT_TRUE(fxscene::writeReview(first, f.file));
    const std::string once = bytesOf(std::string("review/") + f.file);
    ASSERT_TRUE(fxscene::writeReview(strip(f.race), f.file));
    EXPECT_EQ(bytesOf(std::string("review/") + f.file), once);
    // Every row shows something over the grey ground in its first half second.
    for (int r = 0; r < first.height / kCell; ++r) {
      int changed = 0;
      for (int col = 0; col < 5; ++col)
        for (int y = 1; y < kCell - 1; ++y)
          for (int x = 1; x < kCell - 1; ++x)
            if (first.At(col * kCell + x, r * kCell + y) != (grevel::render::Pixel{112, 112, 116, 255}))
              ++changed;
      EXPECT_GT(changed, 20) << "row " << r;
    }
  }
}

}  // namespace
}  // namespace corv::fx
