// Where a structure may stand: the ground check every player shares, the faction rules of one
// player, and the biomass deposits that extractors mine.
#include <cmath>

#include "internal/domain/world/world.h"

namespace corv::world {

const base::Error ErrBlocked("site is blocked");
const base::Error ErrNoDeposit("extractor must be built on an untapped deposit");
const base::Error ErrNoSilk("rivuziva must build on their own silk");
const base::Error ErrNoPower("vavuzoviv must build inside a power field");

namespace {

// How far from a deposit's centre an extractor's centre may stand, and still counts as tapping it.
constexpr double kDepositReach = 56;
// Radius of a Foundry's or Battery Bank's power field, and of a strand's silk.
constexpr double kPowerRadius = 380;
constexpr double kStrandSilk = 130;

bool isExtractor(building::BuildingType t) {
  return t == building::BuildingType::SilkExtractor || t == building::BuildingType::HemoglobinPump ||
         t == building::BuildingType::DrillRig;
}

bool isPowerSource(building::BuildingType t) {
  return t == building::BuildingType::Foundry || t == building::BuildingType::BatteryBank;
}

// Vavuzoviv structures other than power sources and the extractor stop working outside power.
bool needsPower(building::BuildingType t) {
  return building::StatsFor(t).Race == unit::Race::Vavuzoviv && !isPowerSource(t) && !isExtractor(t) &&
         static_cast<int>(t) >= 0 && static_cast<int>(t) < building::NumBuildingTypes;
}

bool within(double ax, double ay, double bx, double by, double r) {
  return std::hypot(ax - bx, ay - by) <= r;
}

// Whether (x, y) lies on p's own silk: the disc of one of p's standing, finished Rivuziva
// structures (its grown radius) or of one of p's strands.
bool ownSilkAt(const World& w, int p, double x, double y) {
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != p || !b.IsComplete() || b.Race != unit::Race::Rivuziva) continue;
    if (within(b.CenterX(), b.CenterY(), x, y, b.Spread)) return true;
  }
  if (w.Strands) {
    for (const Strand& s : *w.Strands) {
      if (s.Owner == p && within(s.X, s.Y, x, y, kStrandSilk)) return true;
    }
  }
  return false;
}

// Whether (x, y) lies in one of p's power fields: around each standing, finished Foundry and
// Battery Bank of p.
bool ownPowerAt(const World& w, int p, double x, double y) {
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != p || !b.IsComplete() || !isPowerSource(b.Type)) continue;
    if (within(b.CenterX(), b.CenterY(), x, y, kPowerRadius)) return true;
  }
  return false;
}

}  // namespace

bool needsSilk(building::BuildingType t) {
  const int i = static_cast<int>(t);
  return i >= 0 && i < building::NumBuildingTypes && building::StatsFor(t).Race == unit::Race::Rivuziva &&
         t != building::BuildingType::EggSac && t != building::BuildingType::SilkExtractor;
}

std::optional<base::Error> World::CanPlace(building::BuildingType t, double x, double y) {
  const building::BuildingStats s = building::StatsFor(t);
  // Written so that a point that is not a number fails too.
  if (!(x >= 0) || !(y >= 0) || !(x + s.Width <= WorldW) || !(y + s.Height <= WorldH)) return ErrBlocked;
  const CellRange r = footprintCells(x, y, s.Width, s.Height);
  for (int row = r.R0; row < r.R1; ++row) {
    for (int col = r.C0; col < r.C1; ++col) {
      if (!Grid.Valid(col, row) || Grid.IsCollidable(col, row)) return ErrBlocked;
    }
  }
  if (const auto kind = building::ExtractsFrom(t)) {
    if (untappedDeposit(*kind, x + s.Width / 2.0, y + s.Height / 2.0) == nullptr) return ErrNoDeposit;
  }
  return std::nullopt;
}

std::optional<base::Error> World::CanPlaceFor(int p, building::BuildingType t, double x, double y) {
  if (auto err = CanPlace(t, x, y)) return err;
  const building::BuildingStats s = building::StatsFor(t);
  const double cx = x + s.Width / 2.0;
  const double cy = y + s.Height / 2.0;
  if (needsSilk(t) && !ownSilkAt(*this, p, cx, cy)) return ErrNoSilk;
  if (needsPower(t) && !ownPowerAt(*this, p, cx, cy)) return ErrNoPower;
  return std::nullopt;
}

resource::Node* World::untappedDeposit(resource::ResourceType kind, double x, double y) {
  resource::Node* n = depositAt(kind, x, y);
  if (n == nullptr) return nullptr;
  // Any extractor near the deposit taps it: a rival's, or one still under construction.
  for (const auto& [id, b] : Buildings) {
    if (!b.Alive || !isExtractor(b.Type)) continue;
    if (within(b.CenterX(), b.CenterY(), n->X, n->Y, kDepositReach)) return nullptr;
  }
  return n;
}

}  // namespace corv::world
