// The written form of a world: one JSON object of the saved fields, each record's fields under
// their names in the order of their lists (fields.h). Maps become objects keyed by the decimal
// text of their keys, in the order of that text ("1", "10", "2"); an absent map or list is null.
#include <algorithm>
#include <charconv>
#include <type_traits>

#include "internal/domain/world/fields.h"
#include "internal/domain/world/rules.h"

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

void put(JsonWriter& w, const pathfinding::Grid&);
void put(JsonWriter& w, const std::unique_ptr<fog::Manager>& fog);
template <typename T>
void put(JsonWriter& w, const T& v);

template <typename T>
int64_t num(T e) {
  return static_cast<int64_t>(e);
}

// A record: each field of its list under its name.
template <fields::Record T>
void writeRecord(JsonWriter& w, const T& r) {
  w.BeginObject();
  fields::each<T>([&](auto i) {
    constexpr const auto& f = fields::kField<T, decltype(i)::value>;
    const auto& v = r.*f.member;
    if constexpr (f.wire.empty != fields::Empty::asIs) {
      if (v.empty()) {
        if constexpr (f.wire.empty == fields::Empty::null) w.Key(f.name).Null();
        return;
      }
    }
    w.Key(f.name);
    put(w, v);
  });
  w.EndObject();
}

// The grid has no saved state of its own; the fog only its size.
void put(JsonWriter& w, const pathfinding::Grid&) { w.BeginObject().EndObject(); }

void put(JsonWriter& w, const std::unique_ptr<fog::Manager>& fog) {
  if (fog) {
    w.BeginObject().Key("WorldW").Int(fog->WorldW).Key("WorldH").Int(fog->WorldH).EndObject();
  } else {
    w.Null();
  }
}

// Any value by its type: numbers as their type says, enumerations as their numbers, a point as
// [x, y], an absent optional as null.
template <typename T>
void put(JsonWriter& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_enum_v<T> || (std::is_integral_v<T> && std::is_signed_v<T>)) {
    w.Int(num(v));
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(v);
  } else if constexpr (std::is_same_v<T, Vec2>) {
    w.BeginArray().Double(v[0]).Double(v[1]).EndArray();
  } else if constexpr (fields::Record<T>) {
    writeRecord(w, v);
  } else if constexpr (fields::isOptional<T>) {
    if (v) {
      put(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (fields::isVector<T>) {
    w.BeginArray();
    for (const auto& e : v) put(w, e);
    w.EndArray();
  } else if constexpr (fields::isMap<T>) {
    writeMap(w, v, [](JsonWriter& w, const auto& e) { put(w, e); });
  } else {
    static_assert(!sizeof(T), "no JSON form for this type");
  }
}

}  // namespace

void WriteResourcesJSON(JsonWriter& w, const resource::PlayerResources& r) { writeRecord(w, r); }

void WriteJSON(JsonWriter& w, const World& world) { writeRecord(w, world); }

base::Result<std::string> ToJSON(const World& world) {
  JsonWriter w;
  w.Reserve(64 * 1024 + world.Units.size() * 900 + world.Buildings.size() * 400);
  WriteJSON(w, world);
  return std::move(w).Finish();
}

}  // namespace corv::world
