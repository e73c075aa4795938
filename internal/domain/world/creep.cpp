// Silk and tissue: the discs each faction's structures and strands lay, rebuilt at the start of
// every step, the bucket grid that makes looking them up cheap, and what the ground does to the
// units on it: crawling speed, dissolving, knitting and healing.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Largest radius of a Rivuziva structure's silk and of a Rirudi Viruzezo structure's tissue.
constexpr double kSilkMax = 380;
constexpr double kTissueMax = 340;
// How fast a finished structure's disc grows, per second.
constexpr double kGrowth = 10;
// Silk radius around a woven strand.
constexpr double kStrandSilk = 130;
// Radius of a Web Trap's platform and of a power field.
constexpr double kPlatformRadius = 140;
constexpr double kPowerRadius = 380;
// Side of one bucket of the disc grid, in world units.
constexpr double kBucket = 128;

// Speed factors: enemy silk, enemy tissue, a flyer tangled in an enemy canopy, a full gut.
constexpr double kOnEnemySilk = 0.7;
constexpr double kOnEnemyTissue = 0.85;
constexpr double kTangled = 0.6;
constexpr double kGutted = 0.6;

// Hit points per second enemy tissue dissolves; share of MaxHP per second a structure knits; hit
// points per second own tissue heals.
constexpr double kDissolveRate = 0.6;
constexpr double kKnitShare = 0.004;
constexpr double kTissueHeal = 1.2;

// The bucket column (or row) of a coordinate, clamped into 0..n-1. A value that is not a number
// lands in the first bucket, where no disc can hold it.
int bucketOf(double v, int n) {
  const double f = std::floor(v / kBucket);
  if (!(f > 0)) return 0;
  if (f >= n - 1) return n - 1;
  return static_cast<int>(f);
}

bool holds(const world::Creep& c, double x, double y) { return std::hypot(x - c.X, y - c.Y) <= c.R; }

void mark(CreepFlags& f, const world::Creep& c, int owner) {
  const bool own = c.Owner == owner;
  if (c.Kind == CreepKind::Silk) {
    (own ? f.OwnSilk : f.EnemySilk) = true;
  } else {
    (own ? f.OwnTissue : f.EnemyTissue) = true;
  }
}

}  // namespace

void World::spreadCreep(double dt) {
  creep.clear();
  platforms.clear();
  power.clear();
  for (auto& [id, b] : Buildings) {
    if (!b.Alive || !b.IsComplete()) continue;
    const double cx = b.CenterX(), cy = b.CenterY();
    if (b.Race == unit::Race::Rivuziva) {
      b.Spread = std::min(kSilkMax, b.Spread + kGrowth * dt);
      creep.push_back({cx, cy, b.Spread, b.OwnerID, CreepKind::Silk});
    } else if (b.Race == unit::Race::RirudiViruzezo) {
      b.Spread = std::min(kTissueMax, b.Spread + kGrowth * dt);
      creep.push_back({cx, cy, b.Spread, b.OwnerID, CreepKind::Tissue});
    }
    if (b.Type == building::BuildingType::WebTrap) platforms.push_back({cx, cy, kPlatformRadius, b.OwnerID});
    if (powerSource(b.Type)) power.push_back({cx, cy, kPowerRadius, b.OwnerID});
  }
  if (Strands) {
    for (const Strand& s : *Strands) creep.push_back({s.X, s.Y, kStrandSilk, s.Owner, CreepKind::Silk});
  }
  bucketCreep();
}

void World::SettleFields() { spreadCreep(0); }

void World::bucketCreep() {
  const int cols = std::max(1, static_cast<int>(WorldW / kBucket) + 1);
  const int rows = std::max(1, static_cast<int>(WorldH / kBucket) + 1);
  if (cols != creepCols || rows != creepRows || creepCells.size() != static_cast<size_t>(cols) * rows) {
    creepCols = cols;
    creepRows = rows;
    creepCells.assign(static_cast<size_t>(cols) * rows, {});
    creepUsed.clear();
  } else {
    for (const int32_t i : creepUsed) creepCells[i].clear();
    creepUsed.clear();
  }
  for (size_t i = 0; i < creep.size(); ++i) {
    const world::Creep& c = creep[i];
    const int c0 = bucketOf(c.X - c.R, cols), c1 = bucketOf(c.X + c.R, cols);
    const int r0 = bucketOf(c.Y - c.R, rows), r1 = bucketOf(c.Y + c.R, rows);
    for (int r = r0; r <= r1; ++r) {
      for (int col = c0; col <= c1; ++col) {
        const int32_t cell = r * cols + col;
        std::vector<int32_t>& bucket = creepCells[cell];
        if (bucket.empty()) creepUsed.push_back(cell);
        bucket.push_back(static_cast<int32_t>(i));
      }
    }
  }
}

CreepFlags World::creepAt(int owner, double x, double y) const {
  CreepFlags f;
  if (creep.empty()) return f;
  if (creepCols <= 0 || creepRows <= 0 || creepCells.size() != static_cast<size_t>(creepCols) * creepRows) {
    // Discs laid by hand without their buckets: test them all rather than fill a cache during a
    // read, which may run beside another reader.
    for (const world::Creep& c : creep) {
      if (holds(c, x, y)) mark(f, c, owner);
    }
    return f;
  }
  const int cell = bucketOf(y, creepRows) * creepCols + bucketOf(x, creepCols);
  for (const int32_t i : creepCells[cell]) {
    if (i < 0 || static_cast<size_t>(i) >= creep.size()) continue;
    const world::Creep& c = creep[i];
    if (holds(c, x, y)) mark(f, c, owner);
  }
  return f;
}

CreepFlags World::creepUnderUnit(const unit::Unit& u) const {
  if (u.Flying || creep.empty()) return {};
  const auto [cx, cy] = u.Center();
  return creepAt(u.OwnerID, cx, cy);
}

std::vector<world::Creep> World::Creep() const { return creep; }

std::vector<PowerField> World::PowerFields() const { return power; }

void World::updateSpeeds() {
  for (auto& [id, u] : Units) {
    if (!u.Alive) continue;
    double s = u.BaseSpeed * ability::SlowFactor(EffectsOn(id));
    const CreepFlags under = creepUnderUnit(u);
    if (under.EnemySilk) s *= kOnEnemySilk;
    if (under.EnemyTissue) s *= kOnEnemyTissue;
    if (tangled(u)) s *= kTangled;
    if (u.Gut) s *= kGutted;
    u.Speed = s;
  }
}

void World::dissolve(double dt) {
  if (creep.empty()) return;
  for (auto& [id, u] : Units) {
    if (!u.Alive || !creepUnderUnit(u).EnemyTissue) continue;
    double& acc = dissolveAccum[id];
    acc += kDissolveRate * dt;
    const int n = static_cast<int>(acc);
    if (n <= 0) continue;
    acc -= n;
    // Nobody is credited with a unit the ground dissolves.
    u.TakeDamage(n);
  }
}

void World::knitTissue(double dt) {
  for (auto& [id, b] : Buildings) {
    if (!b.Alive || b.Race != unit::Race::RirudiViruzezo || !b.IsComplete() || b.HP >= b.MaxHP) continue;
    double& acc = regenAccum[id];
    acc += kKnitShare * b.MaxHP * dt;
    const int n = static_cast<int>(acc);
    if (n <= 0) continue;
    acc -= n;
    b.HP = std::min(b.HP + n, b.MaxHP);
  }
}

double World::creepRegen(const unit::Unit& u) const {
  if (u.Race != unit::Race::RirudiViruzezo) return 0;
  return creepUnderUnit(u).OwnTissue ? kTissueHeal : 0;
}

bool World::Shrouded(const unit::Unit& u) const {
  return u.Race == unit::Race::Rivuziva && u.Revealed <= 0 && creepUnderUnit(u).OwnSilk;
}

bool World::onPlatform(const unit::CombatTarget& t) const {
  if (platforms.empty()) return false;
  if (const auto* u = dynamic_cast<const unit::Unit*>(&t)) {
    if (u->Race != unit::Race::Rivuziva || u->Flying) return false;
  } else if (const auto* b = dynamic_cast<const building::Building*>(&t)) {
    if (b->Type != building::BuildingType::WebTrap) return false;
  } else {
    return false;
  }
  const auto [cx, cy] = t.Center();
  for (const Platform& p : platforms) {
    if (p.Owner == t.GetOwnerID() && std::hypot(cx - p.X, cy - p.Y) <= p.R) return true;
  }
  return false;
}

}  // namespace corv::world
