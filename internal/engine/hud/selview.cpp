/*
 * Condenses a selection of ids into one selView value and turns such a value into a string that
 * tells whether the panel needs repainting. buildSelView drops ids that are dead or unknown, then
 * lets what remains choose the view: units take precedence over structures, and an empty remainder
 * falls back to the player's overall counts. The builders copy what they need out of the world, so
 * the result stays valid after the caller's read ends. key() works on the finished value alone and
 * needs no world.
 */
#include "internal/engine/hud/selview.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "internal/engine/hud/hud_readouts.h"

namespace corv::hud {

namespace {

// Enemy units are filled in as completely as the viewer's own; own is what tells them apart. The
// rank is worked out anew from type and experience on each call.
selView unitView(const world::World& w, int viewer, const unit::Unit& u) {
  selView v;
  v.kind = selUnit;
  v.own = u.OwnerID == viewer;
  v.owner = u.OwnerID;
  v.utype = u.Type;
  v.hp = u.HP;
  v.maxHP = u.MaxHP;
  v.armour = u.Armor;
  v.attack = u.Attack;
  v.rng = u.Range;
  v.speed = u.Speed;
  v.rank = unit::RankFor(u.Type, u.XP);
  if (u.Gut) {
    v.hasMeal = true;
    v.meal = u.Gut->Type;
    // The share already digested, cut to a whole number: 2.5 left of 10 gives 75, and 0.01 left
    // gives 99, so 100 does not appear while a noticeable rest remains. A total of zero or less
    // gives 0 instead of a division by zero.
    v.mealPct = u.Gut->Total > 0 ? static_cast<int>((1 - u.Gut->Left / u.Gut->Total) * 100) : 0;
  }
  v.notes = unitNotes(w, viewer, u);
  return v;
}

selView buildingView(const world::World& w, int viewer, const building::Building& b) {
  selView v;
  v.kind = selBuilding;
  v.own = b.OwnerID == viewer;
  v.owner = b.OwnerID;
  v.btype = b.Type;
  v.hp = b.HP;
  v.maxHP = b.MaxHP;
  v.armour = 2;  // every structure's armour in combat
  const building::BuildingStats s = building::StatsFor(b.Type);
  v.attack = s.Attack;
  v.rng = s.AttackRange;
  v.built = b.BuiltPercent;
  // Enemy and unfinished structures stop here, so power, queue and research keep their defaults.
  // The negated comparison also treats a NaN as unfinished.
  if (!v.own || !(v.built >= 1)) return v;

  v.unpowered = !w.Powered(b);
  if (auto p = w.Producers.find(b.ID); p != w.Producers.end()) {
    v.producer = true;
    v.maxQueue = p->second.MaxQueue;
    for (const auto& item : p->second.Queue) v.queue.push_back(item.UnitType);
    if (!p->second.Queue.empty()) {
      const auto& head = p->second.Queue.front();
      if (head.TimeTotal > 0) v.progress = head.TimeElapsed / head.TimeTotal;
      v.remaining = head.TimeTotal - head.TimeElapsed;
    }
  }
  // Stays after the producer block because both write progress and remaining: a structure with a
  // queue and a research job shows the research.
  if (auto r = w.Research.find(b.ID); r != w.Research.end()) {
    const world::ResearchJob& job = r->second;
    v.researching = true;
    v.upgrade = job.Type;
    v.progress = job.Total > 0 ? job.Elapsed / job.Total : 0;
    v.remaining = job.Total - job.Elapsed;
    if (auto lv = w.Upgrades.find(viewer); lv != w.Upgrades.end())
      v.researchLevel = upgrade::level(lv->second, job.Type);
    if (auto def = upgrade::DefinitionFor(job.Type)) v.maxLv = def->MaxLevel;
  }
  return v;
}

}  // namespace

// The collected pointers refer into the world's maps, so the world must not change during the
// call. Selection order matters for structures, where the first living one is shown, and for a
// group's owner.
selView buildSelView(const world::World& w, int viewer, std::span<const uint64_t> ids) {
  std::vector<const unit::Unit*> units;
  std::vector<const building::Building*> structures;
  for (uint64_t id : ids) {
    if (auto u = w.Units.find(id); u != w.Units.end() && u->second.Alive) {
      units.push_back(&u->second);
    } else if (auto b = w.Buildings.find(id); b != w.Buildings.end() && b->second.Alive) {
      structures.push_back(&b->second);
    }
  }
  if (units.empty() && structures.empty()) return overview(w, viewer);
  if (units.size() == 1) return unitView(w, viewer, *units.front());
  if (units.size() >= 2) return groupView(units, viewer);
  return buildingView(w, viewer, *structures.front());
}

// Unfinished structures count too. One that trains and researches at once adds a single point to
// busy, since the research check is an else branch.
selView overview(const world::World& w, int viewer) {
  selView v;
  v.kind = selOverview;
  v.own = true;
  v.owner = viewer;
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive || u.OwnerID != viewer) continue;
    if (unit::IsWorker(u.Type)) {
      v.workers++;
    } else {
      v.army++;
    }
  }
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != viewer) continue;
    v.structures++;
    if (auto p = w.Producers.find(id); p != w.Producers.end() && !p->second.Queue.empty()) {
      v.busy++;
    } else if (w.Research.contains(id)) {
      v.busy++;
    }
  }
  return v;
}

// The owner comes from the first unit as selected, but the type from the first tile after sorting,
// so the two may describe different units. A single unit of the viewer's is enough to set own.
selView groupView(std::span<const unit::Unit* const> units, int viewer) {
  selView v;
  v.kind = selGroup;
  if (units.empty()) return v;
  v.tiles.reserve(units.size());
  for (const unit::Unit* u : units) {
    v.tiles.push_back({u->ID, u->Type, u->HP, u->MaxHP});
    if (u->OwnerID == viewer) v.own = true;
  }
  sortTiles(v.tiles);
  v.owner = units.front()->OwnerID;
  v.utype = v.tiles.front().typ;
  return v;
}

// Fractions are rounded to whole numbers before they enter the key, so remaining time changes it
// about once a second rather than each frame. Queue entries start with a comma, notes with a tilde
// and tiles with a semicolon. A newly shown field must be added here, or a change to it alone goes
// unnoticed.
std::string selView::key() const {
  std::string k;
  k.reserve(96 + queue.size() * 4 + tiles.size() * 12);
  auto out = std::back_inserter(k);
  fmt::format_to(out, "{}|{}|{}|{}|{}|{}/{}|{}|{}|{:.0f}|{:.0f}|{:.0f}|{}|{}|{}|{}|{:.0f}|{:.0f}|{}|{}|{}|{}",
                 static_cast<int>(kind), own, owner, static_cast<int>(utype), static_cast<int>(btype), hp,
                 maxHP, armour, attack, rng, speed, built * 100, producer, maxQueue, researching,
                 static_cast<int>(upgrade), progress * 100, remaining, army, workers, structures, busy);
  for (unit::UnitType t : queue) fmt::format_to(out, ",{}", static_cast<int>(t));
  for (const cardNote& n : notes) {
    k += '~';
    k += n.text;
  }
  // Integer division puts health into steps of an eighth: 39 of 40 gives 312 / 40 = 7, and 8 needs
  // full health. A maximum of zero gives 0.
  for (const selTile& t : tiles) fmt::format_to(out, ";{}:{}", t.id, t.maxHP > 0 ? t.hp * 8 / t.maxHP : 0);
  return k;
}

}  // namespace corv::hud
