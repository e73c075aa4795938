// Where the match input handler's orders go: the in-process game server of a local match, or the
// game client of an online one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corv::network {
class GameServer;
}

namespace corv::input {

// Message types of the orders the handler sends. MsgQueuedFlag is added to the types that may wait
// in a unit's queue when Shift is held at the moment of sending.
inline constexpr uint8_t MsgMove = 1;
inline constexpr uint8_t MsgAttack = 2;
inline constexpr uint8_t MsgStop = 3;
inline constexpr uint8_t MsgGather = 4;
inline constexpr uint8_t MsgBuild = 5;
inline constexpr uint8_t MsgAttackMove = 8;
inline constexpr uint8_t MsgHoldPosition = 9;
inline constexpr uint8_t MsgPatrol = 10;
inline constexpr uint8_t MsgTrain = 11;
inline constexpr uint8_t MsgRally = 12;
inline constexpr uint8_t MsgResearch = 13;
inline constexpr uint8_t MsgCancelProduction = 14;
inline constexpr uint8_t MsgAbility = 15;
inline constexpr uint8_t MsgSell = 16;
inline constexpr uint8_t MsgQueuedFlag = 128;

// One order: the player, the message type, the unit IDs (wire IDs: the low 16 bits of each entity
// ID), a point and a target ID. Nothing is reported back. Never called from inside a world read.
class CommandSender {
 public:
  virtual ~CommandSender() = default;
  virtual void SendCommand(int playerID, uint8_t msgType, std::vector<uint16_t> ids, double x, double y,
                           uint16_t targetID) = 0;
};

// A local match: the order is buffered by the in-process server for its next step.
class InProcessSender : public CommandSender {
 public:
  explicit InProcessSender(std::shared_ptr<network::GameServer> server) : Server(std::move(server)) {}
  void SendCommand(int playerID, uint8_t msgType, std::vector<uint16_t> ids, double x, double y,
                   uint16_t targetID) override;

  std::shared_ptr<network::GameServer> Server;
};

// An online match: the order goes to the game client, which frames it for the match server. The
// player is not named (the server knows the sender by its link), and the client's error, "game link
// down: order held until it reconnects", is dropped: the client keeps the order and sends it once the
// link returns. ClientT is any type with SendCommand(type, ids, x, y, targetID); the match scene uses
// the game client.
template <typename ClientT>
class NetworkSender : public CommandSender {
 public:
  explicit NetworkSender(std::shared_ptr<ClientT> client) : Client(std::move(client)) {}
  void SendCommand(int /*playerID*/, uint8_t msgType, std::vector<uint16_t> ids, double x, double y,
                   uint16_t targetID) override {
    if (!Client) return;
    (void)Client->SendCommand(msgType, std::span<const uint16_t>(ids), x, y, targetID);
  }

  std::shared_ptr<ClientT> Client;
};

}  // namespace corv::input
