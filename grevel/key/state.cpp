/*
 * Keeps the held keys in a map under a reader-writer lock: presses and releases take it
 * exclusively, queries share it.
 */
#include "grevel/key/state.h"

#include <mutex>
#include <shared_mutex>

namespace grevel::key {

void State::SetDown(Code code) {
  std::unique_lock lock(stateLock_);
  state_[code] = true;
}

void State::SetUp(Code code) {
  std::unique_lock lock(stateLock_);
  // Erasing, rather than storing false, keeps the map as small as the number of keys held.
  state_.erase(code);
}

bool State::IsDown(Code code) const {
  std::shared_lock lock(stateLock_);
  auto it = state_.find(code);
  return it != state_.end() && it->second;
}

std::vector<Code> State::Down() const {
  std::shared_lock lock(stateLock_);
  std::vector<Code> out;
  for (const auto& [code, down] : state_) {
    if (down) out.push_back(code);
  }
  return out;
}

}  // namespace grevel::key
