// Command frames from a remote player into a running match, as the hosting server takes them:
// each frame goes through the player's command gate and, when admitted, is applied to the world
// at the start of a step. Nothing a frame says may crash the step or leave the world unable to
// write itself.
//
// Input: one byte whose low bit picks the sending slot (0 or 1), then frames, each behind its
// length as two little-endian bytes (at most 16 are read). One step of the world follows every
// frame.
#include <cstring>
#include <memory>
#include <span>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/network/protocol.h"
#include "tools/fuzz/fuzz.h"

namespace {

using namespace corv;
using namespace corv::network;

std::unique_ptr<world::World> NewMatch() {
  const unit::Race races[] = {unit::Race::Rivuziva, unit::Race::Vavuzoviv};
  auto w = mapgen::NewMatch(mapgen::Build(mapgen::ForPlayers(2), 9), 9, races);
  w->Restore();
  return w;
}

void Append(std::string& out, const std::vector<uint8_t>& frame) {
  out.push_back(static_cast<char>(frame.size() & 0xFF));
  out.push_back(static_cast<char>(frame.size() >> 8));
  out.append(frame.begin(), frame.end());
}

}  // namespace

std::vector<corv::fuzz::Seed> corv::fuzz::Seeds() {
  auto w = NewMatch();
  std::vector<uint16_t> units, buildings;
  for (const auto& [id, u] : w->Units) {
    if (u.OwnerID == 0) units.push_back(static_cast<uint16_t>(id & 0xFFFF));
  }
  for (const auto& [id, b] : w->Buildings) {
    if (b.OwnerID == 0) buildings.push_back(static_cast<uint16_t>(id & 0xFFFF));
  }
  const double cx = w->WorldW / 2.0, cy = w->WorldH / 2.0;
  struct Order {
    const char* name;
    uint8_t type;
    bool onBuildings;
    uint16_t target;
  };
  const Order orders[] = {
      {"move", MsgMove, false, 0},
      {"attack-move", MsgAttackMove, false, 0},
      {"patrol", MsgPatrol, false, 0},
      {"gather", MsgGather, false, 1},
      {"stop", MsgStop, false, 0},
      {"hold", MsgHoldPosition, false, 0},
      {"train", MsgTrain, true, 0},
      {"rally", MsgRally, true, 0},
      {"research", MsgResearch, true, 1},
      {"cancel", MsgCancelProduction, true, 0},
      {"ability", MsgAbility, false, 1},
      {"sell", MsgSell, true, 0},
      {"queued-move", MsgMove | MsgQueuedFlag, false, 0},
  };
  std::vector<Seed> seeds;
  std::string all(1, '\0');
  uint32_t seq = 0;
  for (const Order& o : orders) {
    const auto& ids = o.onBuildings ? buildings : units;
    auto frame = SerializeCommand(++seq, o.type, ids, cx, cy, o.target);
    Check(frame.ok(), "SerializeCommand failed");
    std::string one(1, '\0');
    Append(one, *frame);
    seeds.push_back({o.name, one});
    Append(all, *frame);
  }
  seeds.push_back({"every-order", all});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corv::fuzz::Check;
  if (size < 1) return 0;
  static const std::unique_ptr<world::World> fresh = NewMatch();
  // Every input starts from the same world: the match is built once and copied by its JSON form.
  static const std::string freshJSON = *world::ToJSON(*fresh);
  auto parsed = world::FromJSON(freshJSON);
  Check(parsed.ok(), "the match does not read back");
  std::unique_ptr<world::World> w = std::move(*parsed);
  w->Restore();

  commandGate gate{static_cast<double>(w->WorldW), static_cast<double>(w->WorldH)};
  const int slot = data[0] & 1;
  size_t at = 1;
  int frames = 0;
  while (at + 2 <= size && frames < 16) {
    const size_t n = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
    at += 2;
    if (n > size - at) break;
    std::span<const uint8_t> frame(data + at, n);
    at += n;
    ++frames;
    auto decoded = DecodeCommand(frame);
    if (!decoded.ok())
      Check(corv::fuzz::StartsWith(decoded.error().Message(), "decode command: "), decoded.error().Message());
    if (auto c = gate.admit(slot, frame)) applyCommand(*w, *c);
    w->Tick(0.05);
  }
  Check(world::ToJSON(*w).ok(), "the world does not write itself after the orders");
  return 0;
}
