// The economy (idle workers to the best node near a headquarters, gatherers shifted between energy
// and biomass by the stockpile) and research (at most one upgrade a pass, 200 energy kept back).
#include <algorithm>
#include <cstdlib>

#include "internal/ai/bot.h"

namespace corv::ai {

namespace {

bool isBiomass(const resource::Node& n) { return n.Type == resource::ResourceType::Biomass; }

command::Command gatherAt(uint64_t node) {
  command::Command c;
  c.Type = command::CommandType::Gather;
  c.TargetID = node;
  return c;
}

}  // namespace

// The first match wins and the bounds are strict: 500 energy to 100 biomass exceeds 3 times 100
// and gives 0.4, while 300 to 100 stays at 0.2.
double biomassShare(const resource::PlayerResources& res) {
  if (res.Biomass > res.Energy + 200) return 0.05;
  if (res.Energy > 3 * res.Biomass) return 0.4;
  return 0.2;
}

// Rebalancing runs before idle workers are placed, and both update the same counts, so each
// placement sees the moves before it.
void Bot::manageEconomy() {
  const resource::PlayerResources* res = resources();
  if (res == nullptr) return;
  const std::vector<uint64_t> workers = ownedWorkers();
  if (workers.empty()) return;
  gathererCounts counts;
  for (const uint64_t id : workers) {
    const command::Command* c = orderOf(id);
    if (c != nullptr && c->Type == command::CommandType::Gather) counts[c->TargetID]++;
  }
  const bool wantBiomass = rebalance(workers, counts, *res);
  for (const uint64_t id : workers) {
    if (orderOf(id) != nullptr) continue;
    const unit::Unit* u = unitByID(id);
    const resource::Node* n = bestNode(*u, counts, wantBiomass);
    if (n == nullptr) continue;
    // Counted at once, so a crowd builds up within the pass and later idle workers spread out.
    counts[n->ID]++;
    give(id, gatherAt(n->ID));
  }
}

// Splits the empty-handed gatherers by node type, moves a few toward the target share through
// bestNode, keeps counts in step and returns whether biomass was short.
bool Bot::rebalance(const std::vector<uint64_t>& workers, gathererCounts& counts,
                    const resource::PlayerResources& res) {
  std::vector<uint64_t> bio;
  std::vector<uint64_t> energy;
  for (const uint64_t id : workers) {
    const unit::Unit* u = unitByID(id);
    const command::Command* c = orderOf(id);
    // Loaded workers are left out of both the target and the moves, though manageEconomy still
    // counts them as crowding their node.
    if (u == nullptr || c == nullptr || c->Type != command::CommandType::Gather || u->CargoAmount >= 1)
      continue;
    const resource::Node* n = nodeByID(c->TargetID);
    if (n == nullptr) continue;
    (isBiomass(*n) ? bio : energy).push_back(id);
  }
  const int nb = static_cast<int>(bio.size());
  const int ne = static_cast<int>(energy.size());
  // Rounds to nearest: 10 gatherers at 0.05 give 0.5 + 0.5, so 1; 2 give 0.1 + 0.5, so 0.
  const int target = static_cast<int>((nb + ne) * biomassShare(res) + 0.5);
  if (nb != target) {
    const bool toBiomass = nb < target;
    const std::vector<uint64_t>& from = toBiomass ? energy : bio;
    // At most two a pass, and never past the target: a pass that overshot would move them back on
    // the next, and the same workers would walk to and fro for good.
    const int moves = std::min(2, std::abs(target - nb));
    int moved = 0;
    for (auto it = from.rbegin(); it != from.rend() && moved < moves; ++it, ++moved) {
      const unit::Unit* u = unitByID(*it);
      const resource::Node* n = bestNode(*u, counts, toBiomass);
      // The wrong type only costs 400 in bestNode, so a crowded or distant node of the wanted type
      // can lose to it; stopping here avoids a move within the same type.
      if (n == nullptr || isBiomass(*n) != toBiomass) break;
      // The old target must be read before give() replaces the order.
      counts[orderOf(*it)->TargetID]--;
      counts[n->ID]++;
      give(*it, gatherAt(n->ID));
    }
  }
  // Judged by the count from before the moves; an exact match makes idle workers prefer energy.
  return nb < target;
}

const resource::Node* Bot::bestNode(const unit::Unit& worker, const gathererCounts& counts,
                                    bool wantBiomass) {
  refreshLandmarks();
  if (order.facts.size() != order.nodes.size()) {
    // tapped() and distanceToOwnHQ() of every node, taken once a pass: neither changes while it
    // runs, and each call here would otherwise ask them again for every node.
    order.facts.clear();
    for (const uint64_t id : order.nodes) {
      const resource::Node* n = nodeByID(id);
      order.facts.push_back({tappedBy(order.extractors, n->X, n->Y), nearestOf(order.hqs, n->X, n->Y)});
    }
  }
  const resource::Node* best = nullptr;
  double bestScore = 0;
  for (size_t i = 0; i < order.nodes.size(); i++) {
    const uint64_t id = order.nodes[i];
    const resource::Node* n = nodeByID(id);
    if (n == nullptr || n->Amount <= 0 || order.facts[i].tapped) continue;
    const double d = order.facts[i].toHQ;
    if (d > 600) continue;
    const auto c = counts.find(id);
    const int gatherers = c == counts.end() ? 0 : c->second;
    // The lowest score wins. Integer division makes crowding a step: 0 to 2 gatherers add nothing,
    // 3 to 5 add 800. A node 300 from both worker and headquarters scores 75 + 300 = 375, or 1175
    // with three on it.
    double score = 0.25 * dist(worker.X, worker.Y, n->X, n->Y) + d + (gatherers / 3) * 800;
    if (isBiomass(*n) != wantBiomass) score += 400;
    if (best == nullptr || score < bestScore) {
      best = n;
      bestScore = score;
    }
  }
  // When no node passes the filters, the fallback ignores tapping and headquarters distance, and
  // is null only if no node has anything left.
  return best != nullptr ? best : nearestNode(worker.X, worker.Y);
}

bool Bot::tapped(const resource::Node& n) {
  refreshLandmarks();
  return tappedBy(order.extractors, n.X, n.Y);
}

const resource::Node* Bot::nearestNode(double x, double y) {
  refreshOrder();
  const resource::Node* best = nullptr;
  double bestD2 = 0;
  for (const uint64_t id : order.nodes) {
    const resource::Node* n = nodeByID(id);
    if (n == nullptr || n->Amount <= 0) continue;
    const double dx = n->X - x;
    const double dy = n->Y - y;
    const double d2 = dx * dx + dy * dy;
    if (best == nullptr || d2 < bestD2) {
      best = n;
      bestD2 = d2;
    }
  }
  return best;
}

// Takes the first upgrade that is affordable and accepted, by building and then list order, not
// the cheapest.
void Bot::manageResearch() {
  if (!skill.research) return;
  const resource::PlayerResources* res = resources();
  if (res == nullptr) return;
  refreshOrder();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b == nullptr || !own(*b) || !b->IsComplete()) continue;
    for (const upgrade::UpgradeType u : upgrade::ResearchableAt(b->Type)) {
      const std::optional<upgrade::Definition> def = upgrade::DefinitionFor(u);
      if (!def) continue;
      const resource::Cost price = def->CostAt(World->UpgradeLevel(PlayerID, u));
      // StartResearch comes last so it is asked only once the price is covered; a refusal moves on
      // to the next upgrade.
      if (res->Energy >= price.Energy + 200 && res->Biomass >= price.Biomass &&
          World->StartResearch(PlayerID, id, u)) {
        return;
      }
    }
  }
}

}  // namespace corv::ai
