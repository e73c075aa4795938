// Stand-in until per-player views are built: no view is made, so remote players are sent none.
#include "internal/network/server.h"

namespace corv::network {

base::Result<std::vector<uint8_t>> viewPacketFor(world::World& /*w*/, int /*slot*/, NodeMemory& /*nodesSeen*/) {
  return std::vector<uint8_t>{};
}

}  // namespace corv::network
