#include "internal/scenes/online/controller.h"

namespace corv::online {

// The ladder requests of the network package are not in yet: every request fails with a plain text.
base::Result<online::Leaderboard> HTTPAPI::Leaderboard(const grevel::task::Context&, const std::string&, int) {
  return base::Error("the ladder is not served yet");
}

base::Result<online::ProfilePage> HTTPAPI::Profile(const grevel::task::Context&, const std::string&,
                                                   const std::string&) {
  return base::Error("the ladder is not served yet");
}

base::Result<ServerStatus> HTTPAPI::Status(const grevel::task::Context&, const std::string&) {
  return base::Error("the ladder is not served yet");
}

}  // namespace corv::online
