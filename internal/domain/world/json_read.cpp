// Reading a world from its JSON form. Everything read comes from a file the player (or anybody)
// may have edited, so every value is checked for its kind and range before it is converted, and
// an error names the member that was wrong instead of crashing or guessing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <vector>

#include "base/quote.h"
#include "internal/domain/pathfinding/formation.h"
#include "internal/domain/world/fields.h"
#include "internal/domain/world/json.h"
#include "internal/domain/world/rules.h"

namespace corv::world {

namespace {

using json = nlohmann::json;

// The first failure of a decode: what was wrong, and the members leading to it (innermost
// first, collected while unwinding).
struct Dec {
  std::string what;
  std::vector<std::string> path;

  bool fail(std::string w) {
    what = std::move(w);
    return false;
  }

  base::Error error() const {
    std::string where;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (!where.empty()) where += '.';
      where += *it;
    }
    if (where.empty()) return base::Error(what);
    return base::Errorf("{}: {}", where, what);
  }
};

const char* kindName(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

bool wrongKind(Dec& d, const json& j, const char* want) {
  return d.fail(fmt::format("expected {}, got {}", want, kindName(j)));
}

// Every reader, declared up front so the container readers find the record readers.
bool rd(const json& j, int& out, Dec& d);
bool rd(const json& j, int64_t& out, Dec& d);
bool rd(const json& j, uint8_t& out, Dec& d);
bool rd(const json& j, uint16_t& out, Dec& d);
bool rd(const json& j, uint32_t& out, Dec& d);
bool rd(const json& j, uint64_t& out, Dec& d);
bool rd(const json& j, double& out, Dec& d);
bool rd(const json& j, bool& out, Dec& d);
bool rd(const json& j, std::string& out, Dec& d);
bool rd(const json& j, unit::UnitType& o, Dec& d);
bool rd(const json& j, unit::Race& o, Dec& d);
bool rd(const json& j, unit::SizeClass& o, Dec& d);
bool rd(const json& j, unit::DamageType& o, Dec& d);
bool rd(const json& j, resource::ResourceType& o, Dec& d);
bool rd(const json& j, building::BuildingType& o, Dec& d);
bool rd(const json& j, command::CommandType& o, Dec& d);
bool rd(const json& j, upgrade::UpgradeType& o, Dec& d);
bool rd(const json& j, ability::AbilityType& o, Dec& d);
template <typename K, typename V>
bool rd(const json& j, std::map<K, V>& out, Dec& d);
template <typename T>
bool rd(const json& j, std::vector<T>& out, Dec& d);
template <typename T>
bool rd(const json& j, std::optional<T>& out, Dec& d);
bool rd(const json& j, Vec2& out, Dec& d);
bool rd(const json& j, pathfinding::Grid& g, Dec& d);
template <fields::Record T>
bool rd(const json& j, T& out, Dec& d);
bool rd(const json& j, std::unique_ptr<fog::Manager>& f, Dec& d);

// Whole numbers of any integer field type. Fractions and exponents are refused like any other
// number that does not fit.
template <typename T>
bool readInteger(const json& j, T& out, Dec& d) {
  if (j.is_null()) return true;
  if (j.is_number_unsigned()) {
    const uint64_t v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return d.fail(fmt::format("number {} out of range", v));
    out = static_cast<T>(v);
    return true;
  }
  if (j.is_number_integer()) {
    const int64_t v = j.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0) return d.fail(fmt::format("number {} out of range", v));
      if (static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        return d.fail(fmt::format("number {} out of range", v));
      }
    } else {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
        return d.fail(fmt::format("number {} out of range", v));
      }
    }
    out = static_cast<T>(v);
    return true;
  }
  if (j.is_number_float()) return d.fail("expected a whole number");
  return wrongKind(d, j, "a number");
}

bool rd(const json& j, int& out, Dec& d) { return readInteger(j, out, d); }
bool rd(const json& j, int64_t& out, Dec& d) { return readInteger(j, out, d); }
bool rd(const json& j, uint8_t& out, Dec& d) { return readInteger(j, out, d); }
bool rd(const json& j, uint16_t& out, Dec& d) { return readInteger(j, out, d); }
bool rd(const json& j, uint32_t& out, Dec& d) { return readInteger(j, out, d); }
bool rd(const json& j, uint64_t& out, Dec& d) { return readInteger(j, out, d); }

bool rd(const json& j, double& out, Dec& d) {
  if (j.is_null()) return true;
  if (!j.is_number()) return wrongKind(d, j, "a number");
  const double v = j.get<double>();
  if (!std::isfinite(v)) return d.fail("number out of range");
  out = v;
  return true;
}

bool rd(const json& j, bool& out, Dec& d) {
  if (j.is_null()) return true;
  if (!j.is_boolean()) return wrongKind(d, j, "true or false");
  out = j.get<bool>();
  return true;
}

bool rd(const json& j, std::string& out, Dec& d) {
  if (j.is_null()) return true;
  if (!j.is_string()) return wrongKind(d, j, "a string");
  out = j.get_ref<const std::string&>();
  return true;
}

// Enumerations are stored as their numbers; a number outside the enumeration is refused, so no
// table look-up later can be handed a type that does not exist.
template <typename E, int Count>
bool rdEnum(const json& j, E& out, Dec& d) {
  int v = static_cast<int>(out);
  if (!readInteger(j, v, d)) return false;
  if (v < 0 || v >= Count) return d.fail(fmt::format("value {} out of range", v));
  out = static_cast<E>(v);
  return true;
}

bool rd(const json& j, unit::UnitType& o, Dec& d) {
  return rdEnum<unit::UnitType, unit::NumUnitTypes>(j, o, d);
}
bool rd(const json& j, unit::Race& o, Dec& d) { return rdEnum<unit::Race, 3>(j, o, d); }
bool rd(const json& j, unit::SizeClass& o, Dec& d) { return rdEnum<unit::SizeClass, 3>(j, o, d); }
bool rd(const json& j, unit::DamageType& o, Dec& d) { return rdEnum<unit::DamageType, 3>(j, o, d); }
bool rd(const json& j, resource::ResourceType& o, Dec& d) {
  return rdEnum<resource::ResourceType, 2>(j, o, d);
}
bool rd(const json& j, building::BuildingType& o, Dec& d) {
  return rdEnum<building::BuildingType, building::NumBuildingTypes>(j, o, d);
}
bool rd(const json& j, command::CommandType& o, Dec& d) { return rdEnum<command::CommandType, 8>(j, o, d); }
bool rd(const json& j, upgrade::UpgradeType& o, Dec& d) {
  return rdEnum<upgrade::UpgradeType, upgrade::NumUpgradeTypes>(j, o, d);
}
bool rd(const json& j, ability::AbilityType& o, Dec& d) { return rdEnum<ability::AbilityType, 9>(j, o, d); }

// One member of an object; missing members leave the field alone.
template <typename T>
bool field(const json::object_t& o, std::string_view key, T& out, Dec& d) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!rd(it->second, out, d)) {
    d.path.emplace_back(key);
    return false;
  }
  return true;
}

// The members of an object, or nullptr (with the failure recorded) for anything else.
const json::object_t* object(const json& j, Dec& d) {
  if (!j.is_object()) {
    wrongKind(d, j, "an object");
    return nullptr;
  }
  return j.get_ptr<const json::object_t*>();
}

// A map key: the decimal text of a whole number of the key's type.
template <typename K>
bool parseKey(const std::string& s, K& out, Dec& d) {
  if constexpr (std::is_enum_v<K>) {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
      return d.fail(fmt::format("invalid key {}", base::Quote(s)));
    const json n = v;
    return rd(n, out, d);
  } else {
    K v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
      return d.fail(fmt::format("invalid key {}", base::Quote(s)));
    out = v;
    return true;
  }
}

template <typename K, typename V>
bool rd(const json& j, std::map<K, V>& out, Dec& d) {
  out.clear();
  if (j.is_null()) return true;
  const auto* o = object(j, d);
  if (o == nullptr) return false;
  for (const auto& [ks, vj] : *o) {
    K k{};
    if (!parseKey(ks, k, d)) return false;
    V v{};
    if (!rd(vj, v, d)) {
      d.path.push_back(ks);
      return false;
    }
    out.insert_or_assign(k, std::move(v));
  }
  return true;
}

template <typename T>
bool rd(const json& j, std::vector<T>& out, Dec& d) {
  out.clear();
  if (j.is_null()) return true;
  if (!j.is_array()) return wrongKind(d, j, "an array");
  out.reserve(j.size());
  size_t i = 0;
  for (const auto& e : j) {
    T v{};
    if (!rd(e, v, d)) {
      d.path.push_back(std::to_string(i));
      return false;
    }
    out.push_back(std::move(v));
    ++i;
  }
  return true;
}

// Absent for null, made for anything else.
template <typename T>
bool rd(const json& j, std::optional<T>& out, Dec& d) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  T v{};
  if (!rd(j, v, d)) return false;
  out = std::move(v);
  return true;
}

// A point written as [x, y]; further elements are ignored, missing ones stay 0.
bool rd(const json& j, Vec2& out, Dec& d) {
  if (j.is_null()) return true;
  if (!j.is_array()) return wrongKind(d, j, "an array");
  for (size_t i = 0; i < 2 && i < j.size(); ++i) {
    if (!rd(j[i], out[i], d)) {
      d.path.push_back(std::to_string(i));
      return false;
    }
  }
  return true;
}

// A record: each field of its list that the object has.
template <fields::Record T>
bool rd(const json& j, T& out, Dec& d) {
  const auto* o = object(j, d);
  if (o == nullptr) return false;
  return fields::all<T>([&](auto i) {
    constexpr const auto& f = fields::kField<T, decltype(i)::value>;
    return field(*o, f.name, out.*f.member, d);
  });
}

// The grid has no saved state: whatever the file holds for it, it is rebuilt after loading.
bool rd(const json&, pathfinding::Grid&, Dec&) { return true; }

// The fog keeps only its size; everything else is rebuilt after loading.
bool rd(const json& j, std::unique_ptr<fog::Manager>& f, Dec& d) {
  if (j.is_null()) {
    f.reset();
    return true;
  }
  const auto* o = object(j, d);
  if (o == nullptr) return false;
  int w = 0, h = 0;
  if (!field(*o, "WorldW", w, d) || !field(*o, "WorldH", h, d)) return false;
  f = std::make_unique<fog::Manager>(fog::NewManager(w, h));
  return true;
}

// The largest sizes, sights and reaches the unit and building tables can give, every upgrade
// researched to its last level and the brace bonus on top. A saved world holds nothing larger:
// anything beyond these came from an edited or damaged file, and would cost the spatial look-ups
// time out of all proportion to the world.
struct Bounds {
  double unitSize = 0;  // width or height; also the margin around the world for positions
  // How far outside the world a flyer may be: a group order's point is kept within the world but
  // the group is spread around it, and flyers fly straight to their places. The widest spread
  // is that of the most units 16-bit wire IDs can name, at the spacing of the widest unit.
  double flyerMargin = 0;
  double unitSight = 0;
  double unitRange = 0;
  double buildingWidth = 0;
  double buildingHeight = 0;
  double buildingSight = 0;
};

const Bounds& bounds() {
  static const Bounds b = [] {
    Bounds out;
    upgrade::Levels all;
    for (const upgrade::UpgradeType k : upgrade::All()) {
      if (const auto def = upgrade::DefinitionFor(k)) all[k].Level = def->MaxLevel;
    }
    std::vector<unit::Unit> one;
    for (int i = 0; i < unit::NumUnitTypes; ++i)
      one.push_back(unit::New(0, static_cast<unit::UnitType>(i), 0, 0, 0));
    std::vector<const unit::Unit*> everyType;
    for (const unit::Unit& u : one) everyType.push_back(&u);
    double spread = 0;
    for (const auto& [dx, dy] : pathfinding::FormationOffsets(1 << 16, FormationSpacing(everyType))) {
      spread = std::max({spread, std::abs(dx), std::abs(dy)});
    }
    for (int i = 0; i < unit::NumUnitTypes; ++i) {
      const auto t = static_cast<unit::UnitType>(i);
      unit::Stats s = unit::StatsFor(t);
      upgrade::ApplyUpgrades(all, s, t);
      unit::Unit braced;
      braced.Range = s.AttackRange;
      applyBrace(braced);
      out.unitSize = std::max({out.unitSize, static_cast<double>(s.Width), static_cast<double>(s.Height)});
      out.unitSight = std::max(out.unitSight, s.Sight);
      out.unitRange = std::max({out.unitRange, s.AttackRange, braced.Range});
    }
    out.flyerMargin = out.unitSize + spread;
    for (int i = 0; i < building::NumBuildingTypes; ++i) {
      const building::BuildingStats s = building::StatsFor(static_cast<building::BuildingType>(i));
      out.buildingWidth = std::max(out.buildingWidth, static_cast<double>(s.Width));
      out.buildingHeight = std::max(out.buildingHeight, static_cast<double>(s.Height));
      out.buildingSight = std::max(out.buildingSight, s.Sight);
    }
    return out;
  }();
  return b;
}

// One number of a saved record against its bounds; on failure the path names the record and its
// member ("Units.65.Sight"). Bracing multiplies a range and unbracing divides it again, which may
// leave it a rounding step beyond the table's value: the bounds allow for such steps.
bool within(double v, double lo, double hi, std::string_view what, const char* list, uint64_t id,
            const char* member, Dec& d) {
  const double rounding = 1e-9 * std::max(std::abs(lo), std::abs(hi));
  if (v >= lo - rounding && v <= hi + rounding) return true;
  d.fail(fmt::format("{} {} out of range ({:g} to {:g})", what, v, lo, hi));
  d.path = {member, std::to_string(id), list};
  return false;
}

// Positions within the world and a margin of the largest unit (of the widest group order for
// flyers); sizes, sights and ranges within the tables.
bool checkBounds(const World& w, Dec& d) {
  const Bounds& b = bounds();
  const double m = b.unitSize;
  const double maxX = w.WorldW + m, maxY = w.WorldH + m;
  for (const auto& entry : w.Units) {
    const unit::Unit& u = entry.second;
    const auto ok = [&](const char* member, double v, double lo, double hi, std::string_view what) {
      return within(v, lo, hi, what, "Units", entry.first, member, d);
    };
    const double um = u.Flying ? b.flyerMargin : m;
    if (!(ok("X", u.X, -um, w.WorldW + um, "position") && ok("Y", u.Y, -um, w.WorldH + um, "position") &&
          ok("Width", u.Width, 0, b.unitSize, "size") && ok("Height", u.Height, 0, b.unitSize, "size") &&
          ok("Sight", u.Sight, 0, b.unitSight, "sight") && ok("Range", u.Range, 0, b.unitRange, "range"))) {
      return false;
    }
  }
  for (const auto& entry : w.Buildings) {
    const building::Building& bl = entry.second;
    const auto ok = [&](const char* member, double v, double lo, double hi, std::string_view what) {
      return within(v, lo, hi, what, "Buildings", entry.first, member, d);
    };
    if (!(ok("X", bl.X, -m, maxX, "position") && ok("Y", bl.Y, -m, maxY, "position") &&
          ok("Width", bl.Width, 0, b.buildingWidth, "size") &&
          ok("Height", bl.Height, 0, b.buildingHeight, "size") &&
          ok("Sight", bl.Sight, 0, b.buildingSight, "sight"))) {
      return false;
    }
  }
  return true;
}

// Whether the text nests arrays and objects deeper than the cap. Brackets inside strings do not
// count.
bool tooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJSONDepth) return true;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

// The reader's own message without its internal error code.
std::string parseMessage(const std::exception& e) {
  std::string m = e.what();
  if (!m.empty() && m[0] == '[') {
    const auto close = m.find("] ");
    if (close != std::string::npos) m.erase(0, close + 2);
  }
  return m;
}

}  // namespace

base::Result<json> ParseJSON(std::string_view text) {
  if (tooDeep(text)) return base::Errorf("JSON nested deeper than {} levels", kMaxJSONDepth);
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return base::Error(parseMessage(e));
  } catch (const std::bad_alloc&) {
    return base::Error("JSON document too large");
  }
}

base::Result<std::unique_ptr<World>> DecodeWorld(const json& j) {
  if (j.is_null()) return std::unique_ptr<World>();
  auto w = std::make_unique<World>();
  Dec d;
  if (!rd(j, *w, d)) return d.error();
  if (w->WorldW < 0 || w->WorldH < 0 || w->WorldW > kMaxWorldSide || w->WorldH > kMaxWorldSide) {
    return base::Errorf("world size {} × {} out of range", w->WorldW, w->WorldH);
  }
  if (!checkBounds(*w, d)) return d.error();
  // The step finds units and structures by their own IDs: one filed under another key, or an ID
  // that a unit and a structure share, would leave it holding an entity it cannot find.
  for (const auto& [id, u] : w->Units) {
    if (u.ID != id) return base::Errorf("Units: unit {} has ID {}", id, u.ID);
  }
  for (const auto& [id, b] : w->Buildings) {
    if (b.ID != id) return base::Errorf("Buildings: structure {} has ID {}", id, b.ID);
    if (w->Units.contains(id)) return base::Errorf("Buildings: ID {} is a unit's too", id);
  }
  return w;
}

base::Result<std::unique_ptr<World>> FromJSON(std::string_view text) {
  auto doc = ParseJSON(text);
  if (!doc.ok()) return doc.error();
  return DecodeWorld(*doc);
}

namespace {

template <typename T>
base::Result<void> readMember(const json& obj, std::string_view key, T& out) {
  if (!obj.is_object()) return base::Errorf("expected an object, got {}", kindName(obj));
  Dec d;
  if (!field(*obj.get_ptr<const json::object_t*>(), key, out, d)) return d.error();
  return base::Ok();
}

}  // namespace

base::Result<void> ReadMember(const json& obj, std::string_view key, int& out) {
  return readMember(obj, key, out);
}
base::Result<void> ReadMember(const json& obj, std::string_view key, uint32_t& out) {
  return readMember(obj, key, out);
}
base::Result<void> ReadMember(const json& obj, std::string_view key, std::string& out) {
  return readMember(obj, key, out);
}
base::Result<void> ReadMember(const json& obj, std::string_view key,
                              std::optional<resource::PlayerResources>& out) {
  return readMember(obj, key, out);
}

}  // namespace corv::world
