// The economy rules that turn resources into units and upgrades and back: training queues, rally
// points, research, regeneration, harvest size and selling.
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Elite units mend this share of their MaxHP per second.
constexpr double kEliteRepairShare = 0.01;

// Gives callers a reference to one shared empty set, so a player without upgrades can be read
// without adding an entry to Upgrades.
const upgrade::Levels& noLevels() {
  static const upgrade::Levels none;
  return none;
}

}  // namespace

// Missing, dead and foreign buildings all give null. Construction sites pass, so callers that need
// a finished building must check IsComplete themselves.
building::Building* World::ownedBuilding(int p, uint64_t id) {
  const auto it = Buildings.find(id);
  if (it == Buildings.end() || !it->second.Alive || it->second.OwnerID != p) return nullptr;
  return &it->second;
}

// The world's own checks come first and the producer is asked last, since its QueueUnit takes the
// payment and may still refuse for supply, technology or a full queue.
bool World::QueueUnit(int p, uint64_t id, unit::UnitType u) {
  const auto pr = Producers.find(id);
  if (pr == Producers.end()) return false;
  const auto b = Buildings.find(id);
  if (b == Buildings.end() || !b->second.Alive || b->second.OwnerID != p || !b->second.IsComplete())
    return false;
  if (!building::CanProduce(b->second.Type, u)) return false;
  const std::vector<building::BuildingType> have = GetActiveBuildings(p);
  return pr->second.QueueUnit(u, have, EnsurePlayer(p), unit::Cost(u), unit::StatsFor(u).BuildTime);
}

// Refunds the full price whatever the training progress.
bool World::CancelProduction(int p, uint64_t id) {
  if (ownedBuilding(p, id) == nullptr) return false;
  const auto pr = Producers.find(id);
  if (pr == Producers.end() || pr->second.Queue.empty()) return false;
  // The most recently queued unit goes first; the one in training only when it is alone.
  const unit::UnitType u = pr->second.Queue.back().UnitType;
  pr->second.Queue.pop_back();
  resource::PlayerResources& res = EnsurePlayer(p);
  const resource::Cost c = unit::Cost(u);
  res.Energy += c.Energy;
  res.Biomass += c.Biomass;
  res.FreeSupply(unit::StatsFor(u).Supply);
  return true;
}

// Works on construction sites too, and silently does nothing for a building the player does not
// own.
void World::SetRallyPoint(int p, uint64_t id, double x, double y) {
  building::Building* b = ownedBuilding(p, id);
  if (b == nullptr) return;
  b->RallySet = true;
  b->RallyX = x;
  b->RallyY = y;
  // Zero means no node. Without this reset an earlier node rally would survive the new point.
  b->RallyNodeID = 0;
}

// Stores the node's position beside its ID, so units that do not gather still have a point to walk
// to.
bool World::SetRallyNode(int p, uint64_t id, uint64_t n) {
  building::Building* b = ownedBuilding(p, id);
  const auto node = Nodes.find(n);
  if (b == nullptr || node == Nodes.end()) return false;
  b->RallySet = true;
  b->RallyX = node->second.X;
  b->RallyY = node->second.Y;
  b->RallyNodeID = n;
  return true;
}

// Payment is the last check, so a refusal for any other reason costs nothing.
bool World::StartResearch(int p, uint64_t id, upgrade::UpgradeType k) {
  const std::optional<upgrade::Definition> def = upgrade::DefinitionFor(k);
  if (!def) return false;
  const building::Building* b = ownedBuilding(p, id);
  if (b == nullptr || !b->IsComplete() || b->Type != def->ResearchedAt || Research.contains(id)) return false;
  const auto lv = Upgrades.find(p);
  // The level already reached also indexes the next step: level 0 looks up the requirement, price
  // and time of the first level.
  const int level = lv == Upgrades.end() ? 0 : upgrade::level(lv->second, k);
  if (level >= def->MaxLevel) return false;
  // One job per upgrade and player, even across several buildings. Two at once would both be
  // priced from the same level yet raise it twice.
  for (const auto& [bid, job] : Research) {
    if (job.OwnerID == p && job.Type == k) return false;
  }
  if (const auto need = def->RequiresAt(level)) {
    bool found = false;
    for (const auto& [bid, other] : Buildings) {
      if (other.Alive && other.OwnerID == p && other.IsComplete() && other.Type == *need) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  if (!EnsurePlayer(p).Spend(def->CostAt(level))) return false;
  Research[id] = ResearchJob{k, p, 0, def->TimeAt(level)};
  return true;
}

int World::UpgradeLevel(int p, upgrade::UpgradeType k) const {
  const auto lv = Upgrades.find(p);
  return lv == Upgrades.end() ? 0 : upgrade::level(lv->second, k);
}

// Walks a sorted list of IDs, because jobs are erased from Research inside the loop.
void World::tickResearch(double dt) {
  for (const uint64_t id : sortedIDs(Research)) {
    const auto job = Research.find(id);
    const auto b = Buildings.find(id);
    if (b == Buildings.end() || !b->second.Alive || !b->second.IsComplete()) {
      // The job dies with its building; what was paid is lost.
      Research.erase(job);
      continue;
    }
    if (!Powered(b->second)) continue;  // waits without losing progress
    job->second.Elapsed += dt;
    if (job->second.Elapsed >= job->second.Total) {
      // Copied first, because erasing the job invalidates the iterator that grantUpgrade's
      // arguments would be read from.
      const ResearchJob done = job->second;
      Research.erase(job);
      grantUpgrade(done.OwnerID, done.Type);
    }
  }
}

// The level must rise before the loop, so that living units are updated from the new one.
void World::grantUpgrade(int p, upgrade::UpgradeType k) {
  upgrade::UpgradeStatus& st = Upgrades[p][k];
  st.Level++;
  st.Research = 0;
  for (auto& [id, u] : Units) {
    if (u.Alive && u.OwnerID == p) applyUpgradesTo(u);
  }
}

void World::regenerate(double dt) {
  for (auto& [id, u] : Units) {
    if (!u.Alive) continue;
    // Counted before the full-health test and before the rates are read, so this step's time
    // already counts towards recovery.
    u.SinceHit += dt;
    if (u.HP >= u.MaxHP) continue;
    const auto lv = Upgrades.find(u.OwnerID);
    double rate = upgrade::RegenPerSecond(lv == Upgrades.end() ? noLevels() : lv->second, u.Race);
    rate += creepRegen(u) + recoveryRate(u);
    if (u.Rank() == unit::Rank::Elite) rate += kEliteRepairShare * u.MaxHP;
    rate += oxygenRate(u);
    if (rate <= 0) continue;
    // HP is whole, so fractions wait here. At 1 HP per second and 0.05-second steps, a point
    // arrives about every 20 steps. Units with no positive rate never reach this line and get no
    // entry from it.
    double& acc = regenAccum[id];
    acc += rate * dt;
    const int whole = static_cast<int>(std::trunc(acc));
    if (whole >= 1) {
      acc -= whole;
      u.HP = std::min(u.HP + whole, u.MaxHP);
      u.DirtyMask |= state::DirtyHP;
    }
  }
}

int World::harvestPerCycle(const unit::Unit& u) const {
  const auto lv = Upgrades.find(u.OwnerID);
  const double m = upgrade::HarvestMultiplier(lv == Upgrades.end() ? noLevels() : lv->second, u.Race);
  // Adding 0.5 before truncation rounds to the nearest whole: a multiplier of 1.2 gives 2.9 and so
  // 2, while 1.25 gives 3.
  return static_cast<int>(2 * m + 0.5);
}

// For a finished building that cost 150 and has half its HP, the factor is 0.5 * 0.5 = 0.25, and
// 37.5 is cut to 37.
std::pair<int, int> World::SellValue(uint64_t id) const {
  const auto it = Buildings.find(id);
  if (it == Buildings.end() || !it->second.Alive) return {0, 0};
  const building::Building& b = it->second;
  double f = b.IsComplete() ? 0.5 : 0.75;
  if (b.MaxHP > 0) f *= static_cast<double>(b.HP) / b.MaxHP;
  const resource::Cost c = building::CostFor(b.Type);
  return {static_cast<int>(c.Energy * f), static_cast<int>(c.Biomass * f)};
}

bool World::SellBuilding(int p, uint64_t id) {
  building::Building* b = ownedBuilding(p, id);
  if (b == nullptr) return false;
  resource::PlayerResources& res = EnsurePlayer(p);
  // Must run before HP and Alive are cleared below, because a dead building is worth {0, 0}.
  const auto [energy, biomass] = SellValue(id);
  res.Energy += energy;
  res.Biomass += biomass;
  // Units in the queue come back at their full price. Their supply stays taken until the step
  // removes the building.
  if (const auto pr = Producers.find(id); pr != Producers.end()) {
    for (const production::QueueItem& item : pr->second.Queue) {
      const resource::Cost c = unit::Cost(item.UnitType);
      res.Energy += c.Energy;
      res.Biomass += c.Biomass;
    }
  }
  if (const auto job = Research.find(id); job != Research.end()) {
    if (const auto def = upgrade::DefinitionFor(job->second.Type)) {
      const auto lv = Upgrades.find(p);
      // The level cannot have risen through research since this job began, as StartResearch
      // refuses a second job for the same upgrade. CostAt therefore gives the price that was paid.
      const int level = lv == Upgrades.end() ? 0 : upgrade::level(lv->second, job->second.Type);
      const resource::Cost c = def->CostAt(level);
      res.Energy += c.Energy;
      res.Biomass += c.Biomass;
    }
    Research.erase(job);
  }
  b->HP = 0;
  b->Alive = false;
  // Marks this death as a sale for the step that removes the building.
  sold.insert(id);
  return true;
}

}  // namespace corv::world
