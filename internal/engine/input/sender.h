// Where the match input handler's orders go: the in-process game server of a local match, or the
// game client of an online one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "internal/network/protocol.h"

namespace corv::network {
class GameServer;
}

namespace corv::input {

// Message types of the orders the handler sends, as the wire defines them. MsgQueuedFlag is added
// to the types that may wait in a unit's queue when Shift is held at the moment of sending.
using network::MsgAbility;
using network::MsgAttack;
using network::MsgAttackMove;
using network::MsgBuild;
using network::MsgCancelProduction;
using network::MsgGather;
using network::MsgHoldPosition;
using network::MsgMove;
using network::MsgPatrol;
using network::MsgQueuedFlag;
using network::MsgRally;
using network::MsgResearch;
using network::MsgSell;
using network::MsgStop;
using network::MsgTrain;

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
