/*
 * Keeps a player's selection and numbered groups of ids as ordered sets behind one reader-writer
 * lock. Writers take it exclusively; readers share it and return copies, so results stay valid
 * after later changes. Each call locks separately, so a count and a list read in turn may
 * disagree.
 */
#include "internal/domain/player/player.h"

#include <mutex>

namespace corv::player {

std::shared_ptr<Player> New(int id) { return std::make_shared<Player>(id); }

void Player::Select(std::span<const uint64_t> ids) {
  // Built before locking and, holding the old ids after the swap, destroyed after the unlock,
  // which keeps allocation and freeing outside the lock.
  std::set<uint64_t> next(ids.begin(), ids.end());
  std::unique_lock lock(mu_);
  selection_.swap(next);
}

void Player::ClearSelection() {
  std::set<uint64_t> old;
  std::unique_lock lock(mu_);
  selection_.swap(old);
}

void Player::AddToSelection(uint64_t id) {
  std::unique_lock lock(mu_);
  selection_.insert(id);
}

void Player::AddManyToSelection(std::span<const uint64_t> ids) {
  std::unique_lock lock(mu_);
  selection_.insert(ids.begin(), ids.end());
}

void Player::ToggleInSelection(uint64_t id) {
  std::unique_lock lock(mu_);
  // Erase returns 0 only for an absent id: toggling 7 turns {3, 7} into {3}, and again into {3,
  // 7}.
  if (selection_.erase(id) == 0) selection_.insert(id);
}

void Player::AssignGroup(int g, std::span<const uint64_t> ids) {
  if (!validGroup(g)) return;
  std::set<uint64_t> next(ids.begin(), ids.end());
  std::unique_lock lock(mu_);
  groups_[g].swap(next);
}

// Only groups are pruned; the selection keeps ids missing from live.
void Player::PruneGroups(const std::unordered_set<uint64_t>& live) {
  std::unique_lock lock(mu_);
  for (auto& group : groups_) {
    std::erase_if(group, [&live](uint64_t id) { return !live.contains(id); });
  }
}

bool Player::IsSelected(uint64_t id) const {
  std::shared_lock lock(mu_);
  return selection_.contains(id);
}

std::vector<uint64_t> Player::SelectedIDs() const {
  std::shared_lock lock(mu_);
  // Ascending and free of duplicates, whatever order the ids were selected in.
  return {selection_.begin(), selection_.end()};
}

int Player::SelectionCount() const {
  std::shared_lock lock(mu_);
  return static_cast<int>(selection_.size());
}

std::vector<uint64_t> Player::GroupIDs(int g) const {
  if (!validGroup(g)) return {};
  std::shared_lock lock(mu_);
  return {groups_[g].begin(), groups_[g].end()};
}

int Player::GroupSize(int g) const {
  if (!validGroup(g)) return 0;
  std::shared_lock lock(mu_);
  return static_cast<int>(groups_[g].size());
}

}  // namespace corv::player
