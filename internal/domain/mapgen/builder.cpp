/*
 * Turns the layout of one player's side into a full map with a copy for each slot. The place
 * method first builds the side's blockers through wall and blob, which draw from the builder's
 * generator, then sends every position through each slot's transform and appends the results to m.
 * The order of draws is part of the result: changing it changes the map a seed gives. baseDeposits
 * stands apart from this flow and draws nothing.
 */
#include "internal/domain/mapgen/builder.h"

#include <cmath>
#include <numbers>

namespace corv::mapgen {

transform identity() {
  return [](Vec2 p) { return p; };
}

transform rot180(double w, double h) {
  return [w, h](Vec2 p) { return Vec2{w - p[0], h - p[1]}; };
}

transform quarterTurns(int k, double s) {
  return [k, s](Vec2 p) {
    // With k = 1 and s = 6400, (100, 250) becomes (6150, 100); a k of 0 or less leaves the point
    // alone.
    for (int i = 0; i < k; ++i) p = Vec2{s - p[1], p[0]};
    return p;
  };
}

std::vector<world::Blocker> builder::wall(const std::vector<Vec2>& points, double size) {
  std::vector<world::Blocker> out;
  for (size_t j = 0; j + 1 < points.size(); ++j) {
    const Vec2 a = points[j];
    const double dx = points[j + 1][0] - a[0];
    const double dy = points[j + 1][1] - a[1];
    const double length = std::sqrt(dx * dx + dy * dy);
    // 160 units at size 95 give 160 ÷ 52.25 = 3.06, so three steps. Steps stay under 1.1 × size,
    // so neighbouring discs overlap even when jitter pulls them apart.
    int n = static_cast<int>(length / (0.55 * size));
    // Even a zero-length segment needs one step, as t divides by n.
    if (n < 1) n = 1;
    // Later segments start at 1: their first point is the previous segment's last.
    for (int k = j == 0 ? 0 : 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n;
      // Named locals fix the draw order as radius, x, y; drawing inside the braces below would
      // take x first.
      const double e = rng.Float64();
      const double f = rng.Float64();
      const double g = rng.Float64();
      out.push_back(world::Blocker{
          a[0] + dx * t + (f - 0.5) * size * 0.35,
          a[1] + dy * t + (g - 0.5) * size * 0.35,
          (0.85 + 0.3 * e) * size,
      });
    }
  }
  return out;
}

std::vector<world::Blocker> builder::blob(double x, double y, double size) {
  std::vector<world::Blocker> out;
  out.push_back(world::Blocker{x, y, 0.8 * size});
  const int m = static_cast<int>(rng.Below(3)) + 5;
  for (int i = 0; i < m; ++i) {
    const double theta = i * 2 * std::numbers::pi / m + 0.6 * rng.Float64();
    // Below 0.6 × size, a satellite's centre lies inside the centre disc.
    const double distance = (0.35 + 0.25 * rng.Float64()) * size;
    const double r = (0.45 + 0.2 * rng.Float64()) * size;
    out.push_back(world::Blocker{x + std::cos(theta) * distance, y + std::sin(theta) * distance, r});
  }
  return out;
}

std::vector<Deposit> baseDeposits(int energyAmount, int biomassAmount, int energyCount, Vec2 ref, Vec2 base) {
  std::vector<Deposit> out;
  // When ref equals base, atan2(0, 0) gives 0 and the arc centres on +x.
  const double theta0 = std::atan2(base[1] - ref[1], base[0] - ref[0]);
  for (int i = 0; i < energyCount; ++i) {
    // A single deposit has no arc to spread over: it goes straight out.
    const double theta = energyCount > 1 ? theta0 - 1.25 + i * 2.5 / (energyCount - 1) : theta0;
    out.push_back(Deposit{resource::ResourceType::Energy, base[0] + 250 * std::cos(theta),
                          base[1] + 250 * std::sin(theta), energyAmount});
  }
  for (const double side : {-1.8, 1.8}) {
    const double theta = theta0 + side;
    out.push_back(Deposit{resource::ResourceType::Biomass, base[0] + 270 * std::cos(theta),
                          base[1] + 270 * std::sin(theta), biomassAmount});
  }
  return out;
}

void builder::place(const std::vector<transform>& transforms, const sideLayout& layout) {
  // Built once, before the slot loop: drawing again per slot would give players different walls.
  std::vector<world::Blocker> side;
  for (const auto& line : layout.walls) {
    for (const auto& b : wall(line, kWallSize)) side.push_back(b);
  }
  for (const blobSpec& c : layout.blobs) {
    for (const auto& b : blob(c.X, c.Y, c.Size)) side.push_back(b);
  }
  for (size_t i = 0; i < transforms.size(); ++i) {
    const transform& t = transforms[i];
    m.Starts.push_back(t(layout.start));
    // Each slot's run of base sites begins with its start.
    m.BaseSites.push_back(t(layout.start));
    for (const Vec2& p : layout.sites) m.BaseSites.push_back(t(p));
    for (const world::Blocker& b : side) {
      // Only the centre moves; turns keep distances, so the radius carries over.
      const Vec2 p = t(Vec2{b.X, b.Y});
      m.Blockers.push_back(world::Blocker{p[0], p[1], b.R});
    }
    for (const chokeSpec& c : layout.chokes) {
      const Vec2 p = t(Vec2{c.X, c.Y});
      m.Chokes.push_back(Choke{p[0], p[1], c.Width, c.Seals, static_cast<int>(i)});
    }
    if (!layout.plateau.empty()) {
      world::Plateau pl;
      for (const Vec2& p : layout.plateau) pl.Outline.push_back(t(p));
      m.Plateaus.push_back(std::move(pl));
    }
    for (const Deposit& d : layout.deposits) {
      const Vec2 p = t(Vec2{d.X, d.Y});
      m.Deposits.push_back(Deposit{d.Type, p[0], p[1], d.Amount});
    }
  }
}

}  // namespace corv::mapgen
