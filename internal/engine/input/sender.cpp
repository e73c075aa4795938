/*
 * Passes a local match's order unchanged to the game server in this process, and drops it silently
 * when none is set.
 */
#include "internal/engine/input/sender.h"

#include "internal/network/server.h"

namespace corv::input {

void InProcessSender::SendCommand(int playerID, uint8_t msgType, std::vector<uint16_t> ids, double x,
                                  double y, uint16_t targetID) {
  if (!Server) return;
  Server->InProcessCommand(playerID, msgType, ids, x, y, targetID);
}

}  // namespace corv::input
