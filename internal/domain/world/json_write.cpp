// The written form of a world: one JSON object of the saved fields, each under its own name in
// declared order. Maps become objects keyed by the decimal text of their keys, in the order of
// that text ("1", "10", "2"); an absent map or list is null.
#include <algorithm>
#include <charconv>
#include <type_traits>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

using base::JsonWriter;

template <typename K>
int64_t keyNumber(K k) {
  if constexpr (std::is_enum_v<K>) {
    return static_cast<int64_t>(k);
  } else {
    return static_cast<int64_t>(k);
  }
}

// Decimal text of a map key.
struct KeyText {
  char buf[24];
  uint8_t len;
  std::string_view view() const { return {buf, len}; }
};

template <typename K>
KeyText keyText(K k) {
  KeyText t{};
  std::to_chars_result r;
  if constexpr (std::is_same_v<K, uint64_t>) {
    r = std::to_chars(t.buf, t.buf + sizeof t.buf, k);
  } else {
    r = std::to_chars(t.buf, t.buf + sizeof t.buf, keyNumber(k));
  }
  t.len = static_cast<uint8_t>(r.ptr - t.buf);
  return t;
}

// Writes a map as an object in text order of its keys; value(w, v) writes one value.
template <typename Map, typename F>
void writeMap(JsonWriter& w, const Map& m, F&& value) {
  using Entry = std::pair<KeyText, const typename Map::mapped_type*>;
  std::vector<Entry> entries;
  entries.reserve(m.size());
  for (const auto& [k, v] : m) entries.emplace_back(keyText(k), &v);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first.view() < b.first.view(); });
  w.BeginObject();
  for (const auto& [k, v] : entries) {
    w.Key(k.view());
    value(w, *v);
  }
  w.EndObject();
}

template <typename Map, typename F>
void writeMap(JsonWriter& w, const std::optional<Map>& m, F&& value) {
  if (!m) {
    w.Null();
    return;
  }
  writeMap(w, *m, std::forward<F>(value));
}

template <typename T, typename F>
void writeList(JsonWriter& w, const std::vector<T>& list, F&& value) {
  w.BeginArray();
  for (const T& v : list) value(w, v);
  w.EndArray();
}

template <typename T, typename F>
void writeList(JsonWriter& w, const std::optional<std::vector<T>>& list, F&& value) {
  if (!list) {
    w.Null();
    return;
  }
  writeList(w, *list, std::forward<F>(value));
}

template <typename E>
int64_t num(E e) {
  return static_cast<int64_t>(e);
}

void writeVec2(JsonWriter& w, const Vec2& v) {
  w.BeginArray().Double(v[0]).Double(v[1]).EndArray();
}

void writeUnit(JsonWriter& w, const unit::Unit& u) {
  w.BeginObject();
  w.Key("ID").Uint(u.ID);
  w.Key("Type").Int(num(u.Type));
  w.Key("Race").Int(num(u.Race));
  w.Key("OwnerID").Int(u.OwnerID);
  w.Key("X").Double(u.X);
  w.Key("Y").Double(u.Y);
  w.Key("HP").Int(u.HP);
  w.Key("MaxHP").Int(u.MaxHP);
  w.Key("Speed").Double(u.Speed);
  w.Key("BaseSpeed").Double(u.BaseSpeed);
  w.Key("Attack").Int(u.Attack);
  w.Key("Range").Double(u.Range);
  w.Key("Width").Double(u.Width);
  w.Key("Height").Double(u.Height);
  w.Key("MaxCargo").Int(u.MaxCargo);
  w.Key("CargoType").Int(num(u.CargoType));
  w.Key("CargoAmount").Int(u.CargoAmount);
  w.Key("Sight").Double(u.Sight);
  w.Key("Alive").Bool(u.Alive);
  w.Key("Size").Int(num(u.Size));
  w.Key("Armor").Int(u.Armor);
  w.Key("Damage").Int(num(u.Damage));
  w.Key("Flying").Bool(u.Flying);
  w.Key("TargetsGround").Bool(u.TargetsGround);
  w.Key("TargetsAir").Bool(u.TargetsAir);
  w.Key("Cloaked").Bool(u.Cloaked);
  w.Key("Detects").Bool(u.Detects);
  w.Key("Revealed").Double(u.Revealed);
  w.Key("KillBonus").Int(u.KillBonus);
  w.Key("Gut");
  if (u.Gut) {
    w.BeginObject();
    w.Key("Type").Int(num(u.Gut->Type));
    w.Key("Owner").Int(u.Gut->Owner);
    w.Key("HP").Int(u.Gut->HP);
    w.Key("Left").Double(u.Gut->Left);
    w.Key("Total").Double(u.Gut->Total);
    w.EndObject();
  } else {
    w.Null();
  }
  w.Key("XP").Int(u.XP);
  w.Key("Replicated").Bool(u.Replicated);
  w.Key("SinceHit").Double(u.SinceHit);
  w.Key("StillFor").Double(u.StillFor);
  w.Key("Braced").Bool(u.Braced);
  w.Key("DirtyMask").Uint(u.DirtyMask);
  w.EndObject();
}

void writeCommand(JsonWriter& w, const command::Command& c) {
  w.BeginObject();
  w.Key("Type").Int(num(c.Type));
  w.Key("TargetX").Double(c.TargetX);
  w.Key("TargetY").Double(c.TargetY);
  w.Key("TargetID").Uint(c.TargetID);
  w.Key("BuildType").Int(c.BuildType);
  // A path not yet planned is absent.
  w.Key("Path");
  if (c.Path.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& p : c.Path) w.BeginObject().Key("X").Int(p.X).Key("Y").Int(p.Y).EndObject();
    w.EndArray();
  }
  w.Key("OriginX").Double(c.OriginX);
  w.Key("OriginY").Double(c.OriginY);
  w.EndObject();
}

void writeNode(JsonWriter& w, const resource::Node& n) {
  w.BeginObject();
  w.Key("ID").Uint(n.ID);
  w.Key("Type").Int(num(n.Type));
  w.Key("X").Double(n.X);
  w.Key("Y").Double(n.Y);
  w.Key("Amount").Int(n.Amount);
  w.Key("DirtyMask").Uint(n.DirtyMask);
  w.EndObject();
}

void writeBuilding(JsonWriter& w, const building::Building& b) {
  w.BeginObject();
  w.Key("ID").Uint(b.ID);
  w.Key("Type").Int(num(b.Type));
  w.Key("Race").Int(num(b.Race));
  w.Key("OwnerID").Int(b.OwnerID);
  w.Key("X").Double(b.X);
  w.Key("Y").Double(b.Y);
  w.Key("HP").Int(b.HP);
  w.Key("MaxHP").Int(b.MaxHP);
  w.Key("Width").Double(b.Width);
  w.Key("Height").Double(b.Height);
  w.Key("BuiltPercent").Double(b.BuiltPercent);
  w.Key("BuildTime").Double(b.BuildTime);
  w.Key("Sight").Double(b.Sight);
  w.Key("Alive").Bool(b.Alive);
  w.Key("RallySet").Bool(b.RallySet);
  w.Key("RallyX").Double(b.RallyX);
  w.Key("RallyY").Double(b.RallyY);
  w.Key("RallyNodeID").Uint(b.RallyNodeID);
  w.Key("Spread").Double(b.Spread);
  w.Key("DirtyMask").Uint(b.DirtyMask);
  w.EndObject();
}

void writeProducer(JsonWriter& w, const production::Producer& p) {
  w.BeginObject();
  w.Key("BuildingID").Uint(p.BuildingID);
  w.Key("Queue");
  writeList(w, p.Queue, [](JsonWriter& w, const production::QueueItem& q) {
    w.BeginObject();
    w.Key("UnitType").Int(num(q.UnitType));
    w.Key("TimeTotal").Double(q.TimeTotal);
    w.Key("TimeElapsed").Double(q.TimeElapsed);
    w.EndObject();
  });
  w.Key("MaxQueue").Int(p.MaxQueue);
  w.EndObject();
}

void writeResources(JsonWriter& w, const resource::PlayerResources& r) {
  w.BeginObject();
  w.Key("Energy").Int(r.Energy);
  w.Key("Biomass").Int(r.Biomass);
  w.Key("CurrentSupply").Int(r.CurrentSupply);
  w.Key("MaxSupply").Int(r.MaxSupply);
  w.EndObject();
}

void writeStats(JsonWriter& w, const PlayerStats& s) {
  w.BeginObject();
  w.Key("UnitsTrained").Int(s.UnitsTrained);
  w.Key("UnitsLost").Int(s.UnitsLost);
  w.Key("StructuresBuilt").Int(s.StructuresBuilt);
  w.Key("StructuresLost").Int(s.StructuresLost);
  w.Key("Gathered").Int(s.Gathered);
  w.Key("PeakArmy").Int(s.PeakArmy);
  w.EndObject();
}

}  // namespace

void WriteResourcesJSON(JsonWriter& w, const resource::PlayerResources& r) {
  writeResources(w, r);
}

void WriteJSON(JsonWriter& w, const World& world) {
  w.BeginObject();
  w.Key("WorldW").Int(world.WorldW);
  w.Key("WorldH").Int(world.WorldH);
  w.Key("Units");
  writeMap(w, world.Units, writeUnit);
  w.Key("Commands");
  writeMap(w, world.Commands, writeCommand);
  w.Key("AttackStates");
  writeMap(w, world.AttackStates, [](JsonWriter& w, const combat::AttackState& a) {
    w.BeginObject().Key("CooldownLeft").Double(a.CooldownLeft).EndObject();
  });
  w.Key("Nodes");
  writeMap(w, world.Nodes, writeNode);
  w.Key("Buildings");
  writeMap(w, world.Buildings, writeBuilding);
  w.Key("Producers");
  writeMap(w, world.Producers, writeProducer);
  w.Key("Players");
  writeMap(w, world.Players, writeResources);
  // The grid has no saved state of its own; the fog only its size.
  w.Key("Grid").BeginObject().EndObject();
  w.Key("Fog");
  if (world.Fog) {
    w.BeginObject().Key("WorldW").Int(world.Fog->WorldW).Key("WorldH").Int(world.Fog->WorldH).EndObject();
  } else {
    w.Null();
  }
  w.Key("NextID").Uint(world.NextID);
  w.Key("WinnerID").Int(world.WinnerID);
  w.Key("Stats");
  writeMap(w, world.Stats, writeStats);
  w.Key("Exposed");
  writeMap(w, world.Exposed, [](JsonWriter& w, bool b) { w.Bool(b); });
  w.Key("TerrainSeed").Int(world.TerrainSeed);
  w.Key("TickNum").Uint(world.TickNum);
  w.Key("Blockers");
  writeList(w, world.Blockers, [](JsonWriter& w, const Blocker& b) {
    w.BeginObject().Key("X").Double(b.X).Key("Y").Double(b.Y).Key("R").Double(b.R).EndObject();
  });
  w.Key("Plateaus");
  writeList(w, world.Plateaus, [](JsonWriter& w, const Plateau& p) {
    w.BeginObject().Key("Outline");
    writeList(w, p.Outline, writeVec2);
    w.EndObject();
  });
  w.Key("BaseSites");
  writeList(w, world.BaseSites, writeVec2);
  w.Key("Queued");
  writeMap(w, world.Queued,
           [](JsonWriter& w, const std::vector<command::Command>& q) { writeList(w, q, writeCommand); });
  if (!world.ResumeNode.empty()) {
    w.Key("ResumeNode");
    writeMap(w, world.ResumeNode, [](JsonWriter& w, uint64_t id) { w.Uint(id); });
  }
  w.Key("CombatEvents");
  writeList(w, world.CombatEvents, [](JsonWriter& w, const state::CombatEvent& e) {
    w.BeginObject().Key("AttackerID").Uint(e.AttackerID).Key("TargetID").Uint(e.TargetID).EndObject();
  });
  w.Key("Cooldowns");
  writeMap(w, world.Cooldowns, [](JsonWriter& w, double d) { w.Double(d); });
  w.Key("AbilityCasts");
  writeList(w, world.AbilityCasts, [](JsonWriter& w, const AbilityCast& c) {
    w.BeginObject();
    w.Key("Type").Int(num(c.Type));
    w.Key("X").Double(c.X);
    w.Key("Y").Double(c.Y);
    w.Key("Radius").Double(c.Radius);
    w.Key("OwnerID").Int(c.OwnerID);
    w.EndObject();
  });
  w.Key("Upgrades");
  writeMap(w, world.Upgrades, [](JsonWriter& w, const upgrade::Levels& lv) {
    writeMap(w, lv, [](JsonWriter& w, const upgrade::UpgradeStatus& s) {
      w.BeginObject().Key("Level").Int(s.Level).Key("Research").Double(s.Research).EndObject();
    });
  });
  w.Key("Research");
  writeMap(w, world.Research, [](JsonWriter& w, const ResearchJob& j) {
    w.BeginObject();
    w.Key("Type").Int(num(j.Type));
    w.Key("OwnerID").Int(j.OwnerID);
    w.Key("Elapsed").Double(j.Elapsed);
    w.Key("Total").Double(j.Total);
    w.EndObject();
  });
  w.Key("Memory");
  writeMap(w, world.Memory, [](JsonWriter& w, const std::map<unit::UnitType, int>& kills) {
    writeMap(w, kills, [](JsonWriter& w, int n) { w.Int(n); });
  });
  w.Key("Strands");
  writeList(w, world.Strands, [](JsonWriter& w, const Strand& s) {
    w.BeginObject();
    w.Key("X").Double(s.X);
    w.Key("Y").Double(s.Y);
    w.Key("Owner").Int(s.Owner);
    w.Key("Left").Double(s.Left);
    w.EndObject();
  });
  w.Key("Canopies");
  writeList(w, world.Canopies, [](JsonWriter& w, const Canopy& c) {
    w.BeginObject();
    w.Key("X").Double(c.X);
    w.Key("Y").Double(c.Y);
    w.Key("R").Double(c.R);
    w.Key("Owner").Int(c.Owner);
    w.Key("Left").Double(c.Left);
    w.EndObject();
  });
  w.EndObject();
}

base::Result<std::string> ToJSON(const World& world) {
  JsonWriter w;
  w.Reserve(64 * 1024 + world.Units.size() * 900 + world.Buildings.size() * 400);
  WriteJSON(w, world);
  return std::move(w).Finish();
}

}  // namespace corv::world
