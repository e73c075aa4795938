// Where a structure may stand: the ground check every player shares, the faction rules of one
// player, and the biomass deposits that extractors mine.
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

const base::Error ErrBlocked("site is blocked");
const base::Error ErrNoDeposit("extractor must be built on an untapped deposit");
const base::Error ErrNoSilk("rivuziva must build on their own silk");
const base::Error ErrNoPower("vavuzoviv must build inside a power field");

namespace {

bool within(double ax, double ay, double bx, double by, double r) {
  return std::hypot(ax - bx, ay - by) <= r;
}

}  // namespace

bool needsSilk(building::BuildingType t) {
  const int i = static_cast<int>(t);
  return i >= 0 && i < building::NumBuildingTypes && building::StatsFor(t).Race == unit::Race::Rivuziva &&
         t != building::BuildingType::EggSac && t != building::BuildingType::SilkExtractor;
}

std::optional<base::Error> World::CanPlace(building::BuildingType t, double x, double y) const {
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

std::optional<base::Error> World::CanPlaceFor(int p, building::BuildingType t, double x, double y) const {
  if (auto err = CanPlace(t, x, y)) return err;
  const building::BuildingStats s = building::StatsFor(t);
  const double cx = x + s.Width / 2.0;
  const double cy = y + s.Height / 2.0;
  if (needsSilk(t) && !creepAt(p, cx, cy).OwnSilk) return ErrNoSilk;
  if (needsPower(t) && !poweredAt(p, cx, cy)) return ErrNoPower;
  return std::nullopt;
}

const resource::Node* World::untappedDeposit(resource::ResourceType kind, double x, double y) const {
  const resource::Node* n = depositAt(kind, x, y);
  if (n == nullptr) return nullptr;
  // Any extractor near the deposit taps it: a rival's, or one still under construction.
  for (const auto& [id, b] : Buildings) {
    if (!b.Alive || !building::IsExtractor(b.Type)) continue;
    if (within(b.CenterX(), b.CenterY(), n->X, n->Y, kDepositReach)) return nullptr;
  }
  return n;
}

}  // namespace corv::world
