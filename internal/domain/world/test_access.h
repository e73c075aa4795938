// The one door to the world's private rules and caches, for a test (or a benchmark of one rule)
// that must drive a rule alone. Everything else goes through World's front door.
#pragma once

#include <utility>

#include "internal/domain/world/world.h"

namespace corv::world {

// The one door through which tests, and the benchmarks of single rules, reach the world's private
// rules and caches: WorldTestAccess(w).spreadCreep(0), WorldTestAccess(w).sold.contains(id).
struct WorldTestAccess {
  explicit WorldTestAccess(World& w) : w_(w) {}

  // The target index of the current step, for a reader holding a const world.
  static const targetIndex& targetsIndex(const World& w) { return w.targetsIndex(); }
  const targetIndex& targetsIndex() const { return w_.targetsIndex(); }
  // Every unit's timed effects, for a reader holding a const world.
  static const std::map<uint64_t, std::vector<ability::Effect>>& effectsOf(const World& w) {
    return w.effects;
  }

#define CORV_RULE(name)                    \
  template <typename... A>                 \
  decltype(auto) name(A&&... a) {          \
    return w_.name(std::forward<A>(a)...); \
  }
  CORV_RULE(strike)
  CORV_RULE(spreadCreep)
  CORV_RULE(applyEffect)
  CORV_RULE(tickEffects)
  CORV_RULE(advanceOrder)
  CORV_RULE(pathTo)
  CORV_RULE(creepAt)
  CORV_RULE(nearestEnemyInSight)
  CORV_RULE(dissolve)
  CORV_RULE(updateFog)
  CORV_RULE(oxygenRate)
  CORV_RULE(lineOpen)
  CORV_RULE(detectorsFor)
  CORV_RULE(canopyOver)
  CORV_RULE(tickResearch)
  CORV_RULE(sortedUnitIDs)
  CORV_RULE(solidFor)
  CORV_RULE(regenerate)
  CORV_RULE(onPlatform)
  CORV_RULE(memoryBonus)
  CORV_RULE(engageOrAttack)
  CORV_RULE(attackCooldown)
  CORV_RULE(applyOnHit)
  CORV_RULE(tangled)
  CORV_RULE(nearestNode)
  CORV_RULE(weave)
  CORV_RULE(updateSpeeds)
  CORV_RULE(stampFootprint)
  CORV_RULE(stampBlockers)
  CORV_RULE(remember)
  CORV_RULE(noteHit)
  CORV_RULE(knitTissue)
  CORV_RULE(applyRally)
  CORV_RULE(separateUnits)
  CORV_RULE(spawnPoint)
  CORV_RULE(nearestEnemyWithin)
  CORV_RULE(nearestEnemyOfStructure)
  CORV_RULE(nearestEnemyInAttackRange)
  CORV_RULE(moveBuilderOutside)
  CORV_RULE(keepOffTerrain)
  CORV_RULE(harvestPerCycle)
  CORV_RULE(grantUpgrade)
  CORV_RULE(executeOrder)
  CORV_RULE(endBuild)
  CORV_RULE(digest)
  CORV_RULE(attackerToAnswer)
  CORV_RULE(updateBraces)
  CORV_RULE(tickCooldowns)
  CORV_RULE(strikeCrediting)
  CORV_RULE(stepToward)
  CORV_RULE(seesLow)
  CORV_RULE(resolveDeathBlasts)
  CORV_RULE(recoveryRate)
  CORV_RULE(pulseAuras)
  CORV_RULE(poweredAt)
  CORV_RULE(openLine)
  CORV_RULE(hiddenUpCliff)
  CORV_RULE(hiddenUnderCanopy)
  CORV_RULE(hasHeights)
  CORV_RULE(creepRegen)
  CORV_RULE(braceStarts)
#undef CORV_RULE

 private:
  World& w_;

 public:
  decltype(World::flowFields)& flowFields = w_.flowFields;
  decltype(World::effects)& effects = w_.effects;
  decltype(World::autoAnchors)& autoAnchors = w_.autoAnchors;
  decltype(World::ticking)& ticking = w_.ticking;
  decltype(World::regenAccum)& regenAccum = w_.regenAccum;
  decltype(World::lastHits)& lastHits = w_.lastHits;
  decltype(World::sold)& sold = w_.sold;
  decltype(World::routes)& routes = w_.routes;
  decltype(World::power)& power = w_.power;
  decltype(World::extractorAccum)& extractorAccum = w_.extractorAccum;
  decltype(World::spareFlowCosts)& spareFlowCosts = w_.spareFlowCosts;
  decltype(World::platforms)& platforms = w_.platforms;
  decltype(World::pathRetry)& pathRetry = w_.pathRetry;
  decltype(World::blockedSince)& blockedSince = w_.blockedSince;
  decltype(World::fogSources)& fogSources = w_.fogSources;
};

}  // namespace corv::world
