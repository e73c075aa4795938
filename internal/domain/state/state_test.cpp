/*
 * Checks that MakeCombatEvent keeps only the low 16 bits of both IDs, so 65537 becomes 1 and 65536
 * becomes 0, while 65535 passes unchanged.
 */
#include "internal/domain/state/state.h"

#include <gtest/gtest.h>

namespace corv::state {
namespace {

TEST(CombatEvent, IDsAreCutToTheirLow16Bits) {
  struct Case {
    uint64_t attacker, target;
    uint16_t wantAttacker, wantTarget;
  } cases[] = {
      {1, 2, 1, 2},
      {(1u << 16) + 1, 65535, 1, 65535},
      {65536, (uint64_t{1} << 40) | 0x1234, 0, 0x1234},
  };
  for (const auto& c : cases) {
    CombatEvent e = MakeCombatEvent(c.attacker, c.target);
    EXPECT_EQ(e.AttackerID, c.wantAttacker) << c.attacker;
    EXPECT_EQ(e.TargetID, c.wantTarget) << c.target;
  }
}

}  // namespace
}  // namespace corv::state
