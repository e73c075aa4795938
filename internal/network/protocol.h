// The command frame: the one message shape in which every order of a player travels, and what
// the authoritative server does with an order at the start of a step. Also the game link's data
// channels as the server and the client see them.
//
// Frame layout, little-endian:
//   0  u32  sequence number (0 for pings, pongs and orders buffered in process)
//   4  u8   message type, bit 7 set for a queued unit order
//   5  u16  payload length L: the bytes after offset 7, 20 + 2n
//   7  u16  n, the number of IDs
//   9  u16  × n unit or building IDs, in the sender's order
//   9+2n  f64 x, f64 y (world units), u16 target ID
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "internal/domain/world/world.h"

namespace corv::network {

// Message types of the command frame.
inline constexpr uint8_t MsgMove = 1;
inline constexpr uint8_t MsgAttack = 2;
inline constexpr uint8_t MsgStop = 3;
inline constexpr uint8_t MsgGather = 4;
inline constexpr uint8_t MsgBuild = 5;
inline constexpr uint8_t MsgPing = 6;  // link only: the server's ping
inline constexpr uint8_t MsgPong = 7;  // link only: the client's answer
inline constexpr uint8_t MsgAttackMove = 8;
inline constexpr uint8_t MsgHoldPosition = 9;
inline constexpr uint8_t MsgPatrol = 10;
inline constexpr uint8_t MsgTrain = 11;
inline constexpr uint8_t MsgRally = 12;
inline constexpr uint8_t MsgResearch = 13;
inline constexpr uint8_t MsgCancelProduction = 14;
inline constexpr uint8_t MsgAbility = 15;
inline constexpr uint8_t MsgSell = 16;
// Added to a unit order's type: queue it behind the unit's current order (the Shift key).
inline constexpr uint8_t MsgQueuedFlag = 128;

// Bytes before the payload, and the size of a frame without IDs (a ping or a pong).
inline constexpr size_t kCommandHeaderSize = 7;
inline constexpr size_t kEmptyCommandFrameSize = 27;
// The most IDs one frame can carry: its payload length is a 16-bit number.
inline constexpr size_t kMaxCommandIDs = 32757;

// One order waiting for the next step of the game server.
struct ClientCommand {
  uint32_t Sequence = 0;  // 0 for orders buffered in process
  int PlayerID = 0;       // the issuing player's slot
  uint8_t MsgType = 0;
  std::vector<uint16_t> UnitIDs;
  double TargetX = 0;  // world units
  double TargetY = 0;
  uint16_t TargetID = 0;
};

// One command frame as read from the wire.
struct CommandFrame {
  uint32_t Sequence = 0;
  uint8_t MsgType = 0;
  std::vector<uint16_t> IDs;
  double X = 0;
  double Y = 0;
  uint16_t TargetID = 0;
};

// The frame for one order, ping or pong: 27 + 2n bytes. Fails only for a list longer than
// kMaxCommandIDs, which no frame can carry.
base::Result<std::vector<uint8_t>> SerializeCommand(uint32_t sequence, uint8_t msgType,
                                                    std::span<const uint16_t> ids, double x, double y,
                                                    uint16_t targetID);

// Reads a frame that came from outside. The whole frame is checked first: its length against the
// header's payload length, the ID count against the payload length, and a finite target point.
// A frame that fails any check is refused whole ("decode command: ...").
base::Result<CommandFrame> DecodeCommand(std::span<const uint8_t> data);

// The intake of one remote player's command frames on a hosting server: frames beyond the player's
// allowance (a bucket of kGateBurst frames refilled at kGateRate a second) are refused first, then frames
// are checked, unknown message types and orders numbered at or below the last one taken are refused, and
// the target point is clamped into the world. The player's slot comes from the link, never from the frame.
inline constexpr double kGateRate = 30;
inline constexpr double kGateBurst = 60;

struct commandGate {
  double worldW = 0;
  double worldH = 0;
  uint32_t lastSeq = 0;                              // the last sequence number taken
  double tokens = kGateBurst;                        // frames the player may still send at once
  std::chrono::steady_clock::time_point refilled{};  // when tokens was last topped up; zero: never
  uint64_t refused = 0;                              // frames refused, for the host's log

  // The order a frame carries, or nothing when the frame is refused: over the allowance at `now`,
  // malformed, of an unknown message type (a ping or a pong included: link traffic, not orders), or
  // numbered at or below lastSeq. Every refusal is counted.
  std::optional<ClientCommand> admit(int slot, std::span<const uint8_t> frame,
                                     std::chrono::steady_clock::time_point now);
  // As above at the machine's steady clock.
  std::optional<ClientCommand> admit(int slot, std::span<const uint8_t> frame) {
    return admit(slot, frame, std::chrono::steady_clock::now());
  }
  // A new connection numbers its orders from 1 again.
  void resetSequence() { lastSeq = 0; }
};

// Whether t (with or without the queueing bit) is an order a player may send: a unit order (1-5, 8-10,
// queued or not) or a building, research, ability or sale order (11-16, never queued).
bool IsOrderType(uint8_t t);

// Applies one order to the world at the start of a step; the caller holds the world's owner lock.
// Unit orders (1-5, 8-10, with bit 7 for queueing) go to the player's living units in the list,
// spread over formation slots for moves, attack-moves and patrols; production, rally, research,
// cancel, ability and sell orders (11-16) go to the world's own operations, which check ownership.
// Anything else, and a queued 11-16, changes nothing.
void applyCommand(world::World& w, const ClientCommand& c);

// ---- the game link ----

// One data channel of the game link ("reliable": ordered, command frames, pings and pongs;
// "state": unordered without retransmission, one view packet per step). Implementations are
// called from any thread.
class DataChannel {
 public:
  virtual ~DataChannel() = default;
  // Whether the channel is open for sending.
  virtual bool Open() const = 0;
  // Bytes queued for sending and not yet handed to the network.
  virtual uint64_t BufferedAmount() const = 0;
  virtual base::Result<void> Send(std::span<const uint8_t> data) = 0;
};

// A player's peer connection, which carries both channels.
class PeerConnection {
 public:
  virtual ~PeerConnection() = default;
  virtual void Close() = 0;
};

}  // namespace corv::network
