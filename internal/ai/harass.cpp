// The early raid on the enemy's worker line, and Rirudi Viruzezo units that withdraw to their
// headquarters to heal and come back.
#include "internal/ai/bot.h"

namespace corv::ai {

namespace {

command::Command attackMoveTo(const unit::Unit& u, double x, double y) {
  command::Command c;
  c.Type = command::CommandType::AttackMove;
  c.TargetX = x;
  c.TargetY = y;
  c.OriginX = u.X;
  c.OriginY = u.Y;
  return c;
}

}  // namespace

// Returns the part of the army that the later steps may command. While the raid runs, the raiders
// are held back from that list; once raidDone is set, the whole army is handed back and no second
// raid starts.
std::vector<uint64_t> Bot::manageRaid(std::vector<uint64_t> army) {
  if (raidDone) return army;
  const uint32_t t = World->TickNum;
  if (!raiders) {
    // The deadline applies to the launch alone: a raid that set out by tick 4800 runs on past it.
    if (t > 4800) {
      raidDone = true;
      return army;
    }
    if (static_cast<int>(army.size()) < raidSize) return army;
    const auto p = enemyWorkerLine();
    if (!p) {
      raidDone = true;
      return army;
    }
    raiders.emplace();
    raidStarted = t;
    for (int i = 0; i < raidSize; i++) {
      const unit::Unit* u = unitByID(army[i]);
      raiders->insert(u->ID);
      give(u->ID, attackMoveTo(*u, p->first - u->Width / 2, p->second - u->Height / 2));
    }
  }
  std::vector<uint64_t> party;
  std::vector<uint64_t> rest;
  for (const uint64_t id : army) (raiders->contains(id) ? party : rest).push_back(id);
  // The raid ends when none of its raiders is left in the army or its time is up: started at tick
  // 3000, it still runs at 4400 and is over at 4401.
  if (!party.empty() && t <= raidStarted + 1400) {
    if (const auto p = enemyWorkerLine()) {
      for (const uint64_t id : party) {
        const unit::Unit* u = unitByID(id);
        // Raiders that still have an order keep it; one whose order has run out is sent to the
        // line again.
        if (orderOf(id) == nullptr)
          give(id, attackMoveTo(*u, p->first - u->Width / 2, p->second - u->Height / 2));
      }
    }
    return rest;
  }
  raidDone = true;
  return army;
}

// Takes the midpoint between the headquarters and the mean of the unspent nodes within 420 of it,
// where gatherers pass. With the headquarters at (1000, 1000) and nodes at (1200, 1000) and (1200,
// 1200), the mean is (1200, 1100) and the result (1100, 1050).
std::optional<std::pair<double, double>> Bot::enemyWorkerLine() {
  const auto h = enemyMain();
  if (!h) return std::nullopt;
  refreshOrder();
  double sx = 0, sy = 0;
  int n = 0;
  for (const uint64_t id : order.nodes) {
    const resource::Node* nd = nodeByID(id);
    if (nd == nullptr || nd->Amount <= 0 || dist(nd->X, nd->Y, h->first, h->second) > 420) continue;
    sx += nd->X;
    sy += nd->Y;
    n++;
  }
  if (n == 0) return h;
  return std::pair{(h->first + sx / n) / 2, (h->second + sy / n) / 2};
}

// Picks the first headquarters in the pass order, not the nearest one, so the raid and the scout
// keep the same goal while it stands.
std::optional<std::pair<double, double>> Bot::enemyMain() {
  refreshOrder();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && enemy(*b) && building::IsHQ(b->Type)) return std::pair{b->CenterX(), b->CenterY()};
  }
  return std::nullopt;
}

// Two thresholds keep a unit from turning back and forth: with 100 full hit points it leaves at 29
// if an enemy is within 260, and rejoins at 80. In between it is in neither branch below, so it is
// missing from the returned list and gets no army orders.
std::vector<uint64_t> Bot::manageRetreat(std::vector<uint64_t> army) {
  if (Race != unit::Race::RirudiViruzezo) return army;
  const building::Building* hqp = findOwnHQ();
  if (hqp == nullptr) return army;
  const double hx = hqp->CenterX();
  const double hy = hqp->CenterY();
  const double hh = hqp->Height;
  if (!retreating) retreating.emplace();
  std::vector<uint64_t> stay;
  for (const uint64_t id : army) {
    const unit::Unit* u = unitByID(id);
    const double ratio = static_cast<double>(u->HP) / u->MaxHP;
    if (!retreating->contains(id)) {
      const auto [cx, cy] = u->Center();
      if (ratio < 0.3 && nearestEnemyWithin(cx, cy, 260) != nullptr) {
        retreating->insert(id);
        command::Command c;
        c.Type = command::CommandType::Move;
        c.TargetX = hx - u->Width / 2;
        // A full height is added to the centre, which puts the goal half a height outside the
        // building: centre 500 and height 100 give 600, with the edge at 550.
        c.TargetY = hy + hh;
        give(id, c);
      } else {
        stay.push_back(id);
      }
    } else if (ratio >= 0.8) {
      retreating->erase(id);
      stay.push_back(id);
    }
  }
  std::erase_if(*retreating, [&](uint64_t id) {
    const unit::Unit* u = unitByID(id);
    return u == nullptr || !u->Alive;
  });
  return stay;
}

}  // namespace corv::ai
