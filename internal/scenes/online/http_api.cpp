/*
 * Answers the controller's ladder, profile and status requests by passing each to the matching
 * network fetch with the caller's context and server. Nothing is cached or retried here; the
 * ladder alone is reshaped, its entries being moved into a Leaderboard.
 */
#include "internal/scenes/online/controller.h"

#include <utility>

namespace corv::online {

base::Result<online::Leaderboard> HTTPAPI::Leaderboard(const grevel::task::Context& ctx,
                                                       const std::string& server, int limit) {
  auto [entries, err] = network::FetchLeaderboard(ctx, server, limit);
  if (!err) return err.error();
  return online::Leaderboard{std::move(entries)};
}

base::Result<online::ProfilePage> HTTPAPI::Profile(const grevel::task::Context& ctx,
                                                   const std::string& server, const std::string& player) {
  return network::FetchProfile(ctx, server, player);
}

base::Result<ServerStatus> HTTPAPI::Status(const grevel::task::Context& ctx, const std::string& server) {
  return network::FetchStatus(ctx, server);
}

}  // namespace corv::online
