// The local player's seat at the screen during a match: slot, faction, the current selection and the ten
// control groups. It holds unit IDs only and never looks at the world; whether an ID still names a living
// unit of the player is the caller's business.
//
// The input handler changes the selection and groups from its event tasks while the HUD reads them from the
// frame handler, so every operation takes the record's read-write lock. The lock is always the innermost one:
// no operation calls out while holding it, so callers may call in under their own lock or the world's read
// lock. Every list handed out is a sorted copy that does not follow later changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <shared_mutex>
#include <span>
#include <unordered_set>
#include <vector>

#include "internal/domain/unit/unit.h"

namespace corv::player {

// Number of control groups; group numbers run from 0 to NumGroups - 1.
inline constexpr int NumGroups = 10;

class Player {
 public:
  // A player in slot id with an empty selection and ten empty groups. Race is left to the caller.
  explicit Player(int id) : ID(id) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The player's slot in the match: 0 in a local match. Set once, read without the lock.
  const int ID;
  // The player's faction. Set right after the record is made and never changed afterwards.
  unit::Race Race = unit::Race::Rivuziva;

  // The selection becomes exactly the given IDs.
  void Select(std::span<const uint64_t> ids);
  void ClearSelection();
  void AddToSelection(uint64_t id);
  void AddManyToSelection(std::span<const uint64_t> ids);
  // Removes the ID when it is selected, selects it otherwise.
  void ToggleInSelection(uint64_t id);
  // Group g (0-9) becomes exactly the given IDs; any other g changes nothing.
  void AssignGroup(int g, std::span<const uint64_t> ids);
  // Removes from every group each ID that is not in live. The selection is left alone.
  void PruneGroups(const std::unordered_set<uint64_t>& live);

  bool IsSelected(uint64_t id) const;
  // The selected IDs in ascending order.
  std::vector<uint64_t> SelectedIDs() const;
  int SelectionCount() const;
  // The IDs of group g in ascending order; empty for a number outside 0-9.
  std::vector<uint64_t> GroupIDs(int g) const;
  // How many IDs group g holds; 0 for a number outside 0-9.
  int GroupSize(int g) const;

 private:
  static bool validGroup(int g) { return g >= 0 && g < NumGroups; }

  mutable std::shared_mutex mu_;
  std::set<uint64_t> selection_;
  std::array<std::set<uint64_t>, NumGroups> groups_;
};

// A new shared record for slot id; the match scene, the input handler and the HUD all hold it.
std::shared_ptr<Player> New(int id);

}  // namespace corv::player
