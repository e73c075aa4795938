/*
 * Checks the matchup model stage by stage against hand-worked numbers based on the real unit
 * stats, so a change to a unit's stats can fail a test here without any change to the model.
 * Single formulas come first, then whole duels, then properties that must hold for every roster
 * pair, and last the report, recomputed from the same duel functions.
 */
#include "internal/domain/balance/balance.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace corv::balance {
namespace {

using unit::UnitType;

TEST(Matchup, SplashTargetsAndResourceValue) {
  struct Case {
    double radius, width, want;
  } cases[] = {
      {10, 20, 0},                 // half the width: no bonus
      {20, 20, 0.375 * 3},         // (2r/w)^2 - 1 = 3
      {1.33 * 20, 20, 0.375 * 6},  // capped at 2.25 from about 1.32 widths on
      {100, 20, 0.375 * 6},
      {5, 20, 0},  // a blast smaller than the target never goes negative
      {0, 20, 0},
      {20, 0, 0},
      {-4, 20, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SplashTargets(c.radius, c.width), c.want) << c.radius;
  // 2 x 1.32 = 2.64 and 2.64^2 - 1 = 5.97, just under the cap of 6, while the 1.33 row above gives
  // 6.08 and is clamped.
  EXPECT_LT(SplashTargets(1.32 * 20, 20), 0.375 * 6);

  EXPECT_EQ(ResourceValue(UnitType::Mite), 50);
  EXPECT_EQ(ResourceValue(UnitType::Spinnerette), 95 + 1.5 * 35);
  EXPECT_EQ(ResourceValue(static_cast<UnitType>(40)), 0);
}

// Expected values keep the model's own steps: damage after armour over cooldown, then multipliers,
// then flat extras. For the Widow that is 7 + 3.25 x 1.5 = 11.875; for the Zapper one jump at half
// share gives the factor 1.5.
TEST(Matchup, EffectiveDPS) {
  struct Case {
    const char* name;
    UnitType a, b;
    double want;
  } cases[] = {
      {"no attack", UnitType::BCell, UnitType::Spiderling, 0},
      {"no attack", UnitType::Dendritic, UnitType::Spiderling, 0},
      {"ground-only against a flyer", UnitType::Spiderling, UnitType::Buzzer, 0},
      {"flyer hitting only ground, against a flyer", UnitType::MastCell, UnitType::Buzzer, 0},
      {"unknown attacker", static_cast<UnitType>(40), UnitType::Spiderling, 0},
      {"plain melee", UnitType::Spiderling, UnitType::Spiderling, 8 / 0.4},
      {"armour beats the hit: floor of 1", UnitType::Buzzer, UnitType::Tardigrade, 1 / 0.6},
      {"venom adds its power", UnitType::Fangboi, UnitType::Spiderling, 12 / 1.0 + 8},
      {"chain lightning", UnitType::Zapper, UnitType::Clanker, 4 / 0.9 * 1.5},
      {"splash", UnitType::DaddyLongLegs, UnitType::TCell,
       (1 + 0.375 * ((44.0 / 28) * (44.0 / 28) - 1)) * (22 / 2.6)},
      {"death blast, capped", UnitType::Widow, UnitType::Spiderling, 7 / 1.0 + (1 + 2.25) * 30 / 20.0},
      {"air attack, concussive on small", UnitType::TCell, UnitType::Buzzer, 10 / 0.7},
  };
  for (const auto& c : cases) EXPECT_NEAR(EffectiveDPS(c.a, c.b), c.want, 1e-12) << c.name;
}

TEST(Matchup, ApproachSpeed) {
  // The Fangboi's on-hit effect is venom, not a slow, so the speed stays whole.
  EXPECT_EQ(ApproachSpeed(UnitType::Spiderling, UnitType::Fangboi), 160);
  EXPECT_DOUBLE_EQ(ApproachSpeed(UnitType::Spiderling, UnitType::Spinnerette), 160 * 0.8);  // slowed
  EXPECT_EQ(ApproachSpeed(UnitType::Neutrophil, UnitType::Zapper), 152.5);
}

TEST(Matchup, DuelShortcuts) {
  struct Case {
    const char* name;
    UnitType a, b;
    double want;
  } cases[] = {
      {"neither can hurt the other", UnitType::BCell, UnitType::Dendritic, 0.5},
      {"ground melee against a flyer that only spots", UnitType::Spiderling, UnitType::Dendritic, 0.5},
      {"only a hurts", UnitType::TCell, UnitType::Dendritic, 1},
      {"only b hurts", UnitType::Dendritic, UnitType::TCell, 0},
      {"only b hurts, across layers", UnitType::Spiderling, UnitType::Buzzer, 0},
  };
  // Counts of 3 and 5 would show in the result if Duel reached its pool maths. The exact
  // comparison works because the shortcuts return constants.
  for (const auto& c : cases) EXPECT_EQ(Duel(c.a, c.b, 3, 5), c.want) << c.name;
}

TEST(Matchup, DuelByHand) {
  // Repeats Duel's last step, so each row only spells out rate times pool for both sides.
  auto share = [](double sA, double sB) { return sA / (sA + sB); };
  // In the reach row the Zapper's rate is 5 / 0.9 x 1.5 = 8.33, so 3 s of free fire take 25 off
  // the T-Cell's 128; 750 against 588.6 is a share of about 0.56. In the capped row 170 / 70 x 60
  // would be 146 s.
  struct Case {
    const char* name;
    UnitType a, b;
    double want;
  } cases[] = {
      // Equal reach. The Trap Door cloaks and the Spiderling cannot detect: it takes 60%.
      {"stealth", UnitType::TrapDoor, UnitType::Spiderling, share(26 / 1.2 * 76, 7 / 0.4 * 0.6 * 32)},
      // Equal reach. The Overclocked burns a fortieth of its pool.
      {"recoil", UnitType::Overclocked, UnitType::WhiteBloodCell,
       share(1 / 0.3 * (85 - 85 / 40.0), 12 / 0.8 * 196)},
      // 5 more reach against a T-Cell walking at 100: 3 s of free fire, under the cap.
      {"reach", UnitType::Zapper, UnitType::TCell,
       share(5 / 0.9 * 1.5 * 90, 4 / 0.7 * (128 - 5 / 0.9 * 1.5 * 3))},
      // 170 more reach against a Clanker at 70: capped at 6 s.
      {"reach capped", UnitType::CtrlAltDelete, UnitType::Clanker,
       share(6 * (1 + 0.375 * (1.9 * 1.9 - 1)) * 124, 15 * (145 - 6 * (1 + 0.375 * (1.9 * 1.9 - 1)) * 6))},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(Duel(c.a, c.b, 1, 1), c.want, 1e-12) << c.name;
    // Swapping the sides runs the mirrored branches of Duel, which must give the complement.
    EXPECT_NEAR(Duel(c.b, c.a, 1, 1), 1 - c.want, 1e-12) << c.name;
  }

  // The free fire can wipe out the approaching side: its pool still counts as 1.
  const double fA = 6 * (1 + 0.375 * (1.9 * 1.9 - 1));  // CTRL-ALT-DELETE on Clankers
  // Ten attackers deal 11.87 x 10 x 6 = 712 before contact, far more than the Clanker's 145, so
  // its pool falls to the floor of 1. Their own pool is 10 x 124 = 1240.
  EXPECT_NEAR(Duel(UnitType::CtrlAltDelete, UnitType::Clanker, 10, 1), share(fA * 10 * 1240, 15 * 1), 1e-12);
}

TEST(Matchup, DuelsAreSharesThatAddUpToOne) {
  const std::vector<UnitType> roster = CombatRoster();
  for (UnitType a : roster) {
    for (UnitType b : roster) {
      // Tries even and uneven group sizes; the counts must be swapped along with the types for the
      // two shares to be complements.
      for (auto [na, nb] : {std::pair{1.0, 1.0}, std::pair{4.0, 2.5}}) {
        const double ab = Duel(a, b, na, nb);
        EXPECT_GE(ab, 0);
        EXPECT_LE(ab, 1);
        EXPECT_NEAR(ab + Duel(b, a, nb, na), 1, 1e-12) << unit::String(a) << " v " << unit::String(b);
      }
    }
    // A type against itself is even, since cloak, recoil and reach treat both sides alike.
    EXPECT_NEAR(BySupply(a, a), 0.5, 1e-12) << unit::String(a);
    EXPECT_NEAR(ByResource(a, a), 0.5, 1e-12) << unit::String(a);
  }
}

TEST(Matchup, EqualSupplyAndEqualValue) {
  // 12 supply: twelve Spiderlings against six Fangbois; 600 value: 600/90 against 600/177.5.
  EXPECT_DOUBLE_EQ(BySupply(UnitType::Spiderling, UnitType::Fangboi),
                   Duel(UnitType::Spiderling, UnitType::Fangboi, 12, 6));
  EXPECT_DOUBLE_EQ(ByResource(UnitType::Spiderling, UnitType::Fangboi),
                   Duel(UnitType::Spiderling, UnitType::Fangboi, 600 / 90.0, 600 / 177.5));
  EXPECT_EQ(ByResource(static_cast<UnitType>(40), UnitType::Fangboi), 0.5);  // costs nothing
  EXPECT_EQ(ByResource(UnitType::Fangboi, static_cast<UnitType>(-1)), 0.5);

  EXPECT_TRUE(Answerable(UnitType::Spiderling, UnitType::Fangboi));
  // One failing direction is enough: the Buzzer can hit the Spiderling but not the other way
  // round, so both orders are false.
  EXPECT_FALSE(Answerable(UnitType::Spiderling, UnitType::Buzzer));
  EXPECT_FALSE(Answerable(UnitType::Buzzer, UnitType::Spiderling));
}

TEST(Matchup, CombatRoster) {
  std::vector<int> got;
  for (UnitType t : CombatRoster()) got.push_back(static_cast<int>(t));
  // Ids 0, 10, 15, 16 and 20 are filtered out, 16 being the B-Cell with its aura. The list is
  // spelled out, so a new fighting type or a stat change that crosses one of the filter's limits
  // must be entered here.
  EXPECT_EQ(got, (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 17,
                                   18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}));
}

// Rebuilds every row from the public functions. Means are compared with a tolerance, but Worst and
// Best must match exactly, because the same call on the same pair gives the same double.
TEST(Matchup, ReportRowsAgreeWithTheDuels) {
  const std::vector<UnitType> roster = CombatRoster();
  const std::vector<Row> rows = Report();
  ASSERT_EQ(rows.size(), roster.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(r.Unit, roster[i]);
    int answered = 0;
    double supply = 0, cost = 0;
    for (UnitType f : roster) {
      if (f == r.Unit || !Answerable(r.Unit, f)) continue;
      ++answered;
      supply += BySupply(r.Unit, f);
      cost += ByResource(r.Unit, f);
      EXPECT_GE(BySupply(r.Unit, f), r.Worst);
      EXPECT_LE(BySupply(r.Unit, f), r.Best);
    }
    const std::string name(unit::String(r.Unit));
    // Every other type falls in exactly one group: answerable, unanswered or helpless.
    EXPECT_EQ(answered + r.Unanswered + r.Helpless, static_cast<int>(roster.size()) - 1) << name;
    ASSERT_GT(answered, 0) << name;
    EXPECT_NEAR(r.SupplyMean, supply / answered, 1e-12) << name;
    EXPECT_NEAR(r.CostMean, cost / answered, 1e-12) << name;
    EXPECT_EQ(BySupply(r.Unit, r.WorstFoe), r.Worst) << name;
    EXPECT_EQ(BySupply(r.Unit, r.BestFoe), r.Best) << name;
  }

  // Ground melee cannot touch the four flyers; flyers that hit ground go unanswered by the many
  // ground types that cannot shoot up.
  auto rowOf = [&](UnitType t) {
    for (const Row& r : rows) {
      if (r.Unit == t) return r;
    }
    // A type missing from the report gives a row of zero counts, which fails the nonzero
    // expectation each type has below.
    return Row{};
  };
  EXPECT_EQ(rowOf(UnitType::Spiderling).Helpless, 4);
  EXPECT_EQ(rowOf(UnitType::Spiderling).Unanswered, 0);
  EXPECT_EQ(rowOf(UnitType::Spinnerette).Helpless, 0);
  // Of 27 foes, 18 cannot hit back and none is immune to it, which leaves 9 real duels.
  EXPECT_EQ(rowOf(UnitType::Spinnerette).Unanswered, 18);
  EXPECT_EQ(rowOf(UnitType::MastCell).Helpless, 3);  // it cannot shoot the other flyers
}

TEST(Matchup, RowWithoutAnswerableFoes) {
  // A Spiderling cannot reach a Buzzer and the Buzzer strikes unanswered: neither has a real duel.
  const UnitType pair[] = {UnitType::Spiderling, UnitType::Buzzer};
  // Uses a hand-picked pair because every type in the full roster has at least one answerable foe.
  const std::vector<Row> rows = reportOver(pair);
  ASSERT_EQ(rows.size(), 2u);
  for (const Row& r : rows) {
    EXPECT_EQ(r.SupplyMean, 0.5);
    EXPECT_EQ(r.CostMean, 0.5);
    EXPECT_EQ(r.Worst, 0.5);
    EXPECT_EQ(r.Best, 0.5);
    EXPECT_EQ(r.WorstFoe, UnitType::Mite);
    EXPECT_EQ(r.BestFoe, UnitType::Mite);
  }
  // The two rows see the same one-sided fight from opposite ends.
  EXPECT_EQ(rows[0].Helpless, 1);
  EXPECT_EQ(rows[0].Unanswered, 0);
  EXPECT_EQ(rows[1].Helpless, 0);
  EXPECT_EQ(rows[1].Unanswered, 1);
}

}  // namespace
}  // namespace corv::balance
