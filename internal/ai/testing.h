// A small world builder for the computer opponent's tests: units, buildings and nodes placed on a
// real world through its public operations, by centre, and a player's resources set outright.
#pragma once

#include <memory>

#include "internal/ai/bot.h"
#include "internal/domain/building/building.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"

namespace corv::ai {

struct Scene {
  std::unique_ptr<world::World> w;

  explicit Scene(int width = 4000, int height = 4000) : w(world::NewSized(width, height)) {}

  // A unit of type t for owner with its centre at (cx, cy).
  unit::Unit& unitAt(unit::UnitType t, int owner, double cx, double cy) {
    const unit::Stats s = unit::StatsFor(t);
    return *w->SpawnUnit(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
  }
  // A construction site (0% built) of type t for owner centred on (cx, cy).
  building::Building& siteAt(building::BuildingType t, int owner, double cx, double cy) {
    const building::BuildingStats s = building::StatsFor(t);
    return *w->SpawnBuilding(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
  }
  // A finished structure of type t for owner centred on (cx, cy).
  building::Building& builtAt(building::BuildingType t, int owner, double cx, double cy) {
    building::Building& b = siteAt(t, owner, cx, cy);
    w->CompleteBuilding(&b);
    return b;
  }
  resource::Node& nodeAt(resource::ResourceType t, double x, double y, int amount = 1000) {
    return *w->SpawnNode(t, x, y, amount);
  }
  // Sets p's resources outright.
  void resources(int p, int energy, int biomass, int current = 0, int max = 100) {
    resource::PlayerResources& r = w->EnsurePlayer(p);
    r.Energy = energy;
    r.Biomass = biomass;
    r.CurrentSupply = current;
    r.MaxSupply = max;
  }
  // A bot for p that has started its first pass, so that its scans may be called directly.
  Bot bot(int p, Difficulty d = DifficultyMedium) {
    Bot b = NewBotAt(p, *w, d);
    b.pass = 1;
    return b;
  }
  // Gives unit id an order of type t, with a target ID (gather) or a building type (build).
  void order(uint64_t id, command::CommandType t, uint64_t target = 0, int buildType = 0) {
    command::Command c;
    c.Type = t;
    c.TargetID = target;
    c.BuildType = buildType;
    w->SetCommand(id, c);
  }
  const command::Command* orderOf(uint64_t id) const {
    const auto it = w->Commands.find(id);
    return it == w->Commands.end() ? nullptr : &it->second;
  }
};

}  // namespace corv::ai
