#include "internal/network/view.h"

#include <algorithm>
#include <unordered_map>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/network/server.h"
#include "internal/network/viewcodec.h"

namespace corv::network {

std::unique_ptr<world::World> MatchStart::NewWorld() const {
  const mapgen::Map m = mapgen::Build(Map, Seed);
  return mapgen::NewMatch(m, Seed, Races);
}

namespace {

// Combat events name entities by the low 16 bits of their IDs; the world never lets two living
// entities share them, so the low bits pick out one unit or building.
uint16_t low16(uint64_t id) { return static_cast<uint16_t>(id & 0xFFFF); }

}  // namespace

std::unique_ptr<View> buildView(const world::World& w, int viewer, std::map<uint64_t, int>* seen) {
  auto v = std::make_unique<View>();
  v->Tick = w.TickNum;
  v->PlayerID = viewer;
  v->WinnerID = w.WinnerID;
  if (const auto it = w.Upgrades.find(viewer); it != w.Upgrades.end()) v->Upgrades = &it->second;

  v->Players.reserve(w.Players.size());
  for (const auto& [p, res] : w.Players) {
    v->Players.push_back(p);
    if (w.IsExposed(p)) v->Exposed.push_back(p);
  }
  if (const auto it = w.Players.find(viewer); it != w.Players.end()) v->Resources = it->second;
  if (w.Memory) {
    if (const auto it = w.Memory->find(viewer); it != w.Memory->end() && !it->second.empty())
      v->Memory = it->second;
  }

  // What the viewer sees now: without fog, everything.
  const fog::Grid* grid = w.Fog ? &w.Fog->Grid(viewer) : nullptr;
  const auto visible = [grid](double x, double y) { return grid == nullptr || grid->IsVisible(x, y); };

  if (w.Strands) {
    for (const world::Strand& s : *w.Strands) {
      if (s.Owner == viewer || visible(s.X, s.Y)) v->Strands.push_back(s);
    }
  }
  if (w.Canopies) {
    for (const world::Canopy& c : *w.Canopies) {
      if (c.Owner == viewer || visible(c.X, c.Y)) v->Canopies.push_back(c);
    }
  }

  // Units: the viewer's own, and enemies standing in sight that the viewer may see at all (not
  // cloaked beyond detection, not hidden by terrain).
  std::vector<uint16_t> shownUnits;
  v->Units.reserve(w.Units.size());
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive) continue;
    const bool own = u.OwnerID == viewer;
    if (!own) {
      const auto [cx, cy] = u.Center();
      if (!visible(cx, cy) || !w.VisibleTo(viewer, u)) continue;
    }
    v->Units.push_back(&u);
    shownUnits.push_back(low16(id));
    if (const std::vector<ability::Effect>& fx = w.EffectsOn(id); !fx.empty()) {
      if (!v->Effects) v->Effects.emplace();
      (*v->Effects)[id] = fx;
    }
    if (!own) continue;
    if (const auto it = w.Commands.find(id); it != w.Commands.end()) {
      command::Command c = it->second;
      c.Path.clear();
      v->Commands.emplace(id, std::move(c));
    }
    if (w.Queued) {
      if (const auto it = w.Queued->find(id); it != w.Queued->end() && !it->second.empty()) {
        v->Queued.emplace(id, &it->second);
      }
    }
    if (w.Cooldowns) {
      if (const auto it = w.Cooldowns->find(id); it != w.Cooldowns->end() && it->second > 0) {
        v->Cooldowns.emplace(id, it->second);
      }
    }
  }
  std::sort(shownUnits.begin(), shownUnits.end());

  // Buildings: the viewer's own, those with a key point in sight, and every one of an exposed
  // player. Queues and research only of the viewer's own.
  v->Buildings.reserve(w.Buildings.size());
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive) continue;
    const bool own = b.OwnerID == viewer;
    if (!own && !buildingSeen(b, visible) && !w.IsExposed(b.OwnerID)) continue;
    v->Buildings.push_back(&b);
    if (!own) continue;
    if (const auto it = w.Producers.find(id); it != w.Producers.end()) v->Producers.emplace(id, &it->second);
    if (const auto it = w.Research.find(id); it != w.Research.end()) v->Research.emplace(id, &it->second);
  }

  // Nodes: every one, with the amount the viewer last saw while it is out of sight.
  std::vector<resource::Node>& copies = v->owned().nodes;
  copies.reserve(w.Nodes.size());
  v->Nodes.reserve(w.Nodes.size());
  for (const auto& [id, n] : w.Nodes) {
    if (seen != nullptr) {
      const auto known = seen->find(id);
      if (!visible(n.X, n.Y) && known != seen->end()) {
        copies.push_back(n);
        copies.back().Amount = known->second;
        v->Nodes.push_back(&copies.back());
        continue;
      }
      (*seen)[id] = n.Amount;
    }
    v->Nodes.push_back(&n);
  }

  // Attacks: those involving a shown unit, and those on a building of the viewer's or one it sees
  // (standing or destroyed this step).
  if (w.CombatEvents && !w.CombatEvents->empty()) {
    std::unordered_map<uint16_t, const building::Building*> buildings;
    for (const auto& [id, b] : w.Buildings) buildings.emplace(low16(id), &b);
    const auto shown = [&](uint16_t id) {
      return std::binary_search(shownUnits.begin(), shownUnits.end(), id);
    };
    for (const state::CombatEvent& e : *w.CombatEvents) {
      bool keep = shown(e.AttackerID) || shown(e.TargetID);
      if (!keep) {
        if (const auto it = buildings.find(e.TargetID); it != buildings.end()) {
          keep = it->second->OwnerID == viewer || buildingSeen(*it->second, visible);
        }
      }
      if (keep) v->CombatEvents.push_back(e);
    }
  }

  if (w.AbilityCasts) {
    for (const world::AbilityCast& c : *w.AbilityCasts) {
      if (c.OwnerID == viewer || visible(c.X, c.Y)) v->AbilityCasts.push_back(c);
    }
  }
  return v;
}

void ApplyView(world::World& mirror, const View& v) {
  world::MirrorUpdate m;
  m.Tick = v.Tick;
  m.PlayerID = v.PlayerID;
  m.WinnerID = v.WinnerID;
  m.Exposed = v.Exposed;
  m.Players = v.Players;
  m.Resources = v.Resources;
  for (const unit::Unit* u : v.Units) m.Units.insert_or_assign(u->ID, *u);
  m.Buildings.reserve(v.Buildings.size());
  for (const building::Building* b : v.Buildings) m.Buildings.push_back(*b);
  m.Nodes.reserve(v.Nodes.size());
  for (const resource::Node* n : v.Nodes) m.Nodes.push_back(*n);
  m.NodeAmountsOnly = v.NodeAmountsOnly();
  m.Commands = v.Commands;
  for (const auto& [id, list] : v.Queued) {
    if (list != nullptr) m.Queued[id] = *list;
  }
  for (const auto& [id, p] : v.Producers) {
    if (p != nullptr) m.Producers.emplace(id, *p);
  }
  for (const auto& [id, j] : v.Research) {
    if (j != nullptr) m.Research.emplace(id, *j);
  }
  if (v.Upgrades != nullptr) m.Upgrades = *v.Upgrades;
  m.Cooldowns = v.Cooldowns;
  m.CombatEvents = v.CombatEvents;
  m.AbilityCasts = v.AbilityCasts;
  m.Strands = v.Strands;
  m.Canopies = v.Canopies;
  if (v.Effects) m.Effects = *v.Effects;
  m.Memory = v.Memory;
  // An enemy structure stays remembered while the viewer cannot see it.
  m.Remembered = [](const building::Building& b, const fog::Grid& g) {
    return !buildingSeen(b, [&g](double x, double y) { return g.IsVisible(x, y); });
  };
  mirror.TakeView(std::move(m));
}

base::Result<std::vector<uint8_t>> viewPacketFor(const world::World& w, int slot, NodeMemory& nodesSeen) {
  return EncodeView(*buildView(w, slot, &nodesSeen));
}

}  // namespace corv::network
