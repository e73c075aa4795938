// A player's resources and supply, prices, and resource nodes.
#pragma once

#include <cstdint>

namespace corv::resource {

// The two resources of the game.
enum class ResourceType : int {
  Energy = 0,
  Biomass = 1,
};

// A price in both resources.
struct Cost {
  int Energy = 0;
  int Biomass = 0;

  friend bool operator==(const Cost&, const Cost&) = default;
};

// Supply counts above this never help: the cap on what a player may field.
inline constexpr int SupplyCap = 200;

// One player's stock of resources and supply.
struct PlayerResources {
  int Energy = 0;
  int Biomass = 0;
  // Supply taken by the player's units and by units queued in production.
  int CurrentSupply = 0;
  // Supply provided by the player's completed structures, uncapped.
  int MaxSupply = 0;

  // MaxSupply, capped at 200.
  int SupplyLimit() const { return MaxSupply < SupplyCap ? MaxSupply : SupplyCap; }
  // Whether n more supply fits under the limit.
  bool HasSupply(int n) const { return CurrentSupply + n <= SupplyLimit(); }
  // Takes n supply without checking the limit.
  void AllocateSupply(int n) { CurrentSupply += n; }
  // Gives back n supply; never below 0.
  void FreeSupply(int n);
  bool CanAfford(const Cost& c) const { return Energy >= c.Energy && Biomass >= c.Biomass; }
  // Pays c when it is affordable; otherwise changes nothing and returns false.
  bool Spend(const Cost& c);
  // Adds n of resource t; an unknown type adds nothing.
  void Add(ResourceType t, int n);

  friend bool operator==(const PlayerResources&, const PlayerResources&) = default;
};

// A resource node on the map. X, Y is its centre.
struct Node {
  uint64_t ID = 0;
  ResourceType Type = ResourceType::Energy;
  double X = 0;
  double Y = 0;
  int Amount = 0;  // what is left
  uint8_t DirtyMask = 0;

  // Takes up to n (n > 0) from the node and returns what was taken; an empty node gives 0 and
  // stays untouched.
  int Harvest(int n);
  void Clean() { DirtyMask = 0; }
};

}  // namespace corv::resource
