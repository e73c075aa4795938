// The army: it gathers at a staging point ahead of the first headquarters, attacks the enemy's
// base once it is big enough, and drops everything to defend a headquarters that enemies reached.
#include <algorithm>
#include <cmath>
#include <limits>

#include "internal/ai/bot.h"
#include "internal/domain/pathfinding/formation.h"

namespace corv::ai {

namespace {

bool attackMoving(const command::Command* c) {
  return c != nullptr && c->Type == command::CommandType::AttackMove;
}

}  // namespace

// Energy and biomass count one for one, so a unit costing 50 and 25 is worth 75.
int unitValue(unit::UnitType t) {
  const resource::Cost c = unit::Cost(t);
  return c.Energy + c.Biomass;
}

int Bot::armyValue(const std::vector<uint64_t>& units) const {
  int v = 0;
  for (const uint64_t id : units) {
    if (const unit::Unit* u = unitByID(id)) v += unitValue(u->Type);
  }
  return v;
}

// Hands the army out by priority: raid, retreat, defence, attack, then gathering. The first of the
// last three that applies returns, so one pass gives the main army one kind of group order.
void Bot::manageMilitary() {
  // The raid picks first and holds its party back, so a raider is not called home to heal while
  // the raid runs.
  std::vector<uint64_t> army = manageRetreat(manageRaid(ownedCombatUnits()));
  const building::Building* hqp = findOwnHQ();
  std::optional<building::Building> hq;
  if (hqp != nullptr) hq = *hqp;

  if (const auto point = defending(army)) {
    attacking = false;
    const auto [px, py] = *point;
    issueGroupAttackMove(
        army,
        [&](const unit::Unit& u) {
          const command::Command* c = orderOf(u.ID);
          // A unit already attack-moving to within 700 of the point is left alone, which spares it
          // a new order and path each pass.
          return !(attackMoving(c) && dist(c->TargetX, c->TargetY, px, py) < 700);
        },
        px, py);
    return;
  }
  const int n = static_cast<int>(army.size());
  const int T = pushThreshold();
  // Starting and stopping use different sizes, so a few losses do not end an attack: with T at 12
  // it starts at 12 units and stops at 3. The division drops the remainder, so with T at 4 it goes
  // on until no unit is left.
  if (attacking && n < T / 3) {
    attacking = false;
  } else if (!attacking && n >= T) {
    attacking = true;
  }
  if (attacking) {
    std::optional<std::pair<double, double>> target = enemyTargetCenter();
    if (!target) {
      if (const unit::Unit* e = anyEnemy()) target = std::pair{e->X, e->Y};
    }
    // With nothing to attack the pass ends here, and attacking stays set for the next one.
    if (!target) return;
    issueGroupAttackMove(
        army, [&](const unit::Unit& u) { return !attackMoving(orderOf(u.ID)); }, target->first,
        target->second);
    return;
  }
  if (hq) gatherArmy(army, *hq);
}

// Remembers its answer, so the army does not swing about as enemies come and go. An alarm at tick
// 1000 holds its point through 1499, even if the enemy has left, and the next threat is weighed
// from 2300.
std::optional<std::pair<double, double>> Bot::defending(const std::vector<uint64_t>& army) {
  const uint32_t t = World->TickNum;
  if (t < defendUntil) return std::pair{defendX, defendY};
  if (t < defendAgainAt || committed(army)) return std::nullopt;
  const auto threat = baseUnderAttack();
  if (!threat) return std::nullopt;
  // During an attack, a threat worth less than three tenths of the army is ignored: against an
  // army of 1000, 299 is passed over and 300 turns it back. Whole-number products avoid rounding.
  if (attacking && threat->value * 10 < armyValue(army) * 3) return std::nullopt;
  defendX = threat->x;
  defendY = threat->y;
  defendUntil = t + 500;
  defendAgainAt = t + 1300;
  attacking = false;
  return std::pair{defendX, defendY};
}

// Finds the own headquarters with the most enemy fighters within 700. The choice goes by their
// number, and at least three are needed; their value is passed on for the caller to weigh.
std::optional<Bot::threat> Bot::baseUnderAttack() {
  refreshOrder();
  std::optional<threat> best;
  int bestCount = 0;
  for (const uint64_t bid : order.buildings) {
    const building::Building* hq = buildingByID(bid);
    if (hq == nullptr || !own(*hq) || !building::IsHQ(hq->Type)) continue;
    const double cx = hq->CenterX();
    const double cy = hq->CenterY();
    int count = 0;
    int value = 0;
    for (const uint64_t uid : order.units) {
      const unit::Unit* u = unitByID(uid);
      if (u == nullptr || !enemy(*u) || unit::IsWorker(u->Type)) continue;
      const auto [ux, uy] = u->Center();
      if (dist(ux, uy, cx, cy) <= 700) {
        count++;
        value += unitValue(u->Type);
      }
    }
    // The first headquarters is taken even at a count of zero, and a tie keeps the earlier one.
    if (!best || count > bestCount) {
      best = threat{value, cx, cy};
      bestCount = count;
    }
  }
  if (!best || bestCount < 3) return std::nullopt;
  return best;
}

// An attack counts as committed when at least half the army is within 1200 of its target;
// defending then lets it finish. Of five units three must be near, as 2 * 2 is less than 5.
bool Bot::committed(const std::vector<uint64_t>& army) {
  if (!attacking || army.empty()) return false;
  const auto target = enemyTargetCenter();
  if (!target) return false;
  int near = 0;
  for (const uint64_t id : army) {
    const unit::Unit* u = unitByID(id);
    if (u != nullptr && dist(u->X, u->Y, target->first, target->second) < 1200) near++;
  }
  return 2 * near >= static_cast<int>(army.size());
}

// Two barracks, an ArmyThreshold of 8 and a pushScale of 1.1 make 15.4, cut to 15; a greedy
// opening raises that to 19. A rush replaces the sum with 4 until tick 6000.
int Bot::pushThreshold() {
  const int b = complete(building::RolesFor(Race).Barracks);
  int T = static_cast<int>((3 * b + ArmyThreshold) * pushScale);
  if (opening == OpeningRush && World->TickNum < 6000) T = 4;
  if (opening == OpeningGreedy) T += 4;
  // The ceiling comes last, so it also limits the greedy addition.
  return std::min(skill.pushCeiling, T);
}

void Bot::gatherArmy(const std::vector<uint64_t>& army, const building::Building& hq) {
  const auto [sx, sy] = stagingPoint(hq);
  issueGroupAttackMove(
      army,
      [&](const unit::Unit& u) {
        if (attackMoving(orderOf(u.ID))) return false;
        const double dx = u.X - sx;
        const double dy = u.Y - sy;
        // Compares squares to save a root: 48400 is 220 squared, so units nearer than 220 to the
        // staging point stay where they are.
        return dx * dx + dy * dy >= 48400;
      },
      sx, sy);
}

// Walks forward units from the headquarters along the line to the enemy. From (1000, 1000) towards
// (4000, 5000) the distance is 5000, so a forward of 500 gives (1300, 1400).
std::pair<double, double> Bot::stagingPoint(const building::Building& hq) {
  const double cx = hq.CenterX();
  const double cy = hq.CenterY();
  const auto p = enemyTargetCenter();
  // Equal points would make the distance zero and the division below meaningless.
  if (!p || (p->first == cx && p->second == cy)) return {cx, cy};
  const double d = dist(cx, cy, p->first, p->second);
  return {cx + forward * (p->first - cx) / d, cy + forward * (p->second - cy) / d};
}

// Other buildings become targets when no enemy headquarters is left, so an attack goes on to what
// remains.
std::optional<std::pair<double, double>> Bot::enemyTargetCenter() {
  if (auto hq = nearestEnemyStructure([](building::BuildingType t) { return building::IsHQ(t); })) return hq;
  return nearestEnemyStructure([](building::BuildingType) { return true; });
}

// Nearest here means nearest to the middle of the map, not to the bot or its army. The target
// therefore does not change as the army moves, and a tie keeps the earlier building.
std::optional<std::pair<double, double>> Bot::nearestEnemyStructure(
    const std::function<bool(building::BuildingType)>& filter) {
  refreshOrder();
  const double mx = World->WorldW / 2.0;
  const double my = World->WorldH / 2.0;
  std::optional<std::pair<double, double>> best;
  double bestD2 = 0;
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b == nullptr || !enemy(*b) || !filter(b->Type)) continue;
    const double dx = b->CenterX() - mx;
    const double dy = b->CenterY() - my;
    const double d2 = dx * dx + dy * dy;
    if (!best || d2 < bestD2) {
      best = std::pair{b->CenterX(), b->CenterY()};
      bestD2 = d2;
    }
  }
  return best;
}

const unit::Unit* Bot::anyEnemy() {
  refreshOrder();
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u != nullptr && enemy(*u)) return u;
  }
  return nullptr;
}

void Bot::issueGroupAttackMove(const std::vector<uint64_t>& units,
                               const std::function<bool(const unit::Unit&)>& filter, double x, double y) {
  std::vector<uint64_t> kept;
  for (const uint64_t id : units) {
    const unit::Unit* u = unitByID(id);
    if (u != nullptr && filter(*u)) kept.push_back(id);
  }
  if (kept.empty()) return;
  // Formation places are dealt out by position in this list, so sorting by ID makes the result
  // independent of the order in which the caller gathered the units.
  std::sort(kept.begin(), kept.end());
  const auto offsets = pathfinding::FormationOffsets(static_cast<int>(kept.size()), 28);
  for (size_t j = 0; j < kept.size(); j++) {
    const unit::Unit* u = unitByID(kept[j]);
    command::Command c;
    c.Type = command::CommandType::AttackMove;
    c.TargetX = x + offsets[j].first;
    c.TargetY = y + offsets[j].second;
    c.OriginX = u->X;
    c.OriginY = u->Y;
    give(kept[j], c);
  }
}

}  // namespace corv::ai
