// What one player may know of the world after one step: the view the game server builds for each
// slot it serves, and the client's mirror world that applies the views it receives.
//
// The hidden-information rules of the game live here, decided once on the server: enemy units,
// strands, canopies and ability casts only where the viewer sees, enemy buildings while one of
// their five key points is seen or while their owner is exposed, resource nodes with the amount
// the viewer last saw; orders, queues, research, upgrades, resources, cooldowns, kill memory and
// rally points only of the viewer's own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/ability/ability.h"
#include "internal/domain/building/building.h"
#include "internal/domain/command/command.h"
#include "internal/domain/production/producer.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/state/state.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/domain/world/world.h"

namespace corv::network {

// One player's view of one tick.
//
// A view built on the server refers to the world's own records (units, buildings, nodes, queues,
// research jobs, queued orders, upgrade levels) and must be encoded before the world steps again,
// under the server's lock. A decoded view owns its records. Either way a view is not copied: its
// pointers would outlive what they point at.
struct View {
  View() = default;
  View(View&&) noexcept = default;
  View& operator=(View&&) noexcept = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  uint32_t Tick = 0;
  int PlayerID = 0;
  int WinnerID = -1;                                   // -1 while undecided
  std::vector<int> Exposed;                            // ascending
  std::vector<int> Players;                            // every player of the world, ascending
  std::optional<resource::PlayerResources> Resources;  // the viewer's; absent when it has none
  std::vector<world::Strand> Strands;
  std::vector<world::Canopy> Canopies;
  std::optional<std::map<uint64_t, std::vector<ability::Effect>>> Effects;  // absent when none
  std::optional<std::map<unit::UnitType, int>> Memory;              // the viewer's kills; absent when empty
  std::vector<const unit::Unit*> Units;                             // ascending ID
  std::vector<const building::Building*> Buildings;                 // ascending ID
  std::vector<const resource::Node*> Nodes;                         // ascending ID
  std::map<uint64_t, command::Command> Commands;                    // current orders, paths emptied
  std::map<uint64_t, const std::vector<command::Command>*> Queued;  // never null
  std::map<uint64_t, const production::Producer*> Producers;        // null: absent producer
  std::map<uint64_t, const world::ResearchJob*> Research;           // null: absent job
  const upgrade::Levels* Upgrades = nullptr;                        // null: absent
  std::map<uint64_t, double> Cooldowns;                             // seconds
  std::vector<state::CombatEvent> CombatEvents;
  std::vector<world::AbilityCast> AbilityCasts;

  // Whether the nodes carry only ID and amount (every decoded view).
  bool NodeAmountsOnly() const { return nodeAmountsOnly_; }

  // Records the view owns: those of a decoded view, and a built view's copies of nodes seen
  // earlier. Kept behind a pointer so that moving the view leaves every address in place.
  struct Store {
    std::vector<unit::Unit> units;
    std::vector<building::Building> buildings;
    std::vector<resource::Node> nodes;
    std::vector<std::unique_ptr<std::vector<command::Command>>> queued;
    std::vector<std::unique_ptr<production::Producer>> producers;
    std::vector<std::unique_ptr<world::ResearchJob>> research;
    std::optional<upgrade::Levels> upgrades;
  };
  Store& owned() {
    if (!owned_) owned_ = std::make_unique<Store>();
    return *owned_;
  }

 private:
  friend struct ViewAccess;
  bool nodeAmountsOnly_ = false;
  std::unique_ptr<Store> owned_;
};

// The match's start record, from the lobby's match message.
struct MatchStart {
  std::string Map;  // a built-in map's name
  int64_t Seed = 0;
  std::vector<unit::Race> Races;  // one per slot
  int Slot = 0;                   // this client's slot

  // The match's world as the map builder makes it from the name and seed: the client's mirror
  // starts here, so its node IDs are the server's. Slot plays no part.
  std::unique_ptr<world::World> NewWorld() const;
};

// Player viewer's view of the world after a step. Creates the viewer's fog grid when the world has
// fog but no grid for the viewer yet. seen, when given, is the server's memory of the node amounts
// this viewer was shown, and is updated for every node the viewer sees. The caller holds the
// server's write lock and encodes the view before the world steps again.
std::unique_ptr<View> buildView(const world::World& w, int viewer, std::map<uint64_t, int>* seen);

// Rewrites the mirror in place from a view for its player through the world's TakeView: enemy
// structures stay remembered while none of their key points is in the viewer's refreshed fog. The
// caller holds the mirror's write lock.
void ApplyView(world::World& mirror, const View& v);

// Whether any of a building's centre and four corners passes the visibility test, tried in the
// order centre, top-left, top-right, bottom-left, bottom-right.
template <typename Visible>
bool buildingSeen(const building::Building& b, const Visible& visible) {
  const double x0 = b.X, y0 = b.Y, x1 = b.X + b.Width, y1 = b.Y + b.Height;
  return visible(b.X + b.Width / 2, b.Y + b.Height / 2) || visible(x0, y0) || visible(x1, y0) ||
         visible(x0, y1) || visible(x1, y1);
}

}  // namespace corv::network
