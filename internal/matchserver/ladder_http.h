// The ladder over HTTP, on the lobby's port: GET /api/leaderboard?limit=N (N clamped to 1-100),
// /api/profile?player=name%23tag and /api/status, each answered with the JSON record the game's ladder
// client reads. An unknown player or path is a 404; any method but GET a 405.
#pragma once

#include <functional>
#include <string_view>

#include "internal/matchserver/listener.h"
#include "internal/matchserver/store.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {

// The counts of /api/status, taken from the hub of this instance.
using StatusFunc = std::function<network::ServerStatus()>;

HTTPAnswer ServeLadder(Store& store, const StatusFunc& status, std::string_view method, std::string_view target);

}  // namespace corv::matchserver
