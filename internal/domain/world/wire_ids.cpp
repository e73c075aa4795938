// Entity IDs on the wire. The world counts IDs in 64 bits, but orders, state payloads and combat
// events carry only their low 16 bits. Below 65,536 the two are the same number. Past it, the
// counter skips every ID whose low 16 bits are already taken by an entity in the world, so the
// 16 bits still name exactly one entity, and a wire ID is widened by looking it up among the
// entities' low bits.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

constexpr uint64_t kWireMask = 0xFFFF;

uint16_t low16(uint64_t id) { return static_cast<uint16_t>(id & kWireMask); }

// The largest entity ID in the world, 0 when it is empty.
uint64_t largestID(const World& w) {
  uint64_t m = 0;
  if (!w.Units.empty()) m = std::max(m, w.Units.rbegin()->first);
  if (!w.Buildings.empty()) m = std::max(m, w.Buildings.rbegin()->first);
  if (!w.Nodes.empty()) m = std::max(m, w.Nodes.rbegin()->first);
  return m;
}

// Calls fn(id) for every unit, building and node in the world, dead ones included.
template <typename Fn>
void forEachEntity(const World& w, Fn&& fn) {
  for (const auto& kv : w.Units) fn(kv.first);
  for (const auto& kv : w.Buildings) fn(kv.first);
  for (const auto& kv : w.Nodes) fn(kv.first);
}

}  // namespace

uint64_t World::takeID() {
  const uint64_t next = NextID + 1;
  // The common case: the next ID still fits in 16 bits and lies above every ID in use, so it is
  // its own wire ID and nobody else's.
  if (next != 0 && next <= kWireMask && largestID(*this) < next) {
    NextID = next;
    return next;
  }
  std::vector<bool> taken(kWireMask + 1, false);
  taken[0] = true;  // a wire ID of 0 means "none"
  forEachEntity(*this, [&](uint64_t id) { taken[low16(id)] = true; });
  uint64_t id = next;
  // Bounded: with every one of the 65,535 wire IDs in use there is nothing to skip to, and the
  // counter simply moves on.
  for (uint64_t tries = 0; tries <= kWireMask && (id == 0 || taken[low16(id)]); ++tries) ++id;
  NextID = id;
  return id;
}

std::vector<uint64_t> World::ResolveWireIDs(std::span<const uint16_t> wire) const {
  std::vector<uint64_t> out(wire.size(), 0);
  if (largestID(*this) <= kWireMask) {
    // Every ID in the world is its own wire ID.
    for (size_t i = 0; i < wire.size(); ++i) {
      const uint64_t id = wire[i];
      if (id != 0 && (Units.contains(id) || Buildings.contains(id) || Nodes.contains(id))) out[i] = id;
    }
    return out;
  }
  // One pass over the world for the whole list.
  constexpr uint64_t kClash = ~uint64_t{0};
  std::vector<bool> wanted(kWireMask + 1, false);
  for (const uint16_t w : wire) wanted[w] = true;
  wanted[0] = false;
  std::unordered_map<uint16_t, uint64_t> found;
  forEachEntity(*this, [&](uint64_t id) {
    const uint16_t w = low16(id);
    if (!wanted[w]) return;
    const auto [it, fresh] = found.try_emplace(w, id);
    if (!fresh && it->second != id) it->second = kClash;
  });
  for (size_t i = 0; i < wire.size(); ++i) {
    const auto it = found.find(wire[i]);
    if (it != found.end() && it->second != kClash) out[i] = it->second;
  }
  return out;
}

}  // namespace corv::world
