// Match set-up: a built map put into a fresh world, and every player's starting base.
#include <cmath>

#include "internal/domain/mapgen/mapgen.h"

namespace corv::mapgen {

namespace {

// Starting stock of every player.
constexpr int kStartEnergy = 200;
constexpr int kStartBiomass = 100;
// The starting workers stand on an arc this far from the start point, this many radians apart.
constexpr int kStartWorkers = 5;
constexpr double kWorkerReach = 130;
constexpr double kWorkerSpread = 0.35;

}  // namespace

void Map::Apply(world::World& w) const {
  w.SetBlockers(Blockers);
  w.SetPlateaus(Plateaus);
  w.BaseSites = BaseSites;
  for (const Deposit& d : Deposits) w.SpawnNode(d.Type, d.X, d.Y, d.Amount);
}

std::unique_ptr<world::World> NewMatch(const Map& m, int64_t seed, std::span<const unit::Race> races) {
  auto w = world::NewSized(m.W, m.H);
  w->TerrainSeed = seed;
  m.Apply(*w);
  for (size_t i = 0; i < races.size() && i < m.Starts.size(); ++i) {
    SeedStart(*w, static_cast<int>(i), races[i], m.Starts[i][0], m.Starts[i][1]);
  }
  return w;
}

void SeedStart(world::World& w, int player, unit::Race race, double x, double y) {
  resource::PlayerResources& res = w.EnsurePlayer(player);
  res.Energy = kStartEnergy;
  res.Biomass = kStartBiomass;

  const building::BuildingType hqType = HQFor(race);
  const building::BuildingStats hq = building::StatsFor(hqType);
  w.CompleteBuilding(w.SpawnBuilding(hqType, player, x - hq.Width * 0.5, y - hq.Height * 0.5));

  // The workers stand behind the headquarters, on the side away from the map centre.
  const double theta0 = std::atan2(y - w.WorldH * 0.5, x - w.WorldW * 0.5);
  const unit::UnitType workerType = WorkerFor(race);
  const int supply = unit::StatsFor(workerType).Supply;
  for (int i = 0; i < kStartWorkers; ++i) {
    const double theta = theta0 + (i - 2) * kWorkerSpread;
    unit::Unit* u = w.SpawnUnit(workerType, player, x + kWorkerReach * std::cos(theta),
                                y + kWorkerReach * std::sin(theta));
    w.EnsurePlayer(player).CurrentSupply += supply;
    if (const resource::Node* n = nearestEnergy(w, u->X, u->Y)) {
      command::Command c;
      c.Type = command::CommandType::Gather;
      c.TargetID = n->ID;
      w.SetCommand(u->ID, c);
    }
  }
}

building::BuildingType HQFor(unit::Race race) { return building::RolesFor(race).HQ; }

unit::UnitType WorkerFor(unit::Race race) { return unit::WorkerOf(race); }

const resource::Node* nearestEnergy(const world::World& w, double x, double y) {
  const resource::Node* best = nullptr;
  double bestDist = 0;
  // Ascending IDs, so a later node wins only when strictly nearer.
  for (const auto& [id, n] : w.Nodes) {
    if (n.Type != resource::ResourceType::Energy || n.Amount <= 0) continue;
    const double d = std::hypot(n.X - x, n.Y - y);
    if (best == nullptr || d < bestDist) {
      best = &n;
      bestDist = d;
    }
  }
  return best;
}

}  // namespace corv::mapgen
