// A client's mirror taking one view of the server's world.
#include <utility>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

void World::TakeView(MirrorUpdate v) {
  TickNum = v.Tick;
  WinnerID = v.WinnerID;

  if (!Exposed) Exposed.emplace();
  Exposed->clear();
  for (int p : v.Exposed) (*Exposed)[p] = true;
  // Players are only ever added: the others keep what the match set-up gave them.
  for (int p : v.Players) EnsurePlayer(p);
  if (v.Resources) EnsurePlayer(v.PlayerID) = *v.Resources;

  // Units have no memory: what the view lacks is gone.
  Units = std::move(v.Units);
  invalidateUnitOrder();
  if (targets) targets->built = false;  // the spatial index held the old records

  // The viewer's fog, from its own units and the view's buildings. No source stands low here: on
  // the mirror the viewer's ground units also light high ground.
  if (!Fog) Fog = std::make_unique<fog::Manager>(fog::NewManager(WorldW, WorldH));
  std::vector<fog::Sighted> sources;
  for (const auto& [id, u] : Units) {
    if (!u.Alive || u.OwnerID != v.PlayerID) continue;
    const auto [cx, cy] = u.Center();
    sources.push_back(fog::Sighted{cx, cy, u.Sight, false});
  }
  for (const building::Building& b : v.Buildings) {
    if (!b.Alive || b.OwnerID != v.PlayerID) continue;
    const double r = b.IsComplete() ? b.Sight : b.Sight * b.BuiltPercent;
    if (r > 0) sources.push_back(fog::Sighted{b.CenterX(), b.CenterY(), r, false});
  }
  Fog->Update(v.PlayerID, sources);
  const fog::Grid& g = Fog->Grid(v.PlayerID);

  // Buildings: the view's, plus every enemy structure remembered where the viewer cannot see.
  std::map<uint64_t, building::Building> buildings;
  for (building::Building& b : v.Buildings) buildings.insert_or_assign(b.ID, std::move(b));
  for (const auto& [id, b] : Buildings) {
    if (buildings.contains(id) || b.OwnerID == v.PlayerID || !b.Alive) continue;
    if (!v.Remembered || !v.Remembered(b, g)) continue;
    buildings.emplace(id, b);
  }
  bool changed = buildings.size() != Buildings.size();
  for (auto it = buildings.begin(); !changed && it != buildings.end(); ++it) {
    const auto old = Buildings.find(it->first);
    // Compared exactly; NaN counts as moved.
    changed = old == Buildings.end() || !(old->second.X == it->second.X) || !(old->second.Y == it->second.Y);
  }
  Buildings = std::move(buildings);
  invalidateBuildingOrder();

  // Nodes: amounts only; a view that carries amounts alone never adds a node.
  for (resource::Node& n : v.Nodes) {
    if (const auto it = Nodes.find(n.ID); it != Nodes.end()) {
      it->second.Amount = n.Amount;
    } else if (!v.NodeAmountsOnly) {
      Nodes.emplace(n.ID, std::move(n));
    }
  }

  Commands = std::move(v.Commands);
  Queued = std::move(v.Queued);
  Producers = std::move(v.Producers);
  Research = std::move(v.Research);
  if (v.Upgrades) {
    Upgrades[v.PlayerID] = *v.Upgrades;
  } else {
    Upgrades.erase(v.PlayerID);
  }
  Cooldowns = std::move(v.Cooldowns);
  CombatEvents = std::move(v.CombatEvents);
  AbilityCasts = std::move(v.AbilityCasts);
  Strands = std::move(v.Strands);
  Canopies = std::move(v.Canopies);
  effects = std::move(v.Effects);
  if (Memory) Memory->clear();
  if (v.Memory && !v.Memory->empty()) {
    if (!Memory) Memory.emplace();
    (*Memory)[v.PlayerID] = std::move(*v.Memory);
  }

  // Faction terrain follows the structures and strands, without growth.
  SettleFields();

  // A building appeared, vanished or moved: rebuild the grid, keeping the explored fog.
  if (changed) {
    std::unique_ptr<fog::Manager> keep = std::move(Fog);
    Restore();
    Fog = std::move(keep);
  }
}

}  // namespace corv::world
