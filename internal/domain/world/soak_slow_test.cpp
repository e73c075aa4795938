// Long headless matches: two players, each with structures and an army of every faction, fight for
// ten minutes of game time with abilities in use, research running and reinforcements arriving.
// Every few steps the world must still hold together: finite positions, hit points within bounds,
// no negative resources, nothing dead left behind, and a world that writes as JSON and reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

constexpr int kW = 3200;
constexpr int kH = 2000;
// Ten minutes of game time.
constexpr int kSteps = 12000;
// Steps between invariant checks, between JSON round trips, between reinforcement waves and
// between ability sweeps.
constexpr int kCheckEvery = 20;
constexpr int kJSONEvery = 600;
constexpr int kWaveEvery = 400;
constexpr int kCastEvery = 10;

// Where each player's base lies, and which way its army marches.
struct Side {
  int player = 0;
  double baseX = 0;
  double baseY = 0;
  double enemyX = 0;
  double enemyY = 0;
};

const Side kSides[2] = {{0, 450, 1000, 2750, 1000}, {1, 2750, 1000, 450, 1000}};

// Every fighting unit type of the three factions: the workers and capitals are left out.
std::vector<UnitType> fighters() {
  std::vector<UnitType> out;
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<UnitType>(i);
    if (!unit::IsWorker(t) && !unit::IsCapital(t)) out.push_back(t);
  }
  return out;
}

// The test map: a wide field with rocks and a plateau in the middle, resource nodes at each base,
// and for each player every structure of every faction finished around its base.
std::unique_ptr<World> buildMatch() {
  std::unique_ptr<World> w = NewSized(kW, kH);
  w->SetBlockers({{1600, 500, 90}, {1600, 1500, 90}, {1300, 1000, 50}, {1900, 1000, 50}});
  Plateau hill;
  hill.Outline = {{1450, 850}, {1750, 850}, {1750, 1150}, {1450, 1150}};
  w->SetPlateaus({hill});
  for (const Side& s : kSides) {
    resource::PlayerResources& r = w->EnsurePlayer(s.player);
    r.Energy = 50000;
    r.Biomass = 50000;
    const double dir = s.player == 0 ? 1 : -1;
    // Structures in a block of rows behind the base point, away from the centre.
    int k = 0;
    for (int t = 0; t < building::NumBuildingTypes; ++t) {
      const double cx = s.baseX - dir * (80 + 120 * (k % 3));
      const double cy = 250 + 125 * (k / 3);
      finishedAt(*w, static_cast<BuildingType>(t), s.player, cx, cy);
      ++k;
    }
    for (int n = 0; n < 4; ++n) {
      w->SpawnNode(n % 2 == 0 ? resource::ResourceType::Energy : resource::ResourceType::Biomass,
                   s.baseX + dir * 120, 820 + 120 * n, 1500);
    }
  }
  w->Restore();
  return w;
}

// Workers of every faction for each player, sent to the nearest node.
void hireWorkers(World& w) {
  for (const Side& s : kSides) {
    for (const UnitType t : {UnitType::Mite, UnitType::Platelet, UnitType::Wrenchling}) {
      for (int i = 0; i < 2; ++i) {
        resource::PlayerResources& r = w.EnsurePlayer(s.player);
        if (!r.HasSupply(unit::StatsFor(t).Supply)) return;
        r.AllocateSupply(unit::StatsFor(t).Supply);
        const double dir = s.player == 0 ? 1 : -1;
        unit::Unit* u = w.SpawnUnit(t, s.player, s.baseX + dir * 60, 900 + 60 * i + 20 * static_cast<int>(t));
        const resource::Node* n = WorldTestAccess(w).nearestNode(
            *u, i == 0 ? resource::ResourceType::Energy : resource::ResourceType::Biomass, 2000);
        if (n == nullptr) continue;
        command::Command c;
        c.Type = command::CommandType::Gather;
        c.TargetID = n->ID;
        w.SetCommand(u->ID, c);
      }
    }
  }
}

// A wave of every fighter type for each player, as long as supply allows, marching on the enemy.
// Supply is topped up first: the test's reinforcements do not depend on the bases surviving.
void sendWave(World& w, int wave) {
  for (const Side& s : kSides) {
    resource::PlayerResources& r = w.EnsurePlayer(s.player);
    r.MaxSupply = std::max(r.MaxSupply, 200);
    const double dir = s.player == 0 ? 1 : -1;
    int i = 0;
    for (const UnitType t : fighters()) {
      const int supply = unit::StatsFor(t).Supply;
      if (!r.HasSupply(supply)) break;
      r.AllocateSupply(supply);
      const double x = s.baseX + dir * (200 + 40 * (i % 4));
      const double y = 700 + 70 * (i / 4) + 10 * (wave % 3);
      unit::Unit* u = w.SpawnUnit(t, s.player, x, y);
      ++i;
      command::Command c;
      c.Type = command::CommandType::AttackMove;
      c.TargetX = s.enemyX;
      c.TargetY = s.enemyY + 40 * ((i % 9) - 4);
      c.OriginX = u->X;
      c.OriginY = u->Y;
      w.SetCommand(u->ID, c);
    }
    // Units that ended their orders march again.
    for (auto& [id, u] : w.Units) {
      if (u.OwnerID != s.player || !u.Alive || unit::IsWorker(u.Type) || w.Commands.contains(id)) continue;
      command::Command c;
      c.Type = command::CommandType::AttackMove;
      c.TargetX = s.enemyX;
      c.TargetY = s.enemyY;
      c.OriginX = u.X;
      c.OriginY = u.Y;
      w.SetCommand(id, c);
    }
  }
}

// Research of every upgrade each player's structures offer, one level at a time.
void research(World& w) {
  for (const auto& [id, b] : w.Buildings) {
    for (const upgrade::UpgradeType k : upgrade::ResearchableAt(b.Type)) {
      if (w.StartResearch(b.OwnerID, id, k)) break;
    }
  }
}

// Every unit whose ability is ready casts it: aimed ones at the nearest enemy unit in cast range,
// the Repair at a damaged own structure when there is one.
void castAbilities(World& w) {
  std::vector<uint64_t> ids = sortedIDs(w.Units);
  for (const uint64_t id : ids) {
    const auto it = w.Units.find(id);
    if (it == w.Units.end()) continue;
    const World::AbilityReadiness r = w.AbilityReady(id);
    if (!r.Has || r.Cooldown > 0) continue;
    const unit::Unit& u = it->second;
    const auto [cx, cy] = u.Center();
    double x = cx, y = cy;
    uint64_t target = 0;
    if (r.Ability.NeedsTarget()) {
      double best = std::numeric_limits<double>::infinity();
      for (const auto& [oid, o] : w.Units) {
        if (!o.Alive || o.OwnerID == u.OwnerID) continue;
        const auto [ox, oy] = o.Center();
        const double d = std::hypot(ox - cx, oy - cy);
        if (d <= r.Ability.CastRange && d < best) {
          best = d;
          x = ox;
          y = oy;
        }
      }
    }
    if (r.Ability.Type == ability::AbilityType::Repair) {
      for (const auto& [bid, b] : w.Buildings) {
        if (b.OwnerID == u.OwnerID && b.Alive && b.HP < b.MaxHP) {
          target = bid;
          break;
        }
      }
    }
    w.UseAbility(u.OwnerID, id, target, x, y);
  }
}

// What must hold whenever a step has returned.
void checkInvariants(const World& w, int step) {
  SCOPED_TRACE("after step " + std::to_string(step));
  for (const auto& [id, u] : w.Units) {
    ASSERT_EQ(u.ID, id);
    ASSERT_TRUE(u.Alive) << "dead unit " << id << " left in the world";
    ASSERT_TRUE(std::isfinite(u.X) && std::isfinite(u.Y)) << "unit " << id << " at " << u.X << ", " << u.Y;
    ASSERT_TRUE(std::isfinite(u.Speed) && u.Speed >= 0) << "unit " << id << " speed " << u.Speed;
    ASSERT_GT(u.MaxHP, 0) << "unit " << id;
    ASSERT_TRUE(u.HP > 0 && u.HP <= u.MaxHP) << "unit " << id << " HP " << u.HP << "/" << u.MaxHP;
  }
  for (const auto& [id, b] : w.Buildings) {
    ASSERT_TRUE(b.Alive) << "destroyed structure " << id << " left in the world";
    ASSERT_TRUE(b.HP > 0 && b.HP <= b.MaxHP) << "structure " << id << " HP " << b.HP << "/" << b.MaxHP;
    ASSERT_TRUE(b.BuiltPercent >= 0 && b.BuiltPercent <= 1) << "structure " << id;
  }
  for (const auto& [p, r] : w.Players) {
    ASSERT_GE(r.Energy, 0) << "player " << p;
    ASSERT_GE(r.Biomass, 0) << "player " << p;
    ASSERT_GE(r.CurrentSupply, 0) << "player " << p;
  }
  for (const auto& [id, n] : w.Nodes) ASSERT_GE(n.Amount, 0) << "node " << id;
  for (const auto& [id, list] : WorldTestAccess::effectsOf(w)) {
    ASSERT_TRUE(w.Units.contains(id)) << "effects of a removed unit " << id;
    std::set<ability::AbilityType> kinds;
    for (const ability::Effect& e : list) {
      ASSERT_TRUE(kinds.insert(e.Type).second) << "two effects of one type on unit " << id;
      ASSERT_TRUE(e.Remaining > 0 && std::isfinite(e.Remaining) && std::isfinite(e.Power)) << "unit " << id;
    }
  }
  for (const auto& [id, c] : w.Commands)
    ASSERT_TRUE(w.Units.contains(id)) << "order of a removed unit " << id;
  for (const auto& [id, a] : w.AttackStates) {
    ASSERT_TRUE(w.Units.contains(id) || w.Buildings.contains(id)) << "timer of a removed entity " << id;
    ASSERT_TRUE(a.CooldownLeft >= 0 && std::isfinite(a.CooldownLeft)) << "entity " << id;
  }
  if (w.Cooldowns) {
    for (const auto& [id, left] : *w.Cooldowns) ASSERT_TRUE(left > 0 && std::isfinite(left)) << "unit " << id;
  }
}

// The world writes as JSON, reads back, and writes the same text again.
void checkJSON(const World& w, int step) {
  SCOPED_TRACE("after step " + std::to_string(step));
  base::Result<std::string> text = ToJSON(w);
  ASSERT_TRUE(text.ok()) << text.error().Message();
  base::Result<std::unique_ptr<World>> back = FromJSON(*text);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  base::Result<std::string> again = ToJSON(**back);
  ASSERT_TRUE(again.ok()) << again.error().Message();
  ASSERT_EQ(*again, *text);
}

struct Tally {
  int kills = 0;
  int casts = 0;
  int combatEvents = 0;
  std::set<ability::AbilityType> cast;  // the abilities that took effect
  size_t peakUnits = 0;
};

// Runs the match for n steps, checking as it goes.
Tally run(World& w, int n, bool check) {
  Tally t;
  hireWorkers(w);
  for (int step = 1; step <= n; ++step) {
    if (step % kWaveEvery == 1) sendWave(w, step / kWaveEvery);
    if (step % kWaveEvery == 2) research(w);
    if (step % kCastEvery == 0) castAbilities(w);
    const size_t unitsBefore = w.Units.size();
    const state::StatePayload p = w.Tick(kStepSeconds);
    t.combatEvents += static_cast<int>(p.CombatEvents.size());
    // The casts ordered before this step are what its view shows.
    if (w.AbilityCasts) {
      t.casts += static_cast<int>(w.AbilityCasts->size());
      for (const AbilityCast& c : *w.AbilityCasts) t.cast.insert(c.Type);
    }
    t.peakUnits = std::max(t.peakUnits, w.Units.size());
    if (w.Units.size() < unitsBefore) t.kills += static_cast<int>(unitsBefore - w.Units.size());
    if (!check) continue;
    if (step % kCheckEvery == 0) {
      checkInvariants(w, step);
      if (::testing::Test::HasFatalFailure()) return t;
    }
    if (step % kJSONEvery == 0) {
      checkJSON(w, step);
      if (::testing::Test::HasFatalFailure()) return t;
    }
  }
  return t;
}

TEST(Soak, TwoArmiesOfEveryFactionFightForTenMinutes) {
  std::unique_ptr<World> w = buildMatch();
  const Tally t = run(*w, kSteps, true);
  ASSERT_FALSE(HasFatalFailure());
  // The match really was a fight with abilities in it.
  EXPECT_GT(t.combatEvents, 5000);
  EXPECT_GT(t.kills, 300);
  EXPECT_GT(t.casts, 100);
  EXPECT_EQ(t.cast.size(), 7u) << "every active ability was cast";
  EXPECT_GT(t.peakUnits, 100u);
  EXPECT_EQ(w->TickNum, static_cast<uint32_t>(kSteps));
}

TEST(Soak, TheSameMatchRepeatsExactly) {
  std::unique_ptr<World> a = buildMatch();
  std::unique_ptr<World> b = buildMatch();
  run(*a, 1200, false);
  run(*b, 1200, false);
  base::Result<std::string> ja = ToJSON(*a);
  base::Result<std::string> jb = ToJSON(*b);
  ASSERT_TRUE(ja.ok() && jb.ok());
  EXPECT_TRUE(*ja == *jb) << "two runs of one match drifted apart";
}

}  // namespace
}  // namespace corv::world
