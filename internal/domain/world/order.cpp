#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Orders that may wait behind a unit's current one.
constexpr size_t kMaxQueued = 16;

}  // namespace

void World::SetCommand(uint64_t id, const command::Command& c) {
  const auto cur = Commands.find(id);
  if (cur != Commands.end() && cur->second.Type == command::CommandType::Gather &&
      c.Type == command::CommandType::Build) {
    // The worker goes back to this node once the site is up.
    ResumeNode[id] = cur->second.TargetID;
  } else {
    ResumeNode.erase(id);
  }
  Commands.insert_or_assign(id, c);
  if (Queued) Queued->erase(id);
}

void World::QueueCommand(uint64_t id, const command::Command& c) {
  if (!Commands.contains(id)) {
    Commands.emplace(id, c);
    return;
  }
  if (!Queued) Queued.emplace();
  auto& q = (*Queued)[id];
  if (q.size() < kMaxQueued) q.push_back(c);
}

}  // namespace corv::world
