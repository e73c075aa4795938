#include "internal/network/viewcodec.h"

#include <zlib.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>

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
int64_t whole(double x) {
  return quantize(x, 1);
}
int64_t tenths(double x) {
  return quantize(x, 10);
}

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

// ---- units ----

// What alike units share, written once per view. Floats are compared by their bits, so two
// profiles are alike exactly when their written bytes are.
struct unitProfile {
  int Type = 0;
  int Race = 0;
  int OwnerID = 0;
  int MaxHP = 0;
  double Speed = 0;
  double BaseSpeed = 0;
  int Attack = 0;
  double Range = 0;
  double Width = 0;
  double Height = 0;
  int MaxCargo = 0;
  double Sight = 0;
  int Size = 0;
  int Armor = 0;
  int Damage = 0;
  uint8_t Flags = 0;  // 1 Flying, 2 TargetsGround, 4 TargetsAir, 8 Detects
};

constexpr uint8_t kFlying = 1, kTargetsGround = 2, kTargetsAir = 4, kDetects = 8;
constexpr uint8_t kAlive = 1, kCloaked = 2, kReplicated = 4, kBraced = 8;

unitProfile profileOf(const unit::Unit& u) {
  unitProfile p;
  p.Type = static_cast<int>(u.Type);
  p.Race = static_cast<int>(u.Race);
  p.OwnerID = u.OwnerID;
  p.MaxHP = u.MaxHP;
  p.Speed = u.Speed;
  p.BaseSpeed = u.BaseSpeed;
  p.Attack = u.Attack;
  p.Range = u.Range;
  p.Width = u.Width;
  p.Height = u.Height;
  p.MaxCargo = u.MaxCargo;
  p.Sight = u.Sight;
  p.Size = static_cast<int>(u.Size);
  p.Armor = u.Armor;
  p.Damage = static_cast<int>(u.Damage);
  p.Flags = (u.Flying ? kFlying : 0) | (u.TargetsGround ? kTargetsGround : 0) |
            (u.TargetsAir ? kTargetsAir : 0) | (u.Detects ? kDetects : 0);
  return p;
}

// The profile as fixed-width words, for hashing and comparing by bits.
struct profileKey {
  std::array<uint64_t, 16> w{};

  explicit profileKey(const unitProfile& p) {
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
    auto wide = [](int i) { return static_cast<uint64_t>(static_cast<int64_t>(i)); };
    w = {wide(p.Type),  wide(p.Race),      wide(p.OwnerID),  wide(p.MaxHP),
         bits(p.Speed), bits(p.BaseSpeed), wide(p.Attack),   bits(p.Range),
         bits(p.Width), bits(p.Height),    wide(p.MaxCargo), bits(p.Sight),
         wide(p.Size),  wide(p.Armor),     wide(p.Damage),   uint64_t{p.Flags}};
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

void encodeUnits(viewWriter& w, const std::vector<const unit::Unit*>& units) {
  std::unordered_map<profileKey, uint32_t, profileHash> index;
  index.reserve(units.size());
  std::vector<unitProfile> profiles;
  std::vector<uint32_t> of(units.size());
  // Alike units mostly come one after another (trained together, so with neighbouring IDs): a unit
  // whose profile equals the previous one's skips the look-up.
  std::optional<profileKey> last;
  for (size_t i = 0; i < units.size(); i++) {
    const unitProfile p = profileOf(*units[i]);
    profileKey key(p);
    if (last && key == *last) {
      of[i] = of[i - 1];
      continue;
    }
    const auto [it, added] = index.try_emplace(key, static_cast<uint32_t>(profiles.size()));
    if (added) profiles.push_back(p);
    of[i] = it->second;
    last = key;
  }

  w.count(profiles.size());
  for (const unitProfile& p : profiles) {
    w.varint(p.Type);
    w.varint(p.Race);
    w.varint(p.OwnerID);
    w.varint(p.MaxHP);
    w.float64(p.Speed);
    w.float64(p.BaseSpeed);
    w.varint(p.Attack);
    w.float64(p.Range);
    w.float64(p.Width);
    w.float64(p.Height);
    w.varint(p.MaxCargo);
    w.float64(p.Sight);
    w.varint(p.Size);
    w.varint(p.Armor);
    w.varint(p.Damage);
    w.byte1(p.Flags);
  }

  w.count(units.size());
  uint64_t prevID = 0;
  int64_t prevX = 0, prevY = 0;
  for (size_t i = 0; i < units.size(); i++) {
    const unit::Unit& u = *units[i];
    w.varint(static_cast<int64_t>(u.ID - prevID));
    prevID = u.ID;
    w.uvarint(of[i]);
    const int64_t qx = quantize(u.X, 4), qy = quantize(u.Y, 4);
    w.varint(qx - prevX);
    w.varint(qy - prevY);
    prevX = qx;
    prevY = qy;
    w.varint(u.HP);
    w.byte1((u.Alive ? kAlive : 0) | (u.Cloaked ? kCloaked : 0) | (u.Replicated ? kReplicated : 0) |
            (u.Braced ? kBraced : 0));
    w.varint(static_cast<int>(u.CargoType));
    w.varint(u.CargoAmount);
    w.varint(u.KillBonus);
    w.varint(u.XP);
    w.flag(u.Gut.has_value());
    if (u.Gut) {
      w.varint(static_cast<int>(u.Gut->Type));
      w.varint(u.Gut->Owner);
      w.varint(tenths(u.Gut->Left));
      w.varint(tenths(u.Gut->Total));
    }
    w.byte1(timer(true, u.Revealed));
    w.byte1(timer(false, u.SinceHit));
    w.byte1(timer(false, u.StillFor));
  }
}

// Fewest bytes one written profile and one written unit take.
constexpr size_t kProfileBytes = 16;
constexpr size_t kUnitBytes = 14;

void decodeUnits(viewReader& r, std::vector<unit::Unit>& out) {
  const uint64_t np = r.count();
  std::vector<unitProfile> profiles;
  profiles.reserve(r.room(np, kProfileBytes));
  for (uint64_t i = 0; i < np && !r.err(); i++) {
    unitProfile p;
    p.Type = r.int32();
    p.Race = r.int32();
    p.OwnerID = r.int32();
    p.MaxHP = r.int32();
    p.Speed = r.float64();
    p.BaseSpeed = r.float64();
    p.Attack = r.int32();
    p.Range = r.float64();
    p.Width = r.float64();
    p.Height = r.float64();
    p.MaxCargo = r.int32();
    p.Sight = r.float64();
    p.Size = r.int32();
    p.Armor = r.int32();
    p.Damage = r.int32();
    p.Flags = r.byte1();
    profiles.push_back(p);
  }

  const uint64_t n = r.count();
  out.reserve(r.room(n, kUnitBytes));
  // Sums wrap instead of overflowing: a hostile packet gets nonsense, never undefined behaviour.
  uint64_t id = 0, qx = 0, qy = 0;
  for (uint64_t i = 0; i < n && !r.err(); i++) {
    id += static_cast<uint64_t>(r.varint());
    const uint64_t k = r.uvarint();
    if (r.err()) break;
    if (k >= profiles.size()) {
      r.fail(base::Errorf("unit profile {} of {}", k, profiles.size()));
      break;
    }
    const unitProfile& p = profiles[k];
    qx += static_cast<uint64_t>(r.varint());
    qy += static_cast<uint64_t>(r.varint());

    unit::Unit u;
    u.ID = id;
    u.Type = static_cast<unit::UnitType>(p.Type);
    u.Race = static_cast<unit::Race>(p.Race);
    u.OwnerID = p.OwnerID;
    u.MaxHP = p.MaxHP;
    u.Speed = p.Speed;
    u.BaseSpeed = p.BaseSpeed;
    u.Attack = p.Attack;
    u.Range = p.Range;
    u.Width = p.Width;
    u.Height = p.Height;
    u.MaxCargo = p.MaxCargo;
    u.Sight = p.Sight;
    u.Size = static_cast<unit::SizeClass>(p.Size);
    u.Armor = p.Armor;
    u.Damage = static_cast<unit::DamageType>(p.Damage);
    u.Flying = (p.Flags & kFlying) != 0;
    u.TargetsGround = (p.Flags & kTargetsGround) != 0;
    u.TargetsAir = (p.Flags & kTargetsAir) != 0;
    u.Detects = (p.Flags & kDetects) != 0;
    u.X = static_cast<double>(static_cast<int64_t>(qx)) * 0.25;
    u.Y = static_cast<double>(static_cast<int64_t>(qy)) * 0.25;
    u.HP = r.int32();
    const uint8_t st = r.byte1();
    u.Alive = (st & kAlive) != 0;
    u.Cloaked = (st & kCloaked) != 0;
    u.Replicated = (st & kReplicated) != 0;
    u.Braced = (st & kBraced) != 0;
    u.CargoType = static_cast<resource::ResourceType>(r.int32());
    u.CargoAmount = r.int32();
    u.KillBonus = r.int32();
    u.XP = r.int32();
    if (r.flag()) {
      unit::Gut g;
      g.Type = static_cast<unit::UnitType>(r.int32());
      g.Owner = r.int32();
      g.Left = static_cast<double>(r.varint()) / 10;
      g.Total = static_cast<double>(r.varint()) / 10;
      u.Gut = g;
    }
    u.Revealed = r.byte1() / 20.0;
    u.SinceHit = r.byte1() / 20.0;
    u.StillFor = r.byte1() / 20.0;
    if (r.err()) break;
    out.push_back(std::move(u));
  }
}

// ---- the other sections ----

void encodeBuildings(viewWriter& w, const std::vector<const building::Building*>& buildings, int viewer) {
  w.count(buildings.size());
  for (const building::Building* b : buildings) {
    w.uvarint(b->ID);
    w.varint(static_cast<int>(b->Type));
    w.varint(static_cast<int>(b->Race));
    w.varint(b->OwnerID);
    w.float64(b->X);
    w.float64(b->Y);
    w.varint(b->HP);
    w.varint(b->MaxHP);
    w.float64(b->Width);
    w.float64(b->Height);
    w.float64(b->BuiltPercent);
    w.float64(b->BuildTime);
    w.float64(b->Sight);
    w.flag(b->Alive);
    // Where another player's building sends its units is that player's secret.
    const bool own = b->OwnerID == viewer;
    w.flag(own && b->RallySet);
    w.float64(own ? b->RallyX : 0);
    w.float64(own ? b->RallyY : 0);
    w.uvarint(own ? b->RallyNodeID : 0);
    w.float64(b->Spread);
  }
}

constexpr size_t kBuildingBytes = 19;

void decodeBuildings(viewReader& r, std::vector<building::Building>& out) {
  const uint64_t n = r.count();
  out.reserve(r.room(n, kBuildingBytes));
  for (uint64_t i = 0; i < n && !r.err(); i++) {
    building::Building b;
    b.ID = r.uvarint();
    b.Type = static_cast<building::BuildingType>(r.int32());
    b.Race = static_cast<unit::Race>(r.int32());
    b.OwnerID = r.int32();
    b.X = r.float64();
    b.Y = r.float64();
    b.HP = r.int32();
    b.MaxHP = r.int32();
    b.Width = r.float64();
    b.Height = r.float64();
    b.BuiltPercent = r.float64();
    b.BuildTime = r.float64();
    b.Sight = r.float64();
    b.Alive = r.flag();
    b.RallySet = r.flag();
    b.RallyX = r.float64();
    b.RallyY = r.float64();
    b.RallyNodeID = r.uvarint();
    b.Spread = r.float64();
    if (r.err()) break;
    out.push_back(b);
  }
}

void encodeNodes(viewWriter& w, const std::vector<const resource::Node*>& nodes) {
  w.count(nodes.size());
  uint64_t prev = 0;
  for (const resource::Node* n : nodes) {
    w.varint(static_cast<int64_t>(n->ID - prev));
    prev = n->ID;
    w.varint(n->Amount);
  }
}

void decodeNodes(viewReader& r, std::vector<resource::Node>& out) {
  const uint64_t n = r.count();
  out.reserve(r.room(n, 2));
  uint64_t id = 0;
  for (uint64_t i = 0; i < n && !r.err(); i++) {
    id += static_cast<uint64_t>(r.varint());
    resource::Node node;
    node.ID = id;
    node.Amount = r.int32();
    if (r.err()) break;
    out.push_back(node);
  }
}

void encodeCommand(viewWriter& w, const command::Command& c) {
  w.varint(static_cast<int>(c.Type));
  w.quant(c.TargetX);
  w.quant(c.TargetY);
  w.uvarint(c.TargetID);
  w.varint(c.BuildType);
  w.quant(c.OriginX);
  w.quant(c.OriginY);
}

constexpr size_t kCommandBytes = 7;

command::Command decodeCommand(viewReader& r) {
  command::Command c;
  c.Type = static_cast<command::CommandType>(r.int32());
  c.TargetX = r.quant();
  c.TargetY = r.quant();
  c.TargetID = r.uvarint();
  c.BuildType = r.int32();
  c.OriginX = r.quant();
  c.OriginY = r.quant();
  return c;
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
  w.count(v.Strands.size());
  for (const world::Strand& s : v.Strands) {
    w.varint(whole(s.X));
    w.varint(whole(s.Y));
    w.varint(s.Owner);
    w.byte1(timer(false, s.Left));
  }
  w.count(v.Canopies.size());
  for (const world::Canopy& c : v.Canopies) {
    w.varint(whole(c.X));
    w.varint(whole(c.Y));
    w.varint(whole(c.R));
    w.varint(c.Owner);
    w.varint(tenths(c.Left));
  }

  // 5. Timed effects, by unit.
  if (v.Effects) {
    w.count(v.Effects->size());
    for (const auto& [id, list] : *v.Effects) {
      w.uvarint(id);
      w.count(list.size());
      for (const ability::Effect& e : list) {
        w.varint(static_cast<int>(e.Type));
        w.uvarint(ceilScaled(e.Remaining, 10));
        w.float64(e.Power);
      }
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
  w.flag(v.Resources.has_value());
  if (v.Resources) {
    w.varint(v.Resources->Energy);
    w.varint(v.Resources->Biomass);
    w.varint(v.Resources->CurrentSupply);
    w.varint(v.Resources->MaxSupply);
  }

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
    encodeCommand(w, c);
  }
  w.count(v.Queued.size());
  prev = 0;
  for (const auto& [id, list] : v.Queued) {
    w.uvarint(id - prev);
    prev = id;
    w.count(list ? list->size() : 0);
    if (list) {
      for (const command::Command& c : *list) encodeCommand(w, c);
    }
  }

  // 13-14. Production queues and research.
  w.count(v.Producers.size());
  for (const auto& [id, p] : v.Producers) {
    w.uvarint(id);
    w.flag(p != nullptr);
    if (!p) continue;
    w.uvarint(p->BuildingID);
    w.varint(p->MaxQueue);
    w.count(p->Queue.size());
    for (const production::QueueItem& q : p->Queue) {
      w.varint(static_cast<int>(q.UnitType));
      w.float64(q.TimeTotal);
      w.float64(q.TimeElapsed);
    }
  }
  w.count(v.Research.size());
  for (const auto& [id, j] : v.Research) {
    w.uvarint(id);
    w.flag(j != nullptr);
    if (!j) continue;
    w.varint(static_cast<int>(j->Type));
    w.varint(j->OwnerID);
    w.float64(j->Elapsed);
    w.float64(j->Total);
  }

  // 15. Upgrade levels.
  w.flag(v.Upgrades != nullptr);
  w.count(v.Upgrades ? v.Upgrades->size() : 0);
  if (v.Upgrades) {
    for (const auto& [k, st] : *v.Upgrades) {
      w.varint(static_cast<int>(k));
      w.varint(st.Level);
      w.float64(st.Research);
    }
  }

  // 16. Ability cooldowns, in hundredths of a second rounded up.
  w.count(v.Cooldowns.size());
  for (const auto& [id, s] : v.Cooldowns) {
    w.uvarint(id);
    w.uvarint(ceilScaled(s, 100));
  }

  // 17-18. This step's attacks and casts.
  w.count(v.CombatEvents.size());
  for (const state::CombatEvent& e : v.CombatEvents) {
    w.uvarint(e.AttackerID);
    w.uvarint(e.TargetID);
  }
  w.count(v.AbilityCasts.size());
  for (const world::AbilityCast& c : v.AbilityCasts) {
    w.varint(static_cast<int>(c.Type));
    w.float64(c.X);
    w.float64(c.Y);
    w.float64(c.Radius);
    w.varint(c.OwnerID);
  }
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
  {
    const uint64_t n = r.count();
    v->Strands.reserve(r.room(n, 4));
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      world::Strand s;
      s.X = static_cast<double>(r.varint());
      s.Y = static_cast<double>(r.varint());
      s.Owner = r.int32();
      s.Left = r.byte1() / 20.0;
      v->Strands.push_back(s);
    }
  }
  {
    const uint64_t n = r.count();
    v->Canopies.reserve(r.room(n, 5));
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      world::Canopy c;
      c.X = static_cast<double>(r.varint());
      c.Y = static_cast<double>(r.varint());
      c.R = static_cast<double>(r.varint());
      c.Owner = r.int32();
      c.Left = static_cast<double>(r.varint()) / 10;
      v->Canopies.push_back(c);
    }
  }

  // 5. Timed effects.
  {
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      if (!v->Effects) v->Effects.emplace();
      const uint64_t id = r.uvarint();
      const uint64_t m = r.count();
      std::vector<ability::Effect> list;
      list.reserve(r.room(m, 3));
      for (uint64_t j = 0; j < m && !r.err(); j++) {
        ability::Effect e;
        e.Type = static_cast<ability::AbilityType>(r.int32());
        e.Remaining = static_cast<double>(r.uvarint()) / 10;
        e.Power = r.float64();
        list.push_back(e);
      }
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
  if (r.flag()) {
    resource::PlayerResources res;
    res.Energy = r.int32();
    res.Biomass = r.int32();
    res.CurrentSupply = r.int32();
    res.MaxSupply = r.int32();
    v->Resources = res;
  }

  // 8-10. Units, buildings, nodes: owned by the view, listed once their storage is final.
  decodeUnits(r, own.units);
  decodeBuildings(r, own.buildings);
  decodeNodes(r, own.nodes);

  // 11-12. Orders.
  {
    const uint64_t n = r.count();
    uint64_t id = 0;
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      id += r.uvarint();
      command::Command c = decodeCommand(r);
      if (r.err()) break;
      v->Commands[id] = std::move(c);
    }
  }
  {
    const uint64_t n = r.count();
    uint64_t id = 0;
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      id += r.uvarint();
      const uint64_t m = r.count();
      auto list = std::make_unique<std::vector<command::Command>>();
      list->reserve(r.room(m, kCommandBytes));
      for (uint64_t j = 0; j < m && !r.err(); j++) list->push_back(decodeCommand(r));
      if (r.err()) break;
      v->Queued[id] = list.get();
      own.queued.push_back(std::move(list));
    }
  }

  // 13-14. Production queues and research.
  {
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      const uint64_t id = r.uvarint();
      if (!r.flag()) {
        if (!r.err()) v->Producers[id] = nullptr;
        continue;
      }
      auto p = std::make_unique<production::Producer>();
      p->BuildingID = r.uvarint();
      p->MaxQueue = r.int32();
      const uint64_t m = r.count();
      p->Queue.reserve(r.room(m, 3));
      for (uint64_t j = 0; j < m && !r.err(); j++) {
        production::QueueItem q;
        q.UnitType = static_cast<unit::UnitType>(r.int32());
        q.TimeTotal = r.float64();
        q.TimeElapsed = r.float64();
        p->Queue.push_back(q);
      }
      if (r.err()) break;
      v->Producers[id] = p.get();
      own.producers.push_back(std::move(p));
    }
  }
  {
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      const uint64_t id = r.uvarint();
      if (!r.flag()) {
        if (!r.err()) v->Research[id] = nullptr;
        continue;
      }
      auto j = std::make_unique<world::ResearchJob>();
      j->Type = static_cast<upgrade::UpgradeType>(r.int32());
      j->OwnerID = r.int32();
      j->Elapsed = r.float64();
      j->Total = r.float64();
      if (r.err()) break;
      v->Research[id] = j.get();
      own.research.push_back(std::move(j));
    }
  }

  // 15. Upgrade levels: a set flag makes the map even when no entry follows.
  {
    if (r.flag()) own.upgrades.emplace();
    const uint64_t n = r.count();
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      const auto k = static_cast<upgrade::UpgradeType>(r.int32());
      upgrade::UpgradeStatus st;
      st.Level = r.int32();
      st.Research = r.float64();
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
  {
    const uint64_t n = r.count();
    v->CombatEvents.reserve(r.room(n, 2));
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      state::CombatEvent e;
      e.AttackerID = static_cast<uint16_t>(r.uvarint());
      e.TargetID = static_cast<uint16_t>(r.uvarint());
      v->CombatEvents.push_back(e);
    }
  }
  {
    const uint64_t n = r.count();
    v->AbilityCasts.reserve(r.room(n, 5));
    for (uint64_t i = 0; i < n && !r.err(); i++) {
      world::AbilityCast c;
      c.Type = static_cast<ability::AbilityType>(r.int32());
      c.X = r.float64();
      c.Y = r.float64();
      c.Radius = r.float64();
      c.OwnerID = r.int32();
      v->AbilityCasts.push_back(c);
    }
  }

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
