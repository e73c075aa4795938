/*
 * Writes player orders as little-endian byte frames, reads them back, and carries them out on a
 * world. An incoming frame passes through commandGate::admit, which spends a token, has
 * DecodeCommand check the bytes, then tests type and sequence number and returns a ClientCommand.
 * applyCommand later turns that command into building, ability or unit operations according to its
 * type. The 16-bit wire IDs stay unresolved until applyCommand, so an ID names the entity holding
 * those low bits at that moment. Sequence and allowance state lives in the gate between calls, so
 * one gate must follow one player's frames.
 */
#include "internal/network/protocol.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "internal/domain/pathfinding/formation.h"

namespace corv::network {

namespace {

using command::Command;
using command::CommandType;

// Writes into existing bytes and never grows the vector, so the caller must have sized it. 0x0107
// is stored as 07 01.
void putU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putF64(std::vector<uint8_t>& out, size_t at, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint16_t getU16(std::span<const uint8_t> in, size_t at) {
  return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

// Each byte is widened to 32 bits before the shift, because a plain byte would be promoted to int
// and a shift by 24 could reach its sign bit.
uint32_t getU32(std::span<const uint8_t> in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}

double getF64(std::span<const uint8_t> in, size_t at) {
  uint64_t bits = 0;
  // The 64-bit cast must come before the shift: the upper bytes move by up to 56 bits, more than
  // an int holds.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

// The unit order a message type stands for, with bit 7 already cleared.
std::optional<CommandType> unitOrderType(uint8_t k) {
  switch (k) {
    case MsgMove:
      return CommandType::Move;
    case MsgAttack:
      return CommandType::Attack;
    case MsgStop:
      return CommandType::Stop;
    case MsgGather:
      return CommandType::Gather;
    case MsgBuild:
      return CommandType::Build;
    case MsgAttackMove:
      return CommandType::AttackMove;
    case MsgHoldPosition:
      return CommandType::HoldPosition;
    case MsgPatrol:
      return CommandType::Patrol;
    default:
      return std::nullopt;
  }
}

// The wire target widened to a world ID: the one entity with those low bits, else the number as
// sent (which then names no entity).
uint64_t widenTarget(const world::World& w, uint16_t target) {
  // Zero means "no target" and skips the lookup.
  if (target == 0) return 0;
  const std::vector<uint64_t> id = w.ResolveWireIDs(std::span<const uint16_t>(&target, 1));
  return id[0] != 0 ? id[0] : target;
}

// Every listed building gets one unit of the ordered type queued, as far as each can take it.
void applyTrainCommand(world::World& w, const ClientCommand& c, const std::vector<uint64_t>& ids) {
  const auto type = static_cast<unit::UnitType>(c.TargetID);
  for (const uint64_t b : ids) {
    // The type comes unchecked from the target field and is left to QueueUnit to judge. A building
    // listed twice is asked twice.
    if (b != 0) w.QueueUnit(c.PlayerID, b, type);
  }
}

// Rally on the target node when there is one, else on the point.
void applyRallyCommand(world::World& w, const ClientCommand& c, const std::vector<uint64_t>& ids) {
  const uint64_t node = widenTarget(w, c.TargetID);
  for (const uint64_t b : ids) {
    const auto it = w.Buildings.find(b);
    if (b == 0 || it == w.Buildings.end() || !it->second.Alive || it->second.OwnerID != c.PlayerID) continue;
    // A target that resolves to something other than a node, such as a unit, falls through to the
    // point as well.
    if (c.TargetID != 0 && w.Nodes.contains(node)) {
      w.SetRallyNode(c.PlayerID, b, node);
    } else {
      w.SetRallyPoint(c.PlayerID, b, c.TargetX, c.TargetY);
    }
  }
}

// One order starts at most one research: at the first listed building that accepts it.
void applyResearchCommand(world::World& w, const ClientCommand& c, const std::vector<uint64_t>& ids) {
  const auto type = static_cast<upgrade::UpgradeType>(c.TargetID);
  for (const uint64_t b : ids) {
    if (b != 0 && w.StartResearch(c.PlayerID, b, type)) return;
  }
}

void applyUnitOrder(world::World& w, const ClientCommand& c, CommandType type) {
  Command order;
  order.Type = type;
  order.TargetX = c.TargetX;
  order.TargetY = c.TargetY;
  order.TargetID = widenTarget(w, c.TargetID);
  // The same 16-bit field serves as entity target and as build type. It is kept here as sent,
  // since widening could replace a type number with the full ID of an unrelated entity.
  order.BuildType = c.TargetID;

  // The player's living units in the list, in ascending wire-ID order whatever the order of the
  // selection, so formation slots are the same for the same group. A repeated ID stays repeated.
  std::vector<uint16_t> wire = c.UnitIDs;
  std::sort(wire.begin(), wire.end());
  const std::vector<uint64_t> ids = w.ResolveWireIDs(wire);
  std::vector<unit::Unit*> units;
  units.reserve(ids.size());
  for (const uint64_t id : ids) {
    const auto it = w.Units.find(id);
    // Filtering comes before the group is counted, so dead, foreign and unknown IDs take up no
    // formation slot.
    if (it == w.Units.end() || !it->second.Alive || it->second.OwnerID != c.PlayerID) continue;
    units.push_back(&it->second);
  }
  if (units.empty()) return;

  std::vector<std::pair<double, double>> offsets;
  const bool spread =
      type == CommandType::Move || type == CommandType::AttackMove || type == CommandType::Patrol;
  // For a lone unit, or an order that does not spread, offsets stays empty and each unit keeps the
  // exact target point.
  if (spread && units.size() > 1) {
    const std::vector<const unit::Unit*> group(units.begin(), units.end());
    offsets = pathfinding::FormationOffsets(static_cast<int>(group.size()), world::FormationSpacing(group));
  }

  const bool queued = (c.MsgType & MsgQueuedFlag) != 0;
  for (size_t k = 0; k < units.size(); ++k) {
    unit::Unit& u = *units[k];
    Command mine = order;
    // The origin is the unit's position when the order is applied, also for an order that only
    // joins the queue.
    if (type == CommandType::AttackMove || type == CommandType::Patrol) {
      mine.OriginX = u.X;
      mine.OriginY = u.Y;
    }
    if (k < offsets.size()) {
      mine.TargetX = c.TargetX + offsets[k].first;
      mine.TargetY = c.TargetY + offsets[k].second;
    }
    if (queued) {
      w.QueueCommand(u.ID, mine);
    } else {
      w.SetCommand(u.ID, mine);
    }
  }
}

}  // namespace

base::Result<std::vector<uint8_t>> SerializeCommand(uint32_t sequence, uint8_t msgType,
                                                    std::span<const uint16_t> ids, double x, double y,
                                                    uint16_t targetID) {
  // At the limit the payload is 20 + 2 * 32757 = 65534 bytes. One more ID would make it 65536,
  // which wraps to 0 in the 16-bit length field.
  if (ids.size() > kMaxCommandIDs) {
    return base::Errorf("command frame: {} IDs are more than the {} one frame can carry", ids.size(),
                        kMaxCommandIDs);
  }
  const size_t n = ids.size();
  // The fixed 20 bytes are the count (2), the point (8 + 8) and the target (2). Three IDs give a
  // payload of 26 and a frame of 33 bytes.
  const size_t payload = 20 + 2 * n;
  std::vector<uint8_t> out(kCommandHeaderSize + payload);
  putU32(out, 0, sequence);
  out[4] = msgType;
  putU16(out, 5, static_cast<uint16_t>(payload));
  putU16(out, 7, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) putU16(out, 9 + 2 * i, ids[i]);
  putF64(out, 9 + 2 * n, x);
  putF64(out, 17 + 2 * n, y);
  putU16(out, 25 + 2 * n, targetID);
  return out;
}

base::Result<CommandFrame> DecodeCommand(std::span<const uint8_t> data) {
  // This must come first: it keeps the header reads inside the data and the subtraction below from
  // wrapping around.
  if (data.size() < kEmptyCommandFrameSize) {
    return base::Errorf("decode command: {} bytes are fewer than the {} of the smallest frame", data.size(),
                        kEmptyCommandFrameSize);
  }
  const size_t payload = getU16(data, 5);
  if (payload != data.size() - kCommandHeaderSize) {
    return base::Errorf("decode command: payload length {} but {} bytes follow the header", payload,
                        data.size() - kCommandHeaderSize);
  }
  const size_t n = getU16(data, 7);
  // Computed in size_t, so a count of 65535 needs 131090 bytes and cannot wrap to match a 16-bit
  // payload. Passing this check also bounds the resize below by the bytes received.
  if (payload != 20 + 2 * n) {
    return base::Errorf("decode command: {} IDs need a payload of {} bytes, not {}", n, 20 + 2 * n, payload);
  }
  CommandFrame f;
  f.Sequence = getU32(data, 0);
  f.MsgType = data[4];
  f.IDs.resize(n);
  for (size_t i = 0; i < n; ++i) f.IDs[i] = getU16(data, 9 + 2 * i);
  f.X = getF64(data, 9 + 2 * n);
  f.Y = getF64(data, 17 + 2 * n);
  f.TargetID = getU16(data, 25 + 2 * n);
  // NaN has to be stopped here, because std::clamp in the gate compares false against it and would
  // let it through.
  if (!std::isfinite(f.X) || !std::isfinite(f.Y))
    return base::Errorf("decode command: target point is not finite");
  return f;
}

bool IsOrderType(uint8_t t) {
  const uint8_t base = t & static_cast<uint8_t>(~MsgQueuedFlag);
  const bool unitOrder =
      (base >= MsgMove && base <= MsgBuild) || (base >= MsgAttackMove && base <= MsgPatrol);
  if (unitOrder) return true;
  // Comparing t with base rejects the queue bit: 139 has base 11 but is not equal to it.
  return t == base && base >= MsgTrain && base <= MsgSell;
}

std::optional<ClientCommand> commandGate::admit(int slot, std::span<const uint8_t> frame,
                                                std::chrono::steady_clock::time_point now) {
  // The allowance first, so that a flood of anything costs the host no more than the bucket allows.
  if (refilled == std::chrono::steady_clock::time_point{}) refilled = now;
  if (now > refilled) {
    const double secs = std::chrono::duration<double>(now - refilled).count();
    // Half a second adds 15 tokens, and a long silence never lifts the bucket above 60. Fractions
    // are kept, so frequent calls lose no allowance.
    tokens = std::min(kGateBurst, tokens + secs * kGateRate);
    refilled = now;
  }
  if (tokens < 1) {
    ++refused;
    return std::nullopt;
  }
  // The token is spent before decoding, so malformed and repeated frames use up allowance too.
  tokens -= 1;
  base::Result<CommandFrame> f = DecodeCommand(frame);
  // lastSeq is at least 0, so number 0 is always refused.
  if (!f.ok() || !IsOrderType(f->MsgType) || f->Sequence <= lastSeq) {
    ++refused;
    return std::nullopt;
  }
  // Moves only on acceptance, so a refused frame does not use up its number. Gaps are allowed: 3
  // may follow 1.
  lastSeq = f->Sequence;
  ClientCommand c;
  c.Sequence = f->Sequence;
  c.PlayerID = slot;
  c.MsgType = f->MsgType;
  c.UnitIDs = std::move(f->IDs);
  // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
  // its bounds are reversed.
  c.TargetX = std::clamp(f->X, 0.0, std::max(0.0, worldW));
  c.TargetY = std::clamp(f->Y, 0.0, std::max(0.0, worldH));
  c.TargetID = f->TargetID;
  return c;
}

void applyCommand(world::World& w, const ClientCommand& c) {
  const uint8_t t = c.MsgType;
  // The raw type is compared, so a value with bit 7 set never enters this branch.
  if (t >= MsgTrain && t <= MsgSell) {
    // Building orders and casts use the IDs as listed; the world's operations check ownership.
    const std::vector<uint64_t> ids = w.ResolveWireIDs(c.UnitIDs);
    switch (t) {
      case MsgTrain:
        applyTrainCommand(w, c, ids);
        return;
      case MsgRally:
        applyRallyCommand(w, c, ids);
        return;
      case MsgResearch:
        applyResearchCommand(w, c, ids);
        return;
      case MsgCancelProduction:
        // IDs that resolved to no entity are 0 and are skipped. A repeated building is cancelled
        // once per listing.
        for (const uint64_t b : ids) {
          if (b != 0) w.CancelProduction(c.PlayerID, b);
        }
        return;
      case MsgAbility: {
        // Each listed unit casts its own ability; the target is a building of the player's, or none.
        const uint64_t target = widenTarget(w, c.TargetID);
        for (const uint64_t u : ids) {
          if (u != 0) w.UseAbility(c.PlayerID, u, target, c.TargetX, c.TargetY);
        }
        return;
      }
      case MsgSell:
        for (const uint64_t b : ids) {
          if (b != 0) w.SellBuilding(c.PlayerID, b);
        }
        return;
      default:
        return;
    }
  }
  // Bit 7 only means "queued" for unit orders; a queued production order (139-144) is nothing.
  if (const std::optional<CommandType> type = unitOrderType(static_cast<uint8_t>(t & ~MsgQueuedFlag)))
    applyUnitOrder(w, c, *type);
}

}  // namespace corv::network
