// The build manager: eleven rules in a fixed order, each of which may send one worker to put up one
// structure, paid from a copy of the player's resources, and at most three orders a pass.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "internal/ai/bot.h"

namespace corv::ai {

using building::BuildingType;

namespace {

// Lattice step of the ring search, and its last ring.
constexpr double kRingStep = 64;
// The outermost ring lies 12 · 64 = 768 from the centre along each axis.
constexpr int kRings = 12;

}  // namespace

// Lists top-left corners for a w × h building whose centre falls on a square lattice around (cx,
// cy), nearest ring first. No candidate is checked here, so some may lie outside the map; the
// caller must test each one.
std::vector<std::pair<double, double>> ringCandidates(double cx, double cy, int worldW, int worldH, double w,
                                                      double h) {
  // Each ring starts at its corner farthest from the map centre.
  const double sx = cx > worldW / 2.0 ? -1 : 1;
  const double sy = cy > worldH / 2.0 ? -1 : 1;
  std::vector<std::pair<double, double>> out;
  // Twelve rings fill a 25 × 25 square without its middle point: 625 - 1 = 624.
  out.reserve(624);
  for (int r = 1; r <= kRings; r++) {
    for (int dy = -r; dy <= r; dy++) {
      for (int dx = -r; dx <= r; dx++) {
        // Keeps only the edge of the square, since inner points were already listed by smaller
        // rings.
        if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
        out.emplace_back(cx + dx * sx * kRingStep - w / 2, cy + dy * sy * kRingStep - h / 2);
      }
    }
  }
  return out;
}

// Counts unfinished sites as well as finished buildings. The difference from complete is therefore
// the number still going up.
int Bot::count(BuildingType t) {
  refreshOrder();
  int n = 0;
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && own(*b) && b->Type == t) n++;
  }
  return n;
}

int Bot::complete(BuildingType t) {
  refreshOrder();
  int n = 0;
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && own(*b) && b->Type == t && b->IsComplete()) n++;
  }
  return n;
}

bool Bot::hasWorkerBuilding(BuildingType t) {
  refreshOrder();
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    // Cargo room is what marks a worker here; buildersFor counts Build orders without this test.
    if (u == nullptr || !own(*u) || u->MaxCargo <= 0) continue;
    const command::Command* c = orderOf(id);
    if (c != nullptr && c->Type == command::CommandType::Build && c->BuildType == static_cast<int>(t))
      return true;
  }
  return false;
}

// Covers both stages of a building on its way: the order a worker still carries and the site not
// yet finished. Most rules use it to keep to one of a type at a time.
bool Bot::pending(BuildingType t) { return count(t) > complete(t) || hasWorkerBuilding(t); }

int Bot::buildersFor(BuildingType t) {
  refreshOrder();
  int n = 0;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr || !own(*u)) continue;
    const command::Command* c = orderOf(id);
    if (c != nullptr && c->Type == command::CommandType::Build && c->BuildType == static_cast<int>(t)) n++;
  }
  return n;
}

int Bot::wantedBarracks(int energy) {
  const int workers = static_cast<int>(ownedWorkers().size());
  // Both divisions round down. Medium with 1100 energy and 20 workers wants max(1100 / 250 + 2, 20
  // / 5) = max(6, 4) = 6, under its cap of 12.
  return std::min(skill.maxBarracks, std::max(energy / skill.bankPerRax + 2, workers / 5));
}

// Does nothing without resources or a headquarters. The roles come from Race, so that must be set
// before the call.
void Bot::manageBuild() {
  const resource::PlayerResources* res = resources();
  if (res == nullptr) return;
  const building::Building* hqp = findOwnHQ();
  if (hqp == nullptr) return;
  // A copy: the rules below give orders but never change the buildings map.
  const building::Building hq = *hqp;
  const building::Roles L = building::RolesFor(Race);
  // Taken once for the whole pass, whereas count and pending look again at each rule. An order
  // given by an earlier rule thus holds back a later one through pending, not through this list.
  const std::vector<BuildingType> act = activeBuildingTypes();
  const auto active = [&](BuildingType t) { return std::find(act.begin(), act.end(), t) != act.end(); };
  budget = *res;
  issued = 0;
  // The energy before any spending. The thresholds in rules 9 to 11 use this figure even after
  // earlier rules have spent; tryBuild still checks what is left in the budget.
  const int energy = res->Energy;

  // Tries one rule's building; true when the pass is full and must end.
  const auto build = [&](BuildingType t) { return tryBuild(t, hq) && passFull(); };

  // 1. Supply.
  if (res->MaxSupply < 200) {
    const int p = buildersFor(L.Supply) + count(L.Supply) - complete(L.Supply);
    const int rax = count(L.Barracks);
    // Each supply building on its way counts as 8 more supply. With 50 of 60 used and two
    // barracks, 10 < 14 orders one; with one already pending, 18 < 14 fails. The second test caps
    // the pending ones, at two when there are no barracks.
    if (res->MaxSupply - res->CurrentSupply + 8 * p < 4 * rax + 6 && p < rax / 2 + 2) {
      if (build(L.Supply)) return;
    }
  }
  // 2. Another headquarters.
  {
    const BuildingType h = hq.Type;
    const int have = count(h);
    int need = have * (TargetWorkers - 2);
    // Applies only to the first expansion; from two headquarters on, the usual worker threshold
    // returns.
    if (opening == OpeningGreedy && have == 1) need = 11;
    if (static_cast<int>(ownedWorkers().size()) >= need && !pending(h) && have < skill.maxHQs) {
      if (build(h)) return;
    }
  }
  // 3. The first barracks.
  if (!active(L.Barracks) && !pending(L.Barracks)) {
    if (build(L.Barracks)) return;
  }
  // 4. The rush opening's second barracks.
  if (opening == OpeningRush && count(L.Barracks) < 2 && !pending(L.Barracks)) {
    // pending holds until the first barracks is finished, so the second is not started beside it.
    if (build(L.Barracks)) return;
  }
  // 5. The extractor.
  if (!active(L.Extractor) && !pending(L.Extractor)) {
    if (build(L.Extractor)) return;
  }
  // 6. Tech.
  if (!active(L.Tech) && !pending(L.Tech)) {
    if (build(L.Tech)) return;
  }
  // 7. Detector.
  if (!active(L.Detector) && !pending(L.Detector)) {
    // One type may fill both the detector and the advanced role. An order given here then makes
    // pending true for rule 8, which stops a second one.
    if (build(L.Detector)) return;
  }
  // 8. The advanced building, once three barracks stand.
  if (count(L.Barracks) >= 3 && !active(L.Advanced) && !pending(L.Advanced)) {
    // count includes unfinished barracks, so a third one still going up is enough.
    if (build(L.Advanced)) return;
  }
  // 9. Defences.
  if (count(L.Defense) < 2 && energy > 200 && !pending(L.Defense)) {
    if (build(L.Defense)) return;
  }
  // 10. More barracks.
  if (count(L.Barracks) < wantedBarracks(energy) && !pending(L.Barracks)) {
    if (build(L.Barracks)) return;
  }
  // 11. More extractors.
  if (count(L.Extractor) < 2 * count(hq.Type) && energy > 150 && !pending(L.Extractor)) {
    if (build(L.Extractor)) return;
  }
}

// Price, site and worker are all checked before anything changes, so a rule that fails leaves the
// budget and the order count as they were and the next rule gets its turn.
bool Bot::tryBuild(BuildingType t, const building::Building& hq) {
  const resource::Cost cost = building::CostFor(t);
  if (!budget.CanAfford(cost)) return false;
  const auto site = findBuildSpot(t, hq);
  if (!site) return false;
  const unit::Unit* worker = idleWorker();
  if (worker == nullptr) return false;
  command::Command c;
  c.Type = command::CommandType::Build;
  c.TargetX = site->first;
  c.TargetY = site->second;
  c.BuildType = static_cast<int>(t);
  give(worker->ID, c);
  const building::BuildingStats s = building::StatsFor(t);
  // The structure is not in the world yet, so its footprint is added by hand. Without it, the ring
  // search of a later rule in this pass could pick the same ground.
  order.standing.push_back(
      {site->first, site->second, static_cast<double>(s.Width), static_cast<double>(s.Height)});
  budget.Spend(cost);
  issued++;
  return true;
}

// Prefers a worker without orders, then a gatherer with empty hands, then one carrying cargo.
// Workers with other orders are left alone, and null means nobody can be spared.
const unit::Unit* Bot::idleWorker() {
  const std::vector<uint64_t> workers = ownedWorkers();
  const unit::Unit* empty = nullptr;
  const unit::Unit* loaded = nullptr;
  for (const uint64_t id : workers) {
    const unit::Unit* u = unitByID(id);
    const command::Command* c = orderOf(id);
    if (c == nullptr) return u;
    if (c->Type != command::CommandType::Gather) continue;
    if (u->CargoAmount == 0) {
      if (empty == nullptr) empty = u;
    } else if (loaded == nullptr) {
      loaded = u;
    }
  }
  return empty != nullptr ? empty : loaded;
}

std::optional<std::pair<double, double>> Bot::findBuildSpot(BuildingType t, const building::Building& hq) {
  const building::BuildingStats s = building::StatsFor(t);
  const double w = s.Width;
  const double h = s.Height;
  if (isExtractor(t)) return extractorSite(t, resource::ResourceType::Biomass, w, h);
  if (building::IsHQ(t)) return expansionSite(t, hq, w, h);
  refreshOrder();
  for (const auto& [x, y] : ringCandidates(hq.CenterX(), hq.CenterY(), World->WorldW, World->WorldH, w, h)) {
    if (World->CanPlaceFor(PlayerID, t, x, y)) continue;  // an error: refused
    if (!spotIsClear(x, y, w, h)) continue;
    // Measured from the building's centre, while x and y are its top-left corner.
    if (nearResources(x + w / 2, y + h / 2)) continue;
    return std::pair{x, y};
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> Bot::extractorSite(BuildingType t, resource::ResourceType nodeType,
                                                            double w, double h) {
  refreshOrder();
  std::optional<std::pair<double, double>> found;
  double best = std::numeric_limits<double>::max();
  for (const uint64_t id : order.nodes) {
    const resource::Node* n = nodeByID(id);
    if (n == nullptr || n->Type != nodeType || n->Amount <= 0) continue;
    const double x = n->X - w / 2;
    const double y = n->Y - h / 2;
    if (World->CanPlaceFor(PlayerID, t, x, y)) continue;
    const double d = distanceToOwnHQ(n->X, n->Y);
    // 500 itself is too far. On equal distances the node listed first stays, because the
    // comparison is strict.
    if (d < best && d < 500) {
      best = d;
      found = std::pair{x, y};
    }
  }
  return found;
}

std::optional<std::pair<double, double>> Bot::expansionSite(BuildingType t, const building::Building& hq,
                                                            double w, double h) {
  if (!World->BaseSites) return std::nullopt;
  std::optional<std::pair<double, double>> found;
  double best = std::numeric_limits<double>::max();
  for (const world::Vec2& p : *World->BaseSites) {
    const double bx = p[0];
    const double by = p[1];
    const double x = bx - w / 2;
    const double y = by - h / 2;
    if (World->CanPlaceFor(PlayerID, t, x, y)) continue;
    if (enemyNear(bx, by, 700)) continue;
    // Measured from the headquarters passed in, not from the nearest own one, so expansions spread
    // outwards from the first base.
    const double d = dist(bx, by, hq.CenterX(), hq.CenterY());
    if (d < best) {
      best = d;
      found = std::pair{x, y};
    }
  }
  return found;
}

bool Bot::spotIsClear(double x, double y, double w, double h) {
  refreshOrder();
  for (const passOrder::rect& b : order.standing) {
    // Clear means at least 8 free on one axis; the other may then overlap. Beside a 64-wide
    // building at x = 1000, a 64-wide one fits from 1072 on or up to 928.
    const bool clear = x + w + 8 <= b.x || x >= b.x + b.w + 8 || y + h + 8 <= b.y || y >= b.y + b.h + 8;
    if (!clear) return false;
  }
  return true;
}

bool Bot::nearResources(double x, double y) {
  refreshOrder();
  for (const uint64_t id : order.nodes) {
    const resource::Node* n = nodeByID(id);
    // Used-up nodes no longer keep the ground free.
    if (n != nullptr && n->Amount > 0 && dist(x, y, n->X, n->Y) < 150) return true;
  }
  return false;
}

// Looks at buildings only, centre to centre and finished or not; enemy units nearby do not count.
bool Bot::enemyNear(double x, double y, double r) {
  refreshOrder();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && enemy(*b) && dist(x, y, b->CenterX(), b->CenterY()) < r) return true;
  }
  return false;
}

}  // namespace corv::ai
