// Production: at most one worker a pass while the bot is short of them, then every idle barracks
// queues the best combat type it can, ranked by the matchup model, tech tier, what the bot already
// queued and how much of the enemy flies.
#include <algorithm>
#include <mutex>

#include "internal/ai/bot.h"
#include "internal/domain/ability/ability.h"
#include "internal/domain/balance/balance.h"
#include "internal/domain/techtree/techtree.h"

namespace corv::ai {

using unit::UnitType;

// The table is filled on the first call and read from then on. It is shared by the bots in the
// process, and call_once keeps two threads from filling it together.
const std::map<UnitType, double>& unitQuality() {
  static std::once_flag once;
  static std::map<UnitType, double> table;
  std::call_once(once, [] {
    for (const balance::Row& r : balance::Report()) table[r.Unit] = r.SupplyMean;
  });
  return table;
}

void Bot::manageProduction() {
  if (resources() == nullptr) return;

  // Workers, at most one a pass. Training goes through the world, as a player's train order does:
  // it checks that the building is the bot's, complete, and makes that unit.
  const int W = static_cast<int>(ownedWorkers().size());
  const int H = completeHQs();
  // The goal grows with completed headquarters up to a limit of 55: a TargetWorkers of 16 asks for
  // 32 with two, but 55 rather than 64 with four. Taking at least one keeps the goal above zero
  // when none is complete.
  if (W < TargetWorkers * std::max(1, H) && W < 55) {
    const UnitType wt = unit::WorkerOf(Race);
    for (const uint64_t id : order.buildings) {
      const building::Building* b = buildingByID(id);
      if (b == nullptr || !own(*b) || !building::IsHQ(b->Type) || !b->IsComplete()) continue;
      // A headquarters that refuses the order passes it on to the next in line.
      if (World->QueueUnit(PlayerID, id, wt)) break;
    }
  }

  // Has to come before the ranking, which reads the enemyAir value updated here.
  observeEnemy();
  std::vector<UnitType> ranking = rankCombatTypes();
  // In three passes out of ten the two best types change places, so the army is less uniform. With
  // fewer than two candidates no random number is drawn.
  if (ranking.size() >= 2 && rng.Float64() < 0.3) std::swap(ranking[0], ranking[1]);
  // Inserted after the swap, so that the support unit stays first. If a barracks cannot queue it,
  // the loop below goes on to the combat types.
  if (const auto support = supportWanted()) ranking.insert(ranking.begin(), *support);

  refreshOrder();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b == nullptr || !own(*b) || !isBarracks(b->Type) || !b->IsComplete()) continue;
    const auto pr = World->Producers.find(id);
    // A queue of one still takes another unit, so the building has a follower ready when the
    // current one is done.
    if (pr == World->Producers.end() || pr->second.Queue.size() > 1) continue;
    for (const UnitType t : ranking) {
      if (World->QueueUnit(PlayerID, id, t)) {
        // Counting accepted orders alone keeps refused types from losing rank.
        queued[t]++;
        break;
      }
    }
  }
}

// Blends the flying share of the visible fighters into a running value. From 0, seeing 4 flyers in
// 10 gives 0.16, and the same sight again gives 0.256. With no fighter in view the old value
// stands.
void Bot::observeEnemy() {
  int n = 0;
  int f = 0;
  for (const passOrder::seenUnit& e : visibleEnemies()) {
    if (!enemy(*e.u) || unit::IsWorker(e.u->Type)) continue;
    n++;
    if (e.u->Flying) f++;
  }
  if (n > 0) enemyAir = 0.6 * enemyAir + 0.4 * f / n;
}

std::vector<UnitType> Bot::rankCombatTypes() {
  const bool capitals = capitalsWanted();
  std::vector<UnitType> cands;
  for (const UnitType t : unit::TypesForRace(Race)) {
    if (unit::IsCapital(t) && !capitals) continue;
    if (unit::IsWorker(t) || unit::StatsFor(t).Attack <= 0) continue;
    cands.push_back(t);
  }
  // The total covers the candidates alone, so support units in the queue counts do not dilute the
  // shares.
  int total = 0;
  for (const UnitType t : cands) {
    const auto q = queued.find(t);
    if (q != queued.end()) total += q->second;
  }
  const auto& quality = unitQuality();
  std::vector<std::pair<double, UnitType>> scored;
  for (const UnitType t : cands) {
    const auto q = quality.find(t);
    const double qt = q == quality.end() ? 0 : q->second;
    const auto k = queued.find(t);
    const double s = total > 0 ? 2.0 * (k == queued.end() ? 0 : k->second) / total : 0;
    const double a = unit::StatsFor(t).TargetsAir ? 3 * enemyAir : -3 * enemyAir;
    // A type with quality 0.6, tier 2 and half of the earlier orders scores 0.4 + 1 + 0.3 - 1 =
    // 0.7. With enemyAir at 0.2 it ends at 1.3 if it can hit flyers and at 0.1 if not.
    scored.emplace_back((qt - 0.5) * 4 + 1 + 0.15 * techtree::Tier(t) - s + a, t);
  }
  // A stable sort leaves equal scores in the race's own order, so matches repeat.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<UnitType> out;
  for (const auto& [score, t] : scored) out.push_back(t);
  return out;
}

// Allows one capital below 60 supply of other combat units, two from 60 and three from 120. Queued
// capitals count as owned, so several barracks do not overshoot the limit.
bool Bot::capitalsWanted() {
  int have = 0;
  int S = 0;
  for (const uint64_t id : ownedCombatUnits()) {
    const unit::Unit* u = unitByID(id);
    if (unit::IsCapital(u->Type)) {
      have++;
    } else {
      S += unit::StatsFor(u->Type).Supply;
    }
  }
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b == nullptr || b->OwnerID != PlayerID || !b->Alive) continue;
    const auto pr = World->Producers.find(id);
    if (pr == World->Producers.end()) continue;
    for (const production::QueueItem& q : pr->second.Queue) {
      if (unit::IsCapital(q.UnitType)) have++;
    }
  }
  return have < std::min(S / 60 + 1, 3);
}

std::optional<UnitType> Bot::supportWanted() {
  refreshOrder();
  int A = 0;
  int U = 0;
  std::map<UnitType, int> have;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u == nullptr || !own(*u) || unit::IsWorker(u->Type)) continue;
    if (unit::StatsFor(u->Type).Attack != 0) {
      A++;
    } else {
      have[u->Type]++;
      U++;
    }
  }
  std::optional<UnitType> best;
  int bestValue = 0;
  for (const UnitType t : unit::TypesForRace(Race)) {
    const unit::Stats s = unit::StatsFor(t);
    if (unit::IsWorker(t) || s.Attack > 0) continue;
    int value = s.Detects ? 2 : 0;
    if (ability::ActiveFor(t)) value++;
    if (ability::AuraFor(t)) value++;
    if (value <= 0) continue;
    // Owned units of the type lower its worth by two: a detector with an active ability starts at
    // 3 and falls to 1 after the first, which lets another kind overtake it.
    value -= 2 * have[t];
    if (!best || value > bestValue) {
      best = t;
      bestValue = value;
    }
  }
  // Support waits for four armed units, then follows their number: one up to 11, two from 12,
  // three from 24.
  if (best && A >= 4 && U < A / 12 + 1) return best;
  return std::nullopt;
}

}  // namespace corv::ai
