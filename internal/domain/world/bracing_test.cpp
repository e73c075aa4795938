/*
 * Checks the brace rules, the salvage refund and the per-player kill memory on small worlds. The
 * bracing tests drive braceStarts and updateBraces by hand through one helper instead of ticking
 * the world, so a unit moves only as far as the test carries it. The salvage test does run a full
 * tick, because the refund is paid when the step removes a dead unit. The memory test records
 * kills directly, without any combat.
 */
#include <gtest/gtest.h>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

// One step of the brace rules, with the unit carried by (dx, dy) in between.
void step(World& w, unit::Unit& u, double dx = 0, double dy = 0) {
  // The snapshot must be taken before the move: updateBraces measures drift as the distance from
  // it, so a later snapshot would make each unit look still.
  const auto snap = WorldTestAccess(w).braceStarts();
  u.X += dx;
  u.Y += dy;
  WorldTestAccess(w).updateBraces(snap, kStepSeconds);
}

}  // namespace

TEST(Bracing, StandingStillBracesAndMovingUnbraces) {
  auto w = NewSized(2000, 2000);
  unit::Unit* cad = w->SpawnUnit(UnitType::CtrlAltDelete, 2, 500, 500);
  const double range = cad->Range;
  const int armor = cad->Armor;
  const double walk = cad->BaseSpeed * kStepSeconds;
  // With a walk of 0 the steps below would count as standing still, and the unit would brace.
  ASSERT_GT(walk, 0);

  // Always on the move: never braced, never firing.
  for (int i = 0; i < 100; ++i) step(*w, *cad, walk);
  EXPECT_FALSE(cad->Braced);
  EXPECT_EQ(cad->StillFor, 0);
  EXPECT_FALSE(canFire(*cad));

  // A drift up to a quarter of a step's walk still counts as standing.
  for (int i = 0; i < 29; ++i) step(*w, *cad, walk * 0.25);
  // 29 steps must stay under 1.5 s and 31 must reach it, so this holds only while kStepSeconds
  // lies between about 0.0484 and 0.0517.
  EXPECT_FALSE(cad->Braced) << "not before 1.5 s";
  for (int i = 0; i < 2; ++i) step(*w, *cad);
  EXPECT_TRUE(cad->Braced);
  EXPECT_NEAR(cad->Range, range * 1.2, 1e-9);
  EXPECT_EQ(cad->Armor, armor + 2);
  EXPECT_TRUE(canFire(*cad));

  // Upgrades re-derived on a braced unit keep the bonus.
  WorldTestAccess(*w).grantUpgrade(2, upgrade::UpgradeType::HardenedAlloy);
  EXPECT_TRUE(cad->Braced);
  // The bonus sits once on the fresh base range: a factor of 1.2, not 1.44 from bracing twice.
  EXPECT_NEAR(cad->Range, unit::StatsFor(cad->Type).AttackRange * 1.2, 1e-9);

  // One step of movement unbraces it.
  const int bracedArmor = cad->Armor;
  // Just over the drift limit, and along y this time, since the drift is a straight-line distance
  // over both axes.
  step(*w, *cad, 0, walk * 0.25 + 0.01);
  EXPECT_FALSE(cad->Braced);
  EXPECT_EQ(cad->StillFor, 0);
  // Compared with the armour read after the upgrade, because the upgrade may have changed the base
  // value.
  EXPECT_EQ(cad->Armor, bracedArmor - 2);
  EXPECT_NEAR(cad->Range, unit::StatsFor(cad->Type).AttackRange, 1e-9);
  EXPECT_FALSE(canFire(*cad));
}

TEST(Bracing, WhoBracesAndWhoMustBrace) {
  auto w = NewSized(2000, 2000);
  struct Case {
    UnitType type;
    bool braces;
  };
  const Case cases[] = {
      {UnitType::Clanker, true},     {UnitType::CtrlAltDelete, true},
      {UnitType::Wrenchling, false},  // a worker
      {UnitType::Buzzer, false},      // flies
      {UnitType::Spiderling, false}, {UnitType::Phagocyte, false},
  };
  for (const Case& c : cases) {
    unit::Unit* u = w->SpawnUnit(c.type, 2, 500, 500);
    EXPECT_EQ(braces(*u), c.braces) << unit::String(c.type);
    // 40 steps are more than the 31 that brace a unit above, so a unit still unbraced here is one
    // that never braces.
    for (int i = 0; i < 40; ++i) step(*w, *u);
    EXPECT_EQ(u->Braced, c.braces) << unit::String(c.type);
    // Holds for CtrlAltDelete only because it has braced by now; the other types may fire
    // unbraced.
    EXPECT_TRUE(canFire(*u)) << unit::String(c.type);
    w->RemoveUnit(u->ID);
  }
  // An unarmed Vavuzoviv unit does not brace.
  unit::Unit* clanker = w->SpawnUnit(UnitType::Clanker, 2, 500, 500);
  // braces reads the unit's own Attack, not the stats of its type.
  clanker->Attack = 0;
  EXPECT_FALSE(braces(*clanker));

  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<UnitType>(i);
    EXPECT_EQ(MustBrace(t), t == UnitType::CtrlAltDelete || t == UnitType::Selfwright) << unit::String(t);
    EXPECT_EQ(Weaves(t), t == UnitType::Spinnerette || t == UnitType::Goliath) << unit::String(t);
    EXPECT_EQ(Eats(t), t == UnitType::Phagocyte || t == UnitType::Macrophage || t == UnitType::Erythrocyte)
        << unit::String(t);
  }
}

TEST(Salvage, VavuzovivRefundThirtyPercentRoundedDown) {
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<UnitType>(i);
    const resource::Cost c = unit::Cost(t);
    const auto [energy, biomass] = SalvageOf(t);
    if (unit::RaceFor(t) == unit::Race::Vavuzoviv) {
      // Integer arithmetic gives the rounded-down share: a price of 75 refunds 225 / 10 = 22.
      EXPECT_EQ(energy, c.Energy * 3 / 10) << unit::String(t);
      EXPECT_EQ(biomass, c.Biomass * 3 / 10) << unit::String(t);
    } else {
      EXPECT_EQ(energy + biomass, 0) << unit::String(t);
    }
  }
  EXPECT_EQ(SalvageOf(static_cast<UnitType>(-1)), (std::pair{0, 0}));

  // A dying Clanker pays its owner back when the step removes it; a Spiderling does not, and an
  // owner without resources gets nothing.
  auto w = NewSized(2000, 2000);
  // Both owners start with no energy or biomass, so what they hold after the step is the refund
  // alone.
  w->EnsurePlayer(2) = resource::PlayerResources{0, 0, 10, 200};
  w->EnsurePlayer(0) = resource::PlayerResources{0, 0, 10, 200};
  for (const auto& [t, owner] :
       {std::pair{UnitType::Clanker, 2}, {UnitType::Spiderling, 0}, {UnitType::Clanker, 5}}) {
    unit::Unit* u = w->SpawnUnit(t, owner, 500, 500);
    u->HP = 0;
    u->Alive = false;
  }
  w->Tick(kStepSeconds);
  const auto [e, b] = SalvageOf(UnitType::Clanker);
  // A refund of zero would let the next two checks pass without any payment.
  EXPECT_GT(e + b, 0);
  EXPECT_EQ(w->Players[2].Energy, e);
  EXPECT_EQ(w->Players[2].Biomass, b);
  EXPECT_EQ(w->Players[0].Energy + w->Players[0].Biomass, 0);
  // Uses contains because operator[] would itself create the entry; salvage must not add a player
  // either.
  EXPECT_FALSE(w->Players.contains(5));
}

TEST(Memory, KillsCountAndTheBonusStopsAtThirtyPercent) {
  auto w = NewSized(2000, 2000);
  unit::Unit* cell = w->SpawnUnit(UnitType::Phagocyte, 1, 100, 100);
  unit::Unit* bot = w->SpawnUnit(UnitType::Clanker, 1, 300, 100);  // same player, another faction
  EXPECT_EQ(w->Remembered(1, UnitType::Spiderling), 0);
  EXPECT_EQ(WorldTestAccess(*w).memoryBonus(*cell, UnitType::Spiderling), 0);
  // Asking for counts and bonuses must not create the memory; it stays empty until a kill is
  // recorded.
  EXPECT_FALSE(w->Memory.has_value());

  struct Case {
    int kills;
    double bonus;
  };
  int kills = 0;
  // Each kill adds 0.03 up to 0.3: 4 kills give 0.12, while 12 would give 0.36 and are capped.
  for (const Case& c : {Case{1, 0.03}, {4, 0.12}, {10, 0.3}, {12, 0.3}, {20, 0.3}}) {
    // Case kills are running totals, so going from 4 to 10 records six more.
    while (kills < c.kills) {
      WorldTestAccess(*w).remember(1, UnitType::Spiderling);
      ++kills;
    }
    EXPECT_EQ(w->Remembered(1, UnitType::Spiderling), c.kills);
    EXPECT_NEAR(WorldTestAccess(*w).memoryBonus(*cell, UnitType::Spiderling), c.bonus, 1e-12) << c.kills;
    // The cap is exact, whereas the check above would tolerate a hair over it.
    EXPECT_LE(WorldTestAccess(*w).memoryBonus(*cell, UnitType::Spiderling), 0.3);
    EXPECT_NEAR(w->RememberedBonus(1, UnitType::Spiderling), c.bonus, 1e-12) << c.kills;
  }
  // The bot shares the owner and so the 20 remembered kills; only its race denies it the bonus.
  EXPECT_EQ(WorldTestAccess(*w).memoryBonus(*bot, UnitType::Spiderling), 0)
      << "only Rirudi Viruzezo attackers";
  EXPECT_EQ(WorldTestAccess(*w).memoryBonus(*cell, UnitType::Widow), 0) << "each type on its own";
  EXPECT_EQ(w->Remembered(0, UnitType::Spiderling), 0) << "each player on its own";
}

}  // namespace corv::world
