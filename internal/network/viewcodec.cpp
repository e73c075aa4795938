#include "internal/network/viewcodec.h"

#include <zlib.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "internal/domain/world/fields.h"

namespace corv::network {

const base::Error errTruncated("truncated");

// Lets the decoder mark what it made.
struct ViewAccess {
  static void markNodeAmountsOnly(View& v) { v.nodeAmountsOnly_ = true; }
};

namespace {

constexpr double kTwo52 = 4503599627370496.0;           // 2^52
constexpr double kQuantizeLimitF = 1125899906842624.0;  // 2^50

// ⌈x × scale⌉ for a countdown that is never written negative: 0 for NaN or anything not above 0,
// at most 2^50.
uint64_t ceilScaled(double x, double scale) {
  const double v = std::ceil(x * scale);
  if (!(v > 0)) return 0;
  if (v >= kQuantizeLimitF) return static_cast<uint64_t>(kQuantizeLimit);
  return static_cast<uint64_t>(v);
}

// Whole numbers and tenths: rounded halves away from zero, with quantize's guards.
int64_t whole(double x) { return quantize(x, 1); }
int64_t tenths(double x) { return quantize(x, 10); }

}  // namespace

int64_t quantize(double x, double scale) {
  const double v = std::round(x * scale);
  if (std::isnan(v)) return 0;
  if (v >= kQuantizeLimitF) return kQuantizeLimit;
  if (v <= -kQuantizeLimitF) return -kQuantizeLimit;
  return static_cast<int64_t>(v);
}

uint8_t timer(bool ceiling, double seconds) {
  if (!(seconds > 0)) return 0;
  const double t = ceiling ? std::ceil(20 * seconds) : std::floor(20 * seconds);
  if (t >= 255) return 255;
  return static_cast<uint8_t>(t);
}

// ---- writer ----

void viewWriter::uvarintLong(uint64_t u) {
  while (u >= 0x80) {
    buf.push_back(static_cast<uint8_t>(u) | 0x80);
    u >>= 7;
  }
  buf.push_back(static_cast<uint8_t>(u));
}

void viewWriter::float64(double x) {
  const double a = 4 * x;
  if (a == std::trunc(a) && std::fabs(a) < kTwo52 && !(x == 0 && std::signbit(x))) {
    uvarint(zigzag(static_cast<int64_t>(a)) * 2);
    return;
  }
  buf.push_back(0x01);
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  for (int i = 0; i < 8; i++) buf.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// ---- reader ----

void viewReader::fail(const base::Error& e) {
  if (!err_) err_ = e;
  rest_ = {};
}

uint8_t viewReader::byte1() {
  if (rest_.empty()) {
    fail(errTruncated);
    return 0;
  }
  const uint8_t b = rest_[0];
  rest_ = rest_.subspan(1);
  return b;
}

uint64_t viewReader::uvarint() {
  uint64_t u = 0;
  for (int i = 0; i < 10; i++) {
    if (rest_.empty()) {
      fail(errTruncated);
      return 0;
    }
    const uint8_t b = rest_[0];
    rest_ = rest_.subspan(1);
    if (i == 9 && b > 1) {
      fail(errTruncated);
      return 0;
    }
    u |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
    if (b < 0x80) return u;
  }
  return u;  // not reached: the tenth byte either ends the number or fails
}

int32_t viewReader::int32() {
  const int64_t v = varint();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    fail(errTruncated);
    return 0;
  }
  return static_cast<int32_t>(v);
}

uint64_t viewReader::count() {
  const uint64_t n = uvarint();
  if (err_) return 0;
  if (n > rest_.size()) {
    fail(base::Errorf("count {} exceeds packet", n));
    return 0;
  }
  return n;
}

double viewReader::float64() {
  const uint64_t u = uvarint();
  if ((u & 1) == 0) {
    const uint64_t n = (u >> 2) ^ (~((u >> 1) & 1) + 1);
    return static_cast<double>(static_cast<int64_t>(n)) * 0.25;
  }
  if (rest_.size() < 8) {
    fail(errTruncated);
    return 0;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++) bits |= static_cast<uint64_t>(rest_[i]) << (8 * i);
  rest_ = rest_.subspan(8);
  return std::bit_cast<double>(bits);
}

size_t viewReader::room(uint64_t n, size_t minBytes) const {
  const uint64_t most = rest_.size() / minBytes;
  return static_cast<size_t>(n < most ? n : most);
}

namespace {

// ---- records, as their field lists say ----

namespace fields = world::fields;
using fields::Code;

// Whether field I of T belongs to the group (the record itself, or the units' shared profile)
// and is written at all.
template <fields::Record T, size_t I, bool Shared>
constexpr bool written() {
  constexpr const auto& f = fields::kField<T, I>;
  return f.wire.shared == Shared && f.wire.code != Code::none;
}

// The last step of T's group.
template <fields::Record T, bool Shared>
constexpr int lastStep() {
  int last = 0;
  fields::each<T>([&](auto i) {
    constexpr const auto& f = fields::kField<T, decltype(i)::value>;
    if (written<T, decltype(i)::value, Shared>() && f.wire.step > last) last = f.wire.step;
  });
  return last;
}

// Calls f(i) for every written field i of T's group in steps [From, To), in packet order.
template <fields::Record T, bool Shared, int From, int To, typename F>
void inSteps(F&& f) {
  [&]<int... S>(std::integer_sequence<int, S...>) {
    (fields::each<T>([&](auto i) {
       constexpr size_t I = decltype(i)::value;
       if constexpr (written<T, I, Shared>() && fields::kField<T, I>.wire.step == From + S) f(i);
     }),
     ...);
  }
  (std::make_integer_sequence<int, To - From>{});
}

// The bit of field I in its step's flag byte: the bit fields of a step take the bits from the
// lowest in list order.
template <fields::Record T, size_t I>
constexpr int bitOf() {
  constexpr const auto& f = fields::kField<T, I>;
  int k = 0;
  fields::each<T>([&](auto j) {
    constexpr const auto& g = fields::kField<T, decltype(j)::value>;
    if (decltype(j)::value < I && g.wire.code == Code::bit && g.wire.step == f.wire.step &&
        g.wire.shared == f.wire.shared) {
      ++k;
    }
  });
  return k;
}

// The flag byte of the step of bit field I.
template <fields::Record T, size_t I>
uint8_t flagsOf(const T& rec) {
  constexpr const auto& f = fields::kField<T, I>;
  uint8_t b = 0;
  fields::each<T>([&](auto j) {
    constexpr size_t J = decltype(j)::value;
    constexpr const auto& g = fields::kField<T, J>;
    if constexpr (g.wire.code == Code::bit && g.wire.step == f.wire.step && g.wire.shared == f.wire.shared) {
      if (rec.*g.member) b |= static_cast<uint8_t>(1u << bitOf<T, J>());
    }
  });
  return b;
}

// Fewest bytes a record's group takes: one for every written field, none for a bit after its
// step's first.
template <fields::Record T, bool Shared = false>
constexpr size_t fewestBytes() {
  size_t n = 0;
  fields::each<T>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    if (written<T, I, Shared>() && (fields::kField<T, I>.wire.code != Code::bit || bitOf<T, I>() == 0)) ++n;
  });
  return n;
}

// What writing or reading a list of records carries from one record to the next: the previous
// value of each delta field, and the flag byte of the current step.
template <fields::Record T>
struct running {
  std::array<uint64_t, fields::kCount<T>> prev{};
  uint8_t flags = 0;
};

template <fields::Record T, bool Shared = false, int From = 0, int To = lastStep<T, Shared>() + 1>
void put(viewWriter& w, const T& rec, running<T>& run, bool own = true);
template <fields::Record T, bool Shared = false, int From = 0, int To = lastStep<T, Shared>() + 1>
void get(viewReader& r, T& rec, running<T>& run);

template <fields::Record T>
void put(viewWriter& w, const T& rec) {
  running<T> run;
  put(w, rec, run);
}
template <fields::Record T>
void get(viewReader& r, T& rec) {
  running<T> run;
  get(r, rec, run);
}

// A value by its type.
template <typename V>
void putPlain(viewWriter& w, const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    w.flag(v);
  } else if constexpr (std::is_enum_v<V>) {
    w.varint(static_cast<int>(v));
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    w.varint(v);
  } else if constexpr (std::is_integral_v<V>) {
    w.uvarint(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    w.float64(v);
  } else if constexpr (fields::isOptional<V>) {
    w.flag(v.has_value());
    if (v) put(w, *v);
  } else if constexpr (fields::isVector<V>) {
    w.count(v.size());
    for (const auto& e : v) put(w, e);
  } else {
    static_assert(!sizeof(V), "no packet form for this type");
  }
}

template <typename V>
void getPlain(viewReader& r, V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    v = r.flag();
  } else if constexpr (std::is_enum_v<V>) {
    v = static_cast<V>(r.int32());
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    v = r.int32();
  } else if constexpr (std::is_integral_v<V>) {
    v = static_cast<V>(r.uvarint());
  } else if constexpr (std::is_floating_point_v<V>) {
    v = r.float64();
  } else if constexpr (fields::isOptional<V>) {
    if (r.flag()) {
      typename V::value_type e;
      get(r, e);
      v = e;
    }
  } else if constexpr (fields::isVector<V>) {
    using E = typename V::value_type;
    const uint64_t n = r.count();
    v.reserve(r.room(n, fewestBytes<E>()));
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      E e;
      get(r, e);
      v.push_back(e);
    }
  } else {
    static_assert(!sizeof(V), "no packet form for this type");
  }
}

template <fields::Record T, bool Shared, int From, int To>
void put(viewWriter& w, const T& rec, running<T>& run, bool own) {
  inSteps<T, Shared, From, To>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    constexpr const auto& f = fields::kField<T, I>;
    const auto& v = rec.*f.member;
    using V = std::remove_cvref_t<decltype(v)>;
    if constexpr (f.wire.code == Code::plain) {
      putPlain(w, v);
    } else if constexpr (f.wire.code == Code::ownerOnly) {
      putPlain(w, own ? v : V{});
    } else if constexpr (f.wire.code == Code::bit) {
      static_assert(bitOf<T, I>() < 8, "a flag byte holds eight bits");
      if constexpr (bitOf<T, I>() == 0) w.byte1(flagsOf<T, I>(rec));
    } else if constexpr (f.wire.code == Code::delta) {
      const auto u = static_cast<uint64_t>(v);
      w.varint(static_cast<int64_t>(u - run.prev[I]));
      run.prev[I] = u;
    } else if constexpr (f.wire.code == Code::quarterDelta) {
      const auto q = static_cast<uint64_t>(quantize(v, 4));
      w.varint(static_cast<int64_t>(q - run.prev[I]));
      run.prev[I] = q;
    } else if constexpr (f.wire.code == Code::whole) {
      w.varint(whole(v));
    } else if constexpr (f.wire.code == Code::tenths) {
      w.varint(tenths(v));
    } else if constexpr (f.wire.code == Code::tenthsUp) {
      w.uvarint(ceilScaled(v, 10));
    } else if constexpr (f.wire.code == Code::quarters) {
      w.quant(v);
    } else if constexpr (f.wire.code == Code::timerUp || f.wire.code == Code::timerDown) {
      w.byte1(timer(f.wire.code == Code::timerUp, v));
    }
  });
}

// Sums wrap instead of overflowing: a hostile packet gets nonsense, never undefined behaviour.
template <fields::Record T, bool Shared, int From, int To>
void get(viewReader& r, T& rec, running<T>& run) {
  inSteps<T, Shared, From, To>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    constexpr const auto& f = fields::kField<T, I>;
    auto& v = rec.*f.member;
    if constexpr (f.wire.code == Code::plain || f.wire.code == Code::ownerOnly) {
      getPlain(r, v);
    } else if constexpr (f.wire.code == Code::bit) {
      if constexpr (bitOf<T, I>() == 0) run.flags = r.byte1();
      v = (run.flags & (1u << bitOf<T, I>())) != 0;
    } else if constexpr (f.wire.code == Code::delta) {
      run.prev[I] += static_cast<uint64_t>(r.varint());
      v = run.prev[I];
    } else if constexpr (f.wire.code == Code::quarterDelta) {
      run.prev[I] += static_cast<uint64_t>(r.varint());
      v = static_cast<double>(static_cast<int64_t>(run.prev[I])) * 0.25;
    } else if constexpr (f.wire.code == Code::whole) {
      v = static_cast<double>(r.varint());
    } else if constexpr (f.wire.code == Code::tenths) {
      v = static_cast<double>(r.varint()) / 10;
    } else if constexpr (f.wire.code == Code::tenthsUp) {
      v = static_cast<double>(r.uvarint()) / 10;
    } else if constexpr (f.wire.code == Code::quarters) {
      v = r.quant();
    } else if constexpr (f.wire.code == Code::timerUp || f.wire.code == Code::timerDown) {
      v = r.byte1() / 20.0;
    }
  });
}

// ---- units ----

// A unit is written as its own fields and the number of its profile: the shared fields, written
// once per view for every group of alike units. Floats are compared by their bits, so two units
// share a profile exactly when their shared fields' written bytes are equal.
constexpr size_t kSharedFields = [] {
  size_t n = 0;
  fields::each<unit::Unit>([&](auto i) {
    if (fields::kField<unit::Unit, decltype(i)::value>.wire.shared) ++n;
  });
  return n;
}();

// The shared fields as fixed-width words, for hashing and comparing by bits.
struct profileKey {
  std::array<uint64_t, kSharedFields> w{};

  explicit profileKey(const unit::Unit& u) {
    size_t n = 0;
    fields::each<unit::Unit>([&](auto i) {
      constexpr const auto& f = fields::kField<unit::Unit, decltype(i)::value>;
      if constexpr (f.wire.shared) {
        const auto& v = u.*f.member;
        if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(v)>>) {
          w[n++] = std::bit_cast<uint64_t>(v);
        } else {
          w[n++] = static_cast<uint64_t>(static_cast<int64_t>(v));
        }
      }
    });
  }
  friend bool operator==(const profileKey&, const profileKey&) = default;
};

struct profileHash {
  size_t operator()(const profileKey& k) const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t x : k.w) {
      h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<size_t>(h ^ (h >> 33));
  }
};

// A unit's own fields come in two parts: the steps before its profile's number and the rest.
constexpr int kUnitSteps = lastStep<unit::Unit, false>() + 1;

void encodeUnits(viewWriter& w, const std::vector<const unit::Unit*>& units) {
  std::unordered_map<profileKey, uint32_t, profileHash> index;
  index.reserve(units.size());
  std::vector<const unit::Unit*> profiles;  // the first unit of each
  std::vector<uint32_t> of(units.size());
  // Alike units mostly come one after another (trained together, so with neighbouring IDs): a unit
  // whose profile equals the previous one's skips the look-up.
  std::optional<profileKey> last;
  for (size_t i = 0; i < units.size(); i++) {
    profileKey key(*units[i]);
    if (last && key == *last) {
      of[i] = of[i - 1];
      continue;
    }
    const auto [it, added] = index.try_emplace(key, static_cast<uint32_t>(profiles.size()));
    if (added) profiles.push_back(units[i]);
    of[i] = it->second;
    last = key;
  }

  w.count(profiles.size());
  for (const unit::Unit* p : profiles) {
    running<unit::Unit> run;
    put<unit::Unit, true>(w, *p, run);
  }

  w.count(units.size());
  running<unit::Unit> run;
  for (size_t i = 0; i < units.size(); i++) {
    put<unit::Unit, false, 0, 1>(w, *units[i], run);
    w.uvarint(of[i]);
    put<unit::Unit, false, 1, kUnitSteps>(w, *units[i], run);
  }
}

// Fewest bytes one written profile and one written unit (with its profile's number) take.
constexpr size_t kProfileBytes = fewestBytes<unit::Unit, true>();
constexpr size_t kUnitBytes = fewestBytes<unit::Unit>() + 1;

void decodeUnits(viewReader& r, std::vector<unit::Unit>& out) {
  const uint64_t np = r.count();
  std::vector<unit::Unit> profiles;
  profiles.reserve(r.room(np, kProfileBytes));
  for (uint64_t i = 0; i < np && !r.err(); i++) {
    unit::Unit p;
    running<unit::Unit> run;
    get<unit::Unit, true>(r, p, run);
    profiles.push_back(std::move(p));
  }

  const uint64_t n = r.count();
  out.reserve(r.room(n, kUnitBytes));
  running<unit::Unit> run;
  for (uint64_t i = 0; i < n && !r.err(); i++) {
    unit::Unit u;
    get<unit::Unit, false, 0, 1>(r, u, run);
    const uint64_t k = r.uvarint();
    if (r.err()) break;
    if (k >= profiles.size()) {
      r.fail(base::Errorf("unit profile {} of {}", k, profiles.size()));
      break;
    }
    const unit::Unit& p = profiles[k];
    fields::each<unit::Unit>([&](auto i) {
      constexpr const auto& f = fields::kField<unit::Unit, decltype(i)::value>;
      if constexpr (f.wire.shared) u.*f.member = p.*f.member;
    });
    get<unit::Unit, false, 1, kUnitSteps>(r, u, run);
    if (r.err()) break;
    out.push_back(std::move(u));
  }
}

// ---- buildings, nodes, orders ----

void encodeBuildings(viewWriter& w, const std::vector<const building::Building*>& buildings, int viewer) {
  w.count(buildings.size());
  running<building::Building> run;
  for (const building::Building* b : buildings) put(w, *b, run, b->OwnerID == viewer);
}

// A list of records, read up to the first error.
template <fields::Record T>
void getRecords(viewReader& r, std::vector<T>& out) {
  const uint64_t n = r.count();
  out.reserve(r.room(n, fewestBytes<T>()));
  running<T> run;
  for (uint64_t i = 0; i < n && !r.err(); i++) {
    T rec;
    get(r, rec, run);
    if (r.err()) break;
    out.push_back(std::move(rec));
  }
}

void encodeNodes(viewWriter& w, const std::vector<const resource::Node*>& nodes) {
  w.count(nodes.size());
  running<resource::Node> run;
  for (const resource::Node* n : nodes) put(w, *n, run);
}

// Records by building ID, each behind a presence byte: a null one is absent.
template <fields::Record T>
void putByID(viewWriter& w, const std::map<uint64_t, const T*>& m) {
  w.count(m.size());
  for (const auto& [id, rec] : m) {
    w.uvarint(id);
    w.flag(rec != nullptr);
    if (rec) put(w, *rec);
  }
}

template <fields::Record T>
void getByID(viewReader& r, std::map<uint64_t, const T*>& m, std::vector<std::unique_ptr<T>>& owned) {
  const uint64_t n = r.count();
  for (uint64_t i = 0; i < n && !r.err(); i++) {
    const uint64_t id = r.uvarint();
    if (!r.flag()) {
      if (!r.err()) m[id] = nullptr;
      continue;
    }
    auto rec = std::make_unique<T>();
    get(r, *rec);
    if (r.err()) break;
    m[id] = rec.get();
    owned.push_back(std::move(rec));
  }
}

}  // namespace

void encodeView(viewWriter& w, const View& v) {
  // 1. Header.
  w.uvarint(v.Tick);
  w.varint(v.PlayerID);
  w.varint(v.WinnerID);

  // 2. Players and exposed players.
  w.count(v.Players.size());
  for (int p : v.Players) w.varint(p);
  w.count(v.Exposed.size());
  for (int p : v.Exposed) w.varint(p);

  // 3-4. Strands and canopies.
  putPlain(w, v.Strands);
  putPlain(w, v.Canopies);

  // 5. Timed effects, by unit.
  if (v.Effects) {
    w.count(v.Effects->size());
    for (const auto& [id, list] : *v.Effects) {
      w.uvarint(id);
      putPlain(w, list);
    }
  } else {
    w.count(0);
  }

  // 6. Kill memory.
  if (v.Memory) {
    w.count(v.Memory->size());
    for (const auto& [t, n] : *v.Memory) {
      w.varint(static_cast<int>(t));
      w.varint(n);
    }
  } else {
    w.count(0);
  }

  // 7. Resources.
  putPlain(w, v.Resources);

  // 8-10. Units, buildings, nodes.
  encodeUnits(w, v.Units);
  encodeBuildings(w, v.Buildings, v.PlayerID);
  encodeNodes(w, v.Nodes);

  // 11-12. Current and queued orders.
  w.count(v.Commands.size());
  uint64_t prev = 0;
  for (const auto& [id, c] : v.Commands) {
    w.uvarint(id - prev);
    prev = id;
    put(w, c);
  }
  w.count(v.Queued.size());
  prev = 0;
  for (const auto& [id, list] : v.Queued) {
    w.uvarint(id - prev);
    prev = id;
    w.count(list ? list->size() : 0);
    if (list) {
      for (const command::Command& c : *list) put(w, c);
    }
  }

  // 13-14. Production queues and research.
  putByID(w, v.Producers);
  putByID(w, v.Research);

  // 15. Upgrade levels.
  w.flag(v.Upgrades != nullptr);
  w.count(v.Upgrades ? v.Upgrades->size() : 0);
  if (v.Upgrades) {
    for (const auto& [k, st] : *v.Upgrades) {
      w.varint(static_cast<int>(k));
      put(w, st);
    }
  }

  // 16. Ability cooldowns, in hundredths of a second rounded up.
  w.count(v.Cooldowns.size());
  for (const auto& [id, s] : v.Cooldowns) {
    w.uvarint(id);
    w.uvarint(ceilScaled(s, 100));
  }

  // 17-18. This step's attacks and casts.
  putPlain(w, v.CombatEvents);
  putPlain(w, v.AbilityCasts);
}

std::unique_ptr<View> decodeView(viewReader& r) {
  auto v = std::make_unique<View>();
  ViewAccess::markNodeAmountsOnly(*v);
  View::Store& own = v->owned();

  // 1. Header. The tick is the world's 32-bit step counter.
  v->Tick = static_cast<uint32_t>(r.uvarint());
  v->PlayerID = r.int32();
  v->WinnerID = r.int32();

  // 2. Players and exposed players.
  for (std::vector<int>* list : {&v->Players, &v->Exposed}) {
    const uint64_t n = r.count();
    list->reserve(r.room(n, 1));
    for (uint64_t i = 0; i < n && !r.err(); i++) list->push_back(r.int32());
  }

  // 3-4. Strands and canopies.
  getPlain(r, v->Strands);
  getPlain(r, v->Canopies);

  // 5. Timed effects.
  {
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      if (!v->Effects) v->Effects.emplace();
      const uint64_t id = r.uvarint();
      std::vector<ability::Effect> list;
      getPlain(r, list);
      (*v->Effects)[id] = std::move(list);
    }
  }

  // 6. Kill memory.
  {
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      if (!v->Memory) v->Memory.emplace();
      const auto t = static_cast<unit::UnitType>(r.int32());
      (*v->Memory)[t] = r.int32();
    }
  }

  // 7. Resources.
  getPlain(r, v->Resources);

  // 8-10. Units, buildings, nodes: owned by the view, listed once their storage is final.
  decodeUnits(r, own.units);
  getRecords(r, own.buildings);
  getRecords(r, own.nodes);

  // 11-12. Orders.
  {
    const uint64_t n = r.count();
    uint64_t id = 0;
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      id += r.uvarint();
      command::Command c;
      get(r, c);
      if (r.err()) break;
      v->Commands[id] = std::move(c);
    }
  }
  {
    const uint64_t n = r.count();
    uint64_t id = 0;
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      id += r.uvarint();
      auto list = std::make_unique<std::vector<command::Command>>();
      getPlain(r, *list);
      if (r.err()) break;
      v->Queued[id] = list.get();
      own.queued.push_back(std::move(list));
    }
  }

  // 13-14. Production queues and research.
  getByID(r, v->Producers, own.producers);
  getByID(r, v->Research, own.research);

  // 15. Upgrade levels: a set flag makes the map even when no entry follows.
  {
    if (r.flag()) own.upgrades.emplace();
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      const auto k = static_cast<upgrade::UpgradeType>(r.int32());
      upgrade::UpgradeStatus st;
      get(r, st);
      if (r.err()) break;
      if (!own.upgrades) own.upgrades.emplace();
      (*own.upgrades)[k] = st;
    }
    if (own.upgrades) v->Upgrades = &*own.upgrades;
  }

  // 16. Cooldowns.
  {
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      const uint64_t id = r.uvarint();
      const double s = static_cast<double>(r.uvarint()) / 100;
      if (r.err()) break;
      v->Cooldowns[id] = s;
    }
  }

  // 17-18. Attacks and casts.
  getPlain(r, v->CombatEvents);
  getPlain(r, v->AbilityCasts);

  v->Units.reserve(own.units.size());
  for (const unit::Unit& u : own.units) v->Units.push_back(&u);
  v->Buildings.reserve(own.buildings.size());
  for (const building::Building& b : own.buildings) v->Buildings.push_back(&b);
  v->Nodes.reserve(own.nodes.size());
  for (const resource::Node& n : own.nodes) v->Nodes.push_back(&n);
  return v;
}

// ---- DEFLATE ----

namespace {

// One compressor and one decompressor per thread, reset between packets: a fresh stream costs a
// few hundred kilobytes of set-up each time, and a reset stream gives the same bytes.
struct deflater {
  z_stream s{};
  int init = Z_STREAM_ERROR;
  deflater() { init = deflateInit2(&s, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
  ~deflater() {
    if (init == Z_OK) deflateEnd(&s);
  }
};

struct inflater {
  z_stream s{};
  int init = Z_STREAM_ERROR;
  inflater() { init = inflateInit2(&s, -15); }
  ~inflater() {
    if (init == Z_OK) inflateEnd(&s);
  }
};

base::Error zlibError(const z_stream& s, int code) {
  return base::Error(s.msg != nullptr ? s.msg : zError(code));
}

// Compresses body behind the format byte 1. Empty when the result is not strictly shorter than
// limit bytes.
base::Result<std::vector<uint8_t>> compress(std::span<const uint8_t> body, size_t limit) {
  thread_local deflater d;
  if (d.init != Z_OK) return base::Errorf("compress view: {}", zError(d.init));
  if (int rc = deflateReset(&d.s); rc != Z_OK) return base::Errorf("compress view: {}", zError(rc));
  std::vector<uint8_t> out(1 + deflateBound(&d.s, static_cast<uLong>(body.size())));
  out[0] = 1;
  d.s.next_in = const_cast<Bytef*>(body.data());
  d.s.avail_in = static_cast<uInt>(body.size());
  d.s.next_out = out.data() + 1;
  d.s.avail_out = static_cast<uInt>(out.size() - 1);
  const int rc = deflate(&d.s, Z_FINISH);
  if (rc != Z_STREAM_END) return base::Wrap(zlibError(d.s, rc), "compress view");
  out.resize(1 + d.s.total_out);
  if (out.size() >= limit) out.clear();
  return out;
}

// Inflates a raw DEFLATE stream, reading at most kMaxViewBody + 1 bytes of output: one byte past
// the limit is enough to know the body is too large.
base::Result<std::vector<uint8_t>> inflateBody(std::span<const uint8_t> in) {
  thread_local inflater f;
  if (f.init != Z_OK) return base::Error(zError(f.init));
  if (int rc = inflateReset(&f.s); rc != Z_OK) return base::Error(zError(rc));
  constexpr size_t kCap = kMaxViewBody + 1;
  std::vector<uint8_t> out;
  size_t want = in.size() * 4 + 1024;
  out.resize(want < kCap ? want : kCap);
  f.s.next_in = const_cast<Bytef*>(in.data());
  f.s.avail_in = static_cast<uInt>(in.size());
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() == kCap) break;  // the limit is reached: the body is too large
      out.resize(out.size() * 2 < kCap ? out.size() * 2 : kCap);
    }
    f.s.next_out = out.data() + have;
    f.s.avail_out = static_cast<uInt>(out.size() - have);
    const int rc = inflate(&f.s, Z_NO_FLUSH);
    have = out.size() - f.s.avail_out;
    if (rc == Z_STREAM_END) break;
    // No progress with room to write: the stream stops before its last block.
    if (rc == Z_BUF_ERROR) return base::Error("unexpected EOF");
    if (rc != Z_OK) return zlibError(f.s, rc);
  }
  out.resize(have);
  return out;
}

}  // namespace

base::Result<std::vector<uint8_t>> packetOf(std::vector<uint8_t> plain) {
  if (plain.empty()) return plain;
  auto packed = compress(std::span<const uint8_t>(plain).subspan(1), plain.size());
  if (!packed.ok()) return packed.error();
  if (!packed->empty()) return std::move(*packed);
  return plain;
}

base::Result<std::vector<uint8_t>> EncodeView(const View& v) {
  viewWriter w;
  w.buf.reserve(2048);
  w.byte1(0);
  encodeView(w, v);
  return packetOf(std::move(w.buf));
}

base::Result<std::unique_ptr<View>> DecodeView(std::span<const uint8_t> p) {
  if (p.size() < 2) return base::Error("decode view: empty");
  try {
    std::vector<uint8_t> inflated;
    std::span<const uint8_t> body;
    if (p[0] == 0) {
      body = p.subspan(1);
    } else if (p[0] == 1) {
      auto got = inflateBody(p.subspan(1));
      if (!got.ok()) return base::Wrap(got.error(), "decode view");
      inflated = std::move(*got);
      if (inflated.size() > kMaxViewBody) return base::Error("decode view: too large");
      body = inflated;
    } else {
      return base::Errorf("decode view: unknown format {}", p[0]);
    }
    viewReader r(body);
    std::unique_ptr<View> v = decodeView(r);
    if (r.err()) return base::Wrap(*r.err(), "decode view");
    if (r.left() > 0) return base::Errorf("decode view: {} trailing bytes", r.left());
    return v;
  } catch (const std::exception& e) {
    return base::Errorf("decode view: {}", e.what());
  }
}

}  // namespace corv::network
