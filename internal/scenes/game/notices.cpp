/*
 * Turns the difference between two looks at the world into feed lines and flags for one owner. The
 * sync walks the world to find units and buildings it has not yet seen, then walks its own two
 * maps to find those that died or vanished. Unit changes pass through two batches with separate
 * waits, while building changes give their lines at once.
 */
#include "internal/scenes/game/notices.h"

#include <fmt/format.h>

namespace corv::game {

std::string summarise(const std::vector<unit::UnitType>& types, const std::string& verb) {
  if (types.empty()) return "";
  if (types.size() == 1) return fmt::format("{} {}", unit::String(types[0]), verb);
  for (unit::UnitType t : types) {
    if (t != types[0]) return fmt::format("{} units {}", types.size(), verb);
  }
  return fmt::format("{} {}s {}", types.size(), unit::String(types[0]), verb);
}

std::string batch::tick(double dt) {
  // The wait runs on below zero while nothing is pending, so the first event after a quiet spell
  // is announced in its own frame.
  wait -= dt;
  if (pending.empty() || wait > 0) return "";
  std::string line = summarise(pending, verb);
  pending.clear();
  wait = 2;
  return line;
}

ownedNews ownedWatch::sync(const world::World& w, int owner, double dt) {
  ownedNews news;

  // New units.
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive || u.OwnerID != owner) continue;
    // The emplace succeeds just for an id not yet held, so a unit is new once; the units of the
    // first look go into the map unannounced.
    if (units.emplace(id, u.Type).second && primed) {
      ready.add(u.Type);
      news.unitReady = true;
    }
  }
  // Lost units: gone from the world, or dead.
  for (auto it = units.begin(); it != units.end();) {
    auto found = w.Units.find(it->first);
    if (found != w.Units.end() && found->second.Alive) {
      ++it;
      continue;
    }
    // The type comes from the watch's own map, because the unit may already be gone from the
    // world.
    lost.add(it->second);
    news.unitLost = true;
    it = units.erase(it);
  }
  // Buildings placed, completed, losing or regaining power.
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != owner) continue;
    const bool complete = b.BuiltPercent >= 1;
    const bool powered = w.Powered(b);
    auto [it, fresh] = buildings.try_emplace(id, seenBuilding{b.Type, complete, powered});
    if (fresh) {
      if (primed) news.placed = true;
      continue;
    }
    const seenBuilding before = it->second;
    it->second = seenBuilding{b.Type, complete, powered};
    const std::string_view name = building::String(b.Type);
    // A power line needs the building complete in both looks, so one that completes without power
    // gives one line, not two.
    if (!before.complete && complete) {
      news.lines.push_back(fmt::format("{} complete", name));
    } else if (before.complete && complete && before.powered && !powered) {
      news.lines.push_back(fmt::format("{} has no power", name));
    } else if (before.complete && complete && !before.powered && powered) {
      news.lines.push_back(fmt::format("{} powered", name));
    }
  }
  // Buildings that left the world, however they went.
  for (auto it = buildings.begin(); it != buildings.end();) {
    auto found = w.Buildings.find(it->first);
    if (found != w.Buildings.end() && found->second.Alive) {
      ++it;
      continue;
    }
    news.lines.push_back(fmt::format("{} destroyed", building::String(it->second.typ)));
    news.destroyed = true;
    it = buildings.erase(it);
  }

  if (!primed) {
    // The first look of the match only takes stock of what is there.
    primed = true;
    ready.pending.clear();
    lost.pending.clear();
    return ownedNews{};
  }
  if (std::string line = ready.tick(dt); !line.empty()) news.lines.push_back(std::move(line));
  if (std::string line = lost.tick(dt); !line.empty()) news.lines.push_back(std::move(line));
  return news;
}

}  // namespace corv::game
