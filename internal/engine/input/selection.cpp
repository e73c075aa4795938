// What the local player has selected: clicks, boxes, double clicks and Ctrl-clicks, portraits, and
// the army, idle-worker and headquarters jumps; and the pruning of the control groups.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "internal/engine/input/handler.h"

namespace corv::input {

namespace {

// How far around a click units are looked for; their drawn bodies decide the hit.
constexpr double kPickReach = 24;

}  // namespace

// The drawn body is a circle round the middle of the unit's box, with half of DrawnWidth as its
// radius, and a point on the rim counts as a hit. Distances stay squared, so no root is needed,
// and the second value is filled in even on a miss.
std::pair<bool, double> Handler::drawnHit(const unit::Unit& u, double x, double y) {
  const double cx = u.X + u.Width / 2, cy = u.Y + u.Height / 2;
  const double dx = x - cx, dy = y - cy;
  const double d2 = dx * dx + dy * dy;
  const double r = unit::DrawnWidth(u.Width) / 2;
  return {d2 <= r * r, d2};
}

// Units near the point are tried first and structures only if no unit was hit, so a unit wins over
// the structure under it. Whatever me cannot see is passed over, unless me owns it. A miss leaves
// the default pickResult, which clickSelect recognises by found.
pickResult Handler::pickAt(double x, double y) const {
  pickResult out;
  const int me = player->ID;
  read([&](const world::World& w) {
    const unit::Unit* best = nullptr;
    double bestD2 = 0;
    for (const unit::Unit* u :
         unitsInRect(w, x - kPickReach, y - kPickReach, x + kPickReach, y + kPickReach)) {
      const bool own = u->OwnerID == me;
      if (!own && !w.VisibleTo(me, *u)) continue;
      const auto [hit, d2] = drawnHit(*u, x, y);
      if (!hit) continue;
      if (best == nullptr) {
        best = u;
        bestD2 = d2;
        continue;
      }
      // Ownership outranks distance: an own unit replaces a foreign best however near that one is,
      // and distance decides only within the same side. On a tie the strict < keeps the unit met
      // first, so the order in which unitsInRect yields units settles it.
      const bool bestOwn = best->OwnerID == me;
      if (own && !bestOwn) {
        best = u;
        bestD2 = d2;
      } else if (own == bestOwn && d2 < bestD2) {
        best = u;
        bestD2 = d2;
      }
    }
    if (best != nullptr) {
      out = pickResult{true, best->ID, best->Type, best->OwnerID == me, false};
      return;
    }
    for (const auto& [id, b] : w.Buildings) {
      if (!b.Alive) continue;
      if (b.OwnerID != me && !w.VisibleTo(me, b)) continue;
      if (x >= b.X && x <= b.X + b.Width && y >= b.Y && y <= b.Y + b.Height) {
        // The type is only a filler for a structure; clickSelect goes by the ID when the structure
        // flag is set.
        out = pickResult{true, id, unit::UnitType::Mite, b.OwnerID == me, true};
        return;
      }
    }
  });
  return out;
}

// The caller must hold the handler's lock. Shift comes in as an argument, while Ctrl is read from
// the current key state, and Ctrl makes one click act at once like a double click.
void Handler::clickSelect(bool shift, double x, double y) {
  assertLocked();
  const pickResult p = pickAt(x, y);
  const bool ctrl = ctrlHeld();
  const auto t = now();
  if (!p.found) {
    if (!shift) player->ClearSelection();
    // A click on nothing also breaks off a double click, so unit, ground, unit in quick succession
    // stays a row of single clicks.
    lastClickTime.reset();
    lastClickedID = 0;
    return;
  }
  const bool multi =
      ctrl || (lastClickTime && t - *lastClickTime < DoubleClickWindow && p.id == lastClickedID);
  // Something foreign stays on the single path even with Ctrl or a double click: without Shift it
  // is selected alone, with Shift the selection is left as it is.
  if (!multi || !p.owned) {
    if (!shift) {
      const uint64_t one[] = {p.id};
      player->Select(one);
    } else if (p.owned) {
      player->ToggleInSelection(p.id);
    }
    lastClickTime = t;
    lastClickedID = p.id;
    return;
  }
  std::vector<uint64_t> ids;
  read([&](const world::World& w) {
    ids = p.structure ? allOnscreenBuildingsLike(w, p.id) : allOnscreenOfType(w, p.typ);
  });
  // Shift adds here instead of toggling, so a unit that the first click of the pair toggled off
  // can come back with the rest.
  if (shift)
    player->AddManyToSelection(ids);
  else
    player->Select(ids);
  // Forget the click, or a third quick one would count as another double click.
  lastClickTime.reset();
  lastClickedID = 0;
}

// The corners may come in any order. An empty result without Shift still goes to Select, which is
// how an empty box clears the selection.
void Handler::boxSelect(bool shift, double x1, double y1, double x2, double y2) {
  assertLocked();
  const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
  std::vector<uint64_t> ids;
  read([&](const world::World& w) {
    for (const unit::Unit* u : unitsInRect(w, minX, minY, maxX, maxY))
      if (u->OwnerID == player->ID) ids.push_back(u->ID);
  });
  if (shift)
    player->AddManyToSelection(ids);
  else
    player->Select(ids);
}

// On screen means that the unit's centre lies in the viewport, borders included; one that only
// reaches in with an edge is left out.
std::vector<uint64_t> Handler::allOnscreenOfType(const world::World& w, unit::UnitType t) const {
  std::vector<uint64_t> out;
  const auto v = viewport();
  const auto s = screenSize();
  const double vx = static_cast<double>(v.X()), vy = static_cast<double>(v.Y());
  const double ex = vx + static_cast<double>(s.X()), ey = vy + static_cast<double>(s.Y());
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive || u.OwnerID != player->ID || u.Type != t) continue;
    const double cx = u.X + u.Width / 2, cy = u.Y + u.Height / 2;
    if (cx >= vx && cx <= ex && cy >= vy && cy <= ey) out.push_back(id);
  }
  return out;
}

// The type is taken from the structure with this ID, and an unknown ID gives an empty list. The
// centre test is the one allOnscreenOfType uses.
std::vector<uint64_t> Handler::allOnscreenBuildingsLike(const world::World& w, uint64_t id) const {
  std::vector<uint64_t> out;
  const auto it = w.Buildings.find(id);
  if (it == w.Buildings.end()) return out;
  const auto type = it->second.Type;
  const auto v = viewport();
  const auto s = screenSize();
  const double vx = static_cast<double>(v.X()), vy = static_cast<double>(v.Y());
  const double ex = vx + static_cast<double>(s.X()), ey = vy + static_cast<double>(s.Y());
  for (const auto& [bid, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != player->ID || b.Type != type) continue;
    const double cx = b.CenterX(), cy = b.CenterY();
    if (cx >= vx && cx <= ex && cy >= vy && cy <= ey) out.push_back(bid);
  }
  return out;
}

// The affected units are worked out before anything changes. The clicked unit must still be alive,
// own and selected; otherwise the list stays empty and neither the selection nor the pending state
// is touched. The binary search needs the selected IDs in ascending order.
void Handler::selectPortrait(uint64_t unitID) {
  assertLocked();
  const bool shift = shiftHeld(), ctrl = ctrlHeld();
  const auto sel = player->SelectedIDs();
  std::vector<uint64_t> list;
  read([&](const world::World& w) {
    const auto it = w.Units.find(unitID);
    if (it == w.Units.end()) return;
    const auto& clicked = it->second;
    if (!clicked.Alive || clicked.OwnerID != player->ID ||
        !std::binary_search(sel.begin(), sel.end(), unitID))
      return;
    for (uint64_t id : sel) {
      const auto u = w.Units.find(id);
      if (u == w.Units.end() || !u->second.Alive || u->second.OwnerID != player->ID) continue;
      if (id == unitID || (ctrl && u->second.Type == clicked.Type)) list.push_back(id);
    }
  });
  if (list.empty()) return;
  clearPending();
  if (shift) {
    // These IDs all came out of the current selection, so toggling can only remove them.
    for (uint64_t id : list) player->ToggleInSelection(id);
  } else {
    player->Select(list);
  }
}

// Looks at the whole map, not just the screen. With no fighter found the old selection stays.
void Handler::selectArmy() {
  assertLocked();
  std::vector<uint64_t> ids;
  read([&](const world::World& w) {
    for (const auto& [id, u] : w.Units)
      if (u.Alive && u.OwnerID == player->ID && !unit::IsWorker(u.Type) && u.Attack > 0) ids.push_back(id);
  });
  if (!ids.empty()) player->Select(ids);
}

// Takes the first idle worker with an ID above lastIdleID and wraps to the front if there is none:
// with 5, 9 and 12 idle and 12 last, the next is 5. Comparing IDs keeps the cycle going when the
// last worker is busy or dead, but needs the list in ascending order. Taking all leaves lastIdleID
// and the camera alone.
void Handler::cycleIdleWorkers(bool all) {
  assertLocked();
  std::vector<uint64_t> idle;
  // Runs parallel to the idle list, so one index gives both the worker and its position after the
  // read has ended.
  std::vector<std::pair<double, double>> at;
  read([&](const world::World& w) {
    idle = w.IdleWorkerIDs(player->ID);
    for (uint64_t id : idle) {
      const auto& u = w.Units.at(id);
      at.emplace_back(u.X, u.Y);
    }
  });
  if (idle.empty()) return;
  if (all) {
    player->Select(idle);
    return;
  }
  size_t pick = 0;
  for (size_t i = 0; i < idle.size(); ++i) {
    if (idle[i] > lastIdleID) {
      pick = i;
      break;
    }
  }
  const uint64_t one[] = {idle[pick]};
  player->Select(one);
  lastIdleID = idle[pick];
  centerCameraOn(at[pick].first, at[pick].second);
}

// Cycles like cycleIdleWorkers, but with lastBaseID and in the order in which the world's
// buildings iterate.
void Handler::cycleBases() {
  assertLocked();
  std::vector<std::pair<uint64_t, std::pair<double, double>>> bases;
  read([&](const world::World& w) {
    for (const auto& [id, b] : w.Buildings)
      if (b.Alive && b.OwnerID == player->ID && building::IsHQ(b.Type))
        bases.push_back({id, {b.CenterX(), b.CenterY()}});
  });
  if (bases.empty()) return;
  size_t pick = 0;
  for (size_t i = 0; i < bases.size(); ++i) {
    if (bases[i].first > lastBaseID) {
      pick = i;
      break;
    }
  }
  lastBaseID = bases[pick].first;
  const uint64_t one[] = {lastBaseID};
  player->Select(one);
  centerCameraOn(bases[pick].second.first, bases[pick].second.second);
}

// The selection is not touched here, only the groups. A structure that changed owner counts as
// gone, just like a dead one.
void Handler::PruneAfterDeaths() {
  assertLocked();
  // This runs every frame and almost never finds anything to drop: look first with a sorted list
  // and only build the set the player's pruning takes when some member is gone.
  std::vector<uint64_t> live;
  const bool looked = read([&](const world::World& w) {
    std::vector<uint64_t> units, buildings;
    for (const auto& [id, u] : w.Units)
      if (u.Alive && u.OwnerID == player->ID) units.push_back(id);
    for (const auto& [id, b] : w.Buildings)
      if (b.Alive && b.OwnerID == player->ID) buildings.push_back(id);
    // std::merge writes into existing elements, hence the resize. It needs both inputs in
    // ascending ID order, which rests on the iteration order of the two maps, and the binary
    // search below needs the sorted result.
    live.resize(units.size() + buildings.size());
    std::merge(units.begin(), units.end(), buildings.begin(), buildings.end(), live.begin());
  });
  // No world to look at (an online match before its first view): nothing is known to be dead.
  if (!looked) return;
  bool stale = false;
  for (int g = 0; g < player::NumGroups && !stale; ++g)
    for (uint64_t id : player->GroupIDs(g))
      if (!std::binary_search(live.begin(), live.end(), id)) {
        stale = true;
        break;
      }
  if (!stale) return;
  player->PruneGroups(std::unordered_set<uint64_t>(live.begin(), live.end()));
}

}  // namespace corv::input
