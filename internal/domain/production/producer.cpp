/*
 * Puts a unit in the queue only after room, technology, supply and price have passed, in that
 * order.
 */
#include "internal/domain/production/producer.h"

#include "internal/domain/techtree/techtree.h"

namespace corv::production {

bool Producer::QueueUnit(unit::UnitType u, std::span<const building::BuildingType> have,
                         resource::PlayerResources& res, const resource::Cost& cost, double buildTime) {
  // A producer left at the default MaxQueue of 0 refuses every unit.
  if (static_cast<int>(Queue.size()) >= MaxQueue) return false;
  if (!techtree::CanTrain(techtree::GetTechReqs(u), have)) return false;
  const int supply = unit::StatsFor(u).Supply;
  if (!res.HasSupply(supply)) return false;
  // Paying comes last because nothing after it can refuse.
  if (!res.Spend(cost)) return false;
  res.AllocateSupply(supply);
  Queue.push_back(QueueItem{u, buildTime, 0});
  return true;
}

}  // namespace corv::production
